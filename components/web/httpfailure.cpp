#include "httpfailure.h"

namespace {

QString hostAndPort(const QUrl &url)
{
    const int defaultPort
        = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(defaultPort));
}

} // namespace

namespace HttpFailure {

bool isAnswer(QNetworkReply::NetworkError error)
{
    // Qt reports an HTTP status of 400 and above as one of these; the answer itself is intact.
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

QString describe(QNetworkReply::NetworkError error, const QUrl &url, const QString &detail)
{
    QString words;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        words = QStringLiteral("refused: nothing accepts connections at %1").arg(hostAndPort(url));
        break;
    case QNetworkReply::HostNotFoundError:
        words = QStringLiteral("host not found: %1").arg(url.host());
        break;
    case QNetworkReply::TimeoutError:
        words = QStringLiteral("time-out: the connection to %1 timed out").arg(hostAndPort(url));
        break;
    case QNetworkReply::SslHandshakeFailedError:
        words = QStringLiteral("TLS: the secure connection to %1 failed").arg(hostAndPort(url));
        break;
    case QNetworkReply::RemoteHostClosedError:
        words = QStringLiteral("connection closed: %1 closed the connection before the answer "
                               "was complete")
                    .arg(hostAndPort(url));
        break;
    default:
        words = QStringLiteral("network error: %1").arg(shownUrl(url));
        break;
    }
    return detail.isEmpty() ? words : words + QStringLiteral(" (") + detail + QLatin1Char(')');
}

QString timeOut(int timeoutMs)
{
    return QStringLiteral("time-out: no complete answer within %1 ms").arg(timeoutMs);
}

QString headTimeOut(int timeoutMs)
{
    return QStringLiteral("time-out: no complete head within %1 ms (timeout is 0, the head still "
                          "has a limit)")
        .arg(timeoutMs);
}

QString tooLarge(qint64 maxBody)
{
    return QStringLiteral("too large: the body is longer than maxBody, cut off after %1 bytes")
        .arg(maxBody);
}

QString tls(const QStringList &problems)
{
    return QStringLiteral("TLS: %1 (allowInsecure is off)")
        .arg(problems.join(QStringLiteral("; ")));
}

QString shownUrl(const QUrl &url)
{
    constexpr int maxLength = 200;
    const QString text = url.toDisplayString(QUrl::RemovePassword);
    if (text.isEmpty())
        return QStringLiteral("(empty URL)");
    return text.size() > maxLength ? text.left(maxLength) + QStringLiteral("...") : text;
}

} // namespace HttpFailure
