#include <QtTest>

#include "fakekeysource.h"
#include "hostdriver.h"
#include "keyboardarrows.h"
#include "xkeysymbol.h"

namespace {

using Keys = FakeKeySource;

// What the host saw published, in order, as "Name=true/false".
QStringList shown(const HostDriver &host)
{
    QStringList list;
    for (const HostDriver::Publication &p : host.publications()) {
        const int typeCode = host.object(p.object)->typeCode;
        list << p.object + QLatin1Char('=') + ValueEncoding::decode(typeCode, p.bytes).toString();
    }
    return list;
}

} // namespace

// Keys come from the fake source, delivered synchronously: when a stroke has been played, the
// component has published what it publishes for it.
class tst_KeyboardArrows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FakeKeySource::useForGlobalKeyboard(); }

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
        QTest::addColumn<FakeKeySource::Strokes>("strokes");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("up arrow") << false << Keys::clicks({ XKeySymbol::Up })
                                  << QStringList { "Up=true", "Up=false" };
        QTest::newRow("down, left, right arrows")
            << false << Keys::clicks({ XKeySymbol::Down, XKeySymbol::Left, XKeySymbol::Right })
            << QStringList { "Down=true",  "Down=false", "Left=true",
                             "Left=false", "Right=true", "Right=false" };
        QTest::newRow("W, A, S, D without WASD")
            << false << Keys::clicks({ XKeySymbol::w, XKeySymbol::a, XKeySymbol::s, XKeySymbol::d })
            << QStringList {};
        QTest::newRow("W with WASD")
            << true << Keys::clicks({ XKeySymbol::w }) << QStringList { "Up=true", "Up=false" };
        QTest::newRow("S, A, D with WASD")
            << true << Keys::clicks({ XKeySymbol::s, XKeySymbol::a, XKeySymbol::d })
            << QStringList { "Down=true",  "Down=false", "Left=true",
                             "Left=false", "Right=true", "Right=false" };
        QTest::newRow("arrows with WASD")
            << true << Keys::clicks({ XKeySymbol::Up }) << QStringList { "Up=true", "Up=false" };
        QTest::newRow("X") << false << Keys::clicks({ XKeySymbol::x })
                           << QStringList { "Stop=true", "Stop=false" };
        QTest::newRow("X with WASD")
            << true << Keys::clicks({ XKeySymbol::x }) << QStringList { "Stop=true", "Stop=false" };
        QTest::newRow("two directions held")
            << false
            << FakeKeySource::Strokes { Keys::down(XKeySymbol::Right), Keys::down(XKeySymbol::Up),
                                        Keys::up(XKeySymbol::Up), Keys::up(XKeySymbol::Right) }
            << QStringList { "Right=true", "Up=true", "Up=false", "Right=false" };
        // A held key repeats its press; every press is published again.
        QTest::newRow("repeated press")
            << false
            << FakeKeySource::Strokes { Keys::down(XKeySymbol::Left), Keys::down(XKeySymbol::Left),
                                        Keys::up(XKeySymbol::Left) }
            << QStringList { "Left=true", "Left=true", "Left=false" };
        QTest::newRow("other keys") << false
                                    << Keys::clicks({ XKeySymbol::q, XKeySymbol::Return,
                                                      XKeySymbol::F1, XKeySymbol::KP_Add })
                                    << QStringList {};
        QTest::newRow("other keys with WASD")
            << true << Keys::clicks({ XKeySymbol::q, XKeySymbol::e, XKeySymbol::space })
            << QStringList {};
    }

    void keys()
    {
        QFETCH(bool, wasd);
        QFETCH(FakeKeySource::Strokes, strokes);
        QFETCH(QStringList, expected);

        KeyboardArrows arrows;
        HostDriver host(&arrows);
        QVERIFY(host.write("AcceptWASD", wasd));
        arrows.onCreate();
        QVERIFY(FakeKeySource::play(strokes));
        QCOMPARE(shown(host), expected);
        arrows.onDestroy();
    }

    void wasdChangedWhileHeld()
    {
        KeyboardArrows arrows;
        KeyboardArrows witness;
        HostDriver host(&arrows);
        HostDriver witnessHost(&witness);
        QVERIFY(host.write("AcceptWASD", true));
        arrows.onCreate();
        witness.onCreate();

        QVERIFY(FakeKeySource::press(XKeySymbol::w));
        QCOMPARE(shown(host), QStringList { "Up=true" });
        QVERIFY(host.write("AcceptWASD", false));
        // The release is no longer W's: "Up" stays true.
        QVERIFY(FakeKeySource::release(XKeySymbol::w));
        QCOMPARE(shown(host), QStringList { "Up=true" });
        QCOMPARE(host.peek<bool>("Up"), true);

        // After onDestroy nothing is published and nothing resets the triggers; the other
        // component keeps receiving.
        arrows.onDestroy();
        QVERIFY(FakeKeySource::play(Keys::clicks({ XKeySymbol::Up })));
        QCOMPARE(shown(witnessHost), (QStringList { "Up=true", "Up=false" }));
        QCOMPARE(shown(host), QStringList { "Up=true" });
        QCOMPARE(host.peek<bool>("Up"), true);
        witness.onDestroy();
    }
};

QTEST_MAIN(tst_KeyboardArrows)
#include "tst_keyboardarrows.moc"
