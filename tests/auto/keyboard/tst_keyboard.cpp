#include <QSignalSpy>
#include <QtTest>

#include <cstring>

#include "globalkeyboard.h"
#include "keyboard.h"
#include "testmain.h"
#include "xdotool.h"

namespace {

// What a component published, in order, as "name=value".
class Publications
{
public:
    explicit Publications(Keyboard &keyboard)
    {
        QObject::connect(&keyboard, &ComponentBase::published, &keyboard,
                         [this, &keyboard](const QString &name) {
                             const QByteArray bytes = keyboard.object(name)->peekValue();
                             QString value = QString::fromUtf8(bytes);
                             if (name == QLatin1String("key")) {
                                 qint32 key = 0;
                                 std::memcpy(&key, bytes.constData(), sizeof key);
                                 value = QString::number(key);
                             }
                             list << name + QLatin1Char('=') + value;
                         });
    }
    QStringList list;
};

} // namespace

// Keys typed with xdotool on a private X server reach the component through the desktop-wide
// key source; nothing else types there.
class tst_Keyboard : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::addColumn<QString>("xdotoolKey");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("A") << "a" << QStringList { "key=65", "keyText=a" } << QStringList { "a" };
        QTest::newRow("up arrow") << "Up" << QStringList { "key=16777235", "keyText=up" }
                                  << QStringList { "up" };
        QTest::newRow("F1") << "F1" << QStringList { "key=16777264", "keyText=f1" }
                            << QStringList { "f1" };
        QTest::newRow("space") << "space" << QStringList { "key=32", "keyText=space" }
                               << QStringList { "space" };
        // Linefeed has no Qt key: "key" is published, "keyText" and the log are left alone.
        QTest::newRow("no Qt key") << "Linefeed" << QStringList { "key=0" } << QStringList {};
    }

    void press()
    {
        QFETCH(QString, xdotoolKey);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logLines);

        Keyboard keyboard;
        keyboard.onCreate();
        Publications publications(keyboard);
        QSignalSpy released(GlobalKeyboard::Instance(), &GlobalKeyboard::keyReleased);

        QVERIFY(Xdotool::run({ "key", xdotoolKey }));
        QVERIFY(released.count() > 0 || released.wait());
        // The release has been handled: whatever was to be published is there, and no more.
        QCOMPARE(publications.list, expected);
        QCOMPARE(keyboard.logLines(), logLines);

        // The same key again publishes the same again.
        QVERIFY(Xdotool::run({ "key", xdotoolKey }));
        QTRY_COMPARE(released.count(), 2);
        QCOMPARE(publications.list, expected + expected);
        keyboard.onDestroy();
    }

    void noQtKeyKeepsText()
    {
        Keyboard keyboard;
        keyboard.onCreate();
        Publications publications(keyboard);
        QVERIFY(Xdotool::run({ "key", "b", "Linefeed" }));
        QTRY_COMPARE(publications.list, (QStringList { "key=66", "keyText=b", "key=0" }));
        QCOMPARE(keyboard.object("keyText")->peekValue(), QByteArray("b"));
        QCOMPARE(keyboard.logLines(), QStringList { "b" });
        keyboard.onDestroy();
    }

    void otherComponentDestroyed()
    {
        Keyboard first;
        Keyboard second;
        first.onCreate();
        second.onCreate();
        Publications firstPublications(first);
        Publications secondPublications(second);

        first.onDestroy();
        QVERIFY(Xdotool::run({ "key", "c" }));
        QTRY_COMPARE(secondPublications.list, (QStringList { "key=67", "keyText=c" }));
        QCOMPARE(firstPublications.list, QStringList());

        second.onDestroy();
        QCOMPARE(GlobalKeyboard::source(), QString());
    }

    void hostWritesIgnored()
    {
        Keyboard keyboard;
        QSignalSpy published(&keyboard, &ComponentBase::published);
        keyboard.object("key")->setMetaValue(QByteArray::fromHex("05000000"), ObjectBase::Value);
        keyboard.object("keyText")->setMetaValue("x", ObjectBase::Value);
        QCOMPARE(keyboard.object("key")->peekValue(), QByteArray::fromHex("00000000"));
        QCOMPARE(keyboard.object("keyText")->peekValue(), QByteArray());
        QCOMPARE(published.count(), 0);
    }
};

VY_TEST_MAIN_X11(tst_Keyboard)
#include "tst_keyboard.moc"
