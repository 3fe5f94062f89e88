#include "httpgetrequest.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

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
    // The reply reaches handleReply() through the manager's finished() signal.
    m_manager->get(QNetworkRequest(target));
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

void HttpGetRequest::handleReply(QNetworkReply *reply)
{
    // Each reply is handled once; releasing it here keeps a long-running instance from holding
    // every reply it ever received.
    reply->deleteLater();
    m_inFlight = qMax(0, m_inFlight - 1);
    showInFlight();

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "HttpGetRequest::ERROR" << reply->errorString();
        return;
    }

    const QByteArray body = reply->readAll();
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
    m_inFlight = 0;
    showInFlight();
    if (!m_manager)
        return;
    if (m_handlingReply)
        m_manager.release()->deleteLater();
    else
        m_manager.reset();
}
