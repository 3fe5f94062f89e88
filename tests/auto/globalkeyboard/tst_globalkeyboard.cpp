#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "fakekeysource.h"
#include "globalconsole.h"
#include "globalkeyboard.h"

// Runs offscreen: no X display, so the keys come from this application's own windows unless a
// test puts another source in.
class tst_GlobalKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void applicationWindows()
    {
        QSignalSpy console(GlobalConsole::instance(), &GlobalConsole::lineWritten);
        QWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        GlobalKeyboard::Install();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("application windows"));
        QSignalSpy pressed(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed);
        QSignalSpy released(GlobalKeyboard::Instance(), &GlobalKeyboard::keyReleased);
        // Codes are the same X key symbols the desktop sources give.
        QTest::keyClick(&window, Qt::Key_A);
        QTest::keyClick(&window, Qt::Key_Up);
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(pressed.count(), 3);
        QCOMPARE(pressed.at(0).at(0).toUInt(), 0x61u);
        QCOMPARE(pressed.at(1).at(0).toUInt(), 0xff52u);
        QCOMPARE(pressed.at(2).at(0).toUInt(), 0xffbeu);
        QCOMPARE(released.count(), 3);
        QCOMPARE(released.at(1).at(0).toUInt(), 0xff52u);
        GlobalKeyboard::Uninstall();
        QCOMPARE(GlobalKeyboard::source(), QString());

        // Said once on the console, not at every installation.
        GlobalKeyboard::Install();
        GlobalKeyboard::Uninstall();
        QCOMPARE(console.count(), 1);
        QVERIFY(console.at(0).at(0).toString().contains("only keys typed into this application"));
    }

    void nestedInstalls()
    {
        QWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy pressed(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed);

        // An Uninstall without its Install ends nothing.
        GlobalKeyboard::Uninstall();
        GlobalKeyboard::Install();
        GlobalKeyboard::Install();
        GlobalKeyboard::Uninstall();
        QTest::keyClick(&window, Qt::Key_B);
        QCOMPARE(pressed.count(), 1);
        GlobalKeyboard::Uninstall();
        QTest::keyClick(&window, Qt::Key_C);
        QCOMPARE(pressed.count(), 1);
    }

    void uninstallInsideHandler()
    {
        QWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GlobalKeyboard::Install();
        int handled = 0;
        const QMetaObject::Connection connection
            = connect(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed, this, [&handled] {
                  ++handled;
                  GlobalKeyboard::Uninstall();
                  GlobalKeyboard::Install();
                  GlobalKeyboard::Uninstall();
              });
        QTest::keyClick(&window, Qt::Key_D);
        QTest::keyClick(&window, Qt::Key_E);
        disconnect(connection);
        QCOMPARE(handled, 1);
        QCOMPARE(GlobalKeyboard::source(), QString());
    }

    // A source put in with setBackendFactory() serves every installation until the default is
    // put back.
    void replacedSource()
    {
        FakeKeySource::useForGlobalKeyboard();
        QSignalSpy pressed(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed);
        QSignalSpy released(GlobalKeyboard::Instance(), &GlobalKeyboard::keyReleased);

        GlobalKeyboard::Install();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("fake keys"));
        QVERIFY(FakeKeySource::press(0x61));
        QVERIFY(FakeKeySource::release(0x61));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).toUInt(), 0x61u);
        QCOMPARE(released.count(), 1);
        GlobalKeyboard::Uninstall();
        QVERIFY(!FakeKeySource::press(0x61));

        GlobalKeyboard::Install();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("fake keys"));
        GlobalKeyboard::Uninstall();

        GlobalKeyboard::setBackendFactory(nullptr);
        GlobalKeyboard::Install();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("application windows"));
        GlobalKeyboard::Uninstall();
        QCOMPARE(pressed.count(), 1);
    }
};

QTEST_MAIN(tst_GlobalKeyboard)
#include "tst_globalkeyboard.moc"
