#include "httpcharset.h"

#include <QTextCodec>

namespace {

bool startsWith(const QByteArray &body, const char *mark, int length)
{
    return body.size() >= length && memcmp(body.constData(), mark, size_t(length)) == 0;
}

} // namespace

namespace HttpCharset {

QByteArray charsetOf(const QByteArray &contentType)
{
    // Parameters follow the media type, each "name=value" after a ';'. A quoted value may hold a
    // ';' of its own, which no charset name does, so splitting first is enough.
    const QList<QByteArray> parts = contentType.split(';');
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const int equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return QByteArray();
}

QString decode(const QByteArray &body, const QByteArray &contentType, QString *problem)
{
    // A byte order mark says more about the bytes that follow than the header does: servers
    // often label files they never looked into.
    if (startsWith(body, "\xEF\xBB\xBF", 3))
        return QString::fromUtf8(body.constData() + 3, body.size() - 3);
    if (startsWith(body, "\xFF\xFE", 2) || startsWith(body, "\xFE\xFF", 2)) {
        const char *name = body.at(0) == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        return QTextCodec::codecForName(name)->toUnicode(body.constData() + 2, body.size() - 2);
    }

    const QByteArray charset = charsetOf(contentType);
    // UTF-8, the common case, without a codec lookup.
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return QString::fromUtf8(body.constData(), body.size());
    QTextCodec *codec = QTextCodec::codecForName(charset);
    if (!codec) {
        if (problem)
            *problem = QStringLiteral("unknown charset \"%1\", decoded as UTF-8")
                           .arg(QString::fromLatin1(charset.left(40)));
        return QString::fromUtf8(body.constData(), body.size());
    }
    // Without a state the codec would take a byte order mark as part of the text; the marks
    // are handled above.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(body.constData(), body.size(), &state);
}

} // namespace HttpCharset
