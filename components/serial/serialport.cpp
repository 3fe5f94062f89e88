#include "serialport.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <climits>
#include <poll.h>

#include "metavalues.h"
#include "portinfosource.h"
#include "serialsettings.h"

namespace {

const QStringList &dataBitsChoices()
{
    static const QStringList choices = withoutUnknown(dataBitsNames);
    return choices;
}

const QStringList &parityChoices()
{
    static const QStringList choices = withoutUnknown(parityNames);
    return choices;
}

// The kernel has no one and a half stop bits, and the serial library would quietly set one.
const QStringList &stopBitsChoices()
{
    static const QStringList choices = [] {
        QStringList known = withoutUnknown(stopBitsNames);
        known.removeAll(QStringLiteral("OneAndHalfStop"));
        return known;
    }();
    return choices;
}

const QStringList &flowControlChoices()
{
    static const QStringList choices = withoutUnknown(flowControlNames);
    return choices;
}

// In the order of SerialFramer::Mode.
const QStringList &framingChoices()
{
    static const QStringList choices { QStringLiteral("raw"), QStringLiteral("line"),
                                       QStringLiteral("length"), QStringLiteral("idle") };
    return choices;
}

const QStringList &lineEndingChoices()
{
    static const QStringList choices { QStringLiteral("none"), QStringLiteral("LF"),
                                       QStringLiteral("CRLF"), QStringLiteral("CR") };
    return choices;
}

constexpr int readBufferSize = 65536;

// The device path of a port name, as the serial library forms it: a short name lives in /dev.
QString devicePath(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../")))
        return name;
    return QStringLiteral("/dev/") + name;
}

QString portChoices(const QList<PortInfo> &ports)
{
    QStringList choices;
    for (const PortInfo &port : ports) {
        choices.append(port.name);
        if (port.hasIdentity)
            choices.append(port.identity());
    }
    return stringListSpecial(choices);
}

void prepareNumber(ComponentBase &component, vyObject<int> &object, const char *name, int minimum,
                   int maximum)
{
    component.registerObject(object, QString::fromLatin1(name), ObjectBase::SettingRole);
    MetaValues::setRange(object, minimum, maximum);
}

} // namespace

SerialPort::SerialPort(QObject *parent)
    : ComponentBase(QStringLiteral("SerialPort"),
                    QStringLiteral("Serial line both ways: received frames, sending, connection "
                                   "state"),
                    parent)
    , m_port(QString(), [] { return portChoices(PortInfoSource::create()->ports()); })
{
    setIcon(QStringLiteral(":/images/serial-line.svg"));
    *logEnabled.valuePtr = true;

    // The choice of ports is enumerated on its first read; an instance keeps it up to date from
    // onCreate on.
    registerObject(m_port, QStringLiteral("port"), ObjectBase::SettingRole);
    prepareNumber(*this, m_baudrate, "baudrate", 1, INT_MAX);
    prepareChoiceSetting(*this, m_databits, QStringLiteral("databits"), dataBitsChoices(),
                         dataBitsChoices().indexOf(QStringLiteral("Data8")));
    prepareChoiceSetting(*this, m_parity, QStringLiteral("parity"), parityChoices(), 0);
    prepareChoiceSetting(*this, m_stopbits, QStringLiteral("stopbits"), stopBitsChoices(), 0);
    prepareChoiceSetting(*this, m_flowcontrol, QStringLiteral("flowcontrol"), flowControlChoices(),
                         0);
    prepareChoiceSetting(*this, m_framing, QStringLiteral("framing"), framingChoices(),
                         int(SerialFramer::Mode::Line));
    registerObject(m_delimiter, QStringLiteral("delimiter"), ObjectBase::SettingRole);
    m_delimiter.defaultValue = *m_delimiter.valuePtr;
    m_delimiter.setExtFlag(ObjectBase::Default);
    prepareNumber(*this, m_frameLength, "frameLength", 1, INT_MAX);
    prepareNumber(*this, m_idleTime, "idleTime", 1, 3600000);
    prepareNumber(*this, m_maxFrame, "maxFrame", 1, INT_MAX);
    prepareChoiceSetting(*this, m_lineEnding, QStringLiteral("lineEnding"), lineEndingChoices(), 0);
    registerObject(m_reconnect, QStringLiteral("reconnect"), ObjectBase::SettingRole);
    m_reconnect.defaultValue = true;
    m_reconnect.setExtFlag(ObjectBase::Default);

    registerObject(m_send, QStringLiteral("send"), ObjectBase::Input);
    registerObject(m_sendText, QStringLiteral("sendText"), ObjectBase::Input);
    registerObject(m_dtr, QStringLiteral("dtr"), ObjectBase::Input);
    registerObject(m_rts, QStringLiteral("rts"), ObjectBase::Input);

    registerObject(m_received, QStringLiteral("received"), ObjectBase::Output);

    MetaValues::declareEvent(m_received);
    registerObject(m_receivedText, QStringLiteral("receivedText"), ObjectBase::Output);
    MetaValues::declareEvent(m_receivedText);
    registerObject(m_connected, QStringLiteral("connected"), ObjectBase::Output);
    registerObject(m_error, QStringLiteral("error"), ObjectBase::Output);
    registerObject(m_bytesIn, QStringLiteral("bytesIn"), ObjectBase::Output);
    registerObject(m_bytesOut, QStringLiteral("bytesOut"), ObjectBase::Output);
    registerObject(m_framesCut, QStringLiteral("framesCut"), ObjectBase::Output);
    registerObject(m_bytesDropped, QStringLiteral("bytesDropped"), ObjectBase::Output);

    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &SerialPort::idleEnded);
    m_retry.setInterval(retryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_openPending)
            openPort();
    });
}

SerialPort::~SerialPort()
{
    releasePort();
}

void SerialPort::onCreate()
{
    if (m_created)
        return;
    m_created = true;

    m_source = PortInfoSource::create();
    connect(m_source.get(), &PortInfoSource::portsChanged, this, &SerialPort::portsChanged);
    m_source->watch();
    m_port.setChoices(portChoices(m_source->ports()));

    m_readBuffer.resize(readBufferSize);
    m_serial = std::make_unique<QSerialPort>();
    // Each handler counts itself as inside the port's signal while it runs: the port must not be
    // deleted from there. A host may end this instance from a publication made meanwhile.
    connect(m_serial.get(), &QSerialPort::readyRead, this, [this] {
        const QPointer<SerialPort> alive(this);
        ++m_inPortSignal;
        readArrived();
        if (alive)
            --m_inPortSignal;
    });
    connect(m_serial.get(), &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) {
                ++m_inPortSignal;
                handlePortError(error);
                --m_inPortSignal;
            });
    connect(m_serial.get(), &QSerialPort::bytesWritten, this, [this](qint64 bytes) {
        const QPointer<SerialPort> alive(this);
        ++m_inPortSignal;
        bytesWritten(bytes);
        if (alive)
            --m_inPortSignal;
    });

    applyFraming();
    // A restored configuration may hold settings already: the port opens with exactly those.
    openPort();
}

void SerialPort::onDestroy()
{
    if (!m_created)
        return;
    m_created = false;
    m_idle.stop();
    m_retry.stop();
    m_openPending = false;
    m_lossPending = false;
    // The instance is ending: a frame still being gathered goes with it.
    SerialFramer::Frame unfinished;
    m_framer.flush(&unfinished);
    m_text.reset();
    releasePort();
    m_source.reset();
    m_readBuffer = QByteArray();
    m_openPath.clear();
    m_lastFailure.clear();
    *m_connected.valuePtr = false;
}

void SerialPort::objectReceiveEvent(QString name)
{
    if (name == m_send.name) {
        send(*m_send.valuePtr);
    } else if (name == m_sendText.name) {
        const QByteArray ending = lineEnding();
        if (!m_sendText.valuePtr->isEmpty() || !ending.isEmpty())
            send(m_sendText.valuePtr->toUtf8() + ending);
    } else if (name == m_dtr.name) {
        applyControlLine(true, false);
    } else if (name == m_rts.name) {
        applyControlLine(false, false);
    } else if (name == m_port.name) {
        scheduleOpen();
    } else if (name == m_baudrate.name || name == m_databits.name || name == m_parity.name
               || name == m_stopbits.name || name == m_flowcontrol.name) {
        applyLineSetting(name);
    } else if (name == m_framing.name || name == m_delimiter.name || name == m_frameLength.name
               || name == m_maxFrame.name) {
        applyFraming();
    } else if (name == m_reconnect.name) {
        updateRetry();
    }
}

void SerialPort::releasePort()
{
    if (!m_serial)
        return;
    QObject::disconnect(m_serial.get(), nullptr, this, nullptr);
    if (m_inPortSignal > 0) {
        // Closing or deleting the port inside its own notification would pull its notifier away
        // under it; it closes itself when deleted from the event loop.
        m_serial.release()->deleteLater();
        return;
    }
    m_serial->close();
    m_serial.reset();
}

void SerialPort::scheduleOpen()
{
    if (!m_serial)
        return;
    if (m_openPending)
        return;
    m_openPending = true;
    QMetaObject::invokeMethod(this, &SerialPort::openPendingNow, Qt::QueuedConnection);
}

void SerialPort::openPendingNow()
{
    if (!m_openPending || m_inPortSignal > 0)
        return;
    m_openPending = false;
    openPort();
}

void SerialPort::openPort()
{
    if (!m_serial)
        return;
    const QPointer<SerialPort> alive(this);
    if (!closePort())
        return;
    m_lossPending = false;

    const QString wanted = *m_port.valuePtr;
    if (wanted.isEmpty()) {
        m_lastFailure.clear();
        setError(QString());
        if (alive)
            updateRetry();
        return;
    }
    QString why;
    const QString path = resolvePath(&why);
    if (path.isEmpty() || !applyAllLineSettings(&why)) {
        if (!setError(why))
            return;
        if (why != m_lastFailure) {
            m_lastFailure = why;
            log(why);
        }
        updateRetry();
        return;
    }
    m_serial->setPortName(path);
    if (!m_serial->open(QIODevice::ReadWrite)) {
        why = QStringLiteral("cannot open %1: %2")
                  .arg(shownPortName(path), m_serial->errorString());
        m_serial->clearError();
        if (!setError(why))
            return;
        if (why != m_lastFailure) {
            m_lastFailure = why;
            log(why);
        }
        updateRetry();
        return;
    }
    m_openPath = path;
    m_lastFailure.clear();
    m_text.reset();
    m_retry.stop();
    log(path == wanted ? QStringLiteral("connected to %1").arg(shownPortName(path))
                       : QStringLiteral("connected to %1 (%2)")
                             .arg(shownPortName(path), shownPortName(wanted)));
    if (!setError(QString()) || !setConnected(true))
        return;
    // Opening raises both control lines; one the host holds low goes low again at once.
    if (!*m_dtr.valuePtr)
        applyControlLine(true, true);
    if (alive && !*m_rts.valuePtr)
        applyControlLine(false, true);
}

bool SerialPort::closePort()
{
    m_idle.stop();
    if (!m_serial || !m_serial->isOpen())
        return setConnected(false);
    const QPointer<SerialPort> alive(this);
    // What the serial library read already, and the frame being gathered, are delivered rather
    // than lost with the port.
    if (!readArrived() || !endPendingFrame())
        return false;
    if (!m_serial || !m_serial->isOpen())
        return true;
    const qint64 queued = m_serial->bytesToWrite();
    const QString path = m_openPath;
    m_serial->close();
    m_openPath.clear();
    m_text.reset();
    if (!setConnected(false))
        return false;
    if (queued > 0)
        return drop(queued,
                    QStringLiteral("%1 was closed before they went out").arg(shownPortName(path)));
    return alive;
}

void SerialPort::updateRetry()
{
    const bool wanted
        = m_serial && !m_port.valuePtr->isEmpty() && !m_serial->isOpen() && *m_reconnect.valuePtr;
    if (!wanted)
        m_retry.stop();
    else if (!m_retry.isActive())
        m_retry.start();
}

bool SerialPort::readArrived()
{
    if (!m_serial)
        return true;
    // The frames of this read; the vector's memory is used again by the next read, unless a
    // publication below starts one of its own (a host turning the event loop).
    QVector<SerialFramer::Frame> frames;
    frames.swap(m_frames);
    qint64 total = 0;
    for (;;) {
        const qint64 n = m_serial->read(m_readBuffer.data(), m_readBuffer.size());
        if (n <= 0)
            break;
        total += n;
        m_framer.feed(m_readBuffer.constData(), int(n), frames);
    }
    if (total == 0) {
        m_frames.swap(frames);
        return true;
    }
    const QPointer<SerialPort> alive(this);
    for (const SerialFramer::Frame &frame : qAsConst(frames)) {
        if (!deliver(frame, alive))
            return false;
    }
    frames.clear();
    m_frames.swap(frames);
    if (!publishCounter(m_bytesIn, *m_bytesIn.valuePtr + double(total)))
        return false;
    const double cut = double(m_framer.cutFrames());
    if (cut != *m_framesCut.valuePtr && !publishCounter(m_framesCut, cut))
        return false;
    if (m_framer.settings().mode == SerialFramer::Mode::Idle && m_framer.pendingSize() > 0)
        m_idle.start(qMax(1, *m_idleTime.valuePtr));
    return alive;
}

bool SerialPort::deliver(const SerialFramer::Frame &frame, const QPointer<SerialPort> &alive)
{
    *m_received.valuePtr = frame.bytes;
    const QString text = m_text.decode(frame.bytes, frame.complete);
    m_received.setEvent();
    if (!alive)
        return false;
    *m_receivedText.valuePtr = text;
    m_receivedText.setEvent();
    return alive;
}

void SerialPort::handlePortError(QSerialPort::SerialPortError error)
{
    // Failed opens and refused line settings are reported where they happen.
    if (!m_serial || !m_serial->isOpen())
        return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
        && error != QSerialPort::WriteError)
        return;
    // The library reports a resource error both for a device that went away and for one that
    // only has nothing to give or take just now; a device that went away is hung up.
    if (error == QSerialPort::ResourceError && deviceAnswers(m_serial->handle())) {
        m_serial->clearError();
        return;
    }
    // While it stays open, a port whose device went away reports errors on every turn of the
    // event loop, at full speed. It is closed from the loop, outside its own notification.
    if (m_lossPending)
        return;
    m_lossPending = true;
    QMetaObject::invokeMethod(this, &SerialPort::closeAfterLoss, Qt::QueuedConnection);
}

void SerialPort::closeAfterLoss()
{
    if (!m_lossPending)
        return;
    m_lossPending = false;
    if (!m_serial || !m_serial->isOpen())
        return;
    const QString why
        = QStringLiteral("lost %1: the device went away%2")
              .arg(shownPortName(m_openPath),
                   *m_reconnect.valuePtr ? QStringLiteral("; waiting for it to come back")
                                         : QString());
    if (!closePort())
        return;
    m_lastFailure = why;
    log(why);
    if (!setError(why))
        return;
    updateRetry();
}

void SerialPort::bytesWritten(qint64 bytes)
{
    publishCounter(m_bytesOut, *m_bytesOut.valuePtr + double(bytes));
}

void SerialPort::send(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const QPointer<SerialPort> alive(this);
    openPendingNow();
    if (!alive)
        return;
    if (!m_serial || !m_serial->isOpen()) {
        drop(bytes.size(),
             m_port.valuePtr->isEmpty()
                 ? QStringLiteral("no port is chosen")
                 : QStringLiteral("not connected to %1").arg(shownPortName(*m_port.valuePtr)));
        return;
    }
    // A line that does not drain (flow control holding it, a stuck device) must not make the
    // queue grow without bound.
    if (!writeQueueTakes(m_serial->bytesToWrite(), bytes.size())) {
        drop(bytes.size(),
             QStringLiteral("%1 is not taking bytes as fast as they are sent")
                 .arg(shownPortName(m_openPath)));
        return;
    }
    const qint64 taken = m_serial->write(bytes);
    if (taken != bytes.size()) {
        const QString why = QStringLiteral("writing to %1 failed: %2")
                                .arg(shownPortName(m_openPath), m_serial->errorString());
        m_serial->clearError();
        drop(bytes.size() - qMax<qint64>(taken, 0), why);
        return;
    }
    setError(QString());
}

bool SerialPort::drop(qint64 bytes, const QString &why)
{
    if (!publishCounter(m_bytesDropped, *m_bytesDropped.valuePtr + double(bytes)))
        return false;
    return setError(QStringLiteral("%1 bytes not sent: %2").arg(bytes).arg(why));
}

void SerialPort::applyLineSetting(const QString &name)
{
    // A closed port takes the setting when it opens next.
    if (!m_serial || !m_serial->isOpen() || m_openPending)
        return;
    QString problem;
    setLineSetting(name, &problem);
    setError(problem);
}

bool SerialPort::applyAllLineSettings(QString *problem)
{
    for (const QString &name :
         { m_baudrate.name, m_databits.name, m_parity.name, m_stopbits.name, m_flowcontrol.name }) {
        if (!setLineSetting(name, problem))
            return false;
    }
    return true;
}

bool SerialPort::setLineSetting(const QString &name, QString *problem)
{
    bool ok = true;
    if (name == m_baudrate.name) {
        const int rate = *m_baudrate.valuePtr;
        if (rate < 1) {
            *problem = QStringLiteral("baudrate %1 is not a positive number").arg(rate);
            return false;
        }
        ok = m_serial->setBaudRate(rate);
    } else {
        const vyObject<int> *setting = nullptr;
        const QStringList *choices = nullptr;
        const char *enumerator = nullptr;
        if (name == m_databits.name) {
            setting = &m_databits;
            choices = &dataBitsChoices();
            enumerator = "DataBits";
        } else if (name == m_parity.name) {
            setting = &m_parity;
            choices = &parityChoices();
            enumerator = "Parity";
        } else if (name == m_stopbits.name) {
            setting = &m_stopbits;
            choices = &stopBitsChoices();
            enumerator = "StopBits";
        } else if (name == m_flowcontrol.name) {
            setting = &m_flowcontrol;
            choices = &flowControlChoices();
            enumerator = "FlowControl";
        } else {
            return true;
        }
        const int index = *setting->valuePtr;
        if (index < 0 || index >= choices->size()) {
            *problem = QStringLiteral("%1: there is no choice number %2 (%3)")
                           .arg(name)
                           .arg(index)
                           .arg(choices->join(QStringLiteral(", ")));
            return false;
        }
        const int value = choiceValue(*choices, enumerator, index);
        if (setting == &m_databits)
            ok = m_serial->setDataBits(QSerialPort::DataBits(value));
        else if (setting == &m_parity)
            ok = m_serial->setParity(QSerialPort::Parity(value));
        else if (setting == &m_stopbits)
            ok = m_serial->setStopBits(QSerialPort::StopBits(value));
        else
            ok = m_serial->setFlowControl(QSerialPort::FlowControl(value));
    }
    if (!ok) {
        *problem = QStringLiteral("%1 could not be set on %2: %3")
                       .arg(name, shownPortName(m_openPath), m_serial->errorString());
        m_serial->clearError();
    }
    return ok;
}

void SerialPort::applyControlLine(bool dtr, bool atOpen)
{
    const QPointer<SerialPort> alive(this);
    if (!atOpen) {
        openPendingNow();
        if (!alive)
            return;
    }
    // A closed port gets the level when it opens next.
    if (!m_serial || !m_serial->isOpen())
        return;
    const bool high = dtr ? *m_dtr.valuePtr : *m_rts.valuePtr;
    const bool ok = dtr ? m_serial->setDataTerminalReady(high) : m_serial->setRequestToSend(high);
    if (ok) {
        if (!atOpen)
            setError(QString());
        return;
    }
    const QString why
        = QStringLiteral("%1 could not be set %2 on %3: %4")
              .arg(QLatin1String(dtr ? "DTR" : "RTS"), QLatin1String(high ? "high" : "low"),
                   shownPortName(m_openPath), m_serial->errorString());
    m_serial->clearError();
    setError(why);
}

void SerialPort::applyFraming()
{
    // What was gathered so far ends as a frame of the old settings.
    if (!endPendingFrame())
        return;
    SerialFramer::Settings settings;
    QString problem;
    const int mode = *m_framing.valuePtr;
    if (mode >= 0 && mode < framingChoices().size()) {
        settings.mode = SerialFramer::Mode(mode);
    } else {
        settings.mode = SerialFramer::Mode::Line;
        problem = QStringLiteral("framing: there is no choice number %1 (%2); lines are framed")
                      .arg(mode)
                      .arg(framingChoices().join(QStringLiteral(", ")));
    }
    settings.delimiter = delimiterBytes(*m_delimiter.valuePtr);
    if (settings.delimiter.isEmpty())
        problem = QStringLiteral("delimiter is empty: lines end at \\n");
    settings.frameLength = *m_frameLength.valuePtr;
    if (settings.frameLength < 1)
        problem = QStringLiteral("frameLength %1 is below 1: frames of 1 byte")
                      .arg(settings.frameLength);
    settings.maxFrame = *m_maxFrame.valuePtr;
    if (settings.maxFrame < 1)
        problem = QStringLiteral("maxFrame %1 is below 1: frames of 1 byte").arg(settings.maxFrame);
    m_framer.setSettings(settings);
    m_text.reset();
    if (!problem.isEmpty())
        setError(problem);
}

bool SerialPort::endPendingFrame()
{
    m_idle.stop();
    SerialFramer::Frame frame;
    if (!m_framer.flush(&frame))
        return true;
    return deliver(frame, QPointer<SerialPort>(this));
}

void SerialPort::idleEnded()
{
    endPendingFrame();
}

void SerialPort::portsChanged()
{
    m_port.setChoices(portChoices(m_source->ports()));
    // A device that came back (under its name, or under another one with the same identity) is
    // taken at once rather than at the next retry.
    if (m_serial && !m_serial->isOpen() && !m_openPending && *m_reconnect.valuePtr
        && !m_port.valuePtr->isEmpty())
        openPort();
}

bool SerialPort::setConnected(bool connected)
{
    if (*m_connected.valuePtr == connected)
        return true;
    const QPointer<SerialPort> alive(this);
    *m_connected.valuePtr = connected;
    m_connected.setEvent();
    return alive;
}

bool SerialPort::setError(const QString &text)
{
    if (*m_error.valuePtr == text)
        return true;
    const QPointer<SerialPort> alive(this);
    *m_error.valuePtr = text;
    m_error.setEvent();
    return alive;
}

bool SerialPort::publishCounter(vyObject<double> &counter, double value)
{
    const QPointer<SerialPort> alive(this);
    *counter.valuePtr = value;
    counter.setEvent();
    return alive;
}

QString SerialPort::resolvePath(QString *why) const
{
    const QString wanted = *m_port.valuePtr;
    QString path;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;
    if (PortInfoSource::parseIdentity(wanted, &vendorId, &productId, &serialNumber)) {
        const QList<PortInfo> ports = m_source ? m_source->ports() : QList<PortInfo>();
        const PortInfo *found = PortInfoSource::findIdentity(ports, wanted);
        if (!found) {
            *why = QStringLiteral("no device with identity %1 is present")
                       .arg(shownPortName(wanted));
            return QString();
        }
        path = found->path;
    } else {
        // The serial library makes a lock file from the name without checking it: with a zero
        // byte in it the lock would land under the part before the zero and stay there.
        if (wanted.contains(QChar(0))) {
            *why = QStringLiteral("no device can have the name %1").arg(shownPortName(wanted));
            return QString();
        }
        path = devicePath(wanted);
    }
    if (!QFileInfo::exists(path)) {
        *why = QStringLiteral("no device at %1").arg(shownPortName(path));
        return QString();
    }
    return path;
}

QByteArray SerialPort::lineEnding() const
{
    switch (*m_lineEnding.valuePtr) {
    case 1:
        return QByteArrayLiteral("\n");
    case 2:
        return QByteArrayLiteral("\r\n");
    case 3:
        return QByteArrayLiteral("\r");
    default:
        return QByteArray();
    }
}
