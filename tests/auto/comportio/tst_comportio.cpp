#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's public interface (its header is not installed here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "comportio.h"
#include "ptypair.h"
#include "serialsettings.h"

namespace {

// Every line the code under test writes to the Qt message log, in order.
QStringList messages;
QtMessageHandler testlibHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages.append(text);
    // Qt Test's own handler still sees everything (ignoreMessage, the output).
    if (testlibHandler)
        testlibHandler(type, context, text);
}

int linesContaining(const QString &part)
{
    int n = 0;
    for (const QString &line : qAsConst(messages))
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Processor time this process has used, in microseconds.
qint64 cpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

// Bytes of heap the process holds now.
qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

bool setNearSpeed(const QString &path, speed_t speed)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios t {};
    bool ok = tcgetattr(fd, &t) == 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ok = ok && tcsetattr(fd, TCSANOW, &t) == 0;
    ::close(fd);
    return ok;
}

const QString itWorks = QStringLiteral("It works!!");

// Leaves errno at EAGAIN whenever a socket notifier of this thread is about to be handled, as any
// unrelated non-blocking call made in between (here a read of an empty pipe) may do in a host.
class StaleEagain : public QObject
{
public:
    StaleEagain()
    {
        if (::pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) == 0)
            QCoreApplication::instance()->installEventFilter(this);
    }
    ~StaleEagain() override
    {
        for (int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    bool isValid() const { return m_pipe[0] >= 0; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct) {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(m_pipe[0], &c, 1);
        }
        return false;
    }

private:
    int m_pipe[2] = { -1, -1 };
};

const QRegularExpression
    anyDropped(QStringLiteral("^ComPortIO: port .* is closed, \\d+ bytes dropped$"));
const QRegularExpression fullDropped(QStringLiteral(
    "^ComPortIO: port (.*) is not taking bytes as fast as they are sent, (\\d+) bytes dropped$"));

// The bound on what waits for the line, as the README promises it.
constexpr qint64 queueBound = 4 * 1024 * 1024;

// Message number m of a run of equal-sized messages, numbered so that a lost or reordered one
// shows.
QByteArray numberedMessage(int m, int size)
{
    QByteArray bytes(size, char('a' + m % 26));
    bytes[0] = char(m >> 8);
    bytes[1] = char(m);
    return bytes;
}

// The bytes dropped per line of the log that says a full queue dropped writes; the port each
// line names in ports.
QList<qint64> fullDrops(QStringList *ports = nullptr)
{
    QList<qint64> out;
    for (const QString &line : qAsConst(messages)) {
        const QRegularExpressionMatch match = fullDropped.match(line);
        if (!match.hasMatch())
            continue;
        out.append(match.captured(2).toLongLong());
        if (ports)
            ports->append(match.captured(1));
    }
    return out;
}

} // namespace

class TestComPortIO : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void construction();
    void sending_data();
    void sending();
    void lineSettings_data();
    void lineSettings();
    void everySettingEventReopens_data();
    void everySettingEventReopens();
    void changeEventTrace_data();
    void changeEventTrace();
    void unknownBaudRateLeavesPortClosed();
    void portNames_data();
    void portNames();
    void configuredPortAtCreate();
    void deviceGoneAndBack_data();
    void deviceGoneAndBack();
    void fullLineKeepsQueuedBytes();
    void queueBounded_data();
    void queueBounded();
    void closedPortHoldsNothing();
    void oneWriteAtTheBound_data();
    void oneWriteAtTheBound();
    void incomingBytesDiscarded();
    void withoutPort();

private:
    void write(const QString &name, const QByteArray &bytes)
    {
        ObjectBase *object = port->object(name);
        QVERIFY2(object, qPrintable(name));
        object->setMetaValue(bytes, ObjectBase::Value);
    }
    void writeInt(const QString &name, qint32 value)
    {
        write(name, QByteArray(reinterpret_cast<const char *>(&value), sizeof value));
    }
    void writeText(const QString &name, const QString &text) { write(name, text.toUtf8()); }
    // A created component pointed at the near end of the pair.
    void createOnPty()
    {
        port = std::make_unique<ComPortIO>();
        port->onCreate();
        writeText(QStringLiteral("comport"), pty.nearPath());
        QVERIFY(pty.nearOpenHere());
    }
    // The warning for a message dropped at the port the component holds now, or at the port
    // shown as given.
    void expectDropped(int bytes, const QString &shown = QString())
    {
        const QString name = shown.isNull()
            ? QString::fromUtf8(port->object(QStringLiteral("comport"))->peekValue())
            : shown;
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("ComPortIO: port %1 is closed, %2 bytes dropped")
                           .arg(name, QString::number(bytes))));
    }

    PtyPair pty;
    std::unique_ptr<ComPortIO> port;
};

void TestComPortIO::initTestCase()
{
    testlibHandler = qInstallMessageHandler(captureMessage);
}

void TestComPortIO::cleanupTestCase()
{
    qInstallMessageHandler(testlibHandler);
}

void TestComPortIO::init()
{
    QVERIFY2(pty.start(), "socat could not make a pty pair");
    messages.clear();
}

void TestComPortIO::cleanup()
{
    if (port) {
        port->onDestroy();
        port.reset();
    }
    pty.stop();
}

void TestComPortIO::construction()
{
    ComPortIO component;
    QCOMPARE(component.typeName(), QStringLiteral("ComPortIO"));
    QCOMPARE(*component.description.valuePtr, QStringLiteral("ComPort input/output"));
    QCOMPARE(component.icon(), QStringLiteral(":/images/serial-port.svg"));

    const struct
    {
        const char *name;
        int flags;
        QByteArray value;
    } expected[] = {
        { "comport", 0xE, "COM1" },
        { "baudrate", 0xE, QByteArray::fromHex("03000000") },
        { "databits", 0xE, QByteArray::fromHex("03000000") },
        { "stopbits", 0xE, QByteArray::fromHex("00000000") },
        { "paritybits", 0xE, QByteArray::fromHex("00000000") },
        { "flowcontrol", 0xE, QByteArray::fromHex("00000000") },
        { "ba_message", 0x5, QByteArray() },
        { "str_message", 0x5, QByteArray() },
    };
    const QList<ObjectBase *> &objects = component.objects();
    QCOMPARE(objects.size(), int(std::size(expected)));
    for (int i = 0; i < objects.size(); ++i) {
        QCOMPARE(objects[i]->name, QString::fromLatin1(expected[i].name));
        QCOMPARE(int(objects[i]->flags), expected[i].flags);
        QCOMPARE(objects[i]->peekValue().toHex(), expected[i].value.toHex());
    }

    QByteArray special;
    QVERIFY(component.object(QStringLiteral("comport"))
                ->getMetaValue(special, ObjectBase::SpecialType));
    QCOMPARE(QString::fromUtf8(special), portChoiceSpecial());

    // A choice the host writes itself stands, also when it comes before any read.
    ComPortIO other;
    ObjectBase *port = other.object(QStringLiteral("comport"));
    const QByteArray own = R"({"specialType":"StringList","stringList":["ttyX"]})";
    port->setMetaValue(own, ObjectBase::SpecialType);
    special.clear();
    QVERIFY(port->getMetaValue(special, ObjectBase::SpecialType));
    QCOMPARE(special, own);

    // Each choice setting: its list, 0..size-1 and the default equal to the initial index.
    const struct
    {
        const char *name;
        QByteArray firstNames;
        QByteArray maximum;
    } choices[] = {
        { "baudrate", "Baud1200,Baud2400,", QByteArray::fromHex("08000000") },
        { "databits", "Data5,Data6,", QByteArray::fromHex("04000000") },
        { "stopbits", "OneStop,OneAndHalfStop,", QByteArray::fromHex("03000000") },
        { "paritybits", "NoParity,EvenParity,", QByteArray::fromHex("05000000") },
        { "flowcontrol", "NoFlowControl,HardwareControl,", QByteArray::fromHex("03000000") },
    };
    for (const auto &choice : choices) {
        ObjectBase *object = component.object(QString::fromLatin1(choice.name));
        QByteArray names, minimum, maximum, initial;
        QVERIFY(object->getMetaValue(names, ObjectBase::StringList));
        QVERIFY(object->getMetaValue(minimum, ObjectBase::Minimum));
        QVERIFY(object->getMetaValue(maximum, ObjectBase::Maximum));
        QVERIFY(object->getMetaValue(initial, ObjectBase::Default));
        QVERIFY2(names.startsWith(choice.firstNames), names.constData());
        QCOMPARE(minimum.toHex(), QByteArray("00000000"));
        QCOMPARE(maximum.toHex(), choice.maximum.toHex());
        QCOMPARE(initial.toHex(), object->peekValue().toHex());
    }
}

void TestComPortIO::sending_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("expected");

    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));

    QTest::newRow("text AT, no line ending")
        << "str_message" << QByteArray("AT") << 1 << QByteArray::fromHex("4154");
    QTest::newRow("text e acute as UTF-8")
        << "str_message" << QByteArray("\xc3\xa9") << 1 << QByteArray::fromHex("c3a9");
    QTest::newRow("same text twice")
        << "str_message" << QByteArray("AT") << 2 << QByteArray::fromHex("41544154");
    QTest::newRow("all 256 byte values") << "ba_message" << all << 1 << all;
    QTest::newRow("empty bytes") << "ba_message" << QByteArray() << 1 << QByteArray();
    QTest::newRow("empty text") << "str_message" << QByteArray() << 1 << QByteArray();
}

void TestComPortIO::sending()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, written);
    QFETCH(int, times);
    QFETCH(QByteArray, expected);

    createOnPty();
    for (int i = 0; i < times; ++i)
        write(object, written);
    // The object keeps what was sent.
    QCOMPARE(port->object(object)->peekValue(), written);
    // A marker sent last shows that nothing more than the expected bytes went out before it.
    const QByteArray marker("\x7e");
    write(QStringLiteral("ba_message"), marker);
    QCOMPARE(pty.readFar(expected.size() + 1).toHex(), (expected + marker).toHex());
}

void TestComPortIO::lineSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflagMask");
    QTest::addColumn<uint>("cflagSet");
    QTest::addColumn<uint>("iflagMask");
    QTest::addColumn<uint>("iflagSet");

    // A pty keeps the speed, the stop bits, the odd/mark bits of the parity and the flow
    // control; it always reports 8 data bits and no parity enable, so those cannot be seen.
    const uint cflags = CSTOPB | PARODD | CMSPAR | CRTSCTS;
    const uint iflags = IXON | IXOFF;
    QTest::newRow("defaults") << QString() << 0 << uint(B9600) << cflags << 0u << iflags << 0u;
    QTest::newRow("115200 baud") << "baudrate" << 7 << uint(B115200) << cflags << 0u << iflags
                                 << 0u;
    QTest::newRow("1200 baud") << "baudrate" << 0 << uint(B1200) << cflags << 0u << iflags << 0u;
    QTest::newRow("two stop bits")
        << "stopbits" << 2 << uint(B9600) << cflags << uint(CSTOPB) << iflags << 0u;
    QTest::newRow("odd parity") << "paritybits" << 2 << uint(B9600) << cflags << uint(PARODD)
                                << iflags << 0u;
    QTest::newRow("space parity") << "paritybits" << 3 << uint(B9600) << cflags << uint(CMSPAR)
                                  << iflags << 0u;
    QTest::newRow("mark parity") << "paritybits" << 4 << uint(B9600) << cflags
                                 << uint(CMSPAR | PARODD) << iflags << 0u;
    QTest::newRow("hardware flow control")
        << "flowcontrol" << 1 << uint(B9600) << cflags << uint(CRTSCTS) << iflags << 0u;
    QTest::newRow("software flow control")
        << "flowcontrol" << 2 << uint(B9600) << cflags << 0u << iflags << uint(IXON | IXOFF);
}

void TestComPortIO::lineSettings()
{
    QFETCH(QString, setting);
    QFETCH(int, index);
    QFETCH(uint, speed);
    QFETCH(uint, cflagMask);
    QFETCH(uint, cflagSet);
    QFETCH(uint, iflagMask);
    QFETCH(uint, iflagSet);

    createOnPty();
    if (!setting.isEmpty())
        writeInt(setting, index);
    termios t {};
    QVERIFY(pty.nearSettings(&t));
    QCOMPARE(uint(cfgetospeed(&t)), speed);
    QCOMPARE(uint(cfgetispeed(&t)), speed);
    QCOMPARE(uint(t.c_cflag) & cflagMask, cflagSet);
    QCOMPARE(uint(t.c_iflag) & iflagMask, iflagSet);
    // The line still carries bytes with these settings.
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
}

void TestComPortIO::everySettingEventReopens_data()
{
    QTest::addColumn<QString>("setting");
    for (const char *name :
         { "comport", "baudrate", "databits", "stopbits", "paritybits", "flowcontrol" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestComPortIO::everySettingEventReopens()
{
    QFETCH(QString, setting);
    createOnPty();
    // Someone else changes the line; reopening applies our settings again.
    QVERIFY(setNearSpeed(pty.nearPath(), B1200));
    messages.clear();

    // A message just before the port closes still goes out.
    writeText(QStringLiteral("str_message"), QStringLiteral("AB"));
    write(setting, port->object(setting)->peekValue()); // the value it already holds
    QCOMPARE(messages.count(itWorks), 1);
    termios t {};
    QVERIFY(pty.nearSettings(&t));
    QCOMPARE(uint(cfgetospeed(&t)), uint(B9600));
    writeText(QStringLiteral("str_message"), QStringLiteral("CD"));
    QCOMPARE(pty.readFar(4), QByteArray("ABCD"));
}

void TestComPortIO::changeEventTrace_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("index");
    // The line a receive event of the setting writes before reopening, if any.
    QTest::addColumn<QString>("selected");
    // The five values as the change event's second line shows them.
    QTest::addColumn<QString>("values");

    QTest::newRow("baudrate") << "baudrate" << 7 << QString()
                              << "QSerialPort::Baud115200   QSerialPort::Data8   "
                                 "QSerialPort::OneStop   QSerialPort::NoParity   "
                                 "QSerialPort::NoFlowControl";
    QTest::newRow("databits") << "databits" << 2 << QString()
                              << "QSerialPort::Baud9600   QSerialPort::Data7   "
                                 "QSerialPort::OneStop   QSerialPort::NoParity   "
                                 "QSerialPort::NoFlowControl";
    QTest::newRow("stopbits") << "stopbits" << 2 << "Selected StopBits QSerialPort::TwoStop"
                              << "QSerialPort::Baud9600   QSerialPort::Data8   "
                                 "QSerialPort::TwoStop   QSerialPort::NoParity   "
                                 "QSerialPort::NoFlowControl";
    QTest::newRow("paritybits") << "paritybits" << 2 << "Selected ParityBits QSerialPort::OddParity"
                                << "QSerialPort::Baud9600   QSerialPort::Data8   "
                                   "QSerialPort::OneStop   QSerialPort::OddParity   "
                                   "QSerialPort::NoFlowControl";
    QTest::newRow("flowcontrol")
        << "flowcontrol" << 1 << "Selected FlowControl QSerialPort::HardwareControl"
        << "QSerialPort::Baud9600   QSerialPort::Data8   QSerialPort::OneStop   "
           "QSerialPort::NoParity   QSerialPort::HardwareControl";
}

void TestComPortIO::changeEventTrace()
{
    QFETCH(QString, setting);
    QFETCH(int, index);
    QFETCH(QString, selected);
    QFETCH(QString, values);

    createOnPty();
    messages.clear();
    writeInt(setting, index);
    const QString name = QLatin1Char('"') + pty.nearPath() + QLatin1Char('"');
    QStringList expected;
    if (!selected.isEmpty())
        expected << selected;
    expected << itWorks << QStringLiteral("*****CH***** \"%1\"").arg(setting)
             << name + QStringLiteral("   ") + values + QStringLiteral("   true");
    QCOMPARE(messages, expected);
}

void TestComPortIO::unknownBaudRateLeavesPortClosed()
{
    createOnPty();
    messages.clear();
    // The last key hands -1 to the port, which cannot open with it. (The other Unknown... keys
    // and one and a half stop bits are accepted by the port here.)
    writeInt(QStringLiteral("baudrate"), 8);
    QVERIFY(!pty.nearOpenHere());
    QCOMPARE(messages.count(itWorks), 0);

    // A message tries once more, in vain, and says what it dropped.
    expectDropped(2);
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QVERIFY(!pty.nearOpenHere());

    writeInt(QStringLiteral("baudrate"), 3);
    QVERIFY(pty.nearOpenHere());
    QCOMPARE(messages.count(itWorks), 1);
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
}

void TestComPortIO::portNames_data()
{
    QTest::addColumn<QString>("name");
    // The name as log lines show it: control characters as \xNN.
    QTest::addColumn<QString>("shown");
    // The lock file the serial library would make for the name; it must not be left behind.
    QTest::addColumn<QString>("lockFile");

    // Unique to this process, so that a lock file left by one run cannot touch another.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QChar zero(0);
    QTest::newRow("no such short name") << "vyNoSuchPort0"
                                        << "vyNoSuchPort0"
                                        << "LCK..vyNoSuchPort0";
    QTest::newRow("no such path") << "/nonexistent/vy/ttyX"
                                  << "/nonexistent/vy/ttyX"
                                  << "";
    QTest::newRow("not a serial port") << "/dev/null"
                                       << "/dev/null"
                                       << "";
    QTest::newRow("empty name") << ""
                                << ""
                                << "";
    QTest::newRow("line break in the name") << "vyNo\nPort" + pid << "vyNo\\x0aPort" + pid << "";
    QTest::newRow("zero byte inside") << "vyNul" + pid + zero + "B"
                                      << "vyNul" + pid + "\\x00B"
                                      << "LCK..vyNul" + pid;
    QTest::newRow("zero byte last") << "vyNulEnd" + pid + zero << "vyNulEnd" + pid + "\\x00"
                                    << "LCK..vyNulEnd" + pid;
    QTest::newRow("zero byte in a path") << "/dev/vyNulPath" + pid + zero + "/x"
                                         << "/dev/vyNulPath" + pid + "\\x00/x"
                                         << "LCK..vyNulPath" + pid;
}

void TestComPortIO::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, lockFile);
    // Where the serial library keeps its locks (one is a link to the other here).
    const QStringList lockDirs { QStringLiteral("/run/lock"), QStringLiteral("/var/lock") };
    const auto lockLeft = [&] {
        for (const QString &dir : lockDirs)
            if (!lockFile.isEmpty() && QFileInfo::exists(dir + QLatin1Char('/') + lockFile))
                return true;
        return false;
    };
    // A lock left behind by a failing run would make later users of the name hang.
    const auto removeLock = qScopeGuard([&] {
        for (const QString &dir : lockDirs)
            if (!lockFile.isEmpty())
                QFile::remove(dir + QLatin1Char('/') + lockFile);
    });
    QVERIFY(!lockLeft());

    createOnPty();
    messages.clear();
    writeText(QStringLiteral("comport"), name);
    QVERIFY(!pty.nearOpenHere());
    QCOMPARE(messages.count(itWorks), 0);
    expectDropped(1, shown);
    writeText(QStringLiteral("str_message"), QStringLiteral("x"));
    QVERIFY(!lockLeft());

    writeText(QStringLiteral("comport"), pty.nearPath());
    QVERIFY(pty.nearOpenHere());
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
    QVERIFY(!lockLeft());
}

void TestComPortIO::configuredPortAtCreate()
{
    // A restored configuration: written by the host before onCreate, or set without events.
    port = std::make_unique<ComPortIO>();
    writeText(QStringLiteral("comport"), pty.nearPath());
    writeInt(QStringLiteral("baudrate"), 7);
    auto *stopbits = dynamic_cast<vyObject<int> *>(port->object(QStringLiteral("stopbits")));
    QVERIFY(stopbits);
    *stopbits->valuePtr = 2;
    QVERIFY(!pty.nearOpenHere());

    messages.clear();
    port->onCreate();
    QVERIFY(pty.nearOpenHere());
    termios t {};
    QVERIFY(pty.nearSettings(&t));
    QCOMPARE(uint(cfgetospeed(&t)), uint(B115200));
    QCOMPARE(uint(t.c_cflag & CSTOPB), uint(CSTOPB));
    const QStringList expected {
        itWorks,
        QLatin1Char('"') + pty.nearPath()
            + QStringLiteral("\"   QSerialPort::Baud115200   QSerialPort::Data8   "
                             "QSerialPort::TwoStop   QSerialPort::NoParity   "
                             "QSerialPort::NoFlowControl"),
        QStringLiteral("true"),
    };
    QCOMPARE(messages, expected);
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
}

void TestComPortIO::deviceGoneAndBack_data()
{
    QTest::addColumn<bool>("staleEagain");
    QTest::addColumn<int>("queued");

    QTest::newRow("idle") << false << 0;
    QTest::newRow("idle, errno left at EAGAIN") << true << 0;
    // Nobody reads the far end: most of a megabyte waits in the port when the device goes.
    QTest::newRow("bytes queued, errno left at EAGAIN") << true << 1024 * 1024;
}

void TestComPortIO::deviceGoneAndBack()
{
    QFETCH(bool, staleEagain);
    QFETCH(int, queued);

    std::unique_ptr<StaleEagain> eagain;
    if (staleEagain) {
        eagain = std::make_unique<StaleEagain>();
        QVERIFY(eagain->isValid());
    }
    createOnPty();
    if (queued > 0) {
        write(QStringLiteral("ba_message"), QByteArray(queued, 'q'));
        // What the port still held is dropped with the port, and said so.
        QTest::ignoreMessage(QtWarningMsg, anyDropped);
    }
    messages.clear();
    QElapsedTimer sinceGone;
    pty.stop();
    sinceGone.start();
    QTRY_VERIFY_WITH_TIMEOUT(!pty.nearOpenHere(), 5000);
    qInfo("port closed %lld ms after the device went", sinceGone.elapsed());

    // Closed, so the port stops reporting errors: the process has nothing left to do.
    const qint64 cpuBefore = cpuMicroseconds();
    QElapsedTimer window;
    window.start();
    QTest::qWait(1000);
    const qint64 cpuUsed = cpuMicroseconds() - cpuBefore;
    const qint64 wall = window.nsecsElapsed() / 1000;
    qInfo("processor time while the device is gone: %lld us in %lld us", cpuUsed, wall);
    QVERIFY2(cpuUsed * 10 < wall, "busy while the device is gone");
    QCOMPARE(linesContaining(QStringLiteral("ComPortIO: closing")), 1);

    expectDropped(3);
    writeText(QStringLiteral("str_message"), QStringLiteral("abc"));

    // The device comes back at the same path: the next message reaches it.
    QVERIFY(pty.restart());
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
    QVERIFY(pty.nearOpenHere());
}

void TestComPortIO::fullLineKeepsQueuedBytes()
{
    createOnPty();
    messages.clear();
    // Far more than the ptys and socat hold, in messages: the line is full long before the far
    // end reads, and every later message finds it full.
    QByteArray all;
    for (int m = 0; m < 512; ++m) {
        QByteArray bytes(4096, char(m % 251));
        bytes[0] = char(m >> 8);
        bytes[1] = char(m);
        write(QStringLiteral("ba_message"), bytes);
        all += bytes;
    }
    QVERIFY(pty.nearOpenHere());

    const QByteArray arrived = pty.readFar(all.size(), 30000);
    QCOMPARE(arrived.size(), all.size());
    QVERIFY(arrived == all);
    QVERIFY(pty.nearOpenHere());
    QCOMPARE(linesContaining(QStringLiteral("ComPortIO: closing")), 0);
    QCOMPARE(linesContaining(QStringLiteral("bytes dropped")), 0);
}

void TestComPortIO::queueBounded_data()
{
    QTest::addColumn<bool>("farEndReads");

    QTest::newRow("then the far end reads") << true;
    QTest::newRow("then the port closes") << false;
}

void TestComPortIO::queueBounded()
{
    QFETCH(bool, farEndReads);
    // Eight times the bound, in messages that are written while nobody reads the far end: the
    // line fills at once, the queue soon after.
    constexpr int size = 64 * 1024;
    constexpr int count = 512;
    createOnPty();
    messages.clear();
    const qint64 heapBefore = heapInUse();
    for (int m = 0; m < count; ++m)
        write(QStringLiteral("ba_message"), numberedMessage(m, size));
    const qint64 growth = heapInUse() - heapBefore;
    qInfo("heap growth after %d bytes written to a line nobody reads: %lld", count * size, growth);
    // The queue's buffer may round its size up to twice what it holds.
    QVERIFY2(growth <= 2 * queueBound + size, "the queue holds more than its bound");
    QVERIFY(pty.nearOpenHere());

    qint64 queuedAtClose = -1;
    if (!farEndReads) {
        // Closing drops what waits, and says how much: the queue was full up to one message.
        writeText(QStringLiteral("comport"), pty.nearPath());
        const QRegularExpression closed(
            QStringLiteral("^ComPortIO: port %1 is closed, (\\d+) bytes dropped$")
                .arg(QRegularExpression::escape(pty.nearPath())));
        for (const QString &line : qAsConst(messages)) {
            const QRegularExpressionMatch match = closed.match(line);
            if (match.hasMatch())
                queuedAtClose = match.captured(1).toLongLong();
        }
        QVERIFY2(queuedAtClose > queueBound - size && queuedAtClose <= queueBound,
                 qPrintable(QString::number(queuedAtClose)));
    }

    // The writes that did not fit are reported in one line, as whole messages.
    QTRY_COMPARE(fullDrops().size(), 1);
    QStringList ports;
    const qint64 dropped = fullDrops(&ports).first();
    QCOMPARE(ports, QStringList { pty.nearPath() });
    QVERIFY2(dropped > 0 && dropped % size == 0, qPrintable(QString::number(dropped)));
    const int taken = int((count * qint64(size) - dropped) / size);
    qInfo("%d of %d messages taken", taken, count);
    if (!farEndReads) {
        // The burst's line comes before the line of the close that ended it.
        const int burstLine = messages.indexOf(fullDropped);
        QVERIFY(burstLine >= 0);
        QVERIFY(messages.indexOf(anyDropped) > burstLine);
        QVERIFY(pty.nearOpenHere());
        // What the line took before the close, then the new message and nothing between.
        writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
        const int before = int(taken * qint64(size) - queuedAtClose);
        const QByteArray arrived = pty.readFar(before + 2, 30000);
        QCOMPARE(arrived.size(), before + 2);
        QCOMPARE(arrived.right(2), QByteArray("AT"));
        return;
    }

    // The first messages, whole and in order, and not one of those dropped.
    QByteArray expected;
    for (int m = 0; m < taken; ++m)
        expected += numberedMessage(m, size);
    const QByteArray arrived = pty.readFar(expected.size(), 30000);
    QCOMPARE(arrived.size(), expected.size());
    QVERIFY(arrived == expected);
    // Once the line drains, writes go through again.
    for (int m = 0; m < 4; ++m)
        write(QStringLiteral("ba_message"), numberedMessage(count + m, size));
    QByteArray after;
    for (int m = 0; m < 4; ++m)
        after += numberedMessage(count + m, size);
    QVERIFY(pty.readFar(after.size(), 30000) == after);
    QCOMPARE(fullDrops().size(), 1);
    QCOMPARE(linesContaining(QStringLiteral("ComPortIO: closing")), 0);
}

void TestComPortIO::closedPortHoldsNothing()
{
    // While the device is gone every message is dropped at once, and nothing waits for it.
    constexpr int size = 64 * 1024;
    constexpr int count = 128;
    createOnPty();
    pty.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!pty.nearOpenHere(), 5000);
    messages.clear();
    const qint64 heapBefore = heapInUse();
    for (int m = 0; m < count; ++m)
        write(QStringLiteral("ba_message"), numberedMessage(m, size));
    const qint64 growth = heapInUse() - heapBefore;
    qInfo("heap growth after %d bytes written to a closed port: %lld", count * size, growth);
    QVERIFY2(growth <= 4 * size, "a closed port holds what is written to it");
    QCOMPARE(linesContaining(QStringLiteral("ComPortIO: port %1 is closed, %2 bytes dropped")
                                 .arg(pty.nearPath())
                                 .arg(size)),
             count);
    QVERIFY(fullDrops().isEmpty());

    // Back at the same path: the next message reaches it.
    QVERIFY(pty.restart());
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
}

void TestComPortIO::oneWriteAtTheBound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");

    QTest::newRow("the bound, into an empty queue") << int(queueBound) << true;
    QTest::newRow("a byte over: never taken") << int(queueBound + 1) << false;
}

void TestComPortIO::oneWriteAtTheBound()
{
    QFETCH(int, size);
    QFETCH(bool, taken);

    createOnPty();
    messages.clear();
    const QByteArray bytes = numberedMessage(7, size);
    write(QStringLiteral("ba_message"), bytes);
    // A marker after it shows whether the write went out whole or not at all.
    write(QStringLiteral("ba_message"), QByteArray("\x7e"));
    if (taken) {
        QVERIFY(pty.readFar(size + 1, 30000) == bytes + "\x7e");
        QCOMPARE(fullDrops(), QList<qint64>());
    } else {
        QCOMPARE(pty.readFar(1), QByteArray("\x7e"));
        QTRY_COMPARE(fullDrops(), QList<qint64> { size });
    }
}

void TestComPortIO::incomingBytesDiscarded()
{
    createOnPty();
    const QByteArray incoming(4 * 1024 * 1024, 'x');
    const qint64 heapBefore = heapInUse();
    QCOMPARE(pty.writeFar(incoming), qint64(incoming.size()));
    const qint64 growth = heapInUse() - heapBefore;
    qInfo("heap growth after %d incoming bytes: %lld", incoming.size(), growth);
    QVERIFY2(growth < incoming.size() / 4, "incoming bytes are kept");
    // Still sending.
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
}

void TestComPortIO::withoutPort()
{
    // Before onCreate and after onDestroy there is no port: settings are kept, messages dropped.
    port = std::make_unique<ComPortIO>();
    writeInt(QStringLiteral("baudrate"), 8);
    expectDropped(2);
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    writeText(QStringLiteral("comport"), pty.nearPath());
    writeInt(QStringLiteral("baudrate"), 3);
    QVERIFY(!pty.nearOpenHere());

    port->onCreate();
    QVERIFY(pty.nearOpenHere());
    writeText(QStringLiteral("str_message"), QStringLiteral("AT"));
    port->onDestroy();
    QVERIFY(!pty.nearOpenHere());
    QCOMPARE(pty.readFar(2), QByteArray("AT"));
    expectDropped(1);
    writeText(QStringLiteral("str_message"), QStringLiteral("x"));
    writeInt(QStringLiteral("databits"), 0);
    QVERIFY(!pty.nearOpenHere());
}

QTEST_GUILESS_MAIN(TestComPortIO)
#include "tst_comportio.moc"
