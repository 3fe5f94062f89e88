#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "globalconsole.h"
#include "globalkeyboard.h"

// Runs offscreen: no X display, so the keys come from this application's own windows.
class tst_GlobalKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void keySymbolTable_data()
    {
        QTest::addColumn<uint>("symbol");
        QTest::addColumn<int>("key");

        // Printable Latin-1: the code point, lower case letters as their capitals.
        QTest::newRow("a") << 0x61u << 0x41;
        QTest::newRow("A") << 0x41u << 0x41;
        QTest::newRow("z") << 0x7au << 0x5a;
        QTest::newRow("space") << 0x20u << 0x20;
        QTest::newRow("digit 7") << 0x37u << 0x37;
        QTest::newRow("asciitilde") << 0x7eu << 0x7e;
        QTest::newRow("nobreakspace") << 0xa0u << 0xa0;
        QTest::newRow("eacute") << 0xe9u << 0xc9;
        QTest::newRow("Eacute") << 0xc9u << 0xc9;
        QTest::newRow("thorn") << 0xfeu << 0xde;
        QTest::newRow("ssharp") << 0xdfu << 0xdf;
        QTest::newRow("division") << 0xf7u << 0xf7;
        QTest::newRow("ydiaeresis") << 0xffu << 0xff;
        // Editing and control
        QTest::newRow("BackSpace") << 0xff08u << 0x01000003;
        QTest::newRow("Tab") << 0xff09u << 0x01000001;
        QTest::newRow("Return") << 0xff0du << 0x01000004;
        QTest::newRow("Escape") << 0xff1bu << 0x01000000;
        QTest::newRow("Delete") << 0xffffu << 0x01000007;
        QTest::newRow("Insert") << 0xff63u << 0x01000006;
        QTest::newRow("Print") << 0xff61u << 0x01000009;
        // Navigation
        QTest::newRow("Home") << 0xff50u << 0x01000010;
        QTest::newRow("Left") << 0xff51u << 0x01000012;
        QTest::newRow("Up") << 0xff52u << 0x01000013;
        QTest::newRow("Right") << 0xff53u << 0x01000014;
        QTest::newRow("Down") << 0xff54u << 0x01000015;
        QTest::newRow("Next") << 0xff56u << 0x01000017;
        // Function keys
        QTest::newRow("F1") << 0xffbeu << 0x01000030;
        QTest::newRow("F12") << 0xffc9u << 0x0100003b;
        QTest::newRow("F35") << 0xffe0u << 0x01000052;
        // Modifiers
        QTest::newRow("Shift_R") << 0xffe2u << 0x01000020;
        QTest::newRow("Control_L") << 0xffe3u << 0x01000021;
        QTest::newRow("Alt_L") << 0xffe9u << 0x01000023;
        QTest::newRow("Super_L") << 0xffebu << 0x01000053;
        QTest::newRow("Caps_Lock") << 0xffe5u << 0x01000024;
        QTest::newRow("ISO_Level3_Shift") << 0xfe03u << 0x01001103;
        // Keypad
        QTest::newRow("KP_Enter") << 0xff8du << 0x01000005;
        QTest::newRow("KP_Up") << 0xff97u << 0x01000013;
        QTest::newRow("KP_Add") << 0xffabu << 0x2b;
        QTest::newRow("KP_3") << 0xffb3u << 0x33;
        // Media
        QTest::newRow("XF86AudioRaiseVolume") << 0x1008ff13u << 0x01000072;
        QTest::newRow("XF86AudioMute") << 0x1008ff12u << 0x01000071;
        QTest::newRow("XF86AudioPlay") << 0x1008ff14u << 0x01000080;
        QTest::newRow("XF86AudioNext") << 0x1008ff17u << 0x01000083;
        // Nothing
        QTest::newRow("NoSymbol") << 0x0u << 0;
        QTest::newRow("DEL control code") << 0x7fu << 0;
        QTest::newRow("Linefeed") << 0xff0au << 0;
        QTest::newRow("Cyrillic zhe") << 0x1000416u << 0;
        QTest::newRow("all ones") << 0xffffffffu << 0;
    }

    void keySymbolTable()
    {
        QFETCH(uint, symbol);
        QFETCH(int, key);
        QCOMPARE(GlobalKeyboard::getQKeyIndex(symbol), key);
    }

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
};

QTEST_MAIN(tst_GlobalKeyboard)
#include "tst_globalkeyboard.moc"
