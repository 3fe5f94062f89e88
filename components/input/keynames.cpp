#include "keynames.h"

#include <QMetaEnum>
#include <QSet>

namespace {

QMetaEnum keyEnum()
{
    return QMetaEnum::fromType<Qt::Key>();
}

} // namespace

QString KeyNames::name(int key)
{
    if (key <= 0)
        return QString();
    const char *name = keyEnum().valueToKey(key);
    if (!name)
        return QString();
    return QString::fromLatin1(name).remove(QStringLiteral("Key_")).toLower();
}

bool KeyNames::isName(const QString &name)
{
    static const QSet<QString> names = [] {
        QSet<QString> all;
        const QMetaEnum keys = keyEnum();
        for (int i = 0; i < keys.keyCount(); ++i)
            all.insert(QString::fromLatin1(keys.key(i)).remove(QStringLiteral("Key_")).toLower());
        return all;
    }();
    return names.contains(name);
}
