#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

// The words a request's "error" output uses for what went wrong. Each text starts with the kind
// of failure a flow can test for: "time-out", "refused", "host not found", "TLS", "too large",
// "connection closed", "redirect refused", "network error".
namespace HttpFailure {

// Whether a reply that ended with this error still carries a complete HTTP answer: the status
// errors (404, 500, ...) are answers; a refused connection, a time-out or a broken TLS handshake
// are not.
bool isAnswer(QNetworkReply::NetworkError error);

// The failure of a reply that carries no complete answer. detail is the network library's own
// text, kept at the end for what the words do not say.
QString describe(QNetworkReply::NetworkError error, const QUrl &url, const QString &detail);

QString timeOut(int timeoutMs);
// The head alone did not arrive in time, with no time limit for the whole answer.
QString headTimeOut(int timeoutMs);
QString tooLarge(qint64 maxBody);
QString tls(const QStringList &problems);

// A URL as messages show it: without a password, and short.
QString shownUrl(const QUrl &url);

} // namespace HttpFailure
