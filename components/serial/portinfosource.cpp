#include "portinfosource.h"

#include <QRegularExpression>

#include "systemportinfosource.h"

namespace {

std::unique_ptr<PortInfoSource> makeSystemSource()
{
    return std::make_unique<SystemPortInfoSource>();
}

PortInfoSource::Factory sourceFactory = &makeSystemSource;

} // namespace

QString PortInfo::identity() const
{
    if (!hasIdentity)
        return QString();
    QString text = QStringLiteral("%1:%2")
                       .arg(vendorId, 4, 16, QLatin1Char('0'))
                       .arg(productId, 4, 16, QLatin1Char('0'));
    if (!serialNumber.isEmpty())
        text += QLatin1Char(':') + serialNumber;
    return text;
}

bool PortInfo::operator==(const PortInfo &other) const
{
    return name == other.name && path == other.path && description == other.description
        && hasIdentity == other.hasIdentity && vendorId == other.vendorId
        && productId == other.productId && serialNumber == other.serialNumber;
}

std::unique_ptr<PortInfoSource> PortInfoSource::create()
{
    return sourceFactory();
}

void PortInfoSource::setFactory(Factory factory)
{
    sourceFactory = factory ? factory : &makeSystemSource;
}

PortInfoSource::~PortInfoSource() = default;

bool PortInfoSource::parseIdentity(const QString &text, quint16 *vendorId, quint16 *productId,
                                   QString *serialNumber)
{
    // Device names never look like this: four hex digits, a colon, four hex digits.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})(?::(.+))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    *vendorId = quint16(match.captured(1).toUInt(nullptr, 16));
    *productId = quint16(match.captured(2).toUInt(nullptr, 16));
    *serialNumber = match.captured(3);
    return true;
}

const PortInfo *PortInfoSource::findIdentity(const QList<PortInfo> &ports, const QString &identity)
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;
    if (!parseIdentity(identity, &vendorId, &productId, &serialNumber))
        return nullptr;
    for (const PortInfo &port : ports) {
        if (port.hasIdentity && port.vendorId == vendorId && port.productId == productId
            && (serialNumber.isEmpty() || port.serialNumber == serialNumber))
            return &port;
    }
    return nullptr;
}
