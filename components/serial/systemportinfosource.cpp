#include "systemportinfosource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 freshForMs = 2000;

// The list the serial library gave last, and when.
QList<PortInfo> sharedPorts;
QElapsedTimer sharedTaken;

QList<PortInfo> recentPorts()
{
    if (!sharedTaken.isValid() || sharedTaken.elapsed() > freshForMs) {
        sharedPorts = SystemPortInfoSource::enumerate();
        sharedTaken.start();
    }
    return sharedPorts;
}

} // namespace

// The one watch of /dev for the sources that watch. Made once and kept (it goes with the
// application object); it only watches while some source does, so that a source that ends in a
// handler of its own notification never takes the watch away under it.
class DevWatch : public QObject
{
public:
    static DevWatch *instance()
    {
        static QPointer<DevWatch> watch;
        if (!watch)
            watch = new DevWatch(QCoreApplication::instance());
        return watch;
    }

    void add(SystemPortInfoSource *source)
    {
        if (m_sources.isEmpty())
            start();
        m_sources.append(source);
    }
    void remove(SystemPortInfoSource *source)
    {
        m_sources.removeOne(source);
        if (m_sources.isEmpty())
            stop();
    }
    bool isWatching() const { return !m_sources.isEmpty(); }

private:
    explicit DevWatch(QObject *parent)
        : QObject(parent)
    {
        // A new device node appears before the system has described it (vendor, serial
        // number): the list is taken again once things settled.
        m_settle.setSingleShot(true);
        connect(&m_settle, &QTimer::timeout, this, &DevWatch::refresh);
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
                [this] { m_settle.start(); });
    }

    void start()
    {
        // What happened while nobody watched is known only as far as a recent list tells.
        recentPorts();
        if (m_watcher.addPath(QStringLiteral("/dev"))) {
            m_settle.setSingleShot(true);
            m_settle.setInterval(250);
        } else {
            m_settle.setSingleShot(false);
            m_settle.setInterval(2000);
            m_settle.start();
        }
    }
    void stop()
    {
        m_settle.stop();
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
    }
    void refresh()
    {
        const QList<PortInfo> now = SystemPortInfoSource::enumerate();
        sharedTaken.start();
        if (now == sharedPorts)
            return;
        sharedPorts = now;
        // A copy: a source told may end, and others with it.
        const QList<SystemPortInfoSource *> sources = m_sources;
        for (SystemPortInfoSource *source : sources) {
            if (m_sources.contains(source))
                emit source->portsChanged();
        }
    }

    QList<SystemPortInfoSource *> m_sources;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

SystemPortInfoSource::SystemPortInfoSource() = default;

SystemPortInfoSource::~SystemPortInfoSource()
{
    if (m_watching)
        DevWatch::instance()->remove(this);
}

QList<PortInfo> SystemPortInfoSource::ports() const
{
    return DevWatch::instance()->isWatching() ? sharedPorts : recentPorts();
}

void SystemPortInfoSource::watch()
{
    if (m_watching)
        return;
    m_watching = true;
    DevWatch::instance()->add(this);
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
