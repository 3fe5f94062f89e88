#include "httpgetrequest.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "httplimits.h"

namespace {

// The access manager also serves file:, qrc:, data: and ftp: URLs; a host must never be able to
// read local files or resources through this component, so only the web schemes go out.
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void writeError(const QString &text)
{
    qDebug() << "HttpGetRequest::ERROR" << text;
}

// The URL as a log line shows it: without a password, and short (a data: URL can be megabytes).
QString describe(const QUrl &url)
{
    constexpr int maxLength = 200;
    const QString text = url.toDisplayString();
    if (text.isEmpty())
        return QStringLiteral("(empty URL)");
    return text.size() > maxLength ? text.left(maxLength) + QStringLiteral("...") : text;
}

} // namespace

HttpGetRequest::HttpGetRequest(QObject *parent)
    : ComponentBase(QStringLiteral("HttpGetRequest"), QStringLiteral("HttpGetRequest"), parent)
{
    registerObject(url, QStringLiteral("url"), ObjectBase::Input);

    registerObject(response, QStringLiteral("response"), ObjectBase::Output);
}

HttpGetRequest::~HttpGetRequest()
{
    // A host may delete an instance without onDestroy(), also from its published() handler: the
    // handler is cut off and the manager released the same way, never while it is still inside
    // its finished() signal.
    releaseManager();
}

void HttpGetRequest::onCreate()
{
    if (m_manager)
        return;
    m_manager = std::make_unique<QNetworkAccessManager>();
    // Redirects are not followed: every hop would otherwise need the same scheme check as the
    // URL the host wrote. A redirect reply is handled like any other reply.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_connections.append(QObject::connect(
        m_manager.get(), &QNetworkAccessManager::finished, m_manager.get(),
        [this](QNetworkReply *reply) { handleReply(reply); }, Qt::DirectConnection));
}

void HttpGetRequest::onDestroy()
{
    releaseManager();
}

void HttpGetRequest::objectReceiveEvent(QString name)
{
    if (name == url.name)
        sendRequest();
}

void HttpGetRequest::sendRequest()
{
    // Every receipt is a new request, also for an unchanged URL.
    const QUrl target(*url.valuePtr, QUrl::TolerantMode);
    if (!m_manager) {
        writeError(QStringLiteral("no network access manager (not created), no request sent: %1")
                       .arg(describe(target)));
        return;
    }
    if (!isWebUrl(target)) {
        writeError(QStringLiteral("only http and https URLs are fetched, refused: %1")
                       .arg(describe(target)));
        return;
    }
    // The reply reaches handleReply() through the manager's finished() signal. Its body is read
    // as it arrives, so that one longer than the limit is cut at the limit, also one the library
    // inflates (gzip), and never held whole; the deadline ends a server that stalls or trickles.
    QNetworkRequest request(target);
    HttpLimits::Inflater::acceptCompressed(&request);
    QNetworkReply *reply = m_manager->get(request);
    reply->setReadBufferSize(HttpLimits::readBufferBytes);
    Pending &pending = m_pending[reply];
    pending.inflater = std::make_shared<HttpLimits::Inflater>();
    pending.deadline = new QTimer(reply);
    pending.deadline->setSingleShot(true);
    pending.deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(pending.deadline, &QTimer::timeout, m_manager.get(),
                     [this, reply] { timeUp(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, m_manager.get(),
                     [this, reply] { readBody(reply); });
    pending.deadline->start(HttpLimits::defaultTimeoutMs);
    ++m_inFlight;
    showInFlight();
}

void HttpGetRequest::showInFlight()
{
    if (m_inFlight == 0)
        setActivity(QString());
    else if (m_inFlight == 1)
        setActivity(QStringLiteral("1 request in flight"));
    else
        setActivity(QStringLiteral("%1 requests in flight").arg(m_inFlight));
}

void HttpGetRequest::readBody(QNetworkReply *reply)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    const HttpLimits::Inflater::Result result
        = it->inflater->take(reply, &it->body, HttpLimits::defaultBody);
    if (result == HttpLimits::Inflater::Result::More)
        return;
    // Nothing more is fetched. Aborting finishes the reply at once (handleReply).
    it->cut = result == HttpLimits::Inflater::Result::TooLarge;
    it->broken = result == HttpLimits::Inflater::Result::Broken;
    reply->abort();
}

void HttpGetRequest::timeUp(QNetworkReply *reply)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    it->timedOut = true;
    reply->abort();
}

void HttpGetRequest::handleReply(QNetworkReply *reply)
{
    // Each reply is handled once; releasing it here keeps a long-running instance from holding
    // every reply it ever received.
    reply->deleteLater();
    m_inFlight = qMax(0, m_inFlight - 1);
    showInFlight();
    Pending pending = m_pending.take(reply);
    if (pending.deadline)
        pending.deadline->stop();

    const QString shown = describe(reply->request().url());
    const QString tooLarge
        = QStringLiteral(
              "too large: the body of %1 is longer than %2 bytes, the request is aborted")
              .arg(shown)
              .arg(HttpLimits::defaultBody);
    if (pending.timedOut) {
        writeError(QStringLiteral("time-out: no complete answer from %1 within %2 s, the request "
                                  "is aborted")
                       .arg(shown)
                       .arg(HttpLimits::defaultTimeoutMs / 1000));
        return;
    }
    const QString broken
        = QStringLiteral("broken: the compressed body of %1 cannot be inflated (Content-Encoding: "
                         "%2), the request is aborted")
              .arg(shown, QString::fromLatin1(reply->rawHeader("Content-Encoding")));
    if (pending.cut || pending.broken) {
        writeError(pending.cut ? tooLarge : broken);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "HttpGetRequest::ERROR" << reply->errorString();
        return;
    }
    const HttpLimits::Inflater::Result rest = pending.inflater
        ? pending.inflater->take(reply, &pending.body, HttpLimits::defaultBody)
        : HttpLimits::Inflater::Result::More;
    if (rest != HttpLimits::Inflater::Result::More) {
        writeError(rest == HttpLimits::Inflater::Result::TooLarge ? tooLarge : broken);
        return;
    }

    const QByteArray &body = pending.body;
    const int end = body.indexOf('\0');
    *response.valuePtr = QString::fromUtf8(body.constData(), end < 0 ? body.size() : end);

    // A host may end this instance from its published() handler, or delete it. The manager is
    // still inside its finished() signal then, so releaseManager() may only schedule its deletion.
    const QPointer<HttpGetRequest> self(this);
    m_handlingReply = true;
    response.setEvent();
    if (self)
        m_handlingReply = false;
}

void HttpGetRequest::releaseManager()
{
    // Cut the handler first, so that replies still in flight never reach it while the manager
    // takes them down.
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        QObject::disconnect(connection);
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        QObject::disconnect(it.key(), nullptr, m_manager.get(), nullptr);
        QObject::disconnect(it->deadline, nullptr, m_manager.get(), nullptr);
    }
    m_pending.clear();
    m_inFlight = 0;
    showInFlight();
    if (!m_manager)
        return;
    if (m_handlingReply)
        m_manager.release()->deleteLater();
    else
        m_manager.reset();
}
