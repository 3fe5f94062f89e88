#include <QtTest>

#include "fakekeysource.h"
#include "globalkeyboard.h"
#include "hostdriver.h"
#include "keyboard.h"
#include "xkeysymbol.h"

namespace {

// What the host saw published, in order, as "name=value".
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

// Keys come from the fake source, delivered synchronously: when press() returns, the component
// has published what it publishes for that key.
class tst_Keyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FakeKeySource::useForGlobalKeyboard(); }

    void registration()
    {
        Keyboard keyboard;
        QCOMPARE(keyboard.typeName(), QStringLiteral("Keyboard"));
        QCOMPARE(*keyboard.description.valuePtr,
                 QStringLiteral("Triggered by keyboard button press events"));
        QCOMPARE(keyboard.icon(), QStringLiteral(":/images/keyboard.svg"));
        QCOMPARE(*keyboard.logEnabled.valuePtr, true);
        const QList<ObjectBase *> objects = keyboard.objects();
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[0]->name, QStringLiteral("key"));
        QCOMPARE(int(objects[0]->typeCode), 2);
        QCOMPARE(objects[1]->name, QStringLiteral("keyText"));
        QCOMPARE(int(objects[1]->typeCode), 10);
        for (ObjectBase *object : objects) {
            QCOMPARE(int(object->flags), 0x3);
            QVERIFY(object->testExtFlag(ObjectBase::Integer));
            QCOMPARE(object->integer, 0);
            QVERIFY(!object->integerPositive);
        }
    }

    void press_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("A") << XKeySymbol::a << QStringList { "key=65", "keyText=a" }
                           << QStringList { "a" };
        QTest::newRow("up arrow") << XKeySymbol::Up << QStringList { "key=16777235", "keyText=up" }
                                  << QStringList { "up" };
        QTest::newRow("F1") << XKeySymbol::F1 << QStringList { "key=16777264", "keyText=f1" }
                            << QStringList { "f1" };
        QTest::newRow("space") << XKeySymbol::space << QStringList { "key=32", "keyText=space" }
                               << QStringList { "space" };
        QTest::newRow("escape") << XKeySymbol::Escape
                                << QStringList { "key=16777216", "keyText=escape" }
                                << QStringList { "escape" };
        // é is the key of É, Qt::Key_Eacute = 0xc9.
        QTest::newRow("e acute") << XKeySymbol::eacute
                                 << QStringList { "key=201", "keyText=eacute" }
                                 << QStringList { "eacute" };
        // The keypad's plus is Qt::Key_Plus = 0x2b.
        QTest::newRow("keypad plus")
            << XKeySymbol::KP_Add << QStringList { "key=43", "keyText=plus" }
            << QStringList { "plus" };
        // Linefeed has no Qt key: "key" is published, "keyText" and the log are left alone.
        QTest::newRow("no Qt key")
            << XKeySymbol::Linefeed << QStringList { "key=0" } << QStringList {};
    }

    void press()
    {
        QFETCH(uint, code);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logLines);

        Keyboard keyboard;
        keyboard.onCreate();
        HostDriver host(&keyboard);

        QVERIFY(FakeKeySource::press(code));
        QCOMPARE(shown(host), expected);
        QCOMPARE(keyboard.logLines(), logLines);
        // Releases are not reported.
        QVERIFY(FakeKeySource::release(code));
        QCOMPARE(shown(host), expected);

        // The same key again publishes the same again.
        QVERIFY(FakeKeySource::play(FakeKeySource::clicks({ code })));
        QCOMPARE(shown(host), expected + expected);
        QCOMPARE(keyboard.logLines(), logLines + logLines);
        keyboard.onDestroy();
    }

    void noQtKeyKeepsText()
    {
        Keyboard keyboard;
        keyboard.onCreate();
        HostDriver host(&keyboard);
        QVERIFY(
            FakeKeySource::play(FakeKeySource::clicks({ XKeySymbol::b, XKeySymbol::Linefeed })));
        QCOMPARE(shown(host), (QStringList { "key=66", "keyText=b", "key=0" }));
        QCOMPARE(host.peek<QString>("keyText"), QStringLiteral("b"));
        QCOMPARE(keyboard.logLines(), QStringList { "b" });
        keyboard.onDestroy();
    }

    void otherComponentDestroyed()
    {
        Keyboard first;
        Keyboard second;
        first.onCreate();
        second.onCreate();
        HostDriver firstHost(&first);
        HostDriver secondHost(&second);

        first.onDestroy();
        QVERIFY(FakeKeySource::play(FakeKeySource::clicks({ XKeySymbol::c })));
        QCOMPARE(shown(secondHost), (QStringList { "key=67", "keyText=c" }));
        QCOMPARE(shown(firstHost), QStringList());

        // The last one gone, nothing captures keys any more; the values stay.
        second.onDestroy();
        QCOMPARE(GlobalKeyboard::source(), QString());
        QVERIFY(!FakeKeySource::press(XKeySymbol::c));
        QCOMPARE(secondHost.peek<int>("key"), 67);
    }

    void hostWritesIgnored()
    {
        Keyboard keyboard;
        keyboard.onCreate();
        HostDriver host(&keyboard);
        host.write("key", 5);
        host.write("keyText", "x");
        QCOMPARE(host.peekBytes("key"), QByteArray::fromHex("00000000"));
        QCOMPARE(host.peekBytes("keyText"), QByteArray());
        QCOMPARE(host.publications().size(), 0);
        keyboard.onDestroy();
    }
};

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
