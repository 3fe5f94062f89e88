#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include "fakekeysource.h"
#include "globalkeyboard.h"
#include "hostdriver.h"
#include "mousestate.h"

namespace {

// The times, from the start of `clock`, at which `component` published `name`.
class PublishTimes : public QObject
{
public:
    PublishTimes(ComponentBase *component, const QString &name)
    {
        m_clock.start();
        connect(component, &ComponentBase::published, this, [this, name](const QString &object) {
            if (object == name)
                m_times << m_clock.elapsed();
        });
    }
    const QList<qint64> &times() const { return m_times; }

private:
    QElapsedTimer m_clock;
    QList<qint64> m_times;
};

} // namespace

class tst_MouseState : public QObject
{
    Q_OBJECT

private slots:
    void init() { FakeKeySource::useForGlobalKeyboard(); }

    void registration()
    {
        MouseState mouse;
        QCOMPARE(mouse.typeName(), QStringLiteral("MouseState"));
        QCOMPARE(mouse.icon(), QStringLiteral(":/images/mouse-state.svg"));
        const struct
        {
            const char *name;
            int typeCode;
            int flags;
        } expected[]
            = { { "x", 38, 0x3 },       { "y", 38, 0x3 },          { "left", 1, 0x3 },
                { "middle", 1, 0x3 },   { "right", 1, 0x3 },       { "wheel", 2, 0x3 },
                { "hwheel", 2, 0x3 },   { "screenWidth", 2, 0x3 }, { "screenHeight", 2, 0x3 },
                { "capture", 10, 0x3 }, { "rate", 2, 0xe } };
        const QList<ObjectBase *> objects = mouse.objects();
        QCOMPARE(objects.size(), int(std::size(expected)));
        for (int i = 0; i < objects.size(); ++i) {
            QCOMPARE(objects[i]->name, QString::fromLatin1(expected[i].name));
            QCOMPARE(int(objects[i]->typeCode), expected[i].typeCode);
            QCOMPARE(int(objects[i]->flags), expected[i].flags);
        }
        HostDriver host(&mouse);
        QCOMPARE(host.peek<int>("rate"), 60);
    }

    // At creation: where the cursor is, the screen's size and how the pointer is seen.
    void created()
    {
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        QCOMPARE(host.last<int>("screenWidth"), desktop.width());
        QCOMPARE(host.last<int>("screenHeight"), desktop.height());
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("desktop"));
        mouse.onDestroy();
        QCOMPARE(GlobalKeyboard::source(), QString());
    }

    void buttons()
    {
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        host.clear();
        // Published on change only: a second press of a held button says nothing new.
        QVERIFY(FakeKeySource::button(1, true));
        QVERIFY(FakeKeySource::button(1, true));
        QVERIFY(FakeKeySource::button(3, true));
        QVERIFY(FakeKeySource::button(2, true));
        QVERIFY(FakeKeySource::button(1, false));
        QVERIFY(FakeKeySource::button(2, false));
        QVERIFY(FakeKeySource::button(3, false));
        QVERIFY(FakeKeySource::button(3, false));
        // Buttons beyond the wheel's are not reported.
        QVERIFY(FakeKeySource::button(9, true));
        QCOMPARE(host.publishedNames(),
                 (QStringList { "left", "right", "middle", "left", "middle", "right" }));
        QCOMPARE(host.values<bool>("left"), (QList<bool> { true, false }));
        QCOMPARE(host.values<bool>("right"), (QList<bool> { true, false }));
        mouse.onDestroy();
    }

    void wheel_data()
    {
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<int>("wheel");
        QTest::addColumn<int>("hwheel");

        QTest::newRow("up") << QList<int> { 4 } << 1 << 0;
        QTest::newRow("down") << QList<int> { 5 } << -1 << 0;
        QTest::newRow("left") << QList<int> { 6 } << 0 << -1;
        QTest::newRow("right") << QList<int> { 7 } << 0 << 1;
        QTest::newRow("up three") << QList<int> { 4, 4, 4 } << 3 << 0;
        QTest::newRow("up and down cancel") << QList<int> { 4, 5, 5 } << -1 << 0;
        QTest::newRow("both axes") << QList<int> { 5, 7, 5, 7, 7 } << -2 << 3;
    }

    // The steps add up: whatever the coalescing, the published steps sum to the turns, each
    // publication is a non-zero count of steps, and after the last one nothing is left.
    void wheel()
    {
        QFETCH(QList<int>, buttons);
        QFETCH(int, wheel);
        QFETCH(int, hwheel);

        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        host.clear();
        for (int button : buttons) {
            QVERIFY(FakeKeySource::button(button, true));
            QVERIFY(FakeKeySource::button(button, false));
        }
        const auto sum = [&host](const QString &name) {
            int total = 0;
            for (int steps : host.values<int>(name)) {
                if (steps == 0)
                    return -1000;
                total += steps;
            }
            return total;
        };
        QTRY_COMPARE(sum("wheel"), wheel);
        QTRY_COMPARE(sum("hwheel"), hwheel);
        // No left-over step comes later.
        const int publications = host.publications().size();
        QTest::qWait(100);
        QCOMPARE(host.publications().size(), publications);
        mouse.onDestroy();
    }

    // Moves are published at most "rate" times a second: the first at once, those that come
    // sooner as the last position when the interval is up.
    void moveCoalescing()
    {
        MouseState mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write("rate", 20));
        mouse.onCreate();
        QTest::qWait(60);
        host.clear();
        PublishTimes times(&mouse, QStringLiteral("x"));

        for (int i = 1; i <= 30; ++i)
            QVERIFY(FakeKeySource::move(1000 + i, 500));
        QCOMPARE(host.values<float>("x"), QList<float> { 1001.0f });
        QTRY_COMPARE(host.values<float>("x"), (QList<float> { 1001.0f, 1030.0f }));
        QCOMPARE(host.values<float>("y"), QList<float> { 500.0f });
        QVERIFY2(times.times().at(1) - times.times().at(0) >= 49,
                 qPrintable(QString::number(times.times().at(1) - times.times().at(0))));

        // Back where it was published: nothing new to say.
        host.clear();
        QTest::qWait(60);
        QVERIFY(FakeKeySource::move(1030, 500));
        QTest::qWait(60);
        QCOMPARE(host.publications().size(), 0);
        mouse.onDestroy();
        // Nothing is published after onDestroy, even with a move pending.
    }

    void pendingMoveDroppedAtDestroy()
    {
        MouseState mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write("rate", 10));
        mouse.onCreate();
        QVERIFY(FakeKeySource::move(7, 8));
        host.clear();
        mouse.onDestroy();
        QTest::qWait(150);
        QCOMPARE(host.publications().size(), 0);
    }

    // Rates out of range are held to 1..1000 Hz.
    void rateBounds_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        QTest::newRow("huge") << 1000000;
    }

    void rateBounds()
    {
        QFETCH(int, rate);
        MouseState mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write("rate", rate));
        mouse.onCreate();
        host.clear();
        QVERIFY(FakeKeySource::move(3, 4));
        QVERIFY(FakeKeySource::move(5, 6));
        QTRY_COMPARE_WITH_TIMEOUT(host.last<float>("x"), 5.0f, 3000);
        mouse.onDestroy();
    }

    // Without a desktop source this application's windows are seen, and "capture" says so.
    void applicationWindows()
    {
        GlobalKeyboard::setBackendFactory(nullptr);
        QWindow window;
        window.setGeometry(50, 60, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MouseState mouse;
        HostDriver host(&mouse);
        mouse.onCreate();
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("application"));
        host.clear();

        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
        QCOMPARE(host.values<bool>("left"), QList<bool> { true });
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
        QCOMPARE(host.values<bool>("left"), (QList<bool> { true, false }));
        QTest::mouseMove(&window, QPoint(30, 40));
        const QPoint global = window.mapToGlobal(QPoint(30, 40));
        QTRY_COMPARE(host.last<float>("x"), float(global.x()));
        QTRY_COMPARE(host.last<float>("y"), float(global.y()));
        mouse.onDestroy();
    }
};

QTEST_MAIN(tst_MouseState)
#include "tst_mousestate.moc"
