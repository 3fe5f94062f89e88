#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <memory>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "fakeportinfosource.h"
#include "hostdriver.h"
#include "ptypair.h"
#include "serialport.h"

namespace {

// Processor time this process has used, in microseconds.
qint64 cpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

// The line settings of the device at path as the kernel holds them, any baud rate included.
bool lineSettingsAt(const QString &path, termios2 *settings)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ioctl(fd, TCGETS2, settings) == 0;
    ::close(fd);
    return ok;
}

QStringList portChoices(ObjectBase *port)
{
    QStringList out;
    const QJsonObject special = QJsonDocument::fromJson(port->specialType.toUtf8()).object();
    for (const QJsonValue &v : special.value(QStringLiteral("stringList")).toArray())
        out.append(v.toString());
    return out;
}

} // namespace

// SerialPort on socat pty pairs, driven as a host drives it: each framing with split and joined
// arrivals, frames over the bound, text split across reads, sending, the device going away and
// coming back under its name and (through a fake port list) under another one, sending while
// disconnected, line settings and control lines, and a host that ends the instance from its
// handler of a frame.
class tst_SerialPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void framing_data();
    void framing();
    void idleFraming();
    void frameOverMaxFrame();
    void textSplitAcrossReads_data();
    void textSplitAcrossReads();
    void framingChangeDeliversWhatWasGathered();
    void sending_data();
    void sending();
    void deviceGoneAndBack();
    void identityFindsBoardUnderNewName();
    void sendWhileDisconnected();
    void sendWhileLineFull();
    void reconnectOff();
    void settingsWrittenTogetherOpenOnce();
    void lineSettings_data();
    void lineSettings();
    void refusedSettings();
    void controlLinesOnPty();
    void endedFromFrameHandler();

private:
    // A SerialPort on the near end, created with the given settings already in place (as a
    // restored configuration); false when it did not connect at once and cleanly.
    bool createOnPty(const QMap<QString, QVariant> &settings = {});
    void writeSetting(const QString &name, const QVariant &value);
    // Writes the chunk into the far end and waits until the component took all bytes so far.
    bool arrive(const QByteArray &chunk);
    QByteArrayList received() const { return host.values<QByteArray>("received"); }

    PtyPair pty;
    std::unique_ptr<SerialPort> port;
    HostDriver host;
    qint64 arrived = 0;
};

void tst_SerialPort::initTestCase()
{
    FakePortInfoSource::useForSerialPorts();
}

void tst_SerialPort::cleanupTestCase()
{
    FakePortInfoSource::restore();
}

void tst_SerialPort::init()
{
    QVERIFY2(pty.start(), "socat could not make a pty pair");
    FakePortInfoSource::setPorts({});
    arrived = 0;
}

void tst_SerialPort::cleanup()
{
    if (port)
        port->onDestroy();
    port.reset();
    pty.stop();
}

void tst_SerialPort::writeSetting(const QString &name, const QVariant &value)
{
    ObjectBase *object = port->object(name);
    QVERIFY2(object, qPrintable(name));
    // A choice is given by its name.
    if (value.type() == QVariant::String && object->typeCode == QMetaType::Int) {
        const int index = object->stringList.indexOf(value.toString());
        QVERIFY2(index >= 0, qPrintable(value.toString()));
        QVERIFY(host.write(name, index));
        return;
    }
    QVERIFY(host.writeBytes(name, ValueEncoding::encode(object->typeCode, value)));
}

bool tst_SerialPort::createOnPty(const QMap<QString, QVariant> &settings)
{
    port = std::make_unique<SerialPort>();
    host.attach(port.get());
    writeSetting(QStringLiteral("port"), pty.nearPath());
    for (auto it = settings.begin(); it != settings.end(); ++it)
        writeSetting(it.key(), it.value());
    port->onCreate();
    if (!pty.nearOpenHere() || host.values<bool>("connected") != QList<bool> { true }
        || !host.peek<QString>("error").isEmpty()) {
        qWarning("not connected: %s", qPrintable(host.peek<QString>("error")));
        return false;
    }
    return true;
}

bool tst_SerialPort::arrive(const QByteArray &chunk)
{
    if (pty.writeFar(chunk) != chunk.size())
        return false;
    arrived += chunk.size();
    if (QTest::qWaitFor([&] { return host.peek<double>("bytesIn") == double(arrived); }))
        return true;
    qWarning("%g bytes arrived, not %lld", host.peek<double>("bytesIn"), arrived);
    return false;
}

void tst_SerialPort::framing_data()
{
    QTest::addColumn<QString>("framing");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("line in three pieces") << "line" << QByteArrayList { "hel", "lo wo", "rld\r\n" }
                                          << QByteArrayList { "hello world" };
    QTest::newRow("three lines in one read") << "line" << QByteArrayList { "one\ntwo\r\nthree\n" }
                                             << QByteArrayList { "one", "two", "three" };
    QTest::newRow("length, split")
        << "length" << QByteArrayList { "ab", "cdef", "gh" } << QByteArrayList { "abcd", "efgh" };
    QTest::newRow("length, joined")
        << "length" << QByteArrayList { "abcdefgh" } << QByteArrayList { "abcd", "efgh" };
    QTest::newRow("raw, split") << "raw" << QByteArrayList { "ab\n", "cd" }
                                << QByteArrayList { "ab\n", "cd" };
    QTest::newRow("raw, joined") << "raw" << QByteArrayList { "ab\ncd" }
                                 << QByteArrayList { "ab\ncd" };
}

void tst_SerialPort::framing()
{
    QFETCH(QString, framing);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, expected);

    QVERIFY(createOnPty({ { "framing", framing }, { "frameLength", 4 } }));
    for (const QByteArray &chunk : chunks)
        QVERIFY(arrive(chunk));
    QCOMPARE(received(), expected);
    QStringList texts;
    for (const QByteArray &frame : expected)
        texts.append(QString::fromUtf8(frame));
    QCOMPARE(host.values<QString>("receivedText"), texts);
    // Each frame publishes its bytes, then its text.
    QCOMPARE(host.publishedNames().filter("received").size(), 2 * expected.size());
    QCOMPARE(host.count("framesCut"), 0);
}

// A frame ends once the line has been quiet for "idleTime" ms; arrivals closer together than
// that are one frame.
void tst_SerialPort::idleFraming()
{
    QVERIFY(createOnPty({ { "framing", "idle" }, { "idleTime", 1500 } }));
    QVERIFY(arrive("ab"));
    QVERIFY(arrive("cd\n"));
    QTRY_COMPARE(received(),
                 QByteArrayList { "ab"
                                  "cd\n" });
    QVERIFY(arrive("ef"));
    QTRY_COMPARE(received(), (QByteArrayList { "abcd\n", "ef" }));
}

void tst_SerialPort::frameOverMaxFrame()
{
    QVERIFY(createOnPty({ { "maxFrame", 8 } }));
    QVERIFY(arrive("0123456789ABCDEFGHIJ\n"));
    QCOMPARE(received(), (QByteArrayList { "01234567", "89ABCDEF", "GHIJ" }));
    QCOMPARE(host.values<double>("framesCut"), QList<double> { 1 });
    QVERIFY(arrive("ok\n"));
    QCOMPARE(received().last(), QByteArray("ok"));
    QCOMPARE(host.peek<double>("framesCut"), 1.0);
}

void tst_SerialPort::textSplitAcrossReads_data()
{
    QTest::addColumn<QString>("framing");
    QTest::addColumn<QStringList>("texts");

    const QString replaced(QChar(0xfffd));
    QTest::newRow("raw: the character comes with the arrival that finishes it")
        << "raw" << QStringList { "caf", "é " + replaced + "!\n" };
    QTest::newRow("line") << "line" << QStringList { "café " + replaced + "!" };
}

void tst_SerialPort::textSplitAcrossReads()
{
    QFETCH(QString, framing);
    QFETCH(QStringList, texts);

    QVERIFY(createOnPty({ { "framing", framing } }));
    QVERIFY(arrive("caf\xc3"));
    QVERIFY(arrive("\xa9 \xff!\n"));
    QCOMPARE(host.values<QString>("receivedText"), texts);
    // The bytes are delivered exactly as they came, invalid ones included.
    QCOMPARE(received().join(),
             framing == "raw" ? QByteArray("caf\xc3\xa9 \xff!\n")
                              : QByteArray("caf\xc3\xa9 \xff!"));
}

// Bytes gathered for a frame are never lost: a change of the framing ends the frame with them.
void tst_SerialPort::framingChangeDeliversWhatWasGathered()
{
    QVERIFY(createOnPty());
    QVERIFY(arrive("part"));
    QCOMPARE(received(), QByteArrayList());
    writeSetting("framing", "raw");
    QCOMPARE(received(), QByteArrayList { "part" });
    QVERIFY(arrive("more"));
    QCOMPARE(received(), (QByteArrayList { "part", "more" }));
}

void tst_SerialPort::sending_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("lineEnding");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("bytes unchanged") << "send" << QVariant(QByteArray("\x00\xff\r\n", 4)) << "CRLF"
                                     << QByteArray("\x00\xff\r\n", 4);
    QTest::newRow("text as UTF-8")
        << "sendText" << QVariant("café") << "none" << QByteArray("caf\xc3\xa9");
    QTest::newRow("text with CR LF")
        << "sendText" << QVariant("AT") << "CRLF" << QByteArray("AT\r\n");
    QTest::newRow("text with LF") << "sendText" << QVariant("AT") << "LF" << QByteArray("AT\n");
    QTest::newRow("text with CR") << "sendText" << QVariant("AT") << "CR" << QByteArray("AT\r");
    QTest::newRow("empty text sends the ending")
        << "sendText" << QVariant("") << "LF" << QByteArray("\n");
}

void tst_SerialPort::sending()
{
    QFETCH(QString, input);
    QFETCH(QVariant, value);
    QFETCH(QString, lineEnding);
    QFETCH(QByteArray, expected);

    QVERIFY(createOnPty({ { "lineEnding", lineEnding } }));
    writeSetting(input, value);
    QCOMPARE(pty.readFar(expected.size() + 1, 1000), expected);
    QTRY_COMPARE(host.peek<double>("bytesOut"), double(expected.size()));
    QCOMPARE(host.peek<double>("bytesDropped"), 0.0);
    QCOMPARE(host.peek<QString>("error"), QString());
}

void tst_SerialPort::deviceGoneAndBack()
{
    QVERIFY(createOnPty());
    QVERIFY(arrive("one\npar"));
    QCOMPARE(received(), QByteArrayList { "one" });

    pty.stop();
    QTRY_COMPARE(host.peek<bool>("connected"), false);
    QTRY_VERIFY(!pty.nearOpenHere());
    // The unfinished line went out when the line closed.
    QCOMPARE(received(), (QByteArrayList { "one", "par" }));
    QVERIFY(port->logLines().contains(
        QStringLiteral("lost %1: the device went away; waiting for it to come back")
            .arg(pty.nearPath())));

    // Waiting for the device costs next to nothing.
    const qint64 cpuBefore = cpuMicroseconds();
    QElapsedTimer window;
    window.start();
    QTest::qWait(1000);
    const qint64 cpuUsed = cpuMicroseconds() - cpuBefore;
    const qint64 wall = window.nsecsElapsed() / 1000;
    qInfo("processor time while the device is gone: %lld us in %lld us", cpuUsed, wall);
    QVERIFY2(cpuUsed * 10 < wall, "busy while the device is gone");

    QVERIFY(pty.restart());
    QTRY_COMPARE(host.peek<bool>("connected"), true);
    QCOMPARE(host.values<bool>("connected"), (QList<bool> { true, false, true }));
    QCOMPARE(host.peek<QString>("error"), QString());
    QVERIFY(arrive("back\n"));
    QCOMPARE(received().last(), QByteArray("back"));
    writeSetting("send", QByteArray("out"));
    QCOMPARE(pty.readFar(3), QByteArray("out"));
}

// Ptys have no USB identity: the fake port list gives the near end one. The board comes back
// under another name and is found by its identity.
void tst_SerialPort::identityFindsBoardUnderNewName()
{
    const QString identity = QStringLiteral("2341:0043:85735313");
    FakePortInfoSource::setPorts(
        { FakePortInfoSource::usbPort("ttyACM0", pty.nearPath(), 0x2341, 0x0043, "85735313") });
    port = std::make_unique<SerialPort>();
    host.attach(port.get());
    port->onCreate();
    QCOMPARE(portChoices(port->object("port")), (QStringList { "ttyACM0", identity }));
    writeSetting("port", identity);
    QTRY_COMPARE(host.peek<bool>("connected"), true);
    QVERIFY(pty.nearOpenHere());
    QVERIFY(port->logLines().last().contains(identity));

    pty.stop();
    FakePortInfoSource::setPorts({});
    QTRY_COMPARE(host.peek<bool>("connected"), false);
    QCOMPARE(portChoices(port->object("port")), QStringList());
    QTRY_COMPARE(host.peek<QString>("error"),
                 QStringLiteral("no device with identity %1 is present").arg(identity));

    PtyPair other;
    QVERIFY(other.start());
    FakePortInfoSource::setPorts(
        { FakePortInfoSource::usbPort("ttyACM1", other.nearPath(), 0x2341, 0x0043, "85735313") });
    // Found as soon as the list changes.
    QCOMPARE(host.peek<bool>("connected"), true);
    QVERIFY(other.nearOpenHere());
    QCOMPARE(portChoices(port->object("port")), (QStringList { "ttyACM1", identity }));
    QCOMPARE(other.writeFar("hello\n"), qint64(6));
    QTRY_COMPARE(received(), QByteArrayList { "hello" });
    port->onDestroy();
    QVERIFY(!other.nearOpenHere());
}

void tst_SerialPort::sendWhileDisconnected()
{
    port = std::make_unique<SerialPort>();
    host.attach(port.get());
    port->onCreate();
    writeSetting("send", QByteArray("abc"));
    QCOMPARE(host.values<double>("bytesDropped"), QList<double> { 3 });
    QCOMPARE(host.peek<QString>("error"), QStringLiteral("3 bytes not sent: no port is chosen"));

    const QString missing = pty.nearPath() + QStringLiteral("-missing");
    writeSetting("port", missing);
    QTRY_COMPARE(host.peek<QString>("error"), QStringLiteral("no device at %1").arg(missing));
    writeSetting("sendText", "hi");
    QCOMPARE(host.values<double>("bytesDropped"), (QList<double> { 3, 5 }));
    QCOMPARE(host.peek<QString>("error"),
             QStringLiteral("2 bytes not sent: not connected to %1").arg(missing));
    QCOMPARE(host.peek<bool>("connected"), false);
    QCOMPARE(host.count("connected"), 0);
    QCOMPARE(host.peek<double>("bytesOut"), 0.0);
}

void tst_SerialPort::sendWhileLineFull()
{
    // Eight times the 4 MiB bound, sent while nobody reads the far end: what does not fit behind
    // the bytes waiting is dropped whole, counted and reported; what was taken arrives whole and
    // in order once the far end reads, and so do later sends.
    constexpr int size = 64 * 1024;
    constexpr int count = 512;
    const auto message = [](int m) {
        QByteArray bytes(size, char('a' + m % 26));
        bytes[0] = char(m >> 8);
        bytes[1] = char(m);
        return bytes;
    };
    QVERIFY(createOnPty());
    for (int m = 0; m < count; ++m)
        writeSetting("send", message(m));
    const qint64 dropped = qint64(host.peek<double>("bytesDropped"));
    QVERIFY2(dropped > 0 && dropped % size == 0, qPrintable(QString::number(dropped)));
    QCOMPARE(host.peek<QString>("error"),
             QStringLiteral("%1 bytes not sent: %2 is not taking bytes as fast as they are sent")
                 .arg(size)
                 .arg(pty.nearPath()));
    const int taken = int((count * qint64(size) - dropped) / size);
    QVERIFY2(taken * qint64(size) <= 4 * 1024 * 1024, qPrintable(QString::number(taken)));

    QByteArray expected;
    for (int m = 0; m < taken; ++m)
        expected += message(m);
    const QByteArray arrived = pty.readFar(expected.size(), 30000);
    QCOMPARE(arrived.size(), expected.size());
    QVERIFY(arrived == expected);
    writeSetting("send", message(count));
    QVERIFY(pty.readFar(size, 30000) == message(count));
    QCOMPARE(qint64(host.peek<double>("bytesDropped")), dropped);
    QTRY_COMPARE(host.peek<double>("bytesOut"), double(expected.size() + size));
    QVERIFY(host.peek<bool>("connected"));
}

void tst_SerialPort::reconnectOff()
{
    QVERIFY(createOnPty({ { "reconnect", false } }));
    pty.stop();
    QTRY_COMPARE(host.peek<bool>("connected"), false);
    QCOMPARE(host.peek<QString>("error"),
             QStringLiteral("lost %1: the device went away").arg(pty.nearPath()));
    QVERIFY(pty.restart());
    // Several retry intervals pass: nothing opens the port by itself.
    QTest::qWait(3 * SerialPort::retryIntervalMs);
    QVERIFY(!pty.nearOpenHere());
    QCOMPARE(host.peek<bool>("connected"), false);
    // Writing the port again opens it.
    writeSetting("port", pty.nearPath());
    QTRY_COMPARE(host.peek<bool>("connected"), true);
}

// Settings a host writes one after the other open the port once, with all of them; a send
// right behind them goes out on that port.
void tst_SerialPort::settingsWrittenTogetherOpenOnce()
{
    port = std::make_unique<SerialPort>();
    host.attach(port.get());
    port->onCreate();
    writeSetting("port", pty.nearPath());
    writeSetting("baudrate", 57600);
    writeSetting("stopbits", "TwoStop");
    writeSetting("send", QByteArray("now"));
    QCOMPARE(pty.readFar(3), QByteArray("now"));
    QCOMPARE(host.values<bool>("connected"), QList<bool> { true });
    QCOMPARE(port->logLines().filter("connected to").size(), 1);
    termios2 settings {};
    QVERIFY(lineSettingsAt(pty.nearPath(), &settings));
    QCOMPARE(settings.c_ospeed, 57600u);
    QVERIFY(settings.c_cflag & CSTOPB);
}

// The settings a pty shows. It keeps 8 data bits without parity whatever it is told: it has no
// line to apply them to.
void tst_SerialPort::lineSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("whileOpen");

    for (const bool whileOpen : { false, true }) {
        const char *when = whileOpen ? "while open" : "at open";
        QTest::addRow("baudrate 250000, %s", when)
            << "baudrate" << QVariant(250000) << 250000u << 0u << 0u << whileOpen;
        QTest::addRow("baudrate 1000000, %s", when)
            << "baudrate" << QVariant(1000000) << 1000000u << 0u << 0u << whileOpen;
        QTest::addRow("two stop bits, %s", when) << "stopbits" << QVariant("TwoStop") << 9600u
                                                 << uint(CSTOPB) << uint(CSTOPB) << whileOpen;
        QTest::addRow("hardware flow control, %s", when)
            << "flowcontrol" << QVariant("HardwareControl") << 9600u << uint(CRTSCTS)
            << uint(CRTSCTS) << whileOpen;
    }
}

void tst_SerialPort::lineSettings()
{
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(uint, speed);
    QFETCH(uint, mask);
    QFETCH(uint, flags);
    QFETCH(bool, whileOpen);

    if (whileOpen) {
        QVERIFY(createOnPty());
        writeSetting(setting, value);
    } else {
        QVERIFY(createOnPty({ { setting, value } }));
    }
    QCOMPARE(host.peek<QString>("error"), QString());
    termios2 settings {};
    QVERIFY(lineSettingsAt(pty.nearPath(), &settings));
    QCOMPARE(uint(settings.c_ospeed), speed);
    QCOMPARE(uint(settings.c_ispeed), speed);
    QCOMPARE(uint(settings.c_cflag) & mask, flags);
    // Changed on the open port: no second open (boards that reset when it opens stay as they
    // are).
    QCOMPARE(host.values<bool>("connected"), QList<bool> { true });
    QCOMPARE(port->logLines().filter("connected to").size(), 1);
}

void tst_SerialPort::refusedSettings()
{
    QVERIFY(createOnPty());
    writeSetting("baudrate", 0);
    QCOMPARE(host.peek<QString>("error"), QStringLiteral("baudrate 0 is not a positive number"));
    writeSetting("databits", 9);
    QCOMPARE(host.peek<QString>("error"),
             QStringLiteral("databits: there is no choice number 9 (Data5, Data6, Data7, Data8)"));
    // The kernel has no one and a half stop bits: not among the choices.
    writeSetting("stopbits", 2);
    QCOMPARE(host.peek<QString>("error"),
             QStringLiteral("stopbits: there is no choice number 2 (OneStop, TwoStop)"));
    // A pty refuses 7 data bits.
    writeSetting("databits", "Data7");
    QVERIFY2(host.peek<QString>("error").startsWith("databits could not be set on " + pty.nearPath()
                                                    + ": "),
             qPrintable(host.peek<QString>("error")));
    // The line goes on with what it had.
    QCOMPARE(host.peek<bool>("connected"), true);
    termios2 settings {};
    QVERIFY(lineSettingsAt(pty.nearPath(), &settings));
    QCOMPARE(settings.c_ospeed, 9600u);
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(arrive("still\n"));
    QCOMPARE(received(), QByteArrayList { "still" });

    // Not opened with a setting it cannot take; opened once the setting is fixed.
    writeSetting("stopbits", "OneStop");
    QCOMPARE(host.peek<QString>("error"), QString());
    writeSetting("databits", "Data8");
    writeSetting("baudrate", -5);
    writeSetting("port", pty.nearPath());
    QTRY_COMPARE(host.peek<bool>("connected"), false);
    QCOMPARE(host.peek<QString>("error"), QStringLiteral("baudrate -5 is not a positive number"));
    writeSetting("baudrate", 115200);
    writeSetting("port", pty.nearPath());
    QTRY_COMPARE(host.peek<bool>("connected"), true);
    QCOMPARE(host.peek<QString>("error"), QString());
}

// A pty has no modem control lines: setting DTR or RTS is refused by the kernel, which is
// reported, and the line goes on. (Whether the level reaches a device cannot be seen on a pty.)
void tst_SerialPort::controlLinesOnPty()
{
    QVERIFY(createOnPty());
    writeSetting("dtr", false);
    QVERIFY2(host.peek<QString>("error").startsWith("DTR could not be set low on " + pty.nearPath()
                                                    + ": "),
             qPrintable(host.peek<QString>("error")));
    writeSetting("rts", true);
    QVERIFY2(host.peek<QString>("error").startsWith("RTS could not be set high on "),
             qPrintable(host.peek<QString>("error")));
    QCOMPARE(host.peek<bool>("connected"), true);
    QVERIFY(arrive("fine\n"));
    QCOMPARE(received(), QByteArrayList { "fine" });
    writeSetting("send", QByteArray("ok"));
    QCOMPARE(pty.readFar(2), QByteArray("ok"));
    QCOMPARE(host.peek<QString>("error"), QString());

    // A level held low is set again on every open, and its refusal reported again.
    pty.stop();
    QTRY_COMPARE(host.peek<bool>("connected"), false);
    QVERIFY(pty.restart());
    QTRY_COMPARE(host.peek<bool>("connected"), true);
    QTRY_VERIFY(host.peek<QString>("error").startsWith("DTR could not be set low"));
}

// A host that ends the instance from its handler of a frame: the rest of the read is not
// delivered, nothing is touched afterwards, the port is closed.
void tst_SerialPort::endedFromFrameHandler()
{
    QVERIFY(createOnPty());
    QPointer<SerialPort> watched(port.get());
    connect(port.get(), &ComponentBase::published, this, [&](const QString &name) {
        if (name == QLatin1String("received") && port) {
            port->onDestroy();
            port.reset();
        }
    });
    QCOMPARE(pty.writeFar("a\nb\nc\n"), qint64(6));
    QTRY_VERIFY(!watched);
    QCOMPARE(received(), QByteArrayList { "a" });
    QTRY_VERIFY(!pty.nearOpenHere());
}

QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
