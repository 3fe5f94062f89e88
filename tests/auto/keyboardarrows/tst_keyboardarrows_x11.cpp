#include <QtTest>

#include "globalkeyboard.h"
#include "hostdriver.h"
#include "keyboardarrows.h"
#include "testmain.h"
#include "xdotool.h"

// The whole way from keys typed on a private X server (xdotool) through the desktop key source to
// the host; nothing else types there.
class tst_KeyboardArrowsX11 : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<bool>("wasd");
        QTest::addColumn<QStringList>("xdotool");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("W with WASD")
            << true << QStringList { "key", "w" } << QStringList { "Up", "Up" };
        QTest::newRow("two directions held")
            << false
            << QStringList { "keydown", "Right", "keydown", "Up", "keyup", "Up", "keyup", "Right" }
            << QStringList { "Right", "Up", "Up", "Right" };
    }

    void keys()
    {
        QFETCH(bool, wasd);
        QFETCH(QStringList, xdotool);
        QFETCH(QStringList, expected);

        KeyboardArrows arrows;
        HostDriver host(&arrows);
        QVERIFY(host.write("AcceptWASD", wasd));
        arrows.onCreate();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));
        QVERIFY(Xdotool::run(xdotool));
        // X, pressed and released last: once "Stop" has gone back to false, everything typed
        // before has been handled.
        QVERIFY(Xdotool::run({ "key", "x" }));
        QTRY_COMPARE(host.publishedNames(), expected + (QStringList { "Stop", "Stop" }));
        // Each trigger: true on its key's press, false on its release.
        for (const QString &trigger : host.publishedNames())
            QCOMPARE(host.values<bool>(trigger), (QList<bool> { true, false }));
        arrows.onDestroy();
    }
};

VY_TEST_MAIN_X11(tst_KeyboardArrowsX11)
#include "tst_keyboardarrows_x11.moc"
