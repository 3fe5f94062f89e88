#include "systemportinfosource.h"

#include <QSerialPortInfo>

#include <algorithm>

SystemPortInfoSource::SystemPortInfoSource()
{
    // A new device node appears before the system has described it (vendor, serial number):
    // the list is taken again once things settled.
    m_settle.setSingleShot(true);
    m_settle.setInterval(250);
    connect(&m_settle, &QTimer::timeout, this, &SystemPortInfoSource::refresh);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
}

SystemPortInfoSource::~SystemPortInfoSource() = default;

QList<PortInfo> SystemPortInfoSource::ports() const
{
    return m_watching ? m_ports : enumerate();
}

void SystemPortInfoSource::watch()
{
    if (m_watching)
        return;
    m_watching = true;
    m_ports = enumerate();
    if (!m_watcher.addPath(QStringLiteral("/dev"))) {
        m_settle.setSingleShot(false);
        m_settle.setInterval(2000);
        m_settle.start();
    }
}

QList<PortInfo> SystemPortInfoSource::enumerate()
{
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available) {
        PortInfo port;
        port.name = info.portName();
        port.path = info.systemLocation();
        port.description = info.description();
        port.hasIdentity = info.hasVendorIdentifier() && info.hasProductIdentifier();
        if (port.hasIdentity) {
            port.vendorId = info.vendorIdentifier();
            port.productId = info.productIdentifier();
            port.serialNumber = info.serialNumber();
        }
        ports.append(port);
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo &a, const PortInfo &b) { return a.name < b.name; });
    return ports;
}

void SystemPortInfoSource::refresh()
{
    const QList<PortInfo> now = enumerate();
    if (now == m_ports)
        return;
    m_ports = now;
    emit portsChanged();
}
