#include "linksettings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSysInfo>

#include "homieid.h"
#include "modulebaserkv.h"
#include "mqttclient.h"
#include "regularfile.h"

namespace {

QString text(const QJsonObject &section, const char *key, QStringList *problems)
{
    const QJsonValue value = section.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString()) {
        *problems
            << QStringLiteral("link: \"%1\" is not a string, ignored").arg(QLatin1String(key));
        return QString();
    }
    return value.toString();
}

QString resolved(const QString &file, const QString &baseDir)
{
    if (file.isEmpty() || baseDir.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    return QDir(baseDir).filePath(file);
}

} // namespace

QString LinkSettings::defaultDevice()
{
    return HomieId::of(QStringLiteral("vyperiphery-") + QSysInfo::machineHostName(),
                       QStringLiteral("vyperiphery"));
}

bool LinkSettings::isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool LinkSettings::sendsPasswordInClear() const
{
    return !password.isEmpty() && caFile.isEmpty() && !isLoopback(host);
}

LinkSettings LinkSettings::fromJson(const QJsonObject &section, const ModuleBaseRKV &module,
                                    QStringList *problems, const QString &baseDir,
                                    const QByteArray &typedPassword)
{
    LinkSettings s;
    static const QStringList known { "host",
                                     "port",
                                     "device",
                                     "name",
                                     "username",
                                     "passwordFile",
                                     "caFile",
                                     "allowRemoteInstances",
                                     "maxRemoteInstances",
                                     "maxPayload" };
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (!known.contains(it.key()))
            *problems << QStringLiteral("link: unknown key \"%1\", ignored").arg(it.key());
    }

    s.host = text(section, "host", problems);
    if (s.host.isEmpty())
        s.host = module.host();

    bool portOk = false;
    const int modulePort = module.port().toInt(&portOk);
    s.port = portOk && modulePort > 0 && modulePort < 65536 ? quint16(modulePort) : 1883;
    const QJsonValue port = section.value(QStringLiteral("port"));
    if (!port.isUndefined()) {
        const double p = port.toDouble(-1);
        if (port.isDouble() && p >= 1 && p <= 65535 && p == double(int(p)))
            s.port = quint16(p);
        else
            *problems << QStringLiteral("link: \"port\" must be a number from 1 to 65535, using %1")
                             .arg(s.port);
    }

    const QString device = text(section, "device", problems);
    if (device.isEmpty()) {
        s.device = defaultDevice();
    } else if (HomieId::isValid(device)) {
        s.device = device;
    } else {
        s.device = HomieId::of(device, defaultDevice());
        *problems << QStringLiteral("link: \"%1\" is no device id (a-z, 0-9, '-'), using \"%2\"")
                         .arg(device, s.device);
    }

    s.name = text(section, "name", problems);
    if (s.name.isEmpty())
        s.name = QStringLiteral("vyPeriphery on %1").arg(QSysInfo::machineHostName());

    s.username = text(section, "username", problems);
    s.passwordFile = resolved(text(section, "passwordFile", problems), baseDir);
    if (!typedPassword.isEmpty()) {
        // Typed for this run: the file, if any, is not read.
        s.password = typedPassword;
    } else if (!s.passwordFile.isEmpty()) {
        QByteArray content;
        QString why;
        if (RegularFile::read(s.passwordFile, maxPasswordFileBytes, &content, &why)) {
            // The first line, without its line end: files written by editors end with one.
            QByteArray line = content.left(content.indexOf('\n'));
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            s.password = line;
        } else {
            *problems << QStringLiteral("link: cannot read the password file %1: %2")
                             .arg(s.passwordFile, why);
        }
    }
    s.caFile = resolved(text(section, "caFile", problems), baseDir);
    if (!s.caFile.isEmpty()) {
        if (!QFile::exists(s.caFile)) {
            *problems << QStringLiteral("link: the CA file %1 does not exist").arg(s.caFile);
        } else {
            const QString why = RegularFile::problem(s.caFile, MqttClient::maxCaFileBytes);
            if (!why.isEmpty())
                *problems
                    << QStringLiteral("link: cannot use the CA file %1: %2").arg(s.caFile, why);
        }
    }

    const QJsonValue remote = section.value(QStringLiteral("allowRemoteInstances"));
    if (remote.isBool())
        s.allowRemoteInstances = remote.toBool();
    else if (!remote.isUndefined())
        *problems << QStringLiteral("link: \"allowRemoteInstances\" is not true or false, "
                                    "remote instances stay refused");

    const QJsonValue maxRemote = section.value(QStringLiteral("maxRemoteInstances"));
    if (!maxRemote.isUndefined()) {
        const double m = maxRemote.toDouble(-1);
        if (maxRemote.isDouble() && m >= 0 && m <= largestMaxRemoteInstances && m == double(int(m)))
            s.maxRemoteInstances = int(m);
        else
            *problems << QStringLiteral("link: \"maxRemoteInstances\" must be a number from 0 to "
                                        "%1, using %2")
                             .arg(largestMaxRemoteInstances)
                             .arg(defaultMaxRemoteInstances);
    }

    const QJsonValue maxPayload = section.value(QStringLiteral("maxPayload"));
    if (!maxPayload.isUndefined()) {
        const double m = maxPayload.toDouble(-1);
        if (maxPayload.isDouble() && m >= 0 && m <= largestPayload && m == double(int(m)))
            s.maxPayload = int(m);
        else
            *problems << QStringLiteral("link: \"maxPayload\" must be a number of bytes from 0 "
                                        "to %1, using 0 (no limit of the link's own)")
                             .arg(largestPayload);
    }

    if (s.sendsPasswordInClear())
        *problems << QStringLiteral("link: the password goes to %1 without TLS; anyone on the "
                                    "way can read it (give a \"caFile\")")
                         .arg(s.host);
    return s;
}
