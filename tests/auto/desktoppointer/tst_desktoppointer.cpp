#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <limits>
#include <memory>

#include "desktoppointer.h"
#include "hostdriver.h"
#include "messagecapture.h"
#include "mouse.h"
#include "mousestate.h"
#include "xdotool.h"
#include "xvfbserver.h"

namespace {

// Not the offscreen platform's own screen (800 x 600): what is seen here is the display's.
constexpr int screenWidth = 1000;
constexpr int screenHeight = 700;

} // namespace

// Qt runs offscreen, holding no X connection; the pointer is the test's X server's, as xdotool
// sees it.
class tst_DesktopPointer : public QObject
{
    Q_OBJECT
public:
    explicit tst_DesktopPointer(XvfbServer &server)
        : m_server(server)
    { }

private slots:
    void init() { QVERIFY(Xdotool::run({ "mousemove", "300", "400" })); }

    void theDisplaysPointer()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        const std::unique_ptr<DesktopPointer> pointer = DesktopPointer::create();
        QVERIFY(pointer->available());
        QCOMPARE(pointer->desktop(), QRect(0, 0, screenWidth, screenHeight));
        QCOMPARE(pointer->position(), QPoint(300, 400));
        QVERIFY(Xdotool::run({ "mousemove", "12", "34" }));
        QCOMPARE(pointer->position(), QPoint(12, 34));
    }

    void move_data()
    {
        QTest::addColumn<QPoint>("target");
        QTest::addColumn<QPoint>("expected");

        QTest::newRow("inside") << QPoint(100, 200) << QPoint(100, 200);
        QTest::newRow("corner") << QPoint(999, 699) << QPoint(999, 699);
        QTest::newRow("negative") << QPoint(-5, -1) << QPoint(0, 0);
        // The wire takes 16 bits: 65636 would wrap round to 100.
        QTest::newRow("past 16 bits") << QPoint(65636, 65636) << QPoint(999, 699);
        QTest::newRow("far below 32 bits")
            << QPoint(std::numeric_limits<int>::min(), 10) << QPoint(0, 10);
    }

    void move()
    {
        QFETCH(QPoint, target);
        QFETCH(QPoint, expected);

        const std::unique_ptr<DesktopPointer> pointer = DesktopPointer::create();
        pointer->moveTo(target);
        QCOMPARE(Xdotool::pointer(), expected);
        QCOMPARE(pointer->position(), expected);
    }

    void mouseComponent()
    {
        Mouse mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        QVERIFY(host.write("input_x", 640.0f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(640, 400));
        QVERIFY(host.write("input_y", 1e10f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(640, 699));
        QCOMPARE(host.read<float>("x"), 640.0f);
        QCOMPARE(host.read<float>("y"), 699.0f);
        mouse.onDestroy();
    }

    void mouseStateComponent()
    {
        MouseState state;
        HostDriver host(&state);
        state.onCreate();
        QCOMPARE(host.last<int>("screenWidth"), screenWidth);
        QCOMPARE(host.last<int>("screenHeight"), screenHeight);
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("desktop"));
        QCOMPARE(host.last<float>("x"), 300.0f);
        QVERIFY(Xdotool::run({ "mousemove", "321", "123" }));
        QTRY_COMPARE(host.last<float>("x"), 321.0f);
        QTRY_COMPARE(host.last<float>("y"), 123.0f);
        state.onDestroy();
    }

    // Last, as it leaves a server of another size behind. The loss is noticed without a call
    // (the connection is watched); while the display is away the pointer keeps what it knew and
    // moves nothing, and it finds a new server on the same number by itself.
    void displayGoesAwayAndComesBack()
    {
        const std::unique_ptr<DesktopPointer> pointer = DesktopPointer::create();
        Mouse mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        QCOMPARE(host.read<float>("x"), 300.0f);
        QSignalSpy lost(pointer.get(), &DesktopPointer::lost);
        QSignalSpy returned(pointer.get(), &DesktopPointer::returned);
        QSignalSpy changed(pointer.get(), &DesktopPointer::desktopChanged);

        const QString name = m_server.displayName();
        m_server.kill();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!pointer->available());
        QCOMPARE(pointer->position(), QPoint(300, 400));
        QCOMPARE(pointer->desktop(), QRect(0, 0, screenWidth, screenHeight));
        pointer->moveTo(QPoint(10, 10));
        QCOMPARE(pointer->position(), QPoint(300, 400));
        const QString gone = QStringLiteral(
            "the X display went away: the cursor is neither read nor moved until it returns");
        QTRY_COMPARE(mouse.logLines(), QStringList { gone });
        QVERIFY(host.write("input_x", 50.0f));
        QCOMPARE(host.read<float>("x"), 300.0f);
        QCOMPARE(lost.count(), 1);

        QVERIFY(m_server.start(800, 500, name));
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 20000);
        QVERIFY(pointer->available());
        QCOMPARE(pointer->desktop(), QRect(0, 0, 800, 500));
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(mouse.logLines(),
                     (QStringList { gone,
                                    QStringLiteral("the X display is back: the cursor is read "
                                                   "and moved again") }));
        // A new server starts with the pointer in the middle.
        QCOMPARE(pointer->position(), QPoint(400, 250));
        QVERIFY(host.write("input_x", 50.0f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(50, 250));
        QCOMPARE(lost.count(), 1);
        mouse.onDestroy();
    }

private:
    XvfbServer &m_server;
};

// As the runner runs: Qt offscreen, DISPLAY naming the test's own server.
int main(int argc, char **argv)
{
    XvfbServer xserver;
    if (!xserver.start(screenWidth, screenHeight)) {
        std::fprintf(stderr, "FAIL: could not start Xvfb\n");
        return 1;
    }
    qputenv("DISPLAY", xserver.displayName().toLatin1());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_DesktopPointer tc(xserver);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_desktoppointer.moc"
