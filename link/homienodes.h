#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

class ComponentBase;
class ObjectBase;

// The module's instances as nodes of a Homie device: one node per instance, its id made from the
// instance name, one property per value object, its id made from the object name (homieid.h).
// An instance keeps its node id while it lives; ids freed by an instance that ended may be taken
// by a later one.
//
// What a property is, from the object: settings and inputs are settable; settings and outputs
// are retained, except event outputs (each publication is news, not a state); inputs are not
// retained either: their value is echoed when a controller sets it. Outputs that are filled
// only when read (an Integer meta-value above 0: a read interval in ms) are read at that
// interval by the link.
class HomieNodes
{
public:
    struct Property
    {
        QString id;
        ObjectBase *object = nullptr;
    };
    struct Node
    {
        QString id;
        ComponentBase *instance = nullptr;
        QList<Property> properties;
    };

    // The extension key inside each property for what the convention has no field for.
    static const QString extensionKey;

    // Adds the instance (if it is not there) and returns its node.
    const Node &add(ComponentBase *instance);
    void remove(const ComponentBase *instance);
    void clear();

    const QList<Node> &nodes() const { return m_nodes; }
    const Node *node(const ComponentBase *instance) const;
    const Node *node(const QString &nodeId) const;
    // The property of that id in the node, or null.
    static const Property *property(const Node &node, const QString &propertyId);
    static const Property *property(const Node &node, const ObjectBase *object);

    // What an object is (settable, event, role, read interval) is ObjectRole's (objectrole.h);
    // whether its value is kept by the broker is the link's.
    static bool isRetained(const ComponentBase &instance, const ObjectBase &object);

    // The device's description document.
    QJsonObject description(const QString &deviceName, qint64 version) const;
    static QJsonObject describe(const ComponentBase &instance, ObjectBase &object);

private:
    QList<Node> m_nodes;
};
