#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include "componentbase.h"
#include "vyobject.h"

// Sends bytes and text out of a serial port whose name and line settings the host chooses.
//
// Every setting event closes the port, applies the name and all five line settings and opens it
// again. Nothing read from the line reaches the host: incoming bytes are thrown away.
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
    void reopenPort();
    void send(const QByteArray &bytes);
    void handlePortError(QSerialPort::SerialPortError error);
    void closeAfterError();
    // Closes an open port; what it still held for the line is dropped with a warning.
    void closePort();
    static void warnDropped(const QString &name, qint64 bytes);
    void updateLineSettings();
    QString portName() const;

    // Choice settings: indexes into the lists of serialsettings.h.
    vyObject<int> baudrateSetting;
    vyObject<int> databitsSetting;
    vyObject<int> stopbitsSetting;
    vyObject<int> paritybitsSetting;
    vyObject<int> flowcontrolSetting;
    vyObject<QString> comport { QStringLiteral("COM1") };
    vyObject<QByteArray> baMessage;
    vyObject<QString> strMessage;

    QSerialPort *serialPort = nullptr;
    // Values of QSerialPort's enumerations handed to the port, not indexes.
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
    // An error asked for the port to be closed; the close runs once control is back in the loop.
    bool closePending = false;
};
