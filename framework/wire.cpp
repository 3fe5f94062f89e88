#include "wire.h"

#include "componentbase.h"
#include "objectbase.h"
#include "valueconversion.h"

Wire::Wire(ComponentBase &fromInstance, ObjectBase &source, ComponentBase &toInstance,
           ObjectBase &target)
    : m_fromInstance(fromInstance)
    , m_source(source)
    , m_toInstance(toInstance)
    , m_target(target)
{
    // Room for any number, so that numeric deliveries reuse these and never allocate.
    m_sourceBytes.reserve(16);
    m_targetBytes.reserve(16);
}

QString Wire::endpoint(const ComponentBase &instance, const ObjectBase &object)
{
    return *instance.instanceName.valuePtr + QLatin1Char('.') + object.name;
}

QString Wire::fromEndpoint() const
{
    return endpoint(m_fromInstance, m_source);
}

QString Wire::toEndpoint() const
{
    return endpoint(m_toInstance, m_target);
}

bool Wire::deliver()
{
    if (m_removed)
        return false;
    if (m_delivering) {
        ++m_cyclesCut;
        m_lastProblem = QStringLiteral("cycle: %1 was still delivering").arg(fromEndpoint());
        return false;
    }
    m_sourceBytes.resize(0);
    m_source.appendValue(m_sourceBytes);
    QString why;
    if (!ValueConversion::convert(m_source.typeCode, m_sourceBytes, m_target.typeCode,
                                  &m_targetBytes, &why)) {
        ++m_refused;
        m_lastProblem = why;
        return false;
    }
    m_delivering = true;
    ++m_delivered;
    m_target.setMetaValue(m_targetBytes, ObjectBase::Value);
    m_delivering = false;
    return true;
}
