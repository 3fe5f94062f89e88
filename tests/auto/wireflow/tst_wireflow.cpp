#include <QSignalSpy>
#include <QtTest>

#include "beeper.h"
#include "componentfactory.h"
#include "hostdriver.h"
#include "pcm.h"
#include "pulseserver.h"
#include "testmain.h"
#include "vyperiphery.h"
#include "wire.h"
#include "wiring.h"
#include "xdotool.h"

namespace {

// A float input that keeps every value written to it.
class Probe : public ComponentBase
{
public:
    explicit Probe(QObject *parent = nullptr)
        : ComponentBase(QStringLiteral("Probe"), QStringLiteral("keeps what it gets"), parent)
    {
        registerObject(in, QStringLiteral("in"), ObjectBase::Input);
    }
    void objectReceiveEvent(QString) override { received << *in.valuePtr; }

    vyObject<float> in;
    QList<float> received;
};

// The module as the program has it, plus the probe.
class Module : public vyPeriphery
{
public:
    Module() { registerComponentType(new Probe, &createComponent<Probe>); }

    template <class T> T *make(const QString &type, const QString &name)
    {
        return static_cast<T *>(createInstance(ComponentBase::typeIdOf(type), name));
    }
    Wire *wire(const QString &from, const QString &to)
    {
        QString why;
        Wire *w = wiring()->connectEndpoints(from, to, &why);
        if (!w)
            qWarning("%s -> %s: %s", qPrintable(from), qPrintable(to), qPrintable(why));
        return w;
    }
};

constexpr int recordRate = PulseServer::recordRate;

} // namespace

// Data flowing through wires between the module's own components, from real sources to real
// devices: keys typed on the X server, the cursor it shows, the beep its audio server records.
class tst_WireFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QVERIFY(Xdotool::run({ "mousemove", "600", "500" })); }
    void keyMovesTheCursor_data();
    void keyMovesTheCursor();
    void arrowKeySoundsABeep();
    void cursorPositionFollowsTheCursor();

private:
    PulseServer m_pulse;
};

void tst_WireFlow::initTestCase()
{
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder());
}

void tst_WireFlow::keyMovesTheCursor_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("x");

    // The Qt key value becomes the cursor's x; values past the screen end at its edge.
    QTest::newRow("a") << "a" << 65;
    QTest::newRow("0") << "0" << 48;
    QTest::newRow("space") << "space" << 32;
    QTest::newRow("F1, off the screen") << "F1" << 1279;
}

void tst_WireFlow::keyMovesTheCursor()
{
    QFETCH(QString, key);
    QFETCH(int, x);

    Module module;
    QVERIFY(module.make<ComponentBase>("Keyboard", "Keys"));
    QVERIFY(module.make<ComponentBase>("Mouse", "Pointer"));
    Wire *wire = module.wire("Keys.key", "Pointer.input_x");
    QVERIFY(wire);

    QVERIFY(Xdotool::run({ "key", key }));
    QTRY_COMPARE(Xdotool::pointer(), QPoint(x, 500));
    QCOMPARE(wire->delivered(), quint64(1));
    QCOMPARE(wire->refused(), quint64(0));
}

// "Up" is true from the press to the release. Held down, it starts one beep of "duration" ms; the
// release writes false, which ends nothing more.
void tst_WireFlow::arrowKeySoundsABeep()
{
    Module module;
    QVERIFY(module.make<ComponentBase>("KeyboardArrows", "Arrows"));
    auto *beeper = module.make<Beeper>("Beeper", "Beep");
    QVERIFY(beeper);
    HostDriver host(beeper);
    QVERIFY(host.write("duration", 300));
    QVERIFY(host.write("freq", 660.0f));
    Wire *wire = module.wire("Arrows.Up", "Beep.trigger");
    QVERIFY(wire);

    const int mark = m_pulse.recordedCount();
    QVERIFY(Xdotool::run({ "keydown", "Up" }));
    QTRY_VERIFY(beeper->isPlaying());
    QCOMPARE(wire->delivered(), quint64(1));
    QTRY_VERIFY_WITH_TIMEOUT(!beeper->isPlaying(), 20000);
    QVERIFY(Xdotool::run({ "keyup", "Up" }));
    QTRY_COMPARE(wire->delivered(), quint64(2));
    QVERIFY(!beeper->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.msRecordedSince(mark) > 1500, 20000);

    const QVector<qint16> rec = m_pulse.recordedSamples().mid(mark);
    const QVector<Pcm::Segment> segments = Pcm::soundSegments(rec, recordRate);
    qInfo("%s", qPrintable(Pcm::describe(segments)));
    QVERIFY2(segments.size() == 1, qPrintable(Pcm::describe(segments)));
    const int from = int(segments[0].startMs * recordRate / 1000) + recordRate / 20;
    const int to = int(segments[0].endMs * recordRate / 1000) - recordRate / 20;
    QVERIFY2(from < to, qPrintable(Pcm::describe(segments)));
    const double frequency = Pcm::frequency(rec, recordRate, from, to);
    QVERIFY2(qAbs(frequency - 660) < 2, qPrintable(QString::number(frequency)));
    QVERIFY(Pcm::peak(rec, from, to) > 0.25);
}

// "x" is read every 10 ms while wired: a moved cursor arrives at the probe, a resting one sends
// nothing however often it is read.
void tst_WireFlow::cursorPositionFollowsTheCursor()
{
    Module module;
    ComponentBase *mouse = module.make<ComponentBase>("Mouse", "Pointer");
    auto *probe = module.make<Probe>("Probe", "Probe");
    QVERIFY(mouse && probe);
    Wire *wire = module.wire("Pointer.x", "Probe.in");
    QVERIFY(wire);
    QSignalSpy reads(mouse, &ComponentBase::published);

    QTRY_COMPARE(probe->received, QList<float>({ 600.0f }));
    QVERIFY(Xdotool::run({ "mousemove", "200", "300" }));
    QTRY_COMPARE(probe->received, QList<float>({ 600.0f, 200.0f }));
    QVERIFY(Xdotool::run({ "mousemove", "700", "900" }));
    QTRY_COMPARE(probe->received, QList<float>({ 600.0f, 200.0f, 700.0f }));

    // At rest: several more reads, no delivery.
    const int readsBefore = reads.count();
    QTRY_VERIFY(reads.count() >= readsBefore + 5);
    QCOMPARE(probe->received, QList<float>({ 600.0f, 200.0f, 700.0f }));
    QCOMPARE(wire->delivered(), quint64(3));
    for (const QList<QVariant> &read : qAsConst(reads))
        QCOMPARE(read.at(0).toString(), QStringLiteral("x"));
}

VY_TEST_MAIN_X11(tst_WireFlow)
#include "tst_wireflow.moc"
