#include "fakeportinfosource.h"

namespace {

QList<PortInfo> fakePorts;
QList<FakePortInfoSource *> liveSources;

std::unique_ptr<PortInfoSource> makeFake()
{
    return std::make_unique<FakePortInfoSource>();
}

} // namespace

void FakePortInfoSource::useForSerialPorts()
{
    PortInfoSource::setFactory(&makeFake);
}

void FakePortInfoSource::restore()
{
    PortInfoSource::setFactory(nullptr);
    fakePorts.clear();
}

void FakePortInfoSource::setPorts(const QList<PortInfo> &ports)
{
    fakePorts = ports;
    // A copy: a handler may make or delete sources.
    const QList<FakePortInfoSource *> sources = liveSources;
    for (FakePortInfoSource *source : sources) {
        if (liveSources.contains(source) && source->m_watching)
            emit source->portsChanged();
    }
}

PortInfo FakePortInfoSource::usbPort(const QString &name, const QString &path, quint16 vendorId,
                                     quint16 productId, const QString &serialNumber)
{
    PortInfo port;
    port.name = name;
    port.path = path;
    port.description = QStringLiteral("fake USB serial");
    port.hasIdentity = true;
    port.vendorId = vendorId;
    port.productId = productId;
    port.serialNumber = serialNumber;
    return port;
}

FakePortInfoSource::FakePortInfoSource()
{
    liveSources.append(this);
}

FakePortInfoSource::~FakePortInfoSource()
{
    liveSources.removeOne(this);
}

QList<PortInfo> FakePortInfoSource::ports() const
{
    return fakePorts;
}

void FakePortInfoSource::watch()
{
    m_watching = true;
}
