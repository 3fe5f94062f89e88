#include <QtTest>

#include "keyboardarrows.h"
#include "testmain.h"
#include "xdotool.h"

namespace {

void setAcceptWasd(KeyboardArrows &arrows, bool on)
{
    arrows.object("AcceptWASD")->setMetaValue(QByteArray(1, on ? '\1' : '\0'), ObjectBase::Value);
}

// Every publication as "Name=0/1", in order.
QStringList *recordPublications(KeyboardArrows &arrows)
{
    auto *list = new QStringList;
    QObject::connect(&arrows, &ComponentBase::published, &arrows,
                     [list, &arrows](const QString &name) {
                         *list << name + QLatin1Char('=')
                                 + QString::number(arrows.object(name)->peekValue().at(0));
                     });
    QObject::connect(&arrows, &QObject::destroyed, [list] { delete list; });
    return list;
}

// X, pressed and released at the end of every sequence: once its two publications are there,
// everything typed before has been handled.
const QStringList stopMark = { "Stop=1", "Stop=0" };

} // namespace

class tst_KeyboardArrows : public QObject
{
    Q_OBJECT

private slots:
    void registration()
    {
        KeyboardArrows arrows;
        QCOMPARE(arrows.typeName(), QStringLiteral("KeyboardArrows"));
        QCOMPARE(*arrows.description.valuePtr,
                 QStringLiteral("Generated triggers on arrow or WASD keys"));
        QCOMPARE(arrows.icon(), QStringLiteral(":/images/gamepad.svg"));
        const QList<ObjectBase *> objects = arrows.objects();
        QCOMPARE(objects.size(), 6);
        const char *names[] = { "Up", "Down", "Left", "Right", "Stop", "AcceptWASD" };
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(objects[i]->name, QString::fromLatin1(names[i]));
            QCOMPARE(int(objects[i]->typeCode), 1);
            QCOMPARE(int(objects[i]->flags), i < 5 ? 0x3 : 0xE);
            QCOMPARE(objects[i]->testExtFlag(ObjectBase::Integer), i < 5);
            QCOMPARE(objects[i]->peekValue(), QByteArray(1, '\0'));
        }
    }

    void keys_data()
    {
        QTest::addColumn<bool>("wasd");
        QTest::addColumn<QStringList>("xdotool");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("up arrow") << false << QStringList { "key", "Up" }
                                  << QStringList { "Up=1", "Up=0" };
        QTest::newRow("down, left, right arrows")
            << false << QStringList { "key", "Down", "Left", "Right" }
            << QStringList { "Down=1", "Down=0", "Left=1", "Left=0", "Right=1", "Right=0" };
        QTest::newRow("W without WASD")
            << false << QStringList { "key", "w", "a", "s", "d" } << QStringList {};
        QTest::newRow("W with WASD")
            << true << QStringList { "key", "w" } << QStringList { "Up=1", "Up=0" };
        QTest::newRow("S, A, D with WASD")
            << true << QStringList { "key", "s", "a", "d" }
            << QStringList { "Down=1", "Down=0", "Left=1", "Left=0", "Right=1", "Right=0" };
        QTest::newRow("arrows with WASD")
            << true << QStringList { "key", "Up" } << QStringList { "Up=1", "Up=0" };
        QTest::newRow("X with WASD") << true << QStringList { "key", "x" } << stopMark;
        QTest::newRow("two directions held")
            << false
            << QStringList { "keydown", "Right", "keydown", "Up", "keyup", "Up", "keyup", "Right" }
            << QStringList { "Right=1", "Up=1", "Up=0", "Right=0" };
        QTest::newRow("other keys")
            << false << QStringList { "key", "q", "Return", "F1", "KP_Add" } << QStringList {};
        QTest::newRow("other keys with WASD")
            << true << QStringList { "key", "q", "e", "space" } << QStringList {};
    }

    void keys()
    {
        QFETCH(bool, wasd);
        QFETCH(QStringList, xdotool);
        QFETCH(QStringList, expected);

        KeyboardArrows arrows;
        setAcceptWasd(arrows, wasd);
        arrows.onCreate();
        QStringList *published = recordPublications(arrows);
        QVERIFY(Xdotool::run(xdotool));
        QVERIFY(Xdotool::run({ "key", "x" }));
        QTRY_COMPARE(*published, expected + stopMark);
        arrows.onDestroy();
    }

    void wasdChangedWhileHeld()
    {
        KeyboardArrows arrows;
        KeyboardArrows witness;
        setAcceptWasd(arrows, true);
        arrows.onCreate();
        witness.onCreate();
        QStringList *published = recordPublications(arrows);
        QStringList *witnessed = recordPublications(witness);

        QVERIFY(Xdotool::run({ "keydown", "w" }));
        QVERIFY(Xdotool::run({ "key", "x" }));
        QTRY_COMPARE(*published, QStringList { "Up=1" } + stopMark);
        setAcceptWasd(arrows, false);
        // The release is no longer W's: "Up" stays true.
        QVERIFY(Xdotool::run({ "keyup", "w" }));
        QVERIFY(Xdotool::run({ "key", "x" }));
        QTRY_COMPARE(*published, QStringList { "Up=1" } + stopMark + stopMark);
        QCOMPARE(arrows.object("Up")->peekValue(), QByteArray(1, '\1'));

        // After onDestroy nothing is published and nothing resets the triggers; the other
        // component keeps receiving.
        arrows.onDestroy();
        QVERIFY(Xdotool::run({ "key", "Up", "x" }));
        QTRY_COMPARE(*witnessed, stopMark + stopMark + (QStringList { "Up=1", "Up=0" }) + stopMark);
        QCOMPARE(*published, QStringList { "Up=1" } + stopMark + stopMark);
        QCOMPARE(arrows.object("Up")->peekValue(), QByteArray(1, '\1'));
        witness.onDestroy();
    }
};

VY_TEST_MAIN_X11(tst_KeyboardArrows)
#include "tst_keyboardarrows.moc"
