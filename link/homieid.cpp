#include "homieid.h"

namespace HomieId {

namespace {

bool isIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

} // namespace

QString of(const QString &name, const QString &fallback)
{
    QString id;
    id.reserve(name.size());
    bool dash = false;
    for (const QChar c : name) {
        // Only ASCII letters are lowered: toLower() of other scripts gives letters no id takes.
        const char16_t u = c.unicode();
        const QChar lower = (u >= 'A' && u <= 'Z') ? QChar(char16_t(u + ('a' - 'A'))) : c;
        if (isIdChar(lower)) {
            if (dash && !id.isEmpty())
                id.append(QLatin1Char('-'));
            dash = false;
            id.append(lower);
        } else {
            // A surrogate pair is one character: its two halves make one '-' with their run.
            dash = true;
        }
    }
    return id.isEmpty() ? fallback : id;
}

QString unique(const QString &id, const QSet<QString> &used)
{
    if (!used.contains(id))
        return id;
    for (int n = 2;; ++n) {
        const QString candidate = id + QLatin1Char('-') + QString::number(n);
        if (!used.contains(candidate))
            return candidate;
    }
}

bool isValid(const QString &text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')) || text.endsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : text) {
        if (!isIdChar(c) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace HomieId
