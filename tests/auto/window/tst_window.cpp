#include <QtTest>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "componentfactory.h"
#include "globalconsole.h"
#include "hostdriver.h"
#include "modulebaseapprkv.h"
#include "objecteditor.h"
#include "objectpanel.h"
#include "testmain.h"
#include "valuedisplay.h"
#include "valueplot.h"
#include "vyperiphery.h"
#include "vywindow.h"

namespace {

QStringList lifecycle;

// One object of every editor kind; records the bytes of every host write it receives.
class Editors : public ComponentBase
{
public:
    explicit Editors(QObject *parent)
        : ComponentBase(QStringLiteral("Editors"), QStringLiteral("every editor kind"), parent)
    {
        add(flag, "flag", ObjectBase::Input);
        add(count, "count", ObjectBase::SettingRole);
        count.minimum = -5;
        count.setExtFlag(ObjectBase::Minimum);
        count.maximum = 5;
        count.setExtFlag(ObjectBase::Maximum);
        add(choice, "choice", ObjectBase::SettingRole);
        choice.stringList = QStringList { "a", "b", "c" };
        choice.setExtFlag(ObjectBase::StringList);
        add(gain, "gain", ObjectBase::SettingRole);
        add(ratio, "ratio", ObjectBase::Input);
        add(label, "label", ObjectBase::Input);
        add(file, "file", ObjectBase::SettingRole);
        file.specialType = QStringLiteral(R"({"specialType":"PickFile:*.wav;*.mp3"})");
        file.setExtFlag(ObjectBase::SpecialType);
        add(port, "port", ObjectBase::SettingRole);
        port.specialType
            = QStringLiteral(R"({"specialType":"StringList","stringList":["p1","p2"]})");
        port.setExtFlag(ObjectBase::SpecialType);
        add(raw, "raw", ObjectBase::Input);
        add(level, "level", ObjectBase::Output);
        add(reply, "reply", ObjectBase::Output);
    }
    void onCreate() override { lifecycle << QStringLiteral("create"); }
    void onDestroy() override { lifecycle << QStringLiteral("destroy"); }
    void objectReceiveEvent(QString name) override
    {
        received.append({ name, object(name)->peekValue() });
    }
    void objectRequestEvent(QString name) override { requests << name; }

    vyObject<bool> flag;
    vyObject<int> count;
    vyObject<int> choice;
    vyObject<float> gain;
    vyObject<double> ratio;
    vyObject<QString> label;
    vyObject<QString> file;
    vyObject<QString> port;
    vyObject<QByteArray> raw;
    vyObject<double> level;
    vyObject<QString> reply;
    QVector<QPair<QString, QByteArray>> received;
    QStringList requests;

private:
    void add(ObjectBase &o, const char *name, quint8 flags)
    {
        o.name = QString::fromLatin1(name);
        o.flags |= flags;
        bindObject(o);
    }
};

class TestModule : public ModuleBaseAppRKV
{
public:
    TestModule()
        : ModuleBaseAppRKV("testModule", "127.0.0.1", "8080")
    {
        registerComponentType(new Editors(nullptr), &createComponent<Editors>);
    }
};

// What an editor shows, as text: the check box's state, a spin box's number, a drop-down's or a
// line's text.
QString shownBy(const ObjectEditor *editor)
{
    QWidget *w = editor->editor();
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return QString::number(spin->value());
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(w))
        return QString::number(spin->value());
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    return QStringLiteral("(no editor)");
}

// The line a person types into: the editor itself, or the one inside a spin box or drop-down.
QLineEdit *typingLine(const ObjectEditor *editor)
{
    QWidget *w = editor->editor();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->lineEdit();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        return spin->findChild<QLineEdit *>();
    return qobject_cast<QLineEdit *>(w);
}

} // namespace

class tst_Window : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createsEveryRegisteredType();
    void typesArriveAfterShow();
    void editorsWriteHostBytes_data();
    void editorsWriteHostBytes();
    void choicesFollowTheComponent();
    void badHexIsRefusedVisibly();
    void hostWritesShowInEditors_data();
    void hostWritesShowInEditors();
    void typingIsNotOverwritten_data();
    void typingIsNotOverwritten();
    void typingOutlastsAnotherWindow();
    void selectingShowsWhatTheInstanceHolds();
    void outputsUpdateWithoutRequest();
    void longAndMarkupTextsShowPlain();
    void periodicRead();
    void panesShowLinesWithinBound();
    void removeCallsOnDestroyAndFrees();
    void refusalsAndActivityAreVisible();
    void setupRoundTrip();
    void screenshot();

private:
    Editors *createEditors();
    ObjectEditor *editorOf(Editors *c, const char *name) const;

    std::unique_ptr<TestModule> m_module;
    std::unique_ptr<vyWindow> m_window;
};

void tst_Window::init()
{
    lifecycle.clear();
    m_module = std::make_unique<TestModule>();
    m_window = std::make_unique<vyWindow>(m_module.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_Window::cleanup()
{
    m_window.reset();
    m_module.reset();
}

Editors *tst_Window::createEditors()
{
    m_window->typeList()->setCurrentItem(m_window->typeList()->topLevelItem(0));
    QTest::mouseClick(m_window->createButton(), Qt::LeftButton);
    return static_cast<Editors *>(m_window->selectedInstance());
}

ObjectEditor *tst_Window::editorOf(Editors *c, const char *name) const
{
    return m_window->panel(c)->editor(QString::fromLatin1(name));
}

void tst_Window::createsEveryRegisteredType()
{
    // The real module, as the program shows it.
    vyPeriphery module;
    vyWindow window(&module);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTreeWidget *types = window.typeList();
    QCOMPARE(types->topLevelItemCount(), module.componentTypeIds.size());
    for (int i = 0; i < types->topLevelItemCount(); ++i) {
        types->setCurrentItem(types->topLevelItem(i));
        QCOMPARE(window.nameEdit()->text(), types->topLevelItem(i)->text(0) + "1");
        QTest::mouseClick(window.createButton(), Qt::LeftButton);
        ComponentBase *instance = window.selectedInstance();
        QVERIFY(instance);
        QCOMPARE(instance->typeName(), types->topLevelItem(i)->text(0));
        QCOMPARE(window.panel(instance)->table()->rowCount(), instance->objects().size());
    }
    QCOMPARE(module.instances().size(), module.componentTypeIds.size());
    // Keyboard only: two instances of a type side by side, then remove them all with Delete.
    if (types->topLevelItemCount() > 0) {
        types->setCurrentItem(types->topLevelItem(0));
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Return);
        QCOMPARE(module.instances().size(), module.componentTypeIds.size() + 1);
    }
    for (int n = window.instanceList()->count(); n > 0; --n) {
        window.instanceList()->setCurrentRow(0);
        QTest::keyClick(window.instanceList(), Qt::Key_Delete);
        QCOMPARE(window.instanceList()->count(), n - 1);
    }
    QCOMPARE(module.instances().size(), 0);
}

void tst_Window::typesArriveAfterShow()
{
    // The program's order: the window is shown before the module has its types.
    vyPeriphery module(vyPeriphery::typesLater);
    vyWindow window(&module);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.typeList()->topLevelItemCount(), 0);
    QVERIFY(!window.createSelected());

    module.registerTypes();
    window.fillTypeList();
    const QStringList expected { "Mouse",      "ToneGenerator",  "Beeper",    "AudioPlayer",
                                 "ComPortIO",  "HttpGetRequest", "Keyboard",  "KeyboardArrows",
                                 "SerialPort", "HttpRequest",    "KeyEvents", "MouseState",
                                 "Oscillator", "SoundFile" };
    QStringList listed;
    for (int i = 0; i < window.typeList()->topLevelItemCount(); ++i)
        listed << window.typeList()->topLevelItem(i)->text(0);
    QCOMPARE(listed, expected);
    QCOMPARE(window.typeList()->currentItem(), window.typeList()->topLevelItem(0));
    QCOMPARE(window.nameEdit()->text(), QStringLiteral("Mouse1"));
    // Registering again adds nothing; filling again lists the same.
    module.registerTypes();
    window.fillTypeList();
    QCOMPARE(window.typeList()->topLevelItemCount(), expected.size());
    QVERIFY(window.createSelected());
    QCOMPARE(module.instances().size(), 1);
}

void tst_Window::editorsWriteHostBytes_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    // typed: text typed into the editor and confirmed with Return; "click" / "down" for boxes.
    QTest::newRow("bool check box") << "flag"
                                    << "click" << QByteArray::fromHex("01");
    QTest::newRow("int spin box") << "count"
                                  << "3" << QByteArray::fromHex("03000000");
    QTest::newRow("int spin box negative") << "count"
                                           << "-4" << QByteArray::fromHex("fcffffff");
    QTest::newRow("choice drop-down") << "choice"
                                      << "down" << QByteArray::fromHex("01000000");
    QTest::newRow("float spin box") << "gain"
                                    << "1.5" << QByteArray::fromHex("0000c03f");
    QTest::newRow("double spin box") << "ratio"
                                     << "0.25" << QByteArray::fromHex("000000000000d03f");
    QTest::newRow("text") << "label"
                          << "AT" << QByteArray("AT");
    QTest::newRow("file picker text") << "file"
                                      << "/tmp/a.wav" << QByteArray("/tmp/a.wav");
    QTest::newRow("string list drop-down") << "port"
                                           << "down" << QByteArray("p2");
    QTest::newRow("string list typed") << "port"
                                       << "ttyX" << QByteArray("ttyX");
    QTest::newRow("hex bytes") << "raw"
                               << "41 00 ff" << QByteArray::fromHex("4100ff");
}

void tst_Window::editorsWriteHostBytes()
{
    QFETCH(QString, object);
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    Editors *c = createEditors();
    QVERIFY(c);
    ObjectEditor *editor = editorOf(c, object.toLatin1().constData());
    QWidget *w = editor->editor();
    if (typed == "click") {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    } else if (typed == "down") {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Down);
    } else {
        QLineEdit *line = qobject_cast<QLineEdit *>(w);
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            line = spin->findChild<QLineEdit *>();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            line = combo->lineEdit();
        QVERIFY(line);
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, typed);
        QTest::keyClick(line, Qt::Key_Return);
    }
    QVERIFY(!c->received.isEmpty());
    QCOMPARE(c->received.last().first, object);
    QCOMPARE(c->received.last().second.toHex(' '), bytes.toHex(' '));
    if (object == "count") {
        auto *spin = qobject_cast<QSpinBox *>(w);
        QCOMPARE(spin->minimum(), -5);
        QCOMPARE(spin->maximum(), 5);
    }
    if (object == "file")
        QVERIFY(editor->findChildren<QToolButton *>().size() == 2); // picker and Send
}

// The choices of a text with a choice list (the ports present) are taken again when the list
// opens; what was typed stays.
void tst_Window::choicesFollowTheComponent()
{
    Editors *c = createEditors();
    QVERIFY(c);
    auto *combo = qobject_cast<QComboBox *>(editorOf(c, "port")->editor());
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    combo->lineEdit()->setText(QStringLiteral("ttyTyped"));
    c->port.specialType
        = QStringLiteral(R"({"specialType":"StringList","stringList":["p1","p3","p4"]})");
    combo->showPopup();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    QCOMPARE(items, (QStringList { "p1", "p3", "p4" }));
    QCOMPARE(combo->currentText(), QStringLiteral("ttyTyped"));
    combo->hidePopup();
    QVERIFY(c->received.isEmpty());
}

void tst_Window::badHexIsRefusedVisibly()
{
    Editors *c = createEditors();
    auto *line = qobject_cast<QLineEdit *>(editorOf(c, "raw")->editor());
    line->setFocus();
    QTest::keyClicks(line, "4g");
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(c->received.isEmpty());
    QVERIFY(m_window->statusLine()->text().contains("raw"));
}

void tst_Window::hostWritesShowInEditors_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // Written as the link and the wires write: none of these objects publishes what it is
    // written.
    // clang-format off
    QTest::newRow("bool check box") << "flag" << QByteArray::fromHex("01") << "true";
    QTest::newRow("int spin box") << "count" << QByteArray::fromHex("fdffffff") << "-3";
    QTest::newRow("choice drop-down") << "choice" << QByteArray::fromHex("02000000") << "c";
    QTest::newRow("float spin box") << "gain" << QByteArray::fromHex("0000c03f") << "1.5";
    QTest::newRow("double spin box") << "ratio" << QByteArray::fromHex("000000000000d03f") << "0.25";
    QTest::newRow("text") << "label" << QByteArray("from the link") << "from the link";
    QTest::newRow("file picker text") << "file" << QByteArray("/tmp/b.mp3") << "/tmp/b.mp3";
    QTest::newRow("string list drop-down") << "port" << QByteArray("ttyACM0") << "ttyACM0";
    QTest::newRow("hex bytes") << "raw" << QByteArray::fromHex("4100ff") << "41 00 ff";
    // clang-format on
}

// An editor shows what the object holds as it changes, whoever wrote it; showing it writes
// nothing back.
void tst_Window::hostWritesShowInEditors()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    Editors *c = createEditors();
    QVERIFY(c);
    ObjectEditor *editor = editorOf(c, object.toLatin1().constData());
    HostDriver host(c);
    QVERIFY(host.writeBytes(object, bytes));
    QCOMPARE(shownBy(editor), shown);
    QCOMPARE(c->received.size(), 1);
    QCOMPARE(c->received.last().second.toHex(' '), bytes.toHex(' '));
}

void tst_Window::typingIsNotOverwritten_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<QString>("held");
    // Typed, then a host writes "written" before the person ends the edit: with Return
    // (commit), or by moving to another field. A spin box takes what was typed when it loses
    // the focus, as it always did; a line or a drop-down then shows the value held.
    // clang-format off
    QTest::newRow("text, Return")
            << "label" << "mine" << QByteArray("host") << true << "mine";
    QTest::newRow("text, left")
            << "label" << "mine" << QByteArray("host") << false << "host";
    QTest::newRow("hex, left")
            << "raw" << "0a 0b" << QByteArray::fromHex("ff") << false << "ff";
    QTest::newRow("typed drop-down, Return")
            << "port" << "ttyMine" << QByteArray("p1") << true << "ttyMine";
    QTest::newRow("typed drop-down, left")
            << "port" << "ttyMine" << QByteArray("p1") << false << "p1";
    QTest::newRow("double spin box, Return")
            << "ratio" << "0.75" << QByteArray::fromHex("000000000000d03f") << true << "0.75";
    QTest::newRow("double spin box, left")
            << "ratio" << "0.75" << QByteArray::fromHex("000000000000d03f") << false << "0.75";
    // clang-format on
}

void tst_Window::typingIsNotOverwritten()
{
    QFETCH(QString, object);
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);
    QFETCH(bool, commit);
    QFETCH(QString, held);
    // Leaving a field is a focus change, which only an active window sees.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Editors *c = createEditors();
    QVERIFY(c);
    ObjectEditor *editor = editorOf(c, object.toLatin1().constData());
    const auto heldText = [editor] {
        return ValueDisplay::text(editor->object().typeCode, editor->object().peekValue());
    };
    QLineEdit *line = typingLine(editor);
    QVERIFY(line);
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, typed);
    const QString typedShown = shownBy(editor);

    HostDriver host(c);
    QVERIFY(host.writeBytes(object, written));
    QCOMPARE(shownBy(editor), typedShown);
    QCOMPARE(c->received.size(), 1);

    if (commit) {
        QTest::keyClick(line, Qt::Key_Return);
    } else {
        m_window->nameEdit()->setFocus();
        QVERIFY(m_window->nameEdit()->hasFocus());
    }
    QCOMPARE(heldText(), held);
    QCOMPARE(shownBy(editor), held);

    // Once the edit has ended, host writes show again.
    QVERIFY(host.writeBytes(object, written));
    QCOMPARE(shownBy(editor), ValueDisplay::text(editor->object().typeCode, written));
}

// The window going to the background does not end the edit: the typed text is still there when
// the person comes back.
void tst_Window::typingOutlastsAnotherWindow()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Editors *c = createEditors();
    QVERIFY(c);
    ObjectEditor *editor = editorOf(c, "label");
    QLineEdit *line = typingLine(editor);
    line->setFocus();
    QTest::keyClicks(line, "half typed");

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    HostDriver host(c);
    QVERIFY(host.write("label", "host"));
    QCOMPARE(line->text(), QStringLiteral("half typed"));

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(line->hasFocus());
    QCOMPARE(line->text(), QStringLiteral("half typed"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(*c->label.valuePtr, QStringLiteral("half typed"));
}

// What a component changes without publishing it (its own bookkeeping) shows when its instance
// is selected.
void tst_Window::selectingShowsWhatTheInstanceHolds()
{
    Editors *c = createEditors();
    QVERIFY(c);
    *c->ratio.valuePtr = 0.125;
    *c->label.valuePtr = QStringLiteral("kept by the component");
    *c->level.valuePtr = 2.5;
    QVERIFY(createEditors() != c);
    m_window->selectInstance(c);
    QCOMPARE(shownBy(editorOf(c, "ratio")), QStringLiteral("0.125"));
    QCOMPARE(shownBy(editorOf(c, "label")), QStringLiteral("kept by the component"));
    QCOMPARE(editorOf(c, "level")->valueLabel()->text(), QStringLiteral("2.5"));
    // No news: the plot of an output keeps to what the component published.
    QVERIFY(editorOf(c, "level")->plot()->values().isEmpty());
    QVERIFY(c->received.isEmpty());
    QVERIFY(c->requests.isEmpty());
}

void tst_Window::outputsUpdateWithoutRequest()
{
    Editors *c = createEditors();
    ObjectEditor *editor = editorOf(c, "level");
    *c->level.valuePtr = 0.5;
    c->level.setEvent();
    QCOMPARE(editor->valueLabel()->text(), QStringLiteral("0.5"));
    *c->level.valuePtr = 0.25;
    c->level.setEvent();
    QCOMPARE(editor->plot()->values(), QVector<double>({ 0.5, 0.25 }));
    // Whatever the window does in reaction (painting, queued updates) has run: still no read.
    m_window->repaint();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(c->requests.isEmpty());

    QTest::mouseClick(editor->actionButton(), Qt::LeftButton);
    QCOMPARE(c->requests, QStringList({ "level" }));
}

void tst_Window::longAndMarkupTextsShowPlain()
{
    Editors *c = createEditors();
    ObjectEditor *editor = editorOf(c, "reply");
    *c->reply.valuePtr = QStringLiteral("<b>bold</b>") + QString(5000, QLatin1Char('x'));
    c->reply.setEvent();
    QCOMPARE(editor->valueLabel()->textFormat(), Qt::PlainText);
    QVERIFY(editor->valueLabel()->text().startsWith("<b>bold</b>xxx"));
    QVERIFY(editor->valueLabel()->text().endsWith("(5011 characters)"));
}

void tst_Window::periodicRead()
{
    Editors *c = createEditors();
    ObjectPanel *panel = m_window->panel(c);
    panel->periodMs()->setValue(10);
    QTest::mouseClick(panel->periodicRead(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(c->requests.size() >= 3);
    QTest::mouseClick(panel->periodicRead(), Qt::LeftButton, {}, QPoint(5, 5));
    // Unchecked, the panel's read timer is stopped: no further read can come.
    const int after = c->requests.size();
    const QList<QTimer *> timers
        = panel->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QVERIFY(!timers.first()->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(c->requests.size(), after);
    // Only outputs are read: inputs and settings raise nothing.
    QCOMPARE(QSet<QString>(c->requests.begin(), c->requests.end()),
             QSet<QString>({ "level", "reply" }));
}

void tst_Window::panesShowLinesWithinBound()
{
    Editors *c = createEditors();
    c->log(QStringLiteral("first key"));
    QVERIFY(m_window->logPane()->toPlainText().contains("first key"));
    for (int i = 0; i < vyWindow::maxPaneLines + 10; ++i)
        c->log(QString::number(i));
    QCOMPARE(m_window->logPane()->blockCount(), vyWindow::maxPaneLines);

    const QDateTime time(QDate(2026, 12, 15), QTime(10, 11, 12, 13));
    GlobalConsole::writeLine(QStringLiteral("console says hi"), time);
    QVERIFY(
        m_window->consolePane()->toPlainText().contains("2026-12-15 10:11:12.013 console says hi"));
    for (int i = 0; i < vyWindow::maxPaneLines + 10; ++i)
        GlobalConsole::writeLine(QString::number(i), time);
    QCOMPARE(m_window->consolePane()->blockCount(), vyWindow::maxPaneLines);
}

void tst_Window::removeCallsOnDestroyAndFrees()
{
    QPointer<Editors> first = createEditors();
    QPointer<Editors> second = createEditors();
    QVERIFY(first && second && first != second);
    QCOMPARE(*second->instanceName.valuePtr, QStringLiteral("Editors2"));
    m_window->selectInstance(first);
    QTest::mouseClick(m_window->removeButton(), Qt::LeftButton);
    QVERIFY(first.isNull());
    QVERIFY(!second.isNull());
    QCOMPARE(lifecycle, QStringList({ "create", "create", "destroy" }));
    QCOMPARE(m_window->instanceList()->count(), 1);
}

void tst_Window::refusalsAndActivityAreVisible()
{
    Editors *c = createEditors();
    m_window->nameEdit()->setText(*c->instanceName.valuePtr);
    QTest::mouseClick(m_window->createButton(), Qt::LeftButton);
    QCOMPARE(m_module->instances().size(), 1);
    QVERIFY(m_window->statusLine()->text().contains("exists already"));

    QVERIFY(m_window->busyIndicator()->isHidden());
    c->setActivity(QStringLiteral("playing"));
    QVERIFY(!m_window->busyIndicator()->isHidden());
    QVERIFY(m_window->instanceList()->currentItem()->text().contains("playing"));
    c->setActivity(QString());
    QVERIFY(m_window->busyIndicator()->isHidden());

    qWarning("serial port went away");
    QTRY_VERIFY(m_window->statusLine()->text().contains("serial port went away"));
    QVERIFY(m_window->messagePane()->toPlainText().contains("warning: serial port went away"));
}

void tst_Window::setupRoundTrip()
{
    Editors *c = createEditors();
    HostDriver host(c);
    QVERIFY(host.write("count", 4));
    QVERIFY(host.write("port", "p1"));
    QVERIFY(host.write("label", "not a setting"));
    QTemporaryDir dir;
    const QString file = dir.filePath("setup.json");
    QVERIFY(m_window->saveSetup(file));
    m_window->removeSelected();
    QCOMPARE(m_module->instances().size(), 0);

    QVERIFY(m_window->loadSetup(file));
    QCOMPARE(m_module->instances().size(), 1);
    auto *restored = static_cast<Editors *>(m_module->instances().first());
    QCOMPARE(*restored->instanceName.valuePtr, QStringLiteral("Editors1"));
    QCOMPARE(*restored->count.valuePtr, 4);
    QCOMPARE(*restored->port.valuePtr, QStringLiteral("p1"));
    QVERIFY(restored->label.value.isEmpty()); // inputs are not part of a setup
    auto *spin = qobject_cast<QSpinBox *>(m_window->panel(restored)->editor("count")->editor());
    QCOMPARE(spin->value(), 4);

    // A loaded setup's link section survives a save from the window.
    QFile linked(dir.filePath("linked.json"));
    QVERIFY(linked.open(QIODevice::WriteOnly));
    linked.write(R"({"version": 2, "instances": [],
                    "link": {"device": "studio-pc", "port": 1883}})");
    linked.close();
    QVERIFY2(m_window->loadSetup(linked.fileName()), qPrintable(m_window->statusLine()->text()));
    QVERIFY(m_window->saveSetup(file));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject link
        = QJsonDocument::fromJson(saved.readAll()).object().value("link").toObject();
    QCOMPARE(link.value("device").toString(), QStringLiteral("studio-pc"));
    QCOMPARE(link.value("port").toInt(), 1883);

    QFile broken(dir.filePath("broken.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    QVERIFY(!m_window->loadSetup(broken.fileName()));
    QVERIFY(m_window->statusLine()->text().contains("not JSON"));
}

void tst_Window::screenshot()
{
    vyPeriphery module;
    vyWindow window(&module);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < qMin(3, window.typeList()->topLevelItemCount()); ++i) {
        window.typeList()->setCurrentItem(window.typeList()->topLevelItem(i));
        window.createSelected();
    }
    // Layouts settle through posted events; grab() then paints at once.
    QCoreApplication::sendPostedEvents();
    const QImage image = window.grab().toImage();
    QVERIFY(!image.isNull());
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("window.png");
    QVERIFY(image.save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

VY_TEST_MAIN_X11(tst_Window)
#include "tst_window.moc"
