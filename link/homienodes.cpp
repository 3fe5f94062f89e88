#include "homienodes.h"

#include <QJsonArray>
#include <QMetaType>

#include "componentbase.h"
#include "homieid.h"
#include "homievalue.h"
#include "objectbase.h"
#include "objectrole.h"
#include "valueencoding.h"

const QString HomieNodes::extensionKey = QStringLiteral("local.vyperiphery");

const HomieNodes::Node &HomieNodes::add(ComponentBase *instance)
{
    for (const Node &n : m_nodes) {
        if (n.instance == instance)
            return n;
    }
    QSet<QString> usedNodes;
    for (const Node &n : qAsConst(m_nodes))
        usedNodes.insert(n.id);
    Node node;
    node.instance = instance;
    node.id = HomieId::unique(
        HomieId::of(*instance->instanceName.valuePtr, QStringLiteral("instance")), usedNodes);
    QSet<QString> usedProperties;
    for (ObjectBase *object : instance->objects()) {
        Property property;
        property.object = object;
        property.id
            = HomieId::unique(HomieId::of(object->name, QStringLiteral("value")), usedProperties);
        usedProperties.insert(property.id);
        node.properties.append(property);
    }
    m_nodes.append(node);
    return m_nodes.last();
}

void HomieNodes::remove(const ComponentBase *instance)
{
    for (int i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes.at(i).instance == instance) {
            m_nodes.removeAt(i);
            return;
        }
    }
}

void HomieNodes::clear()
{
    m_nodes.clear();
}

const HomieNodes::Node *HomieNodes::node(const ComponentBase *instance) const
{
    for (const Node &n : m_nodes) {
        if (n.instance == instance)
            return &n;
    }
    return nullptr;
}

const HomieNodes::Node *HomieNodes::node(const QString &nodeId) const
{
    for (const Node &n : m_nodes) {
        if (n.id == nodeId)
            return &n;
    }
    return nullptr;
}

const HomieNodes::Property *HomieNodes::property(const Node &node, const QString &propertyId)
{
    for (const Property &p : node.properties) {
        if (p.id == propertyId)
            return &p;
    }
    return nullptr;
}

const HomieNodes::Property *HomieNodes::property(const Node &node, const ObjectBase *object)
{
    for (const Property &p : node.properties) {
        if (p.object == object)
            return &p;
    }
    return nullptr;
}

bool HomieNodes::isRetained(const ComponentBase &instance, const ObjectBase &object)
{
    if (object.flags & ObjectBase::Setting)
        return true;
    if (object.flags & ObjectBase::Writable)
        return false;
    return !ObjectRole::isEvent(object);
}

QJsonObject HomieNodes::describe(const ComponentBase &instance, ObjectBase &object)
{
    QJsonObject property { { QStringLiteral("name"), object.name },
                           { QStringLiteral("datatype"), HomieValue::datatype(object) } };
    const QString format = HomieValue::format(object);
    if (!format.isEmpty())
        property.insert(QStringLiteral("format"), format);
    if (ObjectRole::isWritable(object))
        property.insert(QStringLiteral("settable"), true);
    if (!isRetained(instance, object))
        property.insert(QStringLiteral("retained"), false);

    QJsonObject extension { { QStringLiteral("role"), ObjectRole::nameOf(object) },
                            { QStringLiteral("type"), ValueEncoding::typeName(object.typeCode) } };
    if (object.typeCode == QMetaType::QByteArray)
        extension.insert(QStringLiteral("encoding"), QStringLiteral("base64"));
    const std::pair<ObjectBase::MetaValue, const char *> metas[] = {
        { ObjectBase::Default, "default" }, { ObjectBase::Extra, "extra" },
        { ObjectBase::Text1, "text1" },     { ObjectBase::Text2, "text2" },
        { ObjectBase::Text3, "text3" },     { ObjectBase::SpecialType, "specialType" },
    };
    for (const auto &[code, key] : metas) {
        QString text;
        if (HomieValue::metaText(object, code, &text))
            extension.insert(QLatin1String(key), text);
    }
    if (object.testExtFlag(ObjectBase::Integer))
        extension.insert(QStringLiteral("integer"), object.integer);
    if (const int interval = ObjectRole::readIntervalMs(object))
        extension.insert(QStringLiteral("readIntervalMs"), interval);
    property.insert(extensionKey, extension);
    return property;
}

QJsonObject HomieNodes::description(const QString &deviceName, qint64 version) const
{
    QJsonObject nodes;
    for (const Node &node : m_nodes) {
        QJsonObject properties;
        for (const Property &p : node.properties)
            properties.insert(p.id, describe(*node.instance, *p.object));
        nodes.insert(
            node.id,
            QJsonObject { { QStringLiteral("name"), *node.instance->instanceName.valuePtr },
                          { QStringLiteral("type"), node.instance->typeName() },
                          { QStringLiteral("properties"), properties } });
    }
    return QJsonObject { { QStringLiteral("homie"), QStringLiteral("5.0") },
                         { QStringLiteral("version"), version },
                         { QStringLiteral("name"), deviceName },
                         { QStringLiteral("nodes"), nodes } };
}
