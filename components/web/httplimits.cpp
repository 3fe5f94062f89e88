#include "httplimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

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

struct Inflater::Stream
{
    z_stream z {};
};

Inflater::Inflater() = default;

Inflater::~Inflater()
{
    if (m_stream)
        inflateEnd(&m_stream->z);
}

void Inflater::acceptCompressed(QNetworkRequest *request)
{
    request->setRawHeader("Accept-Encoding", "gzip, deflate");
}

Inflater::Result Inflater::take(QNetworkReply *reply, QByteArray *body, qint64 limit)
{
    if (!m_started) {
        m_started = true;
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        m_plain = encoding.isEmpty() || encoding == "identity";
        if (!m_plain) {
            if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
                return Result::Broken;
            m_stream = std::make_unique<Stream>();
            // 32 over the window bits reads a gzip or a zlib wrapper, whichever comes.
            if (inflateInit2(&m_stream->z, 15 + 32) != Z_OK) {
                m_stream.reset();
                return Result::Broken;
            }
        }
    }
    if (m_plain)
        return takeBody(reply, body, limit) ? Result::More : Result::TooLarge;

    // A chunk of the wire at a time, and at most one byte past the limit out of it: the output
    // never grows beyond what the limit allows, whatever the chunk inflates to.
    char input[16 * 1024];
    while (reply->bytesAvailable() > 0) {
        const qint64 got = reply->read(input, sizeof input);
        if (got <= 0)
            break;
        if (m_ended)
            continue;
        z_stream &z = m_stream->z;
        z.next_in = reinterpret_cast<Bytef *>(input);
        z.avail_in = uInt(got);
        // Until the chunk is used up and zlib holds no output back (it filled what it was given).
        do {
            const qint64 room = limit - body->size() + 1;
            const int chunk = int(qMin<qint64>(room, 64 * 1024));
            const int before = body->size();
            body->resize(before + chunk);
            z.next_out = reinterpret_cast<Bytef *>(body->data() + before);
            z.avail_out = uInt(chunk);
            const int status = inflate(&z, Z_NO_FLUSH);
            body->resize(before + chunk - int(z.avail_out));
            if (body->size() > limit) {
                body->resize(int(limit));
                return Result::TooLarge;
            }
            if (status == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR)
                return Result::Broken;
            if (status == Z_BUF_ERROR)
                break;
        } while (z.avail_in > 0 || z.avail_out == 0);
    }
    return Result::More;
}

} // namespace HttpLimits
