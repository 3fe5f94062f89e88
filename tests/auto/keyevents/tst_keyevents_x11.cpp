#include <QSignalSpy>
#include <QtTest>

#include "globalkeyboard.h"
#include "hostdriver.h"
#include "keyevents.h"
#include "testmain.h"
#include "xdotool.h"

// The whole way from keys typed on a private X server (xdotool) through the desktop source to the
// host; nothing else types there. The text is looked up with the server's layout (Xvfb's default
// "us") and the modifiers the server had at the press.
class tst_KeyEventsX11 : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<QStringList>("xdotool");
        QTest::addColumn<bool>("ignoreRepeat");
        QTest::addColumn<int>("strokes");
        QTest::addColumn<QStringList>("pressedNames");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("repeats");
        QTest::addColumn<QList<bool>>("shifts");

        QTest::newRow("a") << QStringList { "key", "a" } << true << 2 << QStringList { "a" }
                           << QStringList { "a" } << QList<bool> { false } << QList<bool> {};
        QTest::newRow("shift+a") << QStringList { "key", "shift+a" } << true << 4
                                 << QStringList { "shift", "a" } << QStringList { "", "A" }
                                 << QList<bool> { false, false } << QList<bool> { true, false };
        QTest::newRow("shift+1") << QStringList { "key", "shift+1" } << true << 4
                                 << QStringList { "shift", "1" } << QStringList { "", "!" }
                                 << QList<bool> { false, false } << QList<bool> { true, false };
        // A control character is no typed text.
        QTest::newRow("ctrl+c") << QStringList { "key", "ctrl+c" } << true << 4
                                << QStringList { "control", "c" } << QStringList { "", "" }
                                << QList<bool> { false, false } << QList<bool> {};
        QTest::newRow("return") << QStringList { "key", "Return" } << true << 2
                                << QStringList { "return" } << QStringList { "" }
                                << QList<bool> { false } << QList<bool> {};
        QTest::newRow("keypad plus")
            << QStringList { "key", "KP_Add" } << true << 2 << QStringList { "plus" }
            << QStringList { "+" } << QList<bool> { false } << QList<bool> {};
        // The name is the key's (its unshifted symbol), the text the shifted character.
        QTest::newRow("shift+grave")
            << QStringList { "key", "shift+grave" } << true << 4
            << QStringList { "shift", "quoteleft" } << QStringList { "", "~" }
            << QList<bool> { false, false } << QList<bool> { true, false };
    }

    void keys()
    {
        QFETCH(QStringList, xdotool);
        QFETCH(bool, ignoreRepeat);
        QFETCH(int, strokes);
        QFETCH(QStringList, pressedNames);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, repeats);
        QFETCH(QList<bool>, shifts);

        KeyEvents keys;
        HostDriver host(&keys);
        QVERIFY(host.write("ignoreRepeat", ignoreRepeat));
        keys.onCreate();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("desktop"));
        host.clear();
        QSignalSpy seen(GlobalKeyboard::Instance(), &GlobalKeyboard::keyStroke);

        QVERIFY(Xdotool::run(xdotool));
        QTRY_COMPARE(seen.count(), strokes);
        QCOMPARE(host.count("pressed"), pressedNames.size());
        QCOMPARE(host.values<QString>("text"), texts);
        QCOMPARE(host.values<bool>("repeat"), repeats);
        QCOMPARE(host.values<bool>("shift"), shifts);
        // The name published just before each "pressed" is that key's.
        QStringList pressed;
        const QStringList allNames = host.values<QString>("keyName");
        int release = 0;
        for (const HostDriver::Publication &p : host.publications()) {
            if (p.object == QLatin1String("keyName"))
                ++release;
            if (p.object == QLatin1String("pressed"))
                pressed << allNames.at(release - 1);
        }
        QCOMPARE(pressed, pressedNames);
        keys.onDestroy();
    }

    // A key held down repeats its press through the server's auto-repeat, with one release at the
    // end; "repeat" tells the repeated presses apart, and "ignoreRepeat" drops them.
    void autoRepeat_data()
    {
        QTest::addColumn<bool>("ignoreRepeat");
        QTest::newRow("reported") << false;
        QTest::newRow("ignored") << true;
    }

    void autoRepeat()
    {
        QFETCH(bool, ignoreRepeat);
        KeyEvents keys;
        HostDriver host(&keys);
        QVERIFY(host.write("ignoreRepeat", ignoreRepeat));
        keys.onCreate();
        host.clear();
        QSignalSpy seen(GlobalKeyboard::Instance(), &GlobalKeyboard::keyStroke);

        QVERIFY(Xdotool::run({ "keydown", "b" }));
        QTRY_VERIFY_WITH_TIMEOUT(seen.count() >= 3, 10000);
        QVERIFY(Xdotool::run({ "keyup", "b" }));
        QTRY_COMPARE(host.count("released"), 1);
        const int presses = seen.count() - 1;
        QList<bool> repeats { false };
        if (!ignoreRepeat) {
            for (int i = 1; i < presses; ++i)
                repeats << true;
        }
        QCOMPARE(host.values<bool>("repeat"), repeats);
        QCOMPARE(host.count("pressed"), repeats.size());
        keys.onDestroy();
    }
};

VY_TEST_MAIN_X11(tst_KeyEventsX11)
#include "tst_keyevents_x11.moc"
