#pragma once

#include <QByteArray>
#include <QDateTime>

// When a polling request goes out again. After a success (or a single failure) the poll interval;
// after repeated failures the interval doubles with each further one, up to maxBackOffMs (or the
// interval itself when that is longer); a server's Retry-After stretches the wait up to
// maxRetryAfterMs (or the interval when longer). The first success brings the interval back.
namespace PollSchedule {

constexpr qint64 maxBackOffMs = 10 * 60 * 1000;
constexpr qint64 maxRetryAfterMs = 60 * 60 * 1000;

// intervalMs > 0; failures: attempts that failed in a row, the last one included; retryAfterMs:
// what the last answer asked for, or -1.
qint64 nextDelay(qint64 intervalMs, int failures, qint64 retryAfterMs);

// A Retry-After value in milliseconds from now: delta-seconds ("120") or an HTTP date (the
// IMF-fixdate, RFC 850 and asctime forms), a date in the past as 0. -1 for anything else.
qint64 retryAfterMs(const QByteArray &value, const QDateTime &now);

} // namespace PollSchedule
