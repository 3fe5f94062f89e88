#include "httpheaders.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>

namespace {

// RFC 7230 "tchar": the characters a field name may have.
bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alnum
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !strchr("!#$%&'*+-.^_`|~", c))
            return false;
    }
    return true;
}

bool isSafeValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

QString valueText(const QByteArray &value)
{
    bool ascii = true;
    for (const char c : value)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii)
        return QString::fromLatin1(value);
    // Valid UTF-8 comes back unchanged from a round trip; anything else has gained a U+FFFD or
    // lost a broken sequence on the way.
    const QString text = QString::fromUtf8(value.constData(), value.size());
    return text.toUtf8() == value ? text : QString::fromLatin1(value);
}

// Appends text as a JSON string: quoted, with '"', '\\' and control characters escaped.
void appendJsonString(QString &json, const QString &text)
{
    json += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            json += QLatin1String("\\\"");
            break;
        case '\\':
            json += QLatin1String("\\\\");
            break;
        case '\n':
            json += QLatin1String("\\n");
            break;
        case '\r':
            json += QLatin1String("\\r");
            break;
        case '\t':
            json += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                json += c;
        }
    }
    json += QLatin1Char('"');
}

QString shown(const QString &name)
{
    return name.size() > 60 ? name.left(60) + QStringLiteral("...") : name;
}

} // namespace

namespace HttpHeaders {

bool parseRequestHeaders(const QString &json, List *headers, QString *problem)
{
    headers->clear();
    if (json.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("requestHeaders is not JSON: %1 at character %2")
                       .arg(error.errorString())
                       .arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("requestHeaders must be a JSON object of names and values, "
                                  "such as {\"Accept\": \"text/plain\"}");
        return false;
    }
    const QJsonObject object = document.object();
    List parsed;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray name = it.key().toUtf8();
        if (!isToken(name)) {
            *problem = QStringLiteral("requestHeaders: \"%1\" is no header name (letters, digits "
                                      "and !#$%&'*+-.^_`|~ only)")
                           .arg(shown(it.key()));
            return false;
        }
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "transfer-encoding") {
            *problem = QStringLiteral("requestHeaders: %1 follows from the body and cannot be set")
                           .arg(it.key());
            return false;
        }
        QByteArray value;
        switch (it.value().type()) {
        case QJsonValue::String:
            value = it.value().toString().toUtf8();
            break;
        case QJsonValue::Double:
            // The shortest text that reads back to the same number: 3, not 3.0.
            value = QByteArray::number(it.value().toDouble(), 'g', QLocale::FloatingPointShortest);
            break;
        case QJsonValue::Bool:
            value = it.value().toBool() ? "true" : "false";
            break;
        default:
            *problem = QStringLiteral("requestHeaders: the value of \"%1\" must be a text, a "
                                      "number or true/false")
                           .arg(shown(it.key()));
            return false;
        }
        if (!isSafeValue(value)) {
            *problem = QStringLiteral("requestHeaders: the value of \"%1\" has a line break or "
                                      "a zero character")
                           .arg(shown(it.key()));
            return false;
        }
        parsed.append(qMakePair(name, value));
    }
    *headers = parsed;
    return true;
}

QString toJson(const List &headers)
{
    // Written out by hand rather than through QJsonObject, which costs a request as much as
    // a good part of the rest of the component's work, and sorts the names.
    List merged;
    merged.reserve(headers.size());
    for (const auto &field : headers) {
        // A reply has a few dozen fields at most; a scan is cheaper than a hash of them.
        auto known = std::find_if(merged.begin(), merged.end(), [&](const auto &m) {
            return m.first.compare(field.first, Qt::CaseInsensitive) == 0;
        });
        if (known != merged.end())
            known->second += ", " + field.second;
        else
            merged.append(field);
    }
    QString json;
    json.reserve(64 * merged.size() + 2);
    json += QLatin1Char('{');
    for (int i = 0; i < merged.size(); ++i) {
        if (i > 0)
            json += QLatin1Char(',');
        appendJsonString(json, valueText(merged.at(i).first));
        json += QLatin1Char(':');
        appendJsonString(json, valueText(merged.at(i).second));
    }
    json += QLatin1Char('}');
    return json;
}

bool contains(const List &headers, const QByteArray &name)
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

List without(const List &headers, const QByteArray &name)
{
    List out;
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) != 0)
            out.append(field);
    }
    return out;
}

} // namespace HttpHeaders
