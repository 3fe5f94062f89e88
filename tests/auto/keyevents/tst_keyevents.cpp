#include <QWindow>
#include <QtTest>

#include "fakekeysource.h"
#include "globalkeyboard.h"
#include "hostdriver.h"
#include "keyevents.h"
#include "xkeysymbol.h"

namespace {

constexpr unsigned int Shift_L = 0xffe1;
constexpr unsigned int Control_R = 0xffe4;
constexpr unsigned int Alt_L = 0xffe9;
constexpr unsigned int Super_L = 0xffeb;

// One key as the fake source hands it over; a press types `text`.
struct Step
{
    unsigned int code;
    bool pressed;
    QString text;
};
using Steps = QList<Step>;

Step down(unsigned int code, const QString &text = QString())
{
    return { code, true, text };
}

Step up(unsigned int code)
{
    return { code, false, QString() };
}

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

// What a press and a release of a key with a Qt key and a name publish.
QStringList pressOf(int key, const QString &name, const QString &text = QString(),
                    bool repeat = false)
{
    return { "keyName=" + name, "text=" + text,
             QStringLiteral("repeat=") + (repeat ? "true" : "false"),
             "pressed=" + QString::number(key) };
}

QStringList releaseOf(int key, const QString &name)
{
    return { "keyName=" + name, "released=" + QString::number(key) };
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class tst_KeyEvents : public QObject
{
    Q_OBJECT

private slots:
    void init() { FakeKeySource::useForGlobalKeyboard(); }

    void registration()
    {
        KeyEvents keys;
        QCOMPARE(keys.typeName(), QStringLiteral("KeyEvents"));
        QCOMPARE(keys.icon(), QStringLiteral(":/images/key-events.svg"));
        const struct
        {
            const char *name;
            int typeCode;
            int flags;
        } expected[]
            = { { "pressed", 2, 0x3 },  { "released", 2, 0x3 },     { "keyName", 10, 0x3 },
                { "text", 10, 0x3 },    { "shift", 1, 0x3 },        { "ctrl", 1, 0x3 },
                { "alt", 1, 0x3 },      { "meta", 1, 0x3 },         { "repeat", 1, 0x3 },
                { "capture", 10, 0x3 }, { "ignoreRepeat", 1, 0xe }, { "filter", 10, 0xe } };
        const QList<ObjectBase *> objects = keys.objects();
        QCOMPARE(objects.size(), int(std::size(expected)));
        for (int i = 0; i < objects.size(); ++i) {
            QCOMPARE(objects[i]->name, QString::fromLatin1(expected[i].name));
            QCOMPARE(int(objects[i]->typeCode), expected[i].typeCode);
            QCOMPARE(int(objects[i]->flags), expected[i].flags);
        }
        HostDriver host(&keys);
        QCOMPARE(host.peek<bool>("ignoreRepeat"), true);
        QCOMPARE(host.peek<QString>("filter"), QString());
    }

    void strokes_data()
    {
        QTest::addColumn<bool>("ignoreRepeat");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("expected");

        const int shift = Qt::Key_Shift;
        QTest::newRow("press and release")
            << true << "" << Steps { down(XKeySymbol::a, "a"), up(XKeySymbol::a) }
            << pressOf(65, "a", "a") + releaseOf(65, "a");
        // The modifier's own press comes with its change; the text is the shifted one.
        QTest::newRow("shift A") << true << ""
                                 << Steps { down(Shift_L), down(XKeySymbol::a, "A"),
                                            up(XKeySymbol::a), up(Shift_L) }
                                 << QStringList { "shift=true" } + pressOf(shift, "shift")
                + pressOf(65, "a", "A") + releaseOf(65, "a") + QStringList { "shift=false" }
                + releaseOf(shift, "shift");
        QTest::newRow("ctrl, alt and meta held together")
            << true << "" << Steps { down(Control_R), down(Alt_L),   down(Super_L),
                                     up(Alt_L),       up(Control_R), up(Super_L) }
            << QStringList { "ctrl=true" } + pressOf(Qt::Key_Control, "control")
                + QStringList { "alt=true" } + pressOf(Qt::Key_Alt, "alt")
                + QStringList { "meta=true" } + pressOf(Qt::Key_Super_L, "super_l")
                + QStringList { "alt=false" } + releaseOf(Qt::Key_Alt, "alt")
                + QStringList { "ctrl=false" } + releaseOf(Qt::Key_Control, "control")
                + QStringList { "meta=false" } + releaseOf(Qt::Key_Super_L, "super_l");
        // A held key repeats its press; the one release ends it.
        QTest::newRow("repeat ignored")
            << true << ""
            << Steps { down(XKeySymbol::b, "b"), down(XKeySymbol::b, "b"), down(XKeySymbol::b, "b"),
                       up(XKeySymbol::b) }
            << pressOf(66, "b", "b") + releaseOf(66, "b");
        QTest::newRow("repeat reported")
            << false << ""
            << Steps { down(XKeySymbol::b, "b"), down(XKeySymbol::b, "b"), up(XKeySymbol::b) }
            << pressOf(66, "b", "b") + pressOf(66, "b", "b", true) + releaseOf(66, "b");
        // The same key pressed again after its release is a new press, not a repeat.
        QTest::newRow("same key twice") << false << ""
                                        << Steps { down(XKeySymbol::c, "c"), up(XKeySymbol::c),
                                                   down(XKeySymbol::c, "c"), up(XKeySymbol::c) }
                                        << pressOf(67, "c", "c") + releaseOf(67, "c")
                + pressOf(67, "c", "c") + releaseOf(67, "c");
        QTest::newRow("filter lets listed keys through")
            << true << " Up,escape , "
            << Steps { down(XKeySymbol::a, "a"), up(XKeySymbol::a),        down(XKeySymbol::Up),
                       up(XKeySymbol::Up),       down(XKeySymbol::Escape), up(XKeySymbol::Escape) }
            << pressOf(Qt::Key_Up, "up") + releaseOf(Qt::Key_Up, "up")
                + pressOf(Qt::Key_Escape, "escape") + releaseOf(Qt::Key_Escape, "escape");
        // The modifiers are state and follow every key; the filter applies to the keys.
        QTest::newRow("filter keeps modifiers")
            << true << "a"
            << Steps { down(Shift_L), down(XKeySymbol::a, "A"), up(XKeySymbol::a), up(Shift_L) }
            << QStringList { "shift=true" } + pressOf(65, "a", "A") + releaseOf(65, "a")
                + QStringList { "shift=false" };
        // A key with no Qt key has no name: it is published as 0 and an empty name.
        QTest::newRow("no Qt key")
            << true << "" << Steps { down(XKeySymbol::Linefeed), up(XKeySymbol::Linefeed) }
            << pressOf(0, "") + releaseOf(0, "");
        QTest::newRow("release without press")
            << true << "" << Steps { up(XKeySymbol::d) } << releaseOf(68, "d");
    }

    void strokes()
    {
        QFETCH(bool, ignoreRepeat);
        QFETCH(QString, filter);
        QFETCH(Steps, steps);
        QFETCH(QStringList, expected);

        KeyEvents keys;
        HostDriver host(&keys);
        QVERIFY(host.write("ignoreRepeat", ignoreRepeat));
        QVERIFY(host.write("filter", filter));
        keys.onCreate();
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("desktop"));
        host.clear();
        for (const Step &step : steps) {
            QVERIFY(step.pressed ? FakeKeySource::press(step.code, step.text)
                                 : FakeKeySource::release(step.code));
        }
        QCOMPARE(shown(host), expected);
        keys.onDestroy();
    }

    void filterNamesUnknownKeys()
    {
        KeyEvents keys;
        HostDriver host(&keys);
        QVERIFY(host.write("filter", "a, nosuchkey"));
        keys.onCreate();
        host.clear();
        QVERIFY(FakeKeySource::play(FakeKeySource::clicks({ XKeySymbol::a, XKeySymbol::b })));
        QCOMPARE(host.values<int>("pressed"), QList<int> { 65 });
        QCOMPARE(keys.logLines(), QStringList { "filter: no key is named nosuchkey" });

        // A host write takes effect with the next key.
        QVERIFY(host.write("filter", ""));
        QVERIFY(FakeKeySource::play(FakeKeySource::clicks({ XKeySymbol::b })));
        QCOMPARE(host.values<int>("pressed"), (QList<int> { 65, 66 }));
        keys.onDestroy();
    }

    // Shares the one counted source with the other keyboard components.
    void sharedSource()
    {
        KeyEvents first;
        KeyEvents second;
        first.onCreate();
        second.onCreate();
        HostDriver firstHost(&first);
        HostDriver secondHost(&second);
        first.onDestroy();
        QVERIFY(FakeKeySource::play(FakeKeySource::clicks({ XKeySymbol::e })));
        QCOMPARE(secondHost.values<int>("pressed"), QList<int> { 69 });
        QCOMPARE(firstHost.publications().size(), 0);
        second.onDestroy();
        QCOMPARE(GlobalKeyboard::source(), QString());
        QVERIFY(!FakeKeySource::press(XKeySymbol::e));
    }

    // Without a desktop source the keys come from this application's windows, and "capture" says
    // so; the text is the one the window's key event types.
    void applicationWindows()
    {
        GlobalKeyboard::setBackendFactory(nullptr);
        QWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KeyEvents keys;
        HostDriver host(&keys);
        keys.onCreate();
        QCOMPARE(host.last<QString>("capture"), QStringLiteral("application"));
        host.clear();

        // With a modifier, Qt Test presses and releases the modifier's own key around the key.
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_A, QStringLiteral("A"),
                            Qt::ShiftModifier);
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(shown(host),
                 QStringList { "shift=true" } + pressOf(Qt::Key_Shift, "shift")
                     + pressOf(65, "a", "A") + releaseOf(65, "a") + QStringList { "shift=false" }
                     + releaseOf(Qt::Key_Shift, "shift") + pressOf(Qt::Key_Return, "return")
                     + releaseOf(Qt::Key_Return, "return"));

        // Alt goes down here and up in another window (Alt+Tab): the next press of Alt is a
        // press, not a repeat, and the next key tells that Alt is no longer held.
        host.clear();
        QTest::keyPress(&window, Qt::Key_Alt);
        QTest::keyPress(&window, Qt::Key_Alt);
        QTest::keyClick(&window, Qt::Key_B);
        QCOMPARE(shown(host),
                 QStringList { "alt=true" } + pressOf(Qt::Key_Alt, "alt")
                     + pressOf(Qt::Key_Alt, "alt") + QStringList { "alt=false" }
                     + pressOf(66, "b", "b") + releaseOf(66, "b"));
        keys.onDestroy();
    }
};

QTEST_MAIN(tst_KeyEvents)
#include "tst_keyevents.moc"
