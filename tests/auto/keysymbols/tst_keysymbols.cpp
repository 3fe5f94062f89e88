#include <QtTest>

#include "keysymbols.h"

// The X key symbol table on its own: numbers in, numbers out, no display.
class tst_KeySymbols : public QObject
{
    Q_OBJECT

private slots:
    void toQtKey_data()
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

    void toQtKey()
    {
        QFETCH(uint, symbol);
        QFETCH(int, key);
        QCOMPARE(KeySymbols::toQtKey(symbol), key);
    }

    void fromQtKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("symbol");

        // Letters stand for their unshifted, lower case symbol; other Latin-1 keys are their own.
        QTest::newRow("A") << int(Qt::Key_A) << 0x61u;
        QTest::newRow("Z") << int(Qt::Key_Z) << 0x7au;
        QTest::newRow("Eacute") << int(Qt::Key_Eacute) << 0xe9u;
        QTest::newRow("multiply") << int(Qt::Key_multiply) << 0xd7u;
        QTest::newRow("ssharp") << int(Qt::Key_ssharp) << 0xdfu;
        QTest::newRow("space") << int(Qt::Key_Space) << 0x20u;
        QTest::newRow("7") << int(Qt::Key_7) << 0x37u;
        QTest::newRow("plus, not the keypad's") << int(Qt::Key_Plus) << 0x2bu;
        // Function keys
        QTest::newRow("F1") << int(Qt::Key_F1) << 0xffbeu;
        QTest::newRow("F35") << int(Qt::Key_F35) << 0xffe0u;
        // Several symbols for one key: the first row's.
        QTest::newRow("Up, not KP_Up") << int(Qt::Key_Up) << 0xff52u;
        QTest::newRow("Home, not KP_Home") << int(Qt::Key_Home) << 0xff50u;
        QTest::newRow("Pause, not Break") << int(Qt::Key_Pause) << 0xff13u;
        QTest::newRow("Shift_L, not Shift_R") << int(Qt::Key_Shift) << 0xffe1u;
        QTest::newRow("Enter is KP_Enter") << int(Qt::Key_Enter) << 0xff8du;
        QTest::newRow("Launch0, MyComputer") << int(Qt::Key_Launch0) << 0x1008ff33u;
        // Nothing
        QTest::newRow("no key") << 0 << 0u;
        QTest::newRow("negative") << -1 << 0u;
        QTest::newRow("unknown") << int(Qt::Key_unknown) << 0u;
        QTest::newRow("Hangul") << int(Qt::Key_Hangul) << 0u;
    }

    void fromQtKey()
    {
        QFETCH(int, key);
        QFETCH(uint, symbol);
        QCOMPARE(KeySymbols::fromQtKey(key), symbol);
    }

    // Every row is reachable: no symbol is listed twice with different keys or taken by the
    // Latin-1 and function key rules, and the symbol that stands for a row's key gives that key.
    void everyRowReachable()
    {
        for (const KeySymbols::Row &row : KeySymbols::specialRows()) {
            const QByteArray where = QByteArray::number(row.symbol, 16);
            QVERIFY2(KeySymbols::toQtKey(row.symbol) == row.key, where.constData());
            QVERIFY2(KeySymbols::toQtKey(KeySymbols::fromQtKey(row.key)) == row.key,
                     where.constData());
        }
    }
};

QTEST_APPLESS_MAIN(tst_KeySymbols)
#include "tst_keysymbols.moc"
