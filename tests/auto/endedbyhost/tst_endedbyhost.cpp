#include <QtTest>

#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include "componentbase.h"
#include "hostdriver.h"
#include "httptestserver.h"
#include "ptypair.h"
#include "pulseserver.h"
#include "testmain.h"
#include "vyperiphery.h"
#include "xdotool.h"

namespace {

// How many of each notice a row goes through: the host ends a fresh instance at the first, then
// at the second, ... as far as the instance gets within the rounds of one drive.
constexpr int publicationsTried = 6;
constexpr int otherNoticesTried = 3;
constexpr int roundsPerDrive = 12;

enum class Notice { Publication, LogLine, Activity };

} // namespace

Q_DECLARE_METATYPE(Notice)

// A host ends an instance (ModuleBaseAppRKV::destroyInstance) from a publication, a log line or
// a change of activity, while it writes and reads the instance and the device acts: keys and
// the pointer on a private X server, tones and files on a private audio server, lines on a pty,
// replies from a local HTTP server. The instance leaves at once and goes when the event loop
// next runs; AddressSanitizer catches any touch of it after that.
class tst_EndedByHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void endedFromNotice_data();
    void endedFromNotice();

private:
    // One drive: true when the host ended the instance at the occurrence asked for.
    bool drive(uint typeId, Notice notice, int occurrence);
    void writeRound(HostDriver &host, const bool &ended, int round);
    void deviceActs(const QString &typeName, int round);

    PulseServer m_pulse;
    HttpTestServer m_http;
    PtyPair m_pty;
    QTemporaryDir m_dir;
    std::unique_ptr<vyPeriphery> m_module;
};

void tst_EndedByHost::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_pulse.start());
    QVERIFY(m_pulse.startRecorder(20));
    QVERIFY(m_http.start());
    HttpTestServer::Route ok;
    ok.body = QByteArrayLiteral("fine");
    m_http.setRoute(QStringLiteral("/ok"), ok);
    QVERIFY(m_pty.start());
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              { QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"),
                QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-b"), QStringLiteral("16"), m_dir.filePath(QStringLiteral("a.wav")),
                QStringLiteral("synth"), QStringLiteral("0.3"), QStringLiteral("sine"),
                QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5") });
    QVERIFY(sox.waitForFinished(30000) && sox.exitCode() == 0);
    m_module = std::make_unique<vyPeriphery>();
    QCOMPARE(m_module->componentTypeIds.size(), 14);
}

void tst_EndedByHost::endedFromNotice_data()
{
    QTest::addColumn<uint>("typeId");
    QTest::addColumn<Notice>("notice");
    for (uint typeId : m_module->componentTypeIds) {
        const QString type = m_module->componentPrototypes.value(typeId)->typeName();
        QTest::addRow("%s from a publication", qPrintable(type)) << typeId << Notice::Publication;
        QTest::addRow("%s from a log line", qPrintable(type)) << typeId << Notice::LogLine;
        QTest::addRow("%s from an activity", qPrintable(type)) << typeId << Notice::Activity;
    }
}

void tst_EndedByHost::endedFromNotice()
{
    QFETCH(uint, typeId);
    QFETCH(Notice, notice);
    const int tried = notice == Notice::Publication ? publicationsTried : otherNoticesTried;
    int reached = 0;
    for (int occurrence = 1; occurrence <= tried; ++occurrence) {
        if (!drive(typeId, notice, occurrence))
            break;
        if (QTest::currentTestFailed())
            return;
        reached = occurrence;
    }
    // A type with outputs publishes when it is driven; log lines and activity are not in every
    // type, and some types have inputs and settings alone.
    bool outputs = false;
    for (const ObjectBase *object : m_module->componentPrototypes.value(typeId)->objects())
        outputs = outputs || !(object->flags & ObjectBase::Writable);
    if (notice == Notice::Publication && outputs)
        QVERIFY2(reached > 0, "the instance published nothing");
    qInfo("ended from occurrences 1 to %d", reached);
}

bool tst_EndedByHost::drive(uint typeId, Notice notice, int occurrence)
{
    const QString typeName = m_module->componentPrototypes.value(typeId)->typeName();
    ComponentBase *instance = m_module->createInstance(typeId, QStringLiteral("ended"));
    if (!instance) {
        QTest::qFail("no instance made", __FILE__, __LINE__);
        return false;
    }
    const QPointer<ComponentBase> alive(instance);
    HostDriver host(instance);
    int seen = 0;
    bool ended = false;
    int destroyedSignals = 0;
    const QMetaObject::Connection counting
        = connect(m_module.get(), &ModuleBaseAppRKV::instanceDestroyed, this,
                  [&](ComponentBase *gone) { destroyedSignals += gone == instance ? 1 : 0; });
    const auto heard = [&] {
        if (ended || ++seen != occurrence)
            return;
        ended = true;
        m_module->destroyInstance(instance);
    };
    switch (notice) {
    case Notice::Publication:
        connect(instance, &ComponentBase::published, this, heard);
        break;
    case Notice::LogLine:
        connect(instance, &ComponentBase::lineLogged, this, heard);
        break;
    case Notice::Activity:
        connect(instance, &ComponentBase::activityChanged, this, heard);
        break;
    }

    for (int round = 0; round < roundsPerDrive && !ended; ++round) {
        writeRound(host, ended, round);
        if (ended)
            break;
        deviceActs(typeName, round);
        QTest::qWait(25);
    }
    if (!ended) {
        m_module->destroyInstance(instance);
        disconnect(counting);
        return false;
    }
    // Gone from the module at once, told once, deleted when the loop runs.
    const bool listed = m_module->instances().contains(instance);
    const bool deleted = QTest::qWaitFor([&] { return alive.isNull(); }, 5000);
    disconnect(counting);
    if (listed || destroyedSignals != 1 || !deleted) {
        QTest::qFail(qPrintable(QStringLiteral("%1 at occurrence %2: still listed %3, told %4 "
                                               "times, deleted %5")
                                    .arg(typeName)
                                    .arg(occurrence)
                                    .arg(listed)
                                    .arg(destroyedSignals)
                                    .arg(deleted)),
                     __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Host writes of every writable object, then reads of every object. The first round sets the
// instance to work (the pty, the server's URL, a file, a key filter); later rounds toggle the
// switches and write values that are clamped (a volume of 440 %) or taken as they are.
void tst_EndedByHost::writeRound(HostDriver &host, const bool &ended, int round)
{
    const QList<ObjectBase *> objects = host.component()->objects();
    QStringList names;
    for (const ObjectBase *object : objects)
        names << object->name;
    for (int i = 0; i < names.size() && !ended; ++i) {
        ObjectBase *object = host.object(names.at(i));
        if (!(object->flags & ObjectBase::Writable))
            continue;
        const QString name = names.at(i);
        const QByteArray held = host.peekBytes(name);
        QByteArray bytes;
        switch (object->typeCode) {
        case ValueEncoding::typeCodeOf<bool>():
            ValueEncoding::append(bytes, round % 2 == 0);
            break;
        case ValueEncoding::typeCodeOf<int>():
            if (name == QLatin1String("pollInterval"))
                ValueEncoding::append(bytes, 100);
            else if (name == QLatin1String("rate") || name == QLatin1String("volume"))
                ValueEncoding::append(bytes, round % 2 == 0 ? 440 : 1000000);
            else
                bytes = held;
            break;
        case ValueEncoding::typeCodeOf<float>():
            if (name == QLatin1String("volume"))
                ValueEncoding::append(bytes, round % 2 == 0 ? 440.0f : 50.0f);
            else if (name.startsWith(QLatin1String("input_")))
                ValueEncoding::append(bytes, float(100 + 10 * round));
            else
                bytes = held;
            break;
        case ValueEncoding::typeCodeOf<QString>(): {
            if (round > 0)
                continue;
            QString text = ValueEncoding::decode(object->typeCode, held).toString();
            if (name == QLatin1String("url"))
                text = m_http.url(QStringLiteral("/ok")).toString();
            else if (name == QLatin1String("path") || name == QLatin1String("pathAudio"))
                text = m_dir.filePath(QStringLiteral("a.wav"));
            else if (name == QLatin1String("comport") || name == QLatin1String("port"))
                text = m_pty.nearPath();
            else if (name == QLatin1String("str_message") || name == QLatin1String("sendText"))
                text = QStringLiteral("hello\n");
            ValueEncoding::append(bytes, text);
            break;
        }
        case ValueEncoding::typeCodeOf<QByteArray>():
            if (round > 0)
                continue;
            ValueEncoding::append(bytes, QByteArrayLiteral("hello\n"));
            break;
        default:
            bytes = held;
            break;
        }
        host.writeBytes(name, bytes);
    }
    for (int i = 0; i < names.size() && !ended; ++i)
        host.readBytes(names.at(i));
}

// The devices act on their own: keys and the pointer on the X server, a line from the far end of
// the pty. Sound and HTTP act from the writes.
void tst_EndedByHost::deviceActs(const QString &typeName, int round)
{
    if (typeName.startsWith(QLatin1String("Key")))
        Xdotool::run(
            { QStringLiteral("key"), round % 2 ? QStringLiteral("Up") : QStringLiteral("a") });
    else if (typeName.startsWith(QLatin1String("Mouse")))
        Xdotool::run({ QStringLiteral("mousemove"), QString::number(200 + 7 * round),
                       QString::number(300 - 5 * round), QStringLiteral("click"),
                       QStringLiteral("4") });
    else if (typeName == QLatin1String("SerialPort"))
        m_pty.writeFar(QByteArrayLiteral("line\n"));
}

VY_TEST_MAIN_X11(tst_EndedByHost)
#include "tst_endedbyhost.moc"
