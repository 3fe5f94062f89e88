#include "pollschedule.h"

#include <QLocale>

#include <limits>

namespace PollSchedule {

qint64 nextDelay(qint64 intervalMs, int failures, qint64 retryAfterMs)
{
    if (intervalMs <= 0)
        return 0;
    const qint64 backOffCap = qMax(intervalMs, maxBackOffMs);
    qint64 delay = intervalMs;
    for (int i = 1; i < failures && delay < backOffCap; ++i)
        delay *= 2;
    delay = qMin(delay, backOffCap);
    if (retryAfterMs >= 0)
        delay = qMax(delay, qMin(retryAfterMs, qMax(intervalMs, maxRetryAfterMs)));
    return delay;
}

qint64 retryAfterMs(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool digits = true;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        // More seconds than fit are more than any cap: the largest wait is as good.
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        return ok && seconds < std::numeric_limits<qint64>::max() / 1000
            ? seconds * 1000
            : std::numeric_limits<qint64>::max();
    }

    // The three date forms HTTP allows. The week day is dropped before parsing: it says nothing
    // the date does not, and the parser would refuse a date whose two-digit year it places in
    // another century, where the day is another one.
    const QString date = QString::fromLatin1(text).simplified();
    const int comma = date.indexOf(QLatin1Char(','));
    const QString withoutDay
        = comma >= 0 ? date.mid(comma + 1).trimmed() : date.mid(date.indexOf(QLatin1Char(' ')) + 1);
    const QLocale c = QLocale::c();
    QDateTime when;
    for (const char *format :
         { "dd MMM yyyy hh:mm:ss 'GMT'", "dd-MMM-yy hh:mm:ss 'GMT'", "MMM d hh:mm:ss yyyy" }) {
        when = c.toDateTime(withoutDay, QLatin1String(format));
        if (when.isValid())
            break;
    }
    if (!when.isValid())
        return -1;
    // The RFC 850 form has two-digit years, which the parser puts into the 1900s; 00 to 69 are
    // this century's.
    if (when.date().year() < 1970)
        when = when.addYears(100);
    when.setTimeSpec(Qt::UTC);
    return qMax<qint64>(0, now.msecsTo(when));
}

} // namespace PollSchedule
