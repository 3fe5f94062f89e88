#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "globalkeyboard.h"
#include "hostdriver.h"
#include "mousestate.h"
#include "testmain.h"
#include "xdotool.h"

// The whole way from the pointer driven on a private X server (xdotool) through the desktop
// source to the host; nothing else moves it there.
class tst_MouseStateX11 : public QObject
{
    Q_OBJECT

private slots:
    void created()
    {
        QVERIFY(Xdotool::run({ "mousemove", "321", "123" }));
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("desktop"));
        // The test's server is 1280 x 1024.
        QCOMPARE(host.last<int>("screenWidth"), 1280);
        QCOMPARE(host.last<int>("screenHeight"), 1024);
        QCOMPARE(host.last<float>("x"), 321.0f);
        QCOMPARE(host.last<float>("y"), 123.0f);
        mouse.onDestroy();
    }

    void move()
    {
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        QVERIFY(Xdotool::run({ "mousemove", "100", "200" }));
        QTRY_COMPARE(host.last<float>("x"), 100.0f);
        QTRY_COMPARE(host.last<float>("y"), 200.0f);
        QVERIFY(Xdotool::run({ "mousemove", "1279", "1023" }));
        QTRY_COMPARE(host.last<float>("x"), 1279.0f);
        QTRY_COMPARE(host.last<float>("y"), 1023.0f);
        mouse.onDestroy();
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("output");
        QTest::newRow("left") << "1"
                              << "left";
        QTest::newRow("middle") << "2"
                                << "middle";
        QTest::newRow("right") << "3"
                               << "right";
    }

    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QString, output);
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        host.clear();
        QVERIFY(Xdotool::run({ "mousedown", button }));
        QTRY_COMPARE(host.values<bool>(output), QList<bool> { true });
        QVERIFY(Xdotool::run({ "mouseup", button }));
        QTRY_COMPARE(host.values<bool>(output), (QList<bool> { true, false }));
        for (const char *other : { "left", "middle", "right" }) {
            if (output != QLatin1String(other))
                QCOMPARE(host.count(other), 0);
        }
        mouse.onDestroy();
    }

    void wheel_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("steps");
        QTest::newRow("up") << "4" << 1 << "wheel" << 1;
        QTest::newRow("down") << "5" << 1 << "wheel" << -1;
        QTest::newRow("left") << "6" << 1 << "hwheel" << -1;
        QTest::newRow("right") << "7" << 1 << "hwheel" << 1;
        QTest::newRow("down five") << "5" << 5 << "wheel" << -5;
        QTest::newRow("right three") << "7" << 3 << "hwheel" << 3;
    }

    // Published as the steps since the last publication: they add up to the clicks.
    void wheel()
    {
        QFETCH(QString, button);
        QFETCH(int, clicks);
        QFETCH(QString, output);
        QFETCH(int, steps);
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        host.clear();
        QVERIFY(
            Xdotool::run({ "click", "--repeat", QString::number(clicks), "--delay", "1", button }));
        const auto sum = [&host, &output] {
            int total = 0;
            for (int value : host.values<int>(output))
                total += value;
            return total;
        };
        QTRY_COMPARE(sum(), steps);
        QVERIFY(!host.values<int>(output).contains(0));
        QCOMPARE(host.count("left"), 0);
        mouse.onDestroy();
    }

    // A burst of moves is published at most "rate" times a second and ends on the last position.
    void coalescing()
    {
        MouseState mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write("rate", 10));
        QVERIFY(Xdotool::run({ "mousemove", "0", "0" }));
        mouse.onCreate();
        host.clear();
        QElapsedTimer clock;
        clock.start();
        QList<qint64> times;
        connect(&mouse, &ComponentBase::published, this, [&](const QString &name) {
            if (name == QLatin1String("x"))
                times << clock.elapsed();
        });

        QStringList moves;
        for (int i = 1; i <= 40; ++i)
            moves << "mousemove" << QString::number(10 * i) << "300";
        QVERIFY(Xdotool::run(moves));
        QTRY_COMPARE(host.last<float>("x"), 400.0f);
        QCOMPARE(host.values<float>("y"), QList<float> { 300.0f });
        const qint64 span = clock.elapsed();
        QVERIFY2(
            times.size() <= span / 100 + 2,
            qPrintable(QStringLiteral("%1 publications in %2 ms").arg(times.size()).arg(span)));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 99,
                     qPrintable(QString::number(times[i] - times[i - 1])));
        mouse.onDestroy();
    }
};

VY_TEST_MAIN_X11(tst_MouseStateX11)
#include "tst_mousestate_x11.moc"
