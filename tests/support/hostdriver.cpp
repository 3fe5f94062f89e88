#include "hostdriver.h"

HostDriver::HostDriver(ComponentBase *component)
{
    if (component)
        attach(component);
}

void HostDriver::attach(ComponentBase *component)
{
    disconnect(m_connection);
    m_component = component;
    m_publications.clear();
    if (component)
        m_connection = connect(component, &ComponentBase::published, this, &HostDriver::record);
}

ObjectBase *HostDriver::object(const QString &name) const
{
    if (!m_component)
        return nullptr;
    if (ObjectBase *o = m_component->object(name))
        return o;
    if (name == QLatin1String("description"))
        return &m_component->description;
    if (name == QLatin1String("instanceName"))
        return &m_component->instanceName;
    if (name == QLatin1String("logEnabled"))
        return &m_component->logEnabled;
    return nullptr;
}

bool HostDriver::writeBytes(const QString &name, const QByteArray &bytes)
{
    ObjectBase *o = object(name);
    return o && o->setMetaValue(bytes, ObjectBase::Value);
}

QByteArray HostDriver::readBytes(const QString &name)
{
    QByteArray bytes;
    if (ObjectBase *o = object(name))
        o->getMetaValue(bytes, ObjectBase::Value);
    return bytes;
}

QByteArray HostDriver::peekBytes(const QString &name) const
{
    const ObjectBase *o = object(name);
    return o ? o->peekValue() : QByteArray();
}

QStringList HostDriver::publishedNames() const
{
    QStringList names;
    for (const Publication &p : m_publications)
        names.append(p.object);
    return names;
}

int HostDriver::count(const QString &name) const
{
    int n = 0;
    for (const Publication &p : m_publications)
        n += p.object == name ? 1 : 0;
    return n;
}

QByteArray HostDriver::lastBytes(const QString &name) const
{
    for (int i = m_publications.size() - 1; i >= 0; --i) {
        if (m_publications.at(i).object == name)
            return m_publications.at(i).bytes;
    }
    return QByteArray();
}

void HostDriver::record(const QString &name)
{
    m_publications.append({ name, peekBytes(name) });
}
