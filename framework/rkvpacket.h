#pragma once

#include <QByteArray>
#include <QString>

// One value exchanged with a remote host: which meta-value of which object of which instance, and
// its bytes in the value-object encoding.
struct RKVPacket
{
    QString instanceName;
    QString objectName;
    int metaValue = 0;
    QByteArray data;
};
