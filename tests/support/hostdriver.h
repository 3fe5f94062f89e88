#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "componentbase.h"
#include "valueencoding.h"

// Drives a component as a framework host does: writes values as the bytes a host sends
// (setMetaValue with Value), reads them as a host reads them (getMetaValue, which raises the
// component's request event), and records every publication with the value it carried.
class HostDriver : public QObject
{
    Q_OBJECT
public:
    struct Publication
    {
        QString object;
        QByteArray bytes;
    };

    explicit HostDriver(ComponentBase *component = nullptr);

    void attach(ComponentBase *component);
    ComponentBase *component() const { return m_component; }

    // A host write of value's bytes; false when the component has no such object.
    template <typename T> bool write(const QString &name, const T &value)
    {
        QByteArray bytes;
        ValueEncoding::append(bytes, value);
        return writeBytes(name, bytes);
    }
    bool write(const QString &name, const char *text)
    {
        return write(name, QString::fromUtf8(text));
    }
    bool writeBytes(const QString &name, const QByteArray &bytes);

    // A host read: raises the request event, then takes the bytes.
    QByteArray readBytes(const QString &name);
    template <typename T> T read(const QString &name) { return decoded<T>(readBytes(name)); }

    // What the object holds, without a request event.
    QByteArray peekBytes(const QString &name) const;
    template <typename T> T peek(const QString &name) const { return decoded<T>(peekBytes(name)); }

    // Publications since attach() or clear(), in order.
    const QList<Publication> &publications() const { return m_publications; }
    QStringList publishedNames() const;
    int count(const QString &name) const;
    // The bytes of the last publication of name; empty when there was none.
    QByteArray lastBytes(const QString &name) const;
    template <typename T> T last(const QString &name) const { return decoded<T>(lastBytes(name)); }
    template <typename T> QList<T> values(const QString &name) const
    {
        QList<T> out;
        for (const Publication &p : m_publications) {
            if (p.object == name)
                out.append(decoded<T>(p.bytes));
        }
        return out;
    }
    void clear() { m_publications.clear(); }

    // The object of that name, the framework-held ones (description, instanceName) included.
    ObjectBase *object(const QString &name) const;

private:
    template <typename T> static T decoded(const QByteArray &bytes)
    {
        T value {};
        if constexpr (std::is_same_v<T, QByteArray>) {
            value = bytes;
        } else {
            const QVariant v = ValueEncoding::decode(ValueEncoding::typeCodeOf<T>(), bytes);
            if (v.isValid())
                value = v.value<T>();
        }
        return value;
    }
    void record(const QString &name);

    QPointer<ComponentBase> m_component;
    QMetaObject::Connection m_connection;
    QList<Publication> m_publications;
};
