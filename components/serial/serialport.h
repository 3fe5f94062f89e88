#pragma once

#include <QByteArray>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>

#include "componentbase.h"
#include "frametext.h"
#include "serialframer.h"
#include "portchoicesetting.h"
#include "vyobject.h"

class PortInfoSource;

// A serial line both ways: what the device sends comes out as frames (bytes and text), what the
// host writes goes out; the connection state, the last error and byte counters are outputs.
//
// The port is a device name or path, or a USB identity (vendor:product:serial) that finds the
// same board under whatever name it has now. A port that goes away (a cable pulled) is closed
// and, with "reconnect", opened again as soon as the device is back.
class SerialPort : public ComponentBase
{
    Q_OBJECT
public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

    // While the port is wanted and not open, it is tried again this often (and whenever the
    // list of ports changes).
    static constexpr int retryIntervalMs = 500;

private:
    // Functions that publish return false when the instance ended meanwhile (a host may end it
    // from its handler of a publication); their callers then return at once.

    // Cuts the port off from this component, then deletes it; later when it is inside one of
    // its own signals.
    void releasePort();

    void scheduleOpen();
    void openPendingNow();
    // Closes what is open and opens the port the settings name, as far as it can now.
    void openPort();
    bool closePort();
    void updateRetry();

    bool readArrived();
    // Publishes the frame's bytes and text; alive watches this instance.
    bool deliver(const SerialFramer::Frame &frame, const QPointer<SerialPort> &alive);
    void handlePortError(QSerialPort::SerialPortError error);
    void closeAfterLoss();
    void bytesWritten(qint64 bytes);

    void send(const QByteArray &bytes);
    bool drop(qint64 bytes, const QString &why);
    void applyLineSetting(const QString &name);
    bool applyAllLineSettings(QString *problem);
    // Hands one line setting to the port, open or not; false with the reason when the value is
    // unusable or the port refused it.
    bool setLineSetting(const QString &name, QString *problem);
    void applyControlLine(bool dtr, bool atOpen);
    void applyFraming();
    bool endPendingFrame();
    void idleEnded();
    void portsChanged();

    bool setConnected(bool connected);
    bool setError(const QString &text);
    bool publishCounter(vyObject<double> &counter, double value);

    // The path the port setting names now; empty, with the reason in *why, when there is none.
    QString resolvePath(QString *why) const;
    QByteArray lineEnding() const;

    // Settings.
    PortChoiceSetting m_port;
    vyObject<int> m_baudrate { 9600 };
    vyObject<int> m_databits;
    vyObject<int> m_parity;
    vyObject<int> m_stopbits;
    vyObject<int> m_flowcontrol;
    vyObject<int> m_framing;
    vyObject<QString> m_delimiter { QStringLiteral("\\n") };
    vyObject<int> m_frameLength { 16 };
    vyObject<int> m_idleTime { 50 };
    vyObject<int> m_maxFrame { 65536 };
    vyObject<int> m_lineEnding;
    vyObject<bool> m_reconnect { true };
    // Inputs.
    vyObject<QByteArray> m_send;
    vyObject<QString> m_sendText;
    vyObject<bool> m_dtr { true };
    vyObject<bool> m_rts { true };
    // Outputs.
    vyObject<QByteArray> m_received;
    vyObject<QString> m_receivedText;
    vyObject<bool> m_connected;
    vyObject<QString> m_error;
    vyObject<double> m_bytesIn;
    vyObject<double> m_bytesOut;
    vyObject<double> m_framesCut;
    vyObject<double> m_bytesDropped;

    std::unique_ptr<QSerialPort> m_serial;
    std::unique_ptr<PortInfoSource> m_source;
    SerialFramer m_framer;
    FrameText m_text;
    QVector<SerialFramer::Frame> m_frames;
    QByteArray m_readBuffer;
    QTimer m_idle;
    QTimer m_retry;
    // The path the open port was opened at.
    QString m_openPath;
    // A setting asked for the port to be opened again; done from the event loop, so that the
    // settings a host writes one after the other take effect together, or at once when the
    // port is needed first.
    bool m_openPending = false;
    // The device went away; the port is closed from the event loop.
    bool m_lossPending = false;
    // The serial library's signals being handled now, nested.
    int m_inPortSignal = 0;
    bool m_created = false;
    // The log line of the last failed attempt, so that retries log only what is new.
    QString m_lastFailure;
};
