#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// A serial port present on the machine, as the port information source sees it.
struct PortInfo
{
    // The short name ("ttyUSB0") and the device path ("/dev/ttyUSB0").
    QString name;
    QString path;
    QString description;
    // USB devices: vendor and product id, and the serial number where the device has one.
    bool hasIdentity = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;

    // "vvvv:pppp:serial" (four lower-case hex digits each, ":serial" only with a serial number);
    // empty without identity.
    QString identity() const;
    bool operator==(const PortInfo &other) const;
};

// Where the serial component learns which ports are present, and when that changes.
//
// The system source asks the serial library and watches /dev; tests put a fake source in
// (setFactory), since the pty pairs they use have no USB identity.
class PortInfoSource : public QObject
{
    Q_OBJECT
public:
    using Factory = std::unique_ptr<PortInfoSource> (*)();

    // A new source from the factory in use: the system source unless a test put its own in.
    static std::unique_ptr<PortInfoSource> create();
    // nullptr puts the system source back.
    static void setFactory(Factory factory);

    ~PortInfoSource() override;

    // The ports present now, in order of name.
    virtual QList<PortInfo> ports() const = 0;
    // From now on, portsChanged() follows every change of ports().
    virtual void watch() = 0;

    // Parses an identity as PortInfo::identity() writes it; the serial number is optional.
    static bool parseIdentity(const QString &text, quint16 *vendorId, quint16 *productId,
                              QString *serialNumber);
    // The first of ports with that identity (a missing serial number matches any); null when
    // none has it.
    static const PortInfo *findIdentity(const QList<PortInfo> &ports, const QString &identity);

signals:
    void portsChanged();
};
