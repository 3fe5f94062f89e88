#include "serialsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <cerrno>
#include <poll.h>

#include "componentbase.h"
#include "globalconsole.h"
#include "metavalues.h"

namespace {

QMetaEnum serialEnumerator(const char *enumeratorName)
{
    const QMetaObject &meta = QSerialPort::staticMetaObject;
    // An unknown name gives an invalid enumerator: no keys, and -1 for every lookup.
    return meta.enumerator(meta.indexOfEnumerator(enumeratorName));
}

} // namespace

QStringList serialEnumKeys(const char *enumeratorName)
{
    const QMetaEnum enumerator = serialEnumerator(enumeratorName);
    QStringList keys;
    // Every key in declaration order, the Unknown... key included: an index is a key's position.
    for (int i = 0; i < enumerator.keyCount(); ++i)
        keys.append(QString::fromLatin1(enumerator.key(i)));
    return keys;
}

const QStringList baudRateNames = serialEnumKeys("BaudRate");
const QStringList dataBitsNames = serialEnumKeys("DataBits");
const QStringList parityNames = serialEnumKeys("Parity");
const QStringList stopBitsNames = serialEnumKeys("StopBits");
const QStringList flowControlNames = serialEnumKeys("FlowControl");

void prepareChoiceSetting(ComponentBase &component, vyObject<int> &object, const QString &name,
                          const QStringList &names, int initialIndex)
{
    component.registerObject(object, name, ObjectBase::SettingRole);
    // Plain assignment: preparing a setting publishes nothing.
    *object.valuePtr = initialIndex;
    MetaValues::setChoice(object, names);
}

int choiceValue(const QStringList &names, const char *enumeratorName, int index)
{
    const QMetaEnum enumerator = serialEnumerator(enumeratorName);
    // The host is given 0..size-1 as bounds but may still write anything; outside them we answer
    // as for a name the enumerator lacks.
    if (index < 0 || index >= names.size())
        return enumerator.keyToValue(enumerator.key(0));
    bool ok = false;
    const int value = enumerator.keyToValue(names.at(index).toUtf8().constData(), &ok);
    return ok ? value : enumerator.keyToValue(enumerator.key(0));
}

QString portChoiceSpecial()
{
    QStringList ports;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available)
        ports.append(info.portName());
    return stringListSpecial(ports);
}

QString stringListSpecial(const QStringList &choices)
{
    QJsonObject special;
    special.insert(QStringLiteral("specialType"), QStringLiteral("StringList"));
    special.insert(QStringLiteral("stringList"), QJsonArray::fromStringList(choices));
    return QString::fromUtf8(QJsonDocument(special).toJson(QJsonDocument::Compact));
}

QStringList withoutUnknown(const QStringList &keys)
{
    QStringList known;
    for (const QString &key : keys) {
        if (!key.startsWith(QLatin1String("Unknown")))
            known.append(key);
    }
    return known;
}

bool deviceAnswers(int fd)
{
    if (fd < 0)
        return false;
    pollfd p { fd, 0, 0 };
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n == 0 || (n > 0 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

bool writeQueueTakes(qint64 queued, qint64 bytes)
{
    return bytes <= maxQueuedWriteBytes - queued;
}

QString shownPortName(const QString &name)
{
    return GlobalConsole::shown(name);
}
