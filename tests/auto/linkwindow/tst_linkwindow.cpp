#include <QtTest>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

#include "componentbase.h"
#include "componentfactory.h"
#include "homielink.h"
#include "linkdialog.h"
#include "linksettings.h"
#include "modulebaseapprkv.h"
#include "mosquittobroker.h"
#include "mqtttestclient.h"
#include "objecteditor.h"
#include "objectpanel.h"
#include "testmain.h"
#include "vywindow.h"

// The window as a host of the link: the Link dialog starts and stops it, the status bar shows its
// state and counters, refusals reach the status line, and a typed password never reaches a setup.
class tst_LinkWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dialogRunsTheLink();
    void unreachableIsShown_data();
    void unreachableIsShown();
    void setupSectionAndTypedPassword();

private:
    std::unique_ptr<ModuleBaseAppRKV> m_module;
    std::unique_ptr<vyWindow> m_window;
};

namespace {

class Knob : public ComponentBase
{
public:
    explicit Knob(QObject *parent)
        : ComponentBase(QStringLiteral("Knob"), QStringLiteral("one int setting"), parent)
    {
        level.name = QStringLiteral("level");
        level.flags |= ObjectBase::SettingRole;
        bindObject(level);
    }
    vyObject<int> level;
};

class KnobModule : public ModuleBaseAppRKV
{
public:
    KnobModule()
        : ModuleBaseAppRKV("testModule", "127.0.0.1", "8080")
    {
        registerComponentType(new Knob(nullptr), &createComponent<Knob>);
    }
};

// The $state a new subscriber gets from the broker (retained).
QByteArray retainedState(quint16 port, const QString &device)
{
    MqttTestClient subscriber;
    const QString topic = QStringLiteral("homie/5/%1/$state").arg(device);
    if (!subscriber.connectToBroker(port) || !subscriber.subscribe(topic) || !subscriber.sync())
        return QByteArray();
    return subscriber.last(topic);
}

QJsonObject savedLink(const QString &file, bool *present, QByteArray *bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    *bytes = f.readAll();
    const QJsonObject setup = QJsonDocument::fromJson(*bytes).object();
    *present = setup.contains(QStringLiteral("link"));
    return setup.value(QStringLiteral("link")).toObject();
}

} // namespace

void tst_LinkWindow::initTestCase()
{
    qRegisterMetaType<HomieLink::State>();
}

void tst_LinkWindow::init()
{
    m_module = std::make_unique<KnobModule>();
    m_window = std::make_unique<vyWindow>(m_module.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_LinkWindow::cleanup()
{
    m_window.reset();
    m_module.reset();
}

void tst_LinkWindow::dialogRunsTheLink()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    ComponentBase *knob
        = m_module->createInstance(ComponentBase::typeIdOf(QStringLiteral("Knob")), "Knob");
    QVERIFY(knob);

    // Nothing set yet: the fields are empty and show the defaults the link would take.
    LinkDialog *dialog = m_window->openLinkDialog();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->enabledBox()->isChecked());
    QVERIFY(!dialog->keepBox()->isChecked());
    QCOMPARE(dialog->hostEdit()->text(), QString());
    QCOMPARE(dialog->hostEdit()->placeholderText(), QStringLiteral("127.0.0.1"));
    QCOMPARE(dialog->portEdit()->placeholderText(), QStringLiteral("8080"));
    QCOMPARE(dialog->deviceEdit()->placeholderText(), LinkSettings::defaultDevice());
    QVERIFY(!m_window->link());
    QVERIFY(m_window->linkStatus()->isHidden());

    dialog->portEdit()->setText(QString::number(broker.port()));
    dialog->deviceEdit()->setText(QStringLiteral("win-pc"));
    dialog->enabledBox()->setChecked(true);
    QVERIFY(dialog->keepBox()->isChecked());
    dialog->accept();
    QVERIFY(m_window->link());
    QLabel *status = m_window->linkStatus();
    QTRY_VERIFY2(status->text().startsWith(QStringLiteral("Link: ready")),
                 qPrintable(status->text()));
    QVERIFY(status->isVisible());
    QVERIFY(status->toolTip().contains(QStringLiteral("win-pc")));
    QTRY_COMPARE(retainedState(broker.port(), QStringLiteral("win-pc")), QByteArray("ready"));

    // A controller's set is written and counted; one that does not parse is refused, visibly.
    MqttTestClient controller;
    QVERIFY(controller.connectToBroker(broker.port()));
    QVERIFY(controller.subscribe(QStringLiteral("homie/5/win-pc/$state")));
    QVERIFY(controller.publish(QStringLiteral("homie/5/win-pc/knob/level/set"), "7"));
    QTRY_VERIFY2(status->text().contains(QStringLiteral("received 1, refused 0")),
                 qPrintable(status->text()));
    QCOMPARE(*static_cast<Knob *>(knob)->level.valuePtr, 7);
    // The knob does not publish what it is written: its editor shows the set all the same.
    auto *levelEditor = qobject_cast<QSpinBox *>(m_window->panel(knob)->editor("level")->editor());
    QVERIFY(levelEditor);
    QCOMPARE(levelEditor->value(), 7);
    QVERIFY(controller.publish(QStringLiteral("homie/5/win-pc/knob/level/set"), "loud"));
    QTRY_VERIFY2(status->text().contains(QStringLiteral("received 2, refused 1")),
                 qPrintable(status->text()));
    QVERIFY2(m_window->statusLine()->text().contains(
                 QStringLiteral("refused homie/5/win-pc/knob/level/set: Knob.level")),
             qPrintable(m_window->statusLine()->text()));
    QCOMPARE(*static_cast<Knob *>(knob)->level.valuePtr, 7);
    QCOMPARE(levelEditor->value(), 7);

    // Turned off in the dialog: the link says goodbye and the status bar no longer shows it.
    dialog = m_window->openLinkDialog();
    QVERIFY(dialog->enabledBox()->isChecked());
    QCOMPARE(dialog->deviceEdit()->text(), QStringLiteral("win-pc"));
    dialog->enabledBox()->setChecked(false);
    dialog->accept();
    QVERIFY(!m_window->link());
    QVERIFY(controller.waitForPayload(QStringLiteral("homie/5/win-pc/$state"), "disconnected"));
    QTRY_VERIFY(status->isHidden());

    // On again, then the window closed: it waits for the link's goodbye before it goes.
    controller.clear();
    dialog = m_window->openLinkDialog();
    dialog->enabledBox()->setChecked(true);
    dialog->accept();
    QVERIFY(controller.waitForPayload(QStringLiteral("homie/5/win-pc/$state"), "ready"));
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    QVERIFY(controller.waitForPayload(QStringLiteral("homie/5/win-pc/$state"), "disconnected"));
    QTRY_VERIFY(!m_window->isVisible());
    QVERIFY(!m_window->link());
}

void tst_LinkWindow::unreachableIsShown_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("warned");
    QTest::newRow("loopback") << "127.0.0.1"
                              << "" << false;
    // 0.0.0.0 is this machine to the kernel, but no loopback address by its name: the password
    // counts as going out in clear, and nothing leaves the machine.
    QTest::newRow("password without TLS") << "0.0.0.0"
                                          << "typed-secret" << true;
}

void tst_LinkWindow::unreachableIsShown()
{
    QFETCH(QString, host);
    QFETCH(QString, password);
    QFETCH(bool, warned);
    MosquittoBroker broker;
    QVERIFY2(broker.start(), "the broker did not start");
    const quint16 port = broker.port();
    broker.kill();

    LinkDialog *dialog = m_window->openLinkDialog();
    dialog->hostEdit()->setText(host);
    dialog->portEdit()->setText(QString::number(port));
    dialog->passwordEdit()->setText(password);
    dialog->enabledBox()->setChecked(true);
    dialog->accept();
    QLabel *status = m_window->linkStatus();
    QTRY_VERIFY2(status->text().startsWith(QStringLiteral("Link: broker unreachable")),
                 qPrintable(status->text()));
    // The reason, with the broker named, is in the status line and the state's tool tip.
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    QVERIFY2(status->toolTip().contains(where), qPrintable(status->toolTip()));
    QVERIFY2(status->toolTip().contains(QStringLiteral("refused")), qPrintable(status->toolTip()));
    QTRY_VERIFY2(m_window->statusLine()->text().contains(QStringLiteral("link broker unreachable: ")
                                                         + where),
                 qPrintable(m_window->statusLine()->text()));
    QCOMPARE(status->text().contains(QStringLiteral("password without TLS")), warned);
    QCOMPARE(m_window->messagePane()->toPlainText().contains(
                 QStringLiteral("the password goes to 0.0.0.0 without TLS")),
             warned);
}

void tst_LinkWindow::setupSectionAndTypedPassword()
{
    MosquittoBroker broker;
    QVERIFY(broker.writePasswordFile(QStringLiteral("passwords"), QStringLiteral("studio"),
                                     QStringLiteral("typed-s3cret")));
    QVERIFY2(broker.start({ QStringLiteral("allow_anonymous false"),
                            QStringLiteral("password_file ") + broker.filePath("passwords") },
                          { QStringLiteral("-u"), QStringLiteral("studio"), QStringLiteral("-P"),
                            QStringLiteral("typed-s3cret") }),
             "the broker did not start");
    QTemporaryDir dir;
    const QString setupFile = dir.filePath(QStringLiteral("linked.json"));
    QFile file(setupFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"version": 2, "instances": [{"type": "Knob", "name": "Knob"}],
        "link": {"port": %1, "device": "saved-pc", "username": "studio"}})")
                   .arg(broker.port())
                   .toUtf8());
    file.close();

    // Loading a setup with a link section shows it in the dialog, but does not start the link.
    QVERIFY2(m_window->loadSetup(setupFile), qPrintable(m_window->statusLine()->text()));
    QVERIFY(!m_window->link());
    LinkDialog *dialog = m_window->openLinkDialog();
    QVERIFY(!dialog->enabledBox()->isChecked());
    QVERIFY(dialog->keepBox()->isChecked());
    QCOMPARE(dialog->portEdit()->text(), QString::number(broker.port()));
    QCOMPARE(dialog->deviceEdit()->text(), QStringLiteral("saved-pc"));
    QCOMPARE(dialog->usernameEdit()->text(), QStringLiteral("studio"));
    QCOMPARE(dialog->passwordEdit()->text(), QString());

    // The typed password is what the broker accepts; the edited name goes into the setup.
    dialog->passwordEdit()->setText(QStringLiteral("typed-s3cret"));
    dialog->nameEdit()->setText(QStringLiteral("Window PC"));
    dialog->enabledBox()->setChecked(true);
    dialog->accept();
    QTRY_VERIFY2(m_window->linkStatus()->text().startsWith(QStringLiteral("Link: ready")),
                 qPrintable(m_window->linkStatus()->toolTip()));
    const QString saved = dir.filePath(QStringLiteral("saved.json"));
    QVERIFY(m_window->saveSetup(saved));
    bool present = false;
    QByteArray bytes;
    const QJsonObject link = savedLink(saved, &present, &bytes);
    QVERIFY(present);
    QCOMPARE(link,
             QJsonObject({ { "port", broker.port() },
                           { "device", "saved-pc" },
                           { "username", "studio" },
                           { "name", "Window PC" } }));
    QVERIFY(!bytes.contains("typed-s3cret"));

    // Kept out of the setup, the link runs on as it was.
    HomieLink *running = m_window->link();
    dialog = m_window->openLinkDialog();
    QCOMPARE(dialog->passwordEdit()->text(), QStringLiteral("typed-s3cret"));
    dialog->keepBox()->setChecked(false);
    dialog->accept();
    QCOMPARE(m_window->link(), running);
    QVERIFY(m_window->saveSetup(saved));
    savedLink(saved, &present, &bytes);
    QVERIFY(!present);
    QVERIFY(!bytes.contains("typed-s3cret"));
}

VY_TEST_MAIN_X11(tst_LinkWindow)
#include "tst_linkwindow.moc"
