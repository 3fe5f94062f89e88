#include <QByteArray>
#include <QtTest>

#include <limits>

#include "hostdriver.h"
#include "mouse.h"
#include "testmain.h"
#include "xdotool.h"

// The cursor as the X server sees it: Xvfb's screen is 1280 x 1024.
class tst_Mouse : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(Xdotool::run({ "mousemove", "300", "400" })); }

    void registration()
    {
        Mouse mouse;
        QCOMPARE(mouse.typeName(), QStringLiteral("Mouse"));
        QCOMPARE(*mouse.description.valuePtr, QStringLiteral("Provides and sets cursor position"));
        QCOMPARE(mouse.icon(), QStringLiteral(":/images/mouse.svg"));
        const QList<ObjectBase *> objects = mouse.objects();
        QCOMPARE(objects.size(), 4);
        const char *names[] = { "x", "y", "input_x", "input_y" };
        const int flags[] = { 0x3, 0x3, 0x5, 0x5 };
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(objects[i]->name, QString::fromLatin1(names[i]));
            QCOMPARE(int(objects[i]->flags), flags[i]);
            QCOMPARE(int(objects[i]->typeCode), 38);
            QCOMPARE(objects[i]->testExtFlag(ObjectBase::Integer), i < 2);
        }
        QCOMPARE(objects[0]->integer, 10);
        QVERIFY(objects[0]->integerPositive);
    }

    void move_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<float>("value");
        QTest::addColumn<QPoint>("expected");

        // Starting from (300, 400). Positions off the screen end at its edge.
        QTest::newRow("x truncated") << "input_x" << 100.9f << QPoint(100, 400);
        QTest::newRow("y truncated") << "input_y" << 200.5f << QPoint(300, 200);
        QTest::newRow("x integral") << "input_x" << 1279.0f << QPoint(1279, 400);
        QTest::newRow("x negative") << "input_x" << -3.7f << QPoint(0, 400);
        QTest::newRow("x past 16 bits") << "input_x" << 65636.0f << QPoint(1279, 400);
        QTest::newRow("y past 32 bits") << "input_y" << 1e10f << QPoint(300, 1023);
        QTest::newRow("y below 32 bits") << "input_y" << -1e10f << QPoint(300, 0);
        QTest::newRow("x infinite")
            << "input_x" << std::numeric_limits<float>::infinity() << QPoint(1279, 400);
        QTest::newRow("x NaN stays")
            << "input_x" << std::numeric_limits<float>::quiet_NaN() << QPoint(300, 400);
        QTest::newRow("y NaN stays")
            << "input_y" << std::numeric_limits<float>::quiet_NaN() << QPoint(300, 400);
    }

    void move()
    {
        QFETCH(QString, object);
        QFETCH(float, value);
        QFETCH(QPoint, expected);

        Mouse mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write(object, value));
        QTRY_COMPARE(Xdotool::pointer(), expected);
        // Moving publishes nothing and leaves the outputs alone.
        QCOMPARE(host.publications().size(), 0);
        QCOMPARE(host.peekBytes("x"), QByteArray::fromHex("00000000"));
    }

    void everyWriteMoves()
    {
        Mouse mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write("input_x", 100.0f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(100, 400));
        QVERIFY(Xdotool::run({ "mousemove", "500", "450" }));
        // The same bytes again: not a change for the value object, still a move.
        QVERIFY(host.write("input_x", 100.0f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(100, 450));
    }

    void request()
    {
        Mouse mouse;
        QVERIFY(Xdotool::run({ "mousemove", "640", "480" }));
        HostDriver host(&mouse);

        QCOMPARE(host.readBytes("x"), QByteArray::fromHex("00002044")); // 640.0f
        QCOMPARE(host.publishedNames(), QStringList { "x" });
        QCOMPARE(host.peekBytes("y"), QByteArray::fromHex("00000000"));

        // The outputs are read on request only: a move leaves "x" as it was.
        QVERIFY(host.write("input_x", 10.0f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(10, 480));
        QCOMPARE(host.peekBytes("x"), QByteArray::fromHex("00002044"));

        QCOMPARE(host.readBytes("y"), QByteArray::fromHex("0000f043")); // 480.0f
        QCOMPARE(host.publishedNames(), (QStringList { "x", "y" }));
    }

    void otherNamesDoNothing()
    {
        Mouse mouse;
        HostDriver host(&mouse);
        QVERIFY(host.write("input_x", 50.0f));
        QVERIFY(host.write("input_y", 60.0f));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(50, 60));
        QVERIFY(Xdotool::run({ "mousemove", "300", "400" }));

        for (const char *name : { "INPUT_X", "Input_y", "X", "Y", "" }) {
            mouse.objectReceiveEvent(QString::fromLatin1(name));
            mouse.objectRequestEvent(QString::fromLatin1(name));
        }
        QCOMPARE(host.publications().size(), 0);
        QCOMPARE(Xdotool::pointer(), QPoint(300, 400));
        // The same values under their own names do move it.
        mouse.objectReceiveEvent(QStringLiteral("input_x"));
        mouse.objectReceiveEvent(QStringLiteral("input_y"));
        QTRY_COMPARE(Xdotool::pointer(), QPoint(50, 60));
    }
};

VY_TEST_MAIN_X11(tst_Mouse)
#include "tst_mouse.moc"
