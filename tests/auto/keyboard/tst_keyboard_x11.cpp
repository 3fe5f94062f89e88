#include <QSignalSpy>
#include <QtTest>

#include "globalkeyboard.h"
#include "hostdriver.h"
#include "keyboard.h"
#include "testmain.h"
#include "xdotool.h"

// The whole way from a key typed on a private X server (xdotool) through the desktop key source
// to the host; nothing else types there.
class tst_KeyboardX11 : public QObject
{
    Q_OBJECT

private slots:
    void press_data()
    {
        QTest::addColumn<QString>("xdotoolKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("keyText");

        QTest::newRow("A") << "a" << 65 << "a";
        QTest::newRow("up arrow") << "Up" << 16777235 << "up";
    }

    void press()
    {
        QFETCH(QString, xdotoolKey);
        QFETCH(int, key);
        QFETCH(QString, keyText);

        Keyboard keyboard;
        keyboard.onCreate();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));
        HostDriver host(&keyboard);
        QSignalSpy released(GlobalKeyboard::Instance(), &GlobalKeyboard::keyReleased);

        QVERIFY(Xdotool::run({ "key", xdotoolKey }));
        QVERIFY(released.count() > 0 || released.wait());
        // The release has been handled: whatever was to be published is there, and no more.
        QCOMPARE(host.publishedNames(), (QStringList { "key", "keyText" }));
        QCOMPARE(host.last<int>("key"), key);
        QCOMPARE(host.last<QString>("keyText"), keyText);
        QCOMPARE(keyboard.logLines(), QStringList { keyText });
        keyboard.onDestroy();
    }
};

VY_TEST_MAIN_X11(tst_KeyboardX11)
#include "tst_keyboard_x11.moc"
