#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "componentbase.h"
#include "portchoicesetting.h"
#include "vyobject.h"

class QDebug;
class QSocketNotifier;

// Sends bytes and text out of a serial port whose name and line settings the host chooses.
//
// Every setting event closes the port, applies the name and all five line settings and opens it
// again. Nothing read from the line reaches the host: incoming bytes are thrown away. Writes the
// line does not take at once wait, up to the bound both serial components share; a write that
// does not fit is dropped whole and reported.
class ComPortIO : public ComponentBase
{
    Q_OBJECT
public:
    explicit ComPortIO(QObject *parent = nullptr);
    ~ComPortIO() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;
    void objectChangeEvent(QString name) override;

private:
    // One line setting: the value object the host chooses with, the list it chooses from and its
    // initial choice, the enumerator of QSerialPort behind the list, the line a receive event
    // writes to the debug log (if any) and the enumeration value handed to the port.
    struct LineSetting
    {
        const char *name;
        const QStringList &names;
        const char *enumerator;
        int initialIndex;
        const char *selectedTrace;
        vyObject<int> ComPortIO::*setting;
        int ComPortIO::*value;
    };
    static constexpr int lineSettingCount = 5;
    static const LineSetting lineSettings[lineSettingCount];

    // Cuts the port off from this component before deleting it.
    struct PortDeleter
    {
        void operator()(QSerialPort *port) const;
    };

    void reopenPort();
    void send(const QByteArray &bytes);
    // Writes what the device takes of the bytes waiting in pending.
    void writePending();
    // A write to the open port's descriptor failed with err: reported as the serial library
    // reports its own failed writes.
    void reportWriteFailure(int err);
    void handlePortError(QSerialPort::SerialPortError error);
    void closeAfterError();
    // Closes an open port; what it still held for the line is dropped with a warning.
    void closePort();
    static void warnDropped(const QString &name, qint64 bytes);
    // The bytes of the open port that the line has not taken yet.
    qint64 queuedBytes() const;
    // A write that does not fit behind those waiting is dropped whole; the drops of a burst are
    // counted and reported together.
    void dropForFullQueue(qint64 bytes);
    void reportFullQueueDrops();
    void updateLineSettings();
    // The enumeration value of the line setting's current choice becomes the one for the port.
    void takeChoice(const LineSetting &line);
    // Appends " " and each line setting's value, as the enumeration shows it, to trace.
    QDebug traceLineSettings(QDebug trace) const;
    // The port's name and the five line settings as traceLineSettings(qDebug() << portName())
    // writes them, rendered again only when one of them changed.
    const QString &lineSettingsText();
    QString portName() const;

    // Choice settings: indexes into the lists of serialsettings.h.
    vyObject<int> baudrateSetting;
    vyObject<int> databitsSetting;
    vyObject<int> stopbitsSetting;
    vyObject<int> paritybitsSetting;
    vyObject<int> flowcontrolSetting;
    PortChoiceSetting comport;
    vyObject<QByteArray> baMessage;
    vyObject<QString> strMessage;

    std::unique_ptr<QSerialPort, PortDeleter> serialPort;
    // Values of QSerialPort's enumerations handed to the port, not indexes.
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
    // An error asked for the port to be closed; the close runs once control is back in the loop.
    bool closePending = false;
    // The open port's descriptor does not block, so bytes may be written to it directly.
    bool directWrites = false;
    // With direct writes: the bytes the device has not taken yet, from pendingStart on, and the
    // notifier that says when it takes more. The serial library's write buffer stays empty.
    QByteArray pending;
    int pendingStart = 0;
    std::unique_ptr<QSocketNotifier> writeNotifier;
    // Bytes of writes dropped for a full queue and not reported yet, the port they were for, and
    // the timer that ends their burst.
    qint64 fullQueueDropped = 0;
    QString fullQueuePort;
    QTimer fullQueueReport;
    // lineSettingsText() and what it was rendered from.
    QString traceText;
    QString tracePortName;
    int traceValues[lineSettingCount] = {};
    bool traceValid = false;
};
