#include "comportio.h"

#include <QDebug>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <algorithm>
#include <unistd.h>

#include "serialsettings.h"

namespace {

// Writes that find the queue full come one after the other while a line stays stuck, often
// thousands a second: their drops are summed and reported at most this often, one line for each
// burst.
constexpr int fullQueueReportMs = 1000;

// Whether writes to fd return at once instead of waiting for the line.
bool writesWithoutBlocking(int fd)
{
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// Writes to a non-blocking fd what it takes now, from data on; the number of bytes written. A
// write stops when the line is full (failure 0) or fails (failure holds errno).
qint64 writeNow(int fd, const char *data, qint64 size, int *failure)
{
    *failure = 0;
    qint64 written = 0;
    while (written < size) {
        const qint64 offered = size - written;
        const ssize_t n = ::write(fd, data + written, size_t(offered));
        if (n > 0) {
            written += n;
            // The device took less than offered: it is full for now, and another try would
            // only be told so.
            if (n < offered)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                *failure = errno;
            break;
        }
    }
    return written;
}

// Whether name could name a device at all. The serial library turns a name into a path and a
// lock file without checking it; with a zero byte in it the lock file is made under the part
// before the zero and can never be removed again, and every later user of that name hangs in the
// library's lock code. An empty name names no device either.
bool canNameDevice(const QString &name)
{
    return !name.isEmpty() && !name.contains(QChar(0));
}

// Appends value as streaming a value of the named enumeration of QSerialPort writes it
// (QSerialPort::Baud9600, or QSerialPort::BaudRate(n) for a value without a key): the debug
// stream's own rendering, reached through the enumerator's name instead of the C++ type.
void appendEnumValue(QDebug &trace, const char *enumerator, int value)
{
    qt_QMetaEnum_debugOperator(trace, value, &QSerialPort::staticMetaObject, enumerator);
}

} // namespace

void ComPortIO::PortDeleter::operator()(QSerialPort *port) const
{
    // Deleting a port closes it, and closing a port whose device went away reports an error: the
    // port is cut off first, so that no report reaches a component that is itself going away.
    port->disconnect();
    delete port;
}

// The five line settings in the order of registration and of the debug lines. Only the last three
// trace a receive event.
const ComPortIO::LineSetting ComPortIO::lineSettings[lineSettingCount] = {
    { "baudrate", baudRateNames, "BaudRate", 3, nullptr, &ComPortIO::baudrateSetting,
      &ComPortIO::baudRate },
    { "databits", dataBitsNames, "DataBits", 3, nullptr, &ComPortIO::databitsSetting,
      &ComPortIO::dataBits },
    { "stopbits", stopBitsNames, "StopBits", 0, "Selected StopBits", &ComPortIO::stopbitsSetting,
      &ComPortIO::stopBits },
    { "paritybits", parityNames, "Parity", 0, "Selected ParityBits", &ComPortIO::paritybitsSetting,
      &ComPortIO::parity },
    { "flowcontrol", flowControlNames, "FlowControl", 0, "Selected FlowControl",
      &ComPortIO::flowcontrolSetting, &ComPortIO::flowControl },
};

ComPortIO::ComPortIO(QObject *parent)
    : ComponentBase(QStringLiteral("ComPortIO"), QStringLiteral("ComPort input/output"), parent)
    , comport(QStringLiteral("COM1"), &portChoiceSpecial)
{
    setIcon(QStringLiteral(":/images/serial-port.svg"));

    // The choice of ports is taken on its first read (PortChoiceSetting); a port plugged in later
    // is offered to components read later.
    registerObject(comport, QStringLiteral("comport"), ObjectBase::SettingRole);

    for (const LineSetting &line : lineSettings)
        prepareChoiceSetting(*this, this->*line.setting, QString::fromLatin1(line.name), line.names,
                             line.initialIndex);

    registerObject(baMessage, QStringLiteral("ba_message"), ObjectBase::Input);
    registerObject(strMessage, QStringLiteral("str_message"), ObjectBase::Input);

    fullQueueReport.setSingleShot(true);
    fullQueueReport.setInterval(fullQueueReportMs);
    connect(&fullQueueReport, &QTimer::timeout, this, &ComPortIO::reportFullQueueDrops);
}

// The port, if any, goes with its unique_ptr.
ComPortIO::~ComPortIO() = default;

void ComPortIO::onCreate()
{
    if (serialPort)
        return;
    serialPort.reset(new QSerialPort);
    // Nothing reads the line, so what arrives is thrown away at once instead of piling up in the
    // port's read buffer.
    connect(serialPort.get(), &QSerialPort::readyRead, this, [this] { serialPort->readAll(); });
    connect(serialPort.get(), &QSerialPort::errorOccurred, this, &ComPortIO::handlePortError);

    // A restored configuration may already hold other settings than the defaults: open exactly
    // what they describe, as a setting event would.
    updateLineSettings();
    reopenPort();

    traceLineSettings(qDebug() << portName());
    qDebug() << serialPort->isOpen();
}

void ComPortIO::onDestroy()
{
    closePort();
    serialPort.reset();
    closePending = false;
}

void ComPortIO::objectReceiveEvent(QString name)
{
    if (name == QLatin1String("ba_message")) {
        send(*baMessage.valuePtr);
        return;
    }
    if (name == QLatin1String("str_message")) {
        send(strMessage.valuePtr->toUtf8());
        return;
    }
    if (name == QLatin1String("comport")) {
        reopenPort();
        return;
    }
    for (const LineSetting &line : lineSettings) {
        if (name != QLatin1String(line.name))
            continue;
        takeChoice(line);
        if (line.selectedTrace) {
            QDebug trace = qDebug() << line.selectedTrace;
            appendEnumValue(trace, line.enumerator, this->*line.value);
        }
        reopenPort();
        return;
    }
}

void ComPortIO::objectChangeEvent(QString name)
{
    qDebug() << "*****CH*****" << name;
    // The same line as traceLineSettings(qDebug() << portName()) followed by the state: a host
    // writing messages raises a change event for nearly each one, and rendering the five
    // enumeration values every time cost more than writing the message.
    qDebug().noquote() << lineSettingsText() << " " << (serialPort && serialPort->isOpen());
}

void ComPortIO::reopenPort()
{
    // Without a port (before onCreate, after onDestroy) the settings are only kept; onCreate
    // opens with them.
    if (!serialPort)
        return;
    closePending = false;
    closePort();
    // Such a name stays away from the serial library: the port stays closed, as for a port that
    // cannot be opened.
    if (!canNameDevice(*comport.valuePtr)) {
        qDebug() << "ComPortIO: no device can have the name" << *comport.valuePtr;
        return;
    }
    serialPort->setPortName(*comport.valuePtr);
    serialPort->setBaudRate(baudRate, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::DataBits(dataBits));
    serialPort->setParity(QSerialPort::Parity(parity));
    serialPort->setStopBits(QSerialPort::StopBits(stopBits));
    serialPort->setFlowControl(QSerialPort::FlowControl(flowControl));
    serialPort->open(QIODevice::ReadWrite);
    directWrites = serialPort->isOpen() && writesWithoutBlocking(serialPort->handle());
    if (directWrites) {
        writeNotifier.reset(new QSocketNotifier(serialPort->handle(), QSocketNotifier::Write));
        writeNotifier->setEnabled(false);
        connect(writeNotifier.get(), &QSocketNotifier::activated, this, &ComPortIO::writePending);
    }
    if (serialPort->isOpen())
        qDebug() << "It works!!";
}

void ComPortIO::send(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // A port closed by an error (device gone) or by a failed setting gets one new attempt per
    // message, so sending resumes by itself once the device is back.
    if (serialPort && (closePending || !serialPort->isOpen()))
        reopenPort();
    if (!serialPort || !serialPort->isOpen()) {
        warnDropped(*comport.valuePtr, bytes.size());
        return;
    }
    // A line that does not drain must not make the queue grow without bound. The new write is
    // the one dropped: the oldest bytes waiting may be the rest of a message the device has
    // begun to take, and dropping them would cut it; the ones that are kept go out whole and in
    // the order they were written.
    if (!writeQueueTakes(queuedBytes(), bytes.size())) {
        dropForFullQueue(bytes.size());
        return;
    }
    if (directWrites) {
        // The bytes go straight to the device, behind any still waiting, so the order of bytes
        // holds; what the device does not take now waits here and leaves, as much as the device
        // takes at each wake, when the descriptor can be written again. The serial library's
        // own buffering would cost a turn of the event loop and a failed write per message.
        const qint64 waiting = pending.size() - pendingStart;
        int failure = 0;
        const qint64 written = waiting == 0
            ? writeNow(serialPort->handle(), bytes.constData(), bytes.size(), &failure)
            : 0;
        if (written < bytes.size()) {
            pending.append(bytes.constData() + written, int(bytes.size() - written));
            writeNotifier->setEnabled(true);
        }
        if (failure != 0)
            reportWriteFailure(failure);
        return;
    }
    if (serialPort->write(bytes) < 0) {
        warnDropped(*comport.valuePtr, bytes.size());
        return;
    }
    // Hand the bytes to the system now rather than on the next turn of the event loop: a setting
    // event or onDestroy in the same turn closes the port, and closing drops what is still
    // buffered here. What the system does not take now follows from the event loop.
    serialPort->flush();
}

void ComPortIO::writePending()
{
    // closePort() takes the notifier with the port; should the port close any other way, the
    // notifier must not go on reporting a descriptor that is gone.
    if (!serialPort || !serialPort->isOpen()) {
        writeNotifier->setEnabled(false);
        return;
    }
    int failure = 0;
    pendingStart += int(writeNow(serialPort->handle(), pending.constData() + pendingStart,
                                 pending.size() - pendingStart, &failure));
    if (pendingStart == pending.size()) {
        pending.clear();
        pendingStart = 0;
        writeNotifier->setEnabled(false);
    } else if (pendingStart >= pending.size() / 2) {
        // The bytes written are dropped once they are half the buffer, so that a long queue is
        // moved only a few times while it drains.
        pending.remove(0, pendingStart);
        pendingStart = 0;
    }
    if (failure != 0)
        reportWriteFailure(failure);
}

void ComPortIO::reportWriteFailure(int err)
{
    // The serial library's mapping: a write that fails for want of the device (EIO, EBADF) is a
    // resource error, any other a write error. A device that went away is closed from the loop,
    // dropping what waits with the usual warning.
    const bool resource = err == EIO || err == EBADF || err == EAGAIN || err == EWOULDBLOCK;
    handlePortError(resource ? QSerialPort::ResourceError : QSerialPort::WriteError);
}

void ComPortIO::handlePortError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
        && error != QSerialPort::WriteError)
        return;
    // The port reports a resource error both for a line that cannot take more bytes at once and
    // for a device that went away. A full line keeps its bytes queued and they leave as it
    // drains; closing would drop them. errno cannot tell the two apart here: a vanished device is
    // seen as end-of-file on reading, which sets no errno, so errno holds whatever an unrelated
    // call left behind (in a host often EAGAIN). The port's own device can: a device that went
    // away is hung up, a busy one is not.
    if (error == QSerialPort::ResourceError && deviceAnswers(serialPort->handle())) {
        serialPort->clearError();
        return;
    }
    // A port whose device went away keeps reporting errors on every turn of the event loop while
    // it stays open. It is closed from the loop rather than from inside the port's own
    // notification, which is still running when this is called.
    if (closePending || !serialPort->isOpen())
        return;
    closePending = true;
    qDebug().noquote() << "ComPortIO: closing" << shownPortName(serialPort->portName()) << "after"
                       << error;
    QMetaObject::invokeMethod(this, &ComPortIO::closeAfterError, Qt::QueuedConnection);
}

void ComPortIO::closeAfterError()
{
    if (!closePending)
        return;
    closePending = false;
    closePort();
}

void ComPortIO::closePort()
{
    // A burst of drops ends with the port; its line comes before the close's own.
    reportFullQueueDrops();
    if (!serialPort || !serialPort->isOpen())
        return;
    // Bytes the line has not taken yet go with the port. They are named after the port they
    // were queued for: the host may have chosen another one already.
    const qint64 queued = queuedBytes();
    writeNotifier.reset();
    pending.clear();
    pendingStart = 0;
    directWrites = false;
    serialPort->close();
    if (queued > 0)
        warnDropped(serialPort->portName(), queued);
}

void ComPortIO::warnDropped(const QString &name, qint64 bytes)
{
    qWarning().noquote() << QStringLiteral("ComPortIO: port %1 is closed, %2 bytes dropped")
                                .arg(shownPortName(name))
                                .arg(bytes);
}

qint64 ComPortIO::queuedBytes() const
{
    return serialPort->bytesToWrite() + pending.size() - pendingStart;
}

void ComPortIO::dropForFullQueue(qint64 bytes)
{
    // The first drop of a burst opens its window; the one line at the end of the window counts
    // every byte dropped in it.
    if (fullQueueDropped == 0)
        fullQueuePort = serialPort->portName();
    fullQueueDropped += bytes;
    if (!fullQueueReport.isActive())
        fullQueueReport.start();
}

void ComPortIO::reportFullQueueDrops()
{
    fullQueueReport.stop();
    if (fullQueueDropped == 0)
        return;
    qWarning().noquote()
        << QStringLiteral("ComPortIO: port %1 is not taking bytes as fast as they are sent, %2 "
                          "bytes dropped")
               .arg(shownPortName(fullQueuePort))
               .arg(fullQueueDropped);
    fullQueueDropped = 0;
}

void ComPortIO::updateLineSettings()
{
    for (const LineSetting &line : lineSettings)
        takeChoice(line);
}

void ComPortIO::takeChoice(const LineSetting &line)
{
    this->*line.value = choiceValue(line.names, line.enumerator, *(this->*line.setting).valuePtr);
}

QDebug ComPortIO::traceLineSettings(QDebug trace) const
{
    for (const LineSetting &line : lineSettings) {
        trace << " ";
        appendEnumValue(trace, line.enumerator, this->*line.value);
    }
    return trace;
}

const QString &ComPortIO::lineSettingsText()
{
    const QString name = portName();
    int values[lineSettingCount];
    for (int i = 0; i < lineSettingCount; ++i)
        values[i] = this->*lineSettings[i].value;
    if (traceValid && name == tracePortName
        && std::equal(values, values + lineSettingCount, traceValues))
        return traceText;
    traceText.clear();
    traceLineSettings(QDebug(&traceText) << name);
    // A debug stream into a string keeps the space it puts after its last item, which a debug
    // line drops.
    if (traceText.endsWith(QLatin1Char(' ')))
        traceText.chop(1);
    tracePortName = name;
    std::copy(values, values + lineSettingCount, traceValues);
    traceValid = true;
    return traceText;
}

QString ComPortIO::portName() const
{
    // A name that can name no device never reaches the port, which still holds the one before.
    return serialPort && canNameDevice(*comport.valuePtr) ? serialPort->portName()
                                                          : *comport.valuePtr;
}
