#include <QtTest>

#include <functional>
#include <memory>

#include "fakekeysource.h"
#include "globalkeyboard.h"
#include "hostdriver.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "keyevents.h"
#include "mousestate.h"
#include "xkeysymbol.h"

namespace {

using Factory = std::function<ComponentBase *()>;

constexpr unsigned int Shift_L = 0xffe1;

const QString keysGone
    = QStringLiteral("the X display went away: no keys are seen until it returns");
const QString keysBack = QStringLiteral("the X display is back: keys are seen again");
const QString pointerGone
    = QStringLiteral("the X display went away: the pointer is not followed until it returns");
const QString pointerBack = QStringLiteral("the X display is back: the pointer is followed again");

} // namespace

Q_DECLARE_METATYPE(Factory)

class tst_DisplayLoss : public QObject
{
    Q_OBJECT

private slots:
    void init() { FakeKeySource::useForGlobalKeyboard(); }

    void toldOnce_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("gone");
        QTest::addColumn<QString>("back");

        QTest::newRow("Keyboard") << Factory([] { return new Keyboard; }) << keysGone << keysBack;
        QTest::newRow("KeyboardArrows")
            << Factory([] { return new KeyboardArrows; }) << keysGone << keysBack;
        QTest::newRow("KeyEvents") << Factory([] { return new KeyEvents; }) << keysGone << keysBack;
        QTest::newRow("MouseState")
            << Factory([] { return new MouseState; }) << pointerGone << pointerBack;
    }

    // The source says it twice (as a source whose handler is called again might): the log tells
    // each change once. A component made while the display is away says so at once.
    void toldOnce()
    {
        QFETCH(Factory, make);
        QFETCH(QString, gone);
        QFETCH(QString, back);

        std::unique_ptr<ComponentBase> first(make());
        first->onCreate();
        QVERIFY(!GlobalKeyboard::waitingForDisplay());
        QVERIFY(FakeKeySource::loseDisplay());
        QVERIFY(FakeKeySource::loseDisplay());
        QVERIFY(GlobalKeyboard::waitingForDisplay());
        QCOMPARE(first->logLines(), QStringList { gone });

        std::unique_ptr<ComponentBase> second(make());
        second->onCreate();
        QCOMPARE(second->logLines(), QStringList { gone });

        QVERIFY(FakeKeySource::returnDisplay());
        QVERIFY(FakeKeySource::returnDisplay());
        QVERIFY(!GlobalKeyboard::waitingForDisplay());
        QCOMPARE(first->logLines(), (QStringList { gone, back }));
        QCOMPARE(second->logLines(), (QStringList { gone, back }));

        second->onDestroy();
        first->onDestroy();
        QVERIFY(!GlobalKeyboard::waitingForDisplay());
    }

    // A key held when the display went away is released on a server that is gone: its trigger
    // lets go, and the keys work as before once the display is back.
    void arrowsLetGo()
    {
        KeyboardArrows arrows;
        HostDriver host(&arrows);
        arrows.onCreate();
        QVERIFY(FakeKeySource::press(XKeySymbol::Up));
        QVERIFY(FakeKeySource::press(XKeySymbol::Left));
        QVERIFY(FakeKeySource::release(XKeySymbol::Left));
        host.clear();

        QVERIFY(FakeKeySource::loseDisplay());
        QCOMPARE(host.publishedNames(), QStringList { "Up" });
        QCOMPARE(host.last<bool>("Up"), false);

        host.clear();
        QVERIFY(FakeKeySource::returnDisplay());
        QCOMPARE(host.publications().size(), 0);
        QVERIFY(FakeKeySource::press(XKeySymbol::Up));
        QCOMPARE(host.last<bool>("Up"), true);
        arrows.onDestroy();
    }

    // The modifiers held are let go with the display; with no modifier held, nothing changes.
    void modifiersLetGo()
    {
        KeyEvents events;
        HostDriver host(&events);
        events.onCreate();
        QVERIFY(FakeKeySource::press(Shift_L));
        QCOMPARE(host.last<bool>("shift"), true);
        host.clear();

        QVERIFY(FakeKeySource::loseDisplay());
        QCOMPARE(host.publishedNames(), QStringList { "shift" });
        QCOMPARE(host.last<bool>("shift"), false);
        QVERIFY(FakeKeySource::returnDisplay());

        // Shift's release from the old server never came: the next key counts no modifier.
        host.clear();
        QVERIFY(FakeKeySource::press(XKeySymbol::a, QStringLiteral("a")));
        QCOMPARE(host.count("shift"), 0);
        QCOMPARE(host.last<int>("pressed"), int(Qt::Key_A));
        events.onDestroy();
    }
};

QTEST_MAIN(tst_DisplayLoss)
#include "tst_displayloss.moc"
