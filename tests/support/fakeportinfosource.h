#pragma once

#include <QList>

#include "portinfosource.h"

// A port information source that a test drives. After useForSerialPorts(), every source the
// serial component makes is one of these; setPorts() changes what all of them list and tells
// each at once, on the calling thread, as the system source does when a device comes or goes.
// Ports are what the test says: a pty's path can be given a USB identity it does not have.
class FakePortInfoSource : public PortInfoSource
{
    Q_OBJECT
public:
    // From the next source made on; restore() puts the system source back.
    static void useForSerialPorts();
    static void restore();
    static void setPorts(const QList<PortInfo> &ports);
    // A port with a USB identity at path.
    static PortInfo usbPort(const QString &name, const QString &path, quint16 vendorId,
                            quint16 productId, const QString &serialNumber);

    FakePortInfoSource();
    ~FakePortInfoSource() override;

    QList<PortInfo> ports() const override;
    void watch() override;
    bool isWatching() const { return m_watching; }

private:
    bool m_watching = false;
};
