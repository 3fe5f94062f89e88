#pragma once

#include <QList>
#include <QMetaObject>

// Collects signal connections so that they can be cut together (clear(), or destruction).
class ConnectionHelper
{
public:
    ConnectionHelper() = default;
    ~ConnectionHelper();
    ConnectionHelper(const ConnectionHelper &) = delete;
    ConnectionHelper &operator=(const ConnectionHelper &) = delete;

    ConnectionHelper &operator<<(const QMetaObject::Connection &connection);
    void clear();
    int size() const { return m_connections.size(); }

private:
    QList<QMetaObject::Connection> m_connections;
};
