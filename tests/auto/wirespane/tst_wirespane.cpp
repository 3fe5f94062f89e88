#include <QtTest>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

#include "componentfactory.h"
#include "modulebaseapprkv.h"
#include "mouse.h"
#include "objecteditor.h"
#include "objectpanel.h"
#include "oscillator.h"
#include "testmain.h"
#include "wire.h"
#include "wirespane.h"
#include "wiring.h"
#include "vywindow.h"

namespace {

const QString organisation = QStringLiteral("vyPeripheryTests");

// Copies what a host writes to its inputs to its outputs and publishes them: "in" to "out" (after
// delayMs, through the event loop, when that is set), "say" to "word".
class Probe : public ComponentBase
{
public:
    explicit Probe(QObject *parent)
        : ComponentBase(QStringLiteral("Probe"), QStringLiteral("copies inputs to outputs"), parent)
    {
        registerObject(in, QStringLiteral("in"), ObjectBase::Input);
        registerObject(say, QStringLiteral("say"), ObjectBase::Input);
        registerObject(delayMs, QStringLiteral("delayMs"), ObjectBase::SettingRole);
        registerObject(out, QStringLiteral("out"), ObjectBase::Output);
        registerObject(word, QStringLiteral("word"), ObjectBase::Output);
    }
    void objectReceiveEvent(QString name) override
    {
        if (name == QLatin1String("in")) {
            *out.valuePtr = *in.valuePtr;
            if (*delayMs.valuePtr > 0)
                QTimer::singleShot(*delayMs.valuePtr, this, [this] { out.setEvent(); });
            else
                out.setEvent();
        } else if (name == QLatin1String("say")) {
            *word.valuePtr = *say.valuePtr;
            word.setEvent();
        }
    }

    vyObject<double> in;
    vyObject<QString> say;
    vyObject<int> delayMs;
    vyObject<double> out;
    vyObject<QString> word;
};

class TestModule : public ModuleBaseAppRKV
{
public:
    TestModule()
        : ModuleBaseAppRKV(QStringLiteral("testModule"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("8080"))
    {
        registerComponentType(new Probe(nullptr), &createComponent<Probe>);
        registerComponentType(new Mouse(nullptr), &createComponent<Mouse>);
        registerComponentType(new Oscillator(nullptr), &createComponent<Oscillator>);
    }
};

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// What a number or text editor shows.
QString shownBy(const ObjectEditor *editor)
{
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor->editor()))
        return QString::number(spin->value());
    if (auto *line = qobject_cast<QLineEdit *>(editor->editor()))
        return line->text();
    return QStringLiteral("(no number or text editor)");
}

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (plain(action->text()) == text)
            return action;
    }
    return nullptr;
}

QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << plain(action->text());
    return texts;
}

} // namespace

class tst_WiresPane : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyValidPairsAreOffered();
    void deliveriesAndRefusalsShow_data();
    void deliveriesAndRefusalsShow();
    void refusedWireAndRemovalReachTheStatusLine();
    void wiredValuesShowInTheTargetsEditor_data();
    void wiredValuesShowInTheTargetsEditor();
    void cycleCutAndLoopRate();
    void contextMenuWires_data();
    void contextMenuWires();
    void removingAnInstanceTakesItsWires();
    void openRecent();
    void realOutputAndScreenshot();

private:
    ComponentBase *create(const QString &type, const QString &name);
    Wire *wireInPane(const QString &from, const QString &to);
    Wire *findWire(const QString &from, const QString &to) const;
    QString cell(const Wire *wire, int column) const;
    QString wiresColumn(ComponentBase *instance, const QString &objectName) const;
    void typeInto(ComponentBase *instance, const QString &objectName, const QString &text);
    QMenu *rightClick(ComponentBase *instance, const QString &objectName);
    void clickMenuEntry(QMenu *menu, const QString &submenu, const QString &entry);

    WiresPane *pane() const { return m_window->wiresPane(); }
    QString status() const { return m_window->statusLine()->text(); }

    std::unique_ptr<TestModule> m_module;
    std::unique_ptr<vyWindow> m_window;
};

void tst_WiresPane::initTestCase()
{
    // The recent setups go to a test location, never to the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(organisation);
}

void tst_WiresPane::init()
{
    QSettings(organisation, QCoreApplication::applicationName()).clear();
    m_module = std::make_unique<TestModule>();
    m_window = std::make_unique<vyWindow>(m_module.get());
    m_window->panes()->setCurrentWidget(m_window->wiresPane());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_WiresPane::cleanup()
{
    m_window.reset();
    m_module.reset();
}

ComponentBase *tst_WiresPane::create(const QString &type, const QString &name)
{
    const QList<QTreeWidgetItem *> items = m_window->typeList()->findItems(type, Qt::MatchExactly);
    if (items.isEmpty())
        return nullptr;
    m_window->typeList()->setCurrentItem(items.first());
    m_window->nameEdit()->setText(name);
    QTest::mouseClick(m_window->createButton(), Qt::LeftButton);
    return m_module->instance(name);
}

Wire *tst_WiresPane::findWire(const QString &from, const QString &to) const
{
    for (Wire *wire : m_module->wiring()->wires()) {
        if (wire->fromEndpoint() == from && wire->toEndpoint() == to)
            return wire;
    }
    return nullptr;
}

Wire *tst_WiresPane::wireInPane(const QString &from, const QString &to)
{
    const int fromIndex = pane()->fromBox()->findText(from);
    if (fromIndex < 0)
        return nullptr;
    pane()->fromBox()->setCurrentIndex(fromIndex);
    const int toIndex = pane()->toBox()->findText(to);
    if (toIndex < 0)
        return nullptr;
    pane()->toBox()->setCurrentIndex(toIndex);
    QTest::mouseClick(pane()->wireButton(), Qt::LeftButton);
    return findWire(from, to);
}

QString tst_WiresPane::cell(const Wire *wire, int column) const
{
    const int row = pane()->rowOf(wire);
    if (row < 0)
        return QStringLiteral("(no row)");
    return pane()->table()->item(row, column)->text();
}

QString tst_WiresPane::wiresColumn(ComponentBase *instance, const QString &objectName) const
{
    const int row = instance->objects().indexOf(instance->object(objectName));
    return m_window->panel(instance)->table()->item(row, ObjectPanel::WiresColumn)->text();
}

void tst_WiresPane::typeInto(ComponentBase *instance, const QString &objectName,
                             const QString &text)
{
    m_window->selectInstance(instance);
    QWidget *editor = m_window->panel(instance)->editor(objectName)->editor();
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        line = editor->findChild<QLineEdit *>();
    QVERIFY(line);
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
}

QMenu *tst_WiresPane::rightClick(ComponentBase *instance, const QString &objectName)
{
    m_window->selectInstance(instance);
    QTableWidget *table = m_window->panel(instance)->table();
    const int row = instance->objects().indexOf(instance->object(objectName));
    const QPoint pos = table->visualItemRect(table->item(row, ObjectPanel::NameColumn)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table->viewport(), &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Opens the submenu and clicks the entry, as a person does.
void tst_WiresPane::clickMenuEntry(QMenu *menu, const QString &submenu, const QString &entry)
{
    QAction *open = actionNamed(menu, submenu);
    QVERIFY(open && open->menu());
    menu->setActiveAction(open);
    QMenu *sub = open->menu();
    QTRY_VERIFY(sub->isVisible());
    QAction *target = actionNamed(sub, entry);
    QVERIFY2(target, qPrintable(actionTexts(sub).join(", ")));
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(target).center());
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void tst_WiresPane::onlyValidPairsAreOffered()
{
    QVERIFY(!pane()->wireButton()->isEnabled());
    QVERIFY(create("Probe", "A"));
    QVERIFY(create("Probe", "B"));
    // Outputs only on the left; on the right every input the chosen output can feed, settings
    // and outputs never.
    QCOMPARE(itemsOf(pane()->fromBox()), QStringList({ "A.out", "A.word", "B.out", "B.word" }));
    for (int i = 0; i < pane()->fromBox()->count(); ++i) {
        pane()->fromBox()->setCurrentIndex(i);
        QCOMPARE(itemsOf(pane()->toBox()), QStringList({ "A.in", "A.say", "B.in", "B.say" }));
    }
    QVERIFY(pane()->wireButton()->isEnabled());

    // A choice stays while the instances change; the ends of a removed instance go.
    pane()->fromBox()->setCurrentIndex(pane()->fromBox()->findText("B.word"));
    pane()->toBox()->setCurrentIndex(pane()->toBox()->findText("A.say"));
    QVERIFY(create("Probe", "C"));
    QCOMPARE(pane()->fromBox()->currentText(), QStringLiteral("B.word"));
    QCOMPARE(pane()->toBox()->currentText(), QStringLiteral("A.say"));
    m_window->selectInstance(m_module->instance("B"));
    m_window->removeSelected();
    QCOMPARE(itemsOf(pane()->fromBox()), QStringList({ "A.out", "A.word", "C.out", "C.word" }));
    QCOMPARE(itemsOf(pane()->toBox()), QStringList({ "A.in", "A.say", "C.in", "C.say" }));
}

void tst_WiresPane::deliveriesAndRefusalsShow_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("typedInto");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("delivered");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");
    // typedInto is an input of A that makes A publish the wire's source.
    // clang-format off
    QTest::newRow("text to double")
            << "A.word" << "B.in" << "say" << "2.5" << "1" << "0" << "2.5" << "";
    QTest::newRow("text refused by double")
            << "A.word" << "B.in" << "say" << "abc" << "0" << "1" << "" << "\"abc\" is no double";
    QTest::newRow("double to text")
            << "A.out" << "B.say" << "in" << "4" << "1" << "0" << "4" << "";
    QTest::newRow("same instance")
            << "A.word" << "A.in" << "say" << "-0.125" << "1" << "0" << "-0.125" << "";
    // clang-format on
}

void tst_WiresPane::deliveriesAndRefusalsShow()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, typedInto);
    QFETCH(QString, typed);
    QFETCH(QString, delivered);
    QFETCH(QString, refused);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    ComponentBase *a = create("Probe", "A");
    ComponentBase *b = create("Probe", "B");
    QVERIFY(a && b);
    Wire *wire = wireInPane(from, to);
    QVERIFY(wire);
    QCOMPARE(status(), QStringLiteral("Wired %1 to %2.").arg(from, to));
    QCOMPARE(pane()->table()->rowCount(), 1);
    QCOMPARE(cell(wire, WiresPane::From), from);
    QCOMPARE(cell(wire, WiresPane::To), to);
    QCOMPARE(cell(wire, WiresPane::Delivered), QStringLiteral("0"));
    // Both ends' object tables say what the object is wired to.
    const QString source = from.section('.', 1);
    const QString target = to.section('.', 1);
    ComponentBase *targetInstance = m_module->instance(to.section('.', 0, 0));
    QCOMPARE(wiresColumn(a, source), QStringLiteral("→ ") + to);
    QCOMPARE(wiresColumn(targetInstance, target), QStringLiteral("← ") + from);

    typeInto(a, typedInto, typed);
    QTRY_COMPARE(cell(wire, WiresPane::Delivered), delivered);
    QTRY_COMPARE(cell(wire, WiresPane::Refused), refused);
    QCOMPARE(cell(wire, WiresPane::Value), value);
    QCOMPARE(cell(wire, WiresPane::CyclesCut), QStringLiteral("0"));
    QVERIFY2(cell(wire, WiresPane::Problem).contains(problem),
             qPrintable(cell(wire, WiresPane::Problem)));
    if (problem.isEmpty())
        QCOMPARE(cell(wire, WiresPane::Problem), QString());
}

void tst_WiresPane::refusedWireAndRemovalReachTheStatusLine()
{
    ComponentBase *a = create("Probe", "A");
    ComponentBase *b = create("Probe", "B");
    QVERIFY(wireInPane("A.word", "B.in"));
    Wire *second = wireInPane("A.out", "B.say");
    QVERIFY(second);
    QCOMPARE(wiresColumn(b, "in"), QStringLiteral("← A.word"));

    // The same pair again: the wiring says why not.
    QVERIFY(wireInPane("A.word", "B.in"));
    QCOMPARE(m_module->wiring()->wires().size(), 2);
    QCOMPARE(status(), QStringLiteral("Could not wire A.word to B.in: A.word feeds B.in already"));

    // Remove the selected row with the button, the other with Delete.
    pane()->table()->selectRow(pane()->rowOf(second));
    QVERIFY(pane()->removeButton()->isEnabled());
    QTest::mouseClick(pane()->removeButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("Removed the wire A.out to B.say."));
    QCOMPARE(pane()->table()->rowCount(), 1);
    QVERIFY(!findWire("A.out", "B.say"));
    QCOMPARE(wiresColumn(a, "out"), QString());
    QCOMPARE(wiresColumn(b, "say"), QString());
    QCOMPARE(wiresColumn(a, "word"), QStringLiteral("→ B.in"));

    pane()->table()->selectRow(0);
    pane()->table()->setFocus();
    QTest::keyClick(pane()->table(), Qt::Key_Delete);
    QCOMPARE(pane()->table()->rowCount(), 0);
    QVERIFY(m_module->wiring()->wires().isEmpty());
    QCOMPARE(wiresColumn(a, "word"), QString());
    QVERIFY(!pane()->removeButton()->isEnabled());
}

void tst_WiresPane::wiredValuesShowInTheTargetsEditor_data()
{
    QTest::addColumn<QString>("targetType");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("typedInto");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // typedInto is an input of A that makes A publish the wire's source; the targets do not
    // publish what they are written.
    // clang-format off
    QTest::newRow("text to a double input")
            << "Probe" << "A.word" << "B.in" << "say" << "80" << "80";
    QTest::newRow("double to a text input")
            << "Probe" << "A.out" << "B.say" << "in" << "2.5" << "2.5";
    QTest::newRow("double to a setting that is an input")
            << "Oscillator" << "A.out" << "Osc.freq" << "in" << "80" << "80";
    // clang-format on
}

// The editor of a wire's target follows what the wire delivers, in the panel shown or not.
void tst_WiresPane::wiredValuesShowInTheTargetsEditor()
{
    QFETCH(QString, targetType);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, typedInto);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    ComponentBase *a = create("Probe", "A");
    ComponentBase *target = create(targetType, to.section('.', 0, 0));
    QVERIFY(a && target);
    ObjectEditor *editor = m_window->panel(target)->editor(to.section('.', 1));
    QVERIFY(editor);
    const QString before = shownBy(editor);
    QVERIFY(before != shown);
    Wire *wire = wireInPane(from, to);
    QVERIFY(wire);

    typeInto(a, typedInto, typed);
    QTRY_COMPARE(cell(wire, WiresPane::Delivered), QStringLiteral("1"));
    QCOMPARE(m_window->selectedInstance(), a);
    QCOMPARE(shownBy(editor), shown);
    m_window->selectInstance(target);
    QCOMPARE(shownBy(editor), shown);
}

void tst_WiresPane::cycleCutAndLoopRate()
{
    auto *a = static_cast<Probe *>(create("Probe", "A"));
    auto *b = static_cast<Probe *>(create("Probe", "B"));
    QVERIFY(a && b);
    Wire *there = wireInPane("A.out", "B.in");
    Wire *back = wireInPane("B.out", "A.in");
    QVERIFY(there && back);
    QCOMPARE(wiresColumn(a, "in"), QStringLiteral("← B.out"));
    QCOMPARE(wiresColumn(a, "out"), QStringLiteral("→ B.in"));

    // A synchronous loop ends after one round: the wire that was still delivering is cut.
    typeInto(a, "in", "1");
    QTRY_COMPARE(cell(there, WiresPane::CyclesCut), QStringLiteral("1"));
    QCOMPARE(cell(there, WiresPane::Delivered), QStringLiteral("1"));
    QCOMPARE(cell(back, WiresPane::Delivered), QStringLiteral("1"));
    QCOMPARE(cell(back, WiresPane::CyclesCut), QStringLiteral("0"));
    QVERIFY(cell(there, WiresPane::Problem).startsWith("cycle: A.out"));
    QCOMPARE(cell(there, WiresPane::Rate), QString());

    // Through the event loop it runs on, and shows its rate.
    b->delayMs.setMetaValue(QByteArray::fromHex("05000000"), ObjectBase::Value);
    typeInto(a, "in", "2");
    QTRY_VERIFY_WITH_TIMEOUT(cell(back, WiresPane::Rate).endsWith("/s"), 10000);
    QVERIFY(cell(back, WiresPane::Delivered).toInt() > 1);
    QVERIFY(!cell(there, WiresPane::Rate).isEmpty());
}

void tst_WiresPane::contextMenuWires_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("submenu");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // clang-format off
    QTest::newRow("output wires to an input")
            << "out" << "Wire to" << QStringList({"A.in", "A.say", "B.in", "B.say"})
            << "B.say" << "A.out" << "B.say";
    QTest::newRow("input wires from an output")
            << "in" << "Wire from" << QStringList({"A.out", "A.word", "B.out", "B.word"})
            << "B.word" << "B.word" << "A.in";
    QTest::newRow("setting offers nothing")
            << "delayMs" << "" << QStringList() << "" << "" << "";
    // clang-format on
}

void tst_WiresPane::contextMenuWires()
{
    QFETCH(QString, object);
    QFETCH(QString, submenu);
    QFETCH(QStringList, offered);
    QFETCH(QString, chosen);
    QFETCH(QString, from);
    QFETCH(QString, to);
    ComponentBase *a = create("Probe", "A");
    QVERIFY(create("Probe", "B"));

    QMenu *menu = rightClick(a, object);
    if (submenu.isEmpty()) {
        QVERIFY(!menu);
        return;
    }
    QVERIFY(menu);
    QCOMPARE(actionTexts(menu), QStringList({ submenu }));
    QCOMPARE(actionTexts(actionNamed(menu, submenu)->menu()), offered);
    clickMenuEntry(menu, submenu, chosen);
    Wire *wire = findWire(from, to);
    QVERIFY(wire);
    QCOMPARE(status(), QStringLiteral("Wired %1 to %2.").arg(from, to));
    QCOMPARE(pane()->rowOf(wire), 0);
    const QString shown
        = from.startsWith("A.") ? QStringLiteral("→ ") + to : QStringLiteral("← ") + from;
    QCOMPARE(wiresColumn(a, object), shown);

    // The object's menu now offers to remove its wire too.
    menu = rightClick(a, object);
    QVERIFY(menu);
    QCOMPARE(actionTexts(menu), QStringList({ submenu, "Remove wire" }));
    clickMenuEntry(menu, "Remove wire", shown);
    QVERIFY(m_module->wiring()->wires().isEmpty());
    QCOMPARE(pane()->table()->rowCount(), 0);
    QCOMPARE(wiresColumn(a, object), QString());
}

void tst_WiresPane::removingAnInstanceTakesItsWires()
{
    ComponentBase *a = create("Probe", "A");
    QVERIFY(create("Probe", "B"));
    ComponentBase *c = create("Probe", "C");
    QVERIFY(wireInPane("A.out", "B.in"));
    QVERIFY(wireInPane("B.word", "C.say"));
    QVERIFY(wireInPane("A.word", "C.say"));
    QCOMPARE(wiresColumn(c, "say"), QStringLiteral("← B.word, ← A.word"));

    m_window->selectInstance(m_module->instance("B"));
    QTest::mouseClick(m_window->removeButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("Removed B and its 2 wire(s)."));
    QCOMPARE(pane()->table()->rowCount(), 1);
    QVERIFY(findWire("A.word", "C.say"));
    QCOMPARE(pane()->table()->item(0, WiresPane::From)->text(), QStringLiteral("A.word"));
    QCOMPARE(wiresColumn(a, "out"), QString());
    QCOMPARE(wiresColumn(c, "say"), QStringLiteral("← A.word"));

    // Removed by another host: the status line says so all the same.
    m_module->destroyInstance(c);
    QCOMPARE(status(), QStringLiteral("C took 1 wire(s) with it."));
    QCOMPARE(pane()->table()->rowCount(), 0);
    QCOMPARE(wiresColumn(a, "word"), QString());

    // Without wires, as before.
    m_window->selectInstance(a);
    QTest::mouseClick(m_window->removeButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("Removed A."));
}

void tst_WiresPane::openRecent()
{
    QMenu *recent = m_window->recentMenu();
    QVERIFY(!recent->isEnabled());
    QVERIFY(create("Probe", "A"));
    QVERIFY(create("Probe", "B"));
    QVERIFY(wireInPane("A.out", "B.in"));
    QTemporaryDir dir;
    const QString first = dir.filePath("first.json");
    const QString second = dir.filePath("second.json");
    QVERIFY(m_window->saveSetup(first));
    QVERIFY(m_window->saveSetup(second));
    QVERIFY(m_window->saveSetup(first));
    QCOMPARE(m_window->recentSetups(), QStringList({ first, second }));
    QVERIFY(recent->isEnabled());
    QCOMPARE(actionTexts(recent).mid(0, 2),
             QStringList({ "1 first.json — " + QDir::toNativeSeparators(dir.path()),
                           "2 second.json — " + QDir::toNativeSeparators(dir.path()) }));

    // Opening the latest brings its instances and wire back, in a window made afresh.
    m_window.reset();
    m_module = std::make_unique<TestModule>();
    m_window = std::make_unique<vyWindow>(m_module.get());
    m_window->panes()->setCurrentWidget(m_window->wiresPane());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    recent = m_window->recentMenu();
    QCOMPARE(m_window->recentSetups(), QStringList({ first, second }));
    recent->actions().at(0)->trigger();
    QCOMPARE(m_module->instances().size(), 2);
    QVERIFY(findWire("A.out", "B.in"));
    QCOMPARE(pane()->table()->rowCount(), 1);
    QVERIFY(status().contains("Loaded 2 instance(s)"));

    // A setup that is gone leaves the list; the list keeps the last few only.
    QVERIFY(QFile::remove(second));
    recent->actions().at(1)->trigger();
    QCOMPARE(status(), QStringLiteral("Could not load the setup: %1 is gone.").arg(second));
    QCOMPARE(m_window->recentSetups(), QStringList({ first }));
    QStringList saved;
    for (int i = 0; i < vyWindow::maxRecentSetups + 2; ++i) {
        saved.prepend(dir.filePath(QStringLiteral("setup%1.json").arg(i)));
        QVERIFY(m_window->saveSetup(saved.first()));
    }
    QCOMPARE(m_window->recentSetups(), saved.mid(0, vyWindow::maxRecentSetups));
    QAction *clear = actionNamed(recent, "Clear list");
    QVERIFY(clear);
    clear->trigger();
    QVERIFY(m_window->recentSetups().isEmpty());
    QVERIFY(!recent->isEnabled());
}

void tst_WiresPane::realOutputAndScreenshot()
{
    m_window->resize(1100, 720);
    ComponentBase *mouse = create("Mouse", "Mouse1");
    auto *a = static_cast<Probe *>(create("Probe", "Probe1"));
    auto *b = static_cast<Probe *>(create("Probe", "Probe2"));
    QVERIFY(mouse && a && b);

    // The cursor position is read while a wire uses it, and delivered when it moves. The cursor
    // stays off the window: its hover effects do not belong in the picture.
    QCursor::setPos(1250, 1000);
    Wire *cursor = wireInPane("Mouse1.x", "Probe1.in");
    QVERIFY(cursor);
    QCursor::setPos(1211, 1000);
    QTRY_COMPARE(cell(cursor, WiresPane::Value), QStringLiteral("1211"));
    QVERIFY(cell(cursor, WiresPane::Delivered).toInt() >= 1);

    // A loop through the event loop, and a wire that refuses what it gets.
    b->delayMs.setMetaValue(QByteArray::fromHex("28000000"), ObjectBase::Value);
    QVERIFY(wireInPane("Probe1.out", "Probe2.in"));
    Wire *loop = wireInPane("Probe2.out", "Probe1.in");
    QVERIFY(loop);
    Wire *refusing = wireInPane("Probe1.word", "Probe2.in");
    QVERIFY(refusing);
    typeInto(a, "say", "hello");
    QTRY_COMPARE(cell(refusing, WiresPane::Refused), QStringLiteral("1"));
    typeInto(a, "in", "0.5");
    QTRY_VERIFY_WITH_TIMEOUT(cell(loop, WiresPane::Rate).endsWith("/s"), 10000);

    m_window->selectInstance(a);
    const QImage image = m_window->grab().toImage();
    QVERIFY(!image.isNull());
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("window-wires.png");
    QVERIFY(image.save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

VY_TEST_MAIN_X11(tst_WiresPane)
#include "tst_wirespane.moc"
