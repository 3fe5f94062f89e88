#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "setup.h"

class ModuleBaseRKV;

// The "link" section of a setup: where the broker is and how the module shows there.
//
//   {"host": "127.0.0.1", "port": 1883, "device": "studio-pc", "name": "Studio PC",
//    "username": "", "passwordFile": "", "caFile": "", "allowRemoteInstances": false,
//    "maxRemoteInstances": 100, "maxPayload": 0}
//
// Every key is optional: host and port default to the module's endpoint, device to
// "vyperiphery-<host name>", name to "vyPeriphery on <host name>". The password is read from
// passwordFile (its first line), or typed by a person (the window's Link dialog), so that it never
// stands in a setup; with caFile the connection uses TLS and verifies the broker against that CA.
// maxPayload is the largest message the broker takes, in bytes (0: as large as MQTT allows).
// maxRemoteInstances is how many instances made from the broker may exist at a time.
struct LinkSettings
{
    // MQTT carries a password of at most 65535 bytes: a password file is its first line and a
    // line end, and a bigger one is no password file. Only regular files are read (regularfile.h).
    static constexpr qint64 maxPasswordFileBytes = 64 * 1024;

    QString host;
    quint16 port = 0;
    QString device;
    QString name;
    QString username;
    QString passwordFile;
    QByteArray password;
    QString caFile;
    bool allowRemoteInstances = false;
    // Each instance costs memory, its device and a part of every description: a controller may
    // not create without end. As many as a setup may hold at most.
    static constexpr int defaultMaxRemoteInstances = 100;
    static constexpr int largestMaxRemoteInstances = Setup::maxInstances;
    int maxRemoteInstances = defaultMaxRemoteInstances;
    int maxPayload = 0;

    // The largest payload MQTT can carry (its remaining length, less the packet's own fields).
    static constexpr int largestPayload = 268435455;

    // The settings of a section; what cannot be used is reported in problems (one line each) and
    // replaced by its default. Relative file names are taken from baseDir. The CA file is checked
    // as MqttClient takes it (a regular file of at most MqttClient::maxCaFileBytes); one it does
    // not take is reported and kept, so that the link refuses to connect rather than connect
    // without TLS. A typed password takes
    // the place of passwordFile's; either is warned about when it would go to another machine
    // without TLS.
    static LinkSettings fromJson(const QJsonObject &section, const ModuleBaseRKV &module,
                                 QStringList *problems, const QString &baseDir = QString(),
                                 const QByteArray &typedPassword = QByteArray());

    // Whether a password would go to another machine without TLS, for anyone on the way to read.
    bool sendsPasswordInClear() const;

    static QString defaultDevice();
    // Whether host names this machine (a loopback address or "localhost").
    static bool isLoopback(const QString &host);
};
