#include "httplimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace HttpLimits {

bool takeBody(QNetworkReply *reply, QByteArray *body, qint64 limit)
{
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return true;
    if (body->isEmpty()) {
        // One allocation for a body whose length is announced and allowed.
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > 0 && length <= limit)
            body->reserve(int(length));
    }
    const qint64 room = limit - body->size();
    const qint64 take = qMin(available, room);
    if (take > 0) {
        const int before = body->size();
        body->resize(before + int(take));
        const qint64 got = reply->read(body->data() + before, take);
        body->resize(before + int(qMax<qint64>(0, got)));
    }
    return available <= room;
}

} // namespace HttpLimits
