#include "httprequest.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#ifndef QT_NO_SSL
#include <QSslError>
#endif

#include <limits>

#include "httpcharset.h"
#include "httpfailure.h"
#include "metavalues.h"
#include "pollschedule.h"

namespace {

// The access manager also serves file:, qrc:, data: and ftp: URLs; a host must never be able to
// read local files or resources through this component, so only the web schemes go out.
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool carriesBody(const QByteArray &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

} // namespace

const QStringList HttpRequest::methodNames { QStringLiteral("GET"),    QStringLiteral("POST"),
                                             QStringLiteral("PUT"),    QStringLiteral("PATCH"),
                                             QStringLiteral("DELETE"), QStringLiteral("HEAD") };

// Marks a handler of the session as running, so that the session is not deleted under it. It
// outlives the instance, which a host may delete from a publication inside the handler.
class HttpRequest::HandlerScope
{
public:
    explicit HandlerScope(HttpRequest *request)
        : m_request(request)
    {
        ++request->m_depth;
    }
    ~HandlerScope()
    {
        if (m_request)
            --m_request->m_depth;
    }
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    QPointer<HttpRequest> m_request;
};

// How an attempt ended, as the outputs show it.
struct HttpRequest::Result
{
    int status = 0;
    QString error;
    // An answer whose headers and body are published (a complete one, a cut one, a redirect that
    // is not followed).
    bool answer = false;
    // A 304 to a conditional poll: the published body is still current, nothing is published.
    bool unchanged = false;
    QString headersJson;
    QByteArray contentType;
    qint64 retryAfterMs = -1;
};

HttpRequest::HttpRequest(QObject *parent)
    : ComponentBase(QStringLiteral("HttpRequest"),
                    QStringLiteral("Sends HTTP requests (GET, POST, PUT, PATCH, DELETE, HEAD) and "
                                   "publishes status, headers, body and errors; polls with "
                                   "conditional requests"),
                    parent)
{
    setIcon(QStringLiteral(":/images/http-request.svg"));

    registerObject(trigger, QStringLiteral("trigger"), ObjectBase::Input);
    registerObject(url, QStringLiteral("url"), ObjectBase::Input);
    registerObject(requestBody, QStringLiteral("requestBody"), ObjectBase::Input);
    registerObject(requestBodyBytes, QStringLiteral("requestBodyBytes"), ObjectBase::Input);

    registerObject(method, QStringLiteral("method"), ObjectBase::SettingRole);
    MetaValues::setChoice(method, methodNames);
    registerObject(requestHeaders, QStringLiteral("requestHeaders"), ObjectBase::SettingRole);
    registerObject(timeout, QStringLiteral("timeout"), ObjectBase::SettingRole);
    MetaValues::setMinimum(timeout, 0);
    registerObject(followRedirects, QStringLiteral("followRedirects"), ObjectBase::SettingRole);
    MetaValues::setDefault(followRedirects);
    registerObject(pollInterval, QStringLiteral("pollInterval"), ObjectBase::SettingRole);
    MetaValues::setMinimum(pollInterval, 0);
    registerObject(maxBody, QStringLiteral("maxBody"), ObjectBase::SettingRole);
    MetaValues::setRange(maxBody, 0, int(largestBody));
    registerObject(allowInsecure, QStringLiteral("allowInsecure"), ObjectBase::SettingRole);
    MetaValues::setDefault(allowInsecure);

    registerObject(status, QStringLiteral("status"), ObjectBase::Output);
    registerObject(body, QStringLiteral("body"), ObjectBase::Output);
    registerObject(bodyBytes, QStringLiteral("bodyBytes"), ObjectBase::Output);
    registerObject(headers, QStringLiteral("headers"), ObjectBase::Output);
    registerObject(error, QStringLiteral("error"), ObjectBase::Output);
    registerObject(busy, QStringLiteral("busy"), ObjectBase::Output);
    registerObject(elapsed, QStringLiteral("elapsed"), ObjectBase::Output);
    registerObject(stale, QStringLiteral("stale"), ObjectBase::Output);
}

HttpRequest::~HttpRequest()
{
    // A host may delete an instance without onDestroy(), also from a publication inside one of
    // the session's handlers.
    releaseSession();
}

void HttpRequest::onCreate()
{
    if (m_session)
        return;
    m_session = std::make_unique<QObject>();
    // Precise timers: a coarse one may fire up to 5 % early, sooner than a server's Retry-After
    // or before the time-out a host set.
    m_pollTimer = new QTimer(m_session.get());
    m_pollTimer->setSingleShot(true);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_pollTimer, &QTimer::timeout, m_session.get(), [this] { pollNow(); });
    m_deadline = new QTimer(m_session.get());
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_deadline, &QTimer::timeout, m_session.get(), [this] { timeUp(); });
    // The network manager is made with the first request: an instance that never sends costs
    // no manager.
    schedulePoll();
}

void HttpRequest::onDestroy()
{
    releaseSession();
    m_pending = false;
    *busy.valuePtr = false;
    setActivity(QString());
}

void HttpRequest::objectReceiveEvent(QString name)
{
    // Every write sends, also false to "trigger" and the same URL again.
    if (name == trigger.name || name == url.name) {
        requestNow();
    } else if (name == requestBody.name) {
        m_requestBody = requestBody.valuePtr->toUtf8();
        m_requestContentType = "text/plain; charset=utf-8";
    } else if (name == requestBodyBytes.name) {
        m_requestBody = *requestBodyBytes.valuePtr;
        m_requestContentType = "application/octet-stream";
    }
}

void HttpRequest::objectChangeEvent(QString name)
{
    if (name == pollInterval.name) {
        m_failures = 0;
        if (*pollInterval.valuePtr < 0)
            log(QStringLiteral("pollInterval %1 is taken as 0: no polling")
                    .arg(*pollInterval.valuePtr));
        if (*pollInterval.valuePtr <= 0 && *stale.valuePtr) {
            *stale.valuePtr = false;
            if (!publish(stale))
                return;
        }
        schedulePoll();
    } else if (name == requestHeaders.name) {
        HttpHeaders::List fields;
        QString problem;
        if (!HttpHeaders::parseRequestHeaders(*requestHeaders.valuePtr, &fields, &problem)) {
            log(problem);
            *error.valuePtr = problem;
            publish(error);
        } else if (error.valuePtr->startsWith(requestHeaders.name)) {
            // The text that was reported is fixed.
            error.valuePtr->clear();
            publish(error);
        }
    } else if (name == method.name) {
        if (*method.valuePtr < 0 || *method.valuePtr >= methodNames.size())
            log(QStringLiteral("method %1 is none of %2: requests are refused until it is one")
                    .arg(*method.valuePtr)
                    .arg(methodNames.join(QStringLiteral(", "))));
    } else if (name == timeout.name) {
        if (*timeout.valuePtr < 0)
            log(QStringLiteral("timeout %1 is taken as 0: no time limit").arg(*timeout.valuePtr));
    } else if (name == maxBody.name) {
        if (*maxBody.valuePtr < 0 || *maxBody.valuePtr > largestBody)
            log(QStringLiteral("maxBody %1 is taken as %2")
                    .arg(*maxBody.valuePtr)
                    .arg(bodyLimit()));
    }
}

void HttpRequest::requestNow()
{
    if (!m_session) {
        *error.valuePtr = QStringLiteral("not created: no request is sent before onCreate");
        log(*error.valuePtr);
        publish(error);
        return;
    }
    // Writes while a request is in flight make one more request, with what the inputs hold when
    // it goes out.
    if (*busy.valuePtr) {
        m_pending = true;
        return;
    }
    startAttempt(false);
}

void HttpRequest::startAttempt(bool conditional)
{
    m_pollTimer->stop();
    m_pending = false;
    m_clock.start();

    const QString &text = *url.valuePtr;
    // The same text again (a poll, a trigger) is not parsed again.
    if (text != m_parsedText || m_parsedText.isNull()) {
        m_parsedText = text;
        m_parsedUrl = QUrl(text.trimmed(), QUrl::TolerantMode);
    }
    const QUrl target = m_parsedUrl;
    const int methodIndex = *method.valuePtr;
    HttpHeaders::List fields;
    QString problem;
    if (text.trimmed().isEmpty()) {
        problem = QStringLiteral("no URL: write one to \"url\"");
    } else if (!target.isValid() || !isWebUrl(target)) {
        problem = QStringLiteral("only http and https URLs are fetched, refused: %1")
                      .arg(HttpFailure::shownUrl(target));
    } else if (target.host().isEmpty()) {
        problem = QStringLiteral("no host in %1").arg(HttpFailure::shownUrl(target));
    } else if (methodIndex < 0 || methodIndex >= methodNames.size()) {
        problem = QStringLiteral("method %1 is none of %2")
                      .arg(methodIndex)
                      .arg(methodNames.join(QStringLiteral(", ")));
    } else {
        HttpHeaders::parseRequestHeaders(*requestHeaders.valuePtr, &fields, &problem);
    }
    if (!problem.isEmpty()) {
        Result refused;
        refused.error = problem;
        conclude(refused);
        return;
    }

    m_firstUrl = target;
    m_target = target;
    m_method = methodNames.at(methodIndex).toLatin1();
    m_sendBody = carriesBody(m_method) ? m_requestBody : QByteArray();
    if (carriesBody(m_method) && !HttpHeaders::contains(fields, "Content-Type"))
        fields.append(qMakePair(QByteArray("Content-Type"), m_requestContentType));

    // Validators belong to one URL; a poll sends them unless the host's own headers ask for
    // something else.
    if (m_validatedUrl != target) {
        m_validatedUrl = QUrl();
        m_etag.clear();
        m_lastModified.clear();
    }
    m_conditional = conditional && (m_method == "GET" || m_method == "HEAD")
        && (!m_etag.isEmpty() || !m_lastModified.isEmpty())
        && !HttpHeaders::contains(fields, "If-None-Match")
        && !HttpHeaders::contains(fields, "If-Modified-Since");
    if (m_conditional && !m_etag.isEmpty())
        fields.append(qMakePair(QByteArray("If-None-Match"), m_etag));
    if (m_conditional && !m_lastModified.isEmpty())
        fields.append(qMakePair(QByteArray("If-Modified-Since"), m_lastModified));
    m_sendHeaders = fields;

    m_hops = 0;
    m_timedOut = false;
    m_tlsProblems.clear();
    m_timeoutMs = qMax(0, *timeout.valuePtr);
    m_headDeadline = m_timeoutMs == 0;
    if (m_timeoutMs > 0)
        m_deadline->start(m_timeoutMs);
    sendHop();
    setBusy(true);
}

void HttpRequest::sendHop()
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(m_session.get());
    QNetworkRequest request(m_target);
    // Each redirect is checked here (HttpRedirect), not by the library.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto &field : qAsConst(m_sendHeaders))
        request.setRawHeader(field.first, field.second);

    QNetworkReply *reply;
    if (m_method == "GET")
        reply = m_manager->get(request);
    else if (m_method == "HEAD")
        reply = m_manager->head(request);
    else if (m_method == "POST")
        reply = m_manager->post(request, m_sendBody);
    else if (m_method == "PUT")
        reply = m_manager->put(request, m_sendBody);
    else if (m_method == "DELETE")
        reply = m_manager->deleteResource(request);
    else
        reply = m_manager->sendCustomRequest(request, m_method, m_sendBody);
    reply->setReadBufferSize(HttpLimits::readBufferBytes);

    m_reply = reply;
    m_buffer.clear();
    m_cut = false;
    m_classified = false;
    m_keepBody = true;
    m_step = HttpRedirect::Step();
    m_headSeen = false;
    // Without a time limit the head still has one: a head that never ends would otherwise be
    // read for ever (see timeUp).
    if (m_headDeadline)
        m_deadline->start(HttpLimits::defaultTimeoutMs);
    QObject *context = m_session.get();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [this] { headArrived(); });
    QObject::connect(reply, &QNetworkReply::readyRead, context, [this] { readBody(); });
    QObject::connect(reply, &QNetworkReply::finished, context, [this] { finishReply(); });
#ifndef QT_NO_SSL
    if (m_target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        QObject::connect(reply, &QNetworkReply::sslErrors, context,
                         [this, reply](const QList<QSslError> &errors) {
                             QStringList problems;
                             for (const QSslError &e : errors)
                                 problems.append(e.errorString());
                             handleTlsErrors(reply, problems);
                         });
#endif
}

void HttpRequest::handleTlsErrors(QNetworkReply *reply, const QStringList &problems)
{
    if (*allowInsecure.valuePtr)
        reply->ignoreSslErrors();
    else
        m_tlsProblems = problems;
}

void HttpRequest::classify(QNetworkReply *reply)
{
    if (m_classified)
        return;
    m_classified = true;
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_step = HttpRedirect::Step();
    if (*followRedirects.valuePtr)
        m_step = HttpRedirect::next(m_target, m_method, code, reply->rawHeader("Location"), m_hops);
    // The body of a redirect that is followed, and of a 304, is of no use: it is read past, never
    // kept.
    m_keepBody = m_step.kind != HttpRedirect::Step::Follow && !(code == 304 && m_conditional);
}

bool HttpRequest::takeBody(QNetworkReply *reply)
{
    if (!m_keepBody) {
        reply->skip(reply->bytesAvailable());
        return true;
    }
    return HttpLimits::takeBody(reply, &m_buffer, bodyLimit());
}

void HttpRequest::readBody()
{
    HandlerScope scope(this);
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    classify(reply);
    if (takeBody(reply))
        return;
    // What is kept is what the outputs get; the rest is not fetched. Aborting ends the reply at
    // once (finishReply), which may end this instance too: nothing follows here.
    m_cut = true;
    reply->abort();
}

void HttpRequest::headArrived()
{
    m_headSeen = true;
    if (m_headDeadline)
        m_deadline->stop();
}

void HttpRequest::timeUp()
{
    HandlerScope scope(this);
    if (!m_reply)
        return;
    m_timedOut = true;
    // The network library reads a head on its own thread, byte by byte, for as long as bytes
    // arrive; a server that sends one without end keeps that thread from ever taking the abort,
    // and every later request of the same manager would wait behind it. A reply that ends here
    // without its head leaves its manager behind (deleted with the session) and the next request
    // gets a new one.
    if (!m_headSeen)
        m_manager = nullptr;
    m_reply->abort();
}

void HttpRequest::finishReply()
{
    HandlerScope scope(this);
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    QObject::disconnect(reply, nullptr, m_session.get(), nullptr);
    reply->deleteLater();

    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError failure = reply->error();
    Result result;
    if (m_timedOut) {
        result.error = m_headDeadline ? HttpFailure::headTimeOut(HttpLimits::defaultTimeoutMs)
                                      : HttpFailure::timeOut(m_timeoutMs);
        conclude(result);
        return;
    }
    if (code <= 0 || (!m_cut && !HttpFailure::isAnswer(failure))) {
        if (failure == QNetworkReply::SslHandshakeFailedError && !m_tlsProblems.isEmpty())
            result.error = HttpFailure::tls(m_tlsProblems);
        else
            result.error = HttpFailure::describe(failure, m_target, reply->errorString());
        conclude(result);
        return;
    }

    classify(reply);
    if (!m_cut && !takeBody(reply))
        m_cut = true;
    if (m_step.kind == HttpRedirect::Step::Follow) {
        ++m_hops;
        m_target = m_step.target;
        m_method = m_step.method;
        if (!m_step.keepBody) {
            m_sendBody.clear();
            m_sendHeaders = HttpHeaders::without(m_sendHeaders, "Content-Type");
        }
        if (!m_step.sameOrigin) {
            m_sendHeaders = HttpHeaders::without(m_sendHeaders, "Authorization");
            m_sendHeaders = HttpHeaders::without(m_sendHeaders, "Cookie");
        }
        sendHop();
        return;
    }

    result.status = code;
    if (code == 429 || code >= 500)
        result.retryAfterMs = PollSchedule::retryAfterMs(reply->rawHeader("Retry-After"),
                                                         QDateTime::currentDateTimeUtc());
    if (code == 304 && m_conditional) {
        result.unchanged = true;
        conclude(result);
        return;
    }
    result.answer = true;
    result.headersJson = HttpHeaders::toJson(reply->rawHeaderPairs());
    result.contentType = reply->rawHeader("Content-Type");
    if (m_cut)
        result.error = HttpFailure::tooLarge(bodyLimit());
    else if (m_step.kind == HttpRedirect::Step::Refuse)
        result.error = m_step.problem;
    // A cut body is not the resource: it is fetched in full again rather than confirmed by a 304.
    if (code >= 200 && code < 300 && !m_cut) {
        m_validatedUrl = m_firstUrl;
        m_etag = reply->rawHeader("ETag");
        m_lastModified = reply->rawHeader("Last-Modified");
    }
    conclude(result);
}

void HttpRequest::conclude(Result &result)
{
    if (m_deadline)
        m_deadline->stop();
    const bool failed = !result.error.isEmpty() || result.status == 429 || result.status >= 500;
    m_failures = failed ? m_failures + 1 : 0;
    m_retryAfterMs = result.retryAfterMs;
    const bool polling = *pollInterval.valuePtr > 0;
    const bool nowStale = polling && !result.answer && !result.unchanged;

    // Every value is in place before the first publication: a flow that reacts to one output
    // reads the others of the same outcome.
    if (result.unchanged) {
        if (!error.valuePtr->isEmpty()) {
            error.valuePtr->clear();
            if (!publish(error))
                return;
        }
    } else {
        *status.valuePtr = result.status;
        *error.valuePtr = result.error;
        *elapsed.valuePtr = int(qMin<qint64>(m_clock.elapsed(), std::numeric_limits<int>::max()));
        if (result.answer) {
            *headers.valuePtr = result.headersJson;
            QString problem;
            *body.valuePtr = HttpCharset::decode(m_buffer, result.contentType, &problem);
            if (!problem.isEmpty())
                log(problem);
            *bodyBytes.valuePtr = m_buffer;
            m_buffer = QByteArray();
        }
        if (!result.error.isEmpty())
            log(QStringLiteral("%1 %2: %3")
                    .arg(QString::fromLatin1(m_method), HttpFailure::shownUrl(m_target),
                         result.error));
        if (!publish(status))
            return;
        if (result.answer && (!publish(headers) || !publish(bodyBytes) || !publish(body)))
            return;
        if (!publish(error) || !publish(elapsed))
            return;
    }
    if (*stale.valuePtr != nowStale) {
        *stale.valuePtr = nowStale;
        if (!publish(stale))
            return;
    }
    if (m_pending) {
        startAttempt(false);
        return;
    }
    if (!setBusy(false))
        return;
    schedulePoll();
}

void HttpRequest::schedulePoll()
{
    if (!m_pollTimer || *busy.valuePtr)
        return;
    const int interval = *pollInterval.valuePtr;
    if (interval <= 0 || url.valuePtr->trimmed().isEmpty()) {
        m_pollTimer->stop();
        m_pollDelay = -1;
        return;
    }
    m_pollDelay = PollSchedule::nextDelay(interval, m_failures, m_retryAfterMs);
    m_pollTimer->start(int(qMin<qint64>(m_pollDelay, std::numeric_limits<int>::max())));
}

void HttpRequest::pollNow()
{
    HandlerScope scope(this);
    if (!*busy.valuePtr)
        startAttempt(true);
}

bool HttpRequest::setBusy(bool value)
{
    if (value && (m_activityUrl != m_firstUrl || m_activityMethod != m_method)) {
        m_activityUrl = m_firstUrl;
        m_activityMethod = m_method;
        m_activityText = QStringLiteral("%1 %2").arg(QString::fromLatin1(m_method),
                                                     HttpFailure::shownUrl(m_firstUrl));
    }
    setActivity(value ? m_activityText : QString());
    if (*busy.valuePtr == value)
        return true;
    *busy.valuePtr = value;
    return publish(busy);
}

bool HttpRequest::publish(ObjectBase &object)
{
    const QPointer<HttpRequest> self(this);
    object.setEvent();
    return self && m_session;
}

void HttpRequest::releaseSession()
{
    if (!m_session)
        return;
    // Cut every handler first: aborting the reply emits finished(), which must reach nobody.
    const QList<QObject *> children = m_session->findChildren<QObject *>();
    for (QObject *child : children)
        QObject::disconnect(child, nullptr, m_session.get(), nullptr);
    if (m_reply)
        m_reply->abort();
    m_reply = nullptr;
    m_manager = nullptr;
    m_pollTimer = nullptr;
    m_deadline = nullptr;
    m_pollDelay = -1;
    // Inside one of the session's own signals (a reply's finished(), a timer's timeout()) it may
    // only be scheduled for deletion.
    if (m_depth > 0)
        m_session.release()->deleteLater();
    else
        m_session.reset();
}

qint64 HttpRequest::bodyLimit() const
{
    return qBound<qint64>(0, *maxBody.valuePtr, largestBody);
}
