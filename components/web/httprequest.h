#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "componentbase.h"
#include "httpheaders.h"
#include "httplimits.h"
#include "httpredirect.h"
#include "vyobject.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Sends HTTP requests whose outcome a flow can act on: the status, the reply's headers and body,
// an error in words, how long it took; and polls a URL with conditional requests, so that an
// unchanged resource costs a 304 and publishes nothing.
//
// One request at a time: a trigger (or a URL) written while one is in flight is sent once it
// ends, however many were written meanwhile. Only http and https URLs are fetched.
class HttpRequest : public ComponentBase
{
    Q_OBJECT
public:
    explicit HttpRequest(QObject *parent = nullptr);
    ~HttpRequest() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;
    void objectChangeEvent(QString name) override;

    // The names of the "method" choice, in index order.
    static const QStringList methodNames;
    // The largest body kept whatever "maxBody" says.
    static constexpr qint64 largestBody = HttpLimits::largestBody;

    // The manager the requests go through; null until the first request after onCreate(), and
    // after onDestroy().
    QNetworkAccessManager *accessManager() const { return m_manager; }
    // The wait before the next poll as last scheduled, -1 while polling is off: the back-off a
    // host can show.
    qint64 pollDelay() const { return m_pollDelay; }

    // Inputs.
    vyObject<bool> trigger;
    vyObject<QString> url;
    vyObject<QString> requestBody;
    vyObject<QByteArray> requestBodyBytes;
    // Settings.
    vyObject<int> method;
    vyObject<QString> requestHeaders;
    vyObject<int> timeout { HttpLimits::defaultTimeoutMs };
    vyObject<bool> followRedirects { true };
    vyObject<int> pollInterval;
    vyObject<int> maxBody { int(HttpLimits::defaultBody) };
    vyObject<bool> allowInsecure;
    // Outputs.
    vyObject<int> status;
    vyObject<QString> body;
    vyObject<QByteArray> bodyBytes;
    vyObject<QString> headers;
    vyObject<QString> error;
    vyObject<bool> busy;
    vyObject<int> elapsed;
    vyObject<bool> stale;

private:
    class HandlerScope;
    struct Result;

    // A host asked for a request: now, or once the one in flight has ended.
    void requestNow();
    // Starts an attempt from the current inputs and settings; conditional for a poll.
    void startAttempt(bool conditional);
    void sendHop();
    void readBody();
    // Appends what the reply has to the body, up to the limit; false when the body is longer.
    bool takeBody(QNetworkReply *reply);
    void finishReply();
    void timeUp();
    void headArrived();
    void handleTlsErrors(QNetworkReply *reply, const QStringList &problems);
    // Decides, once per reply, whether it is a redirect to follow and whether its body is kept.
    void classify(QNetworkReply *reply);
    void conclude(Result &result);
    void schedulePoll();
    void pollNow();
    // Sets and publishes "busy" when it changes; false when the instance is gone or ended.
    bool setBusy(bool value);
    // Publishes object; false when the instance is gone or ended (onDestroy) on the way.
    bool publish(ObjectBase &object);
    void releaseSession();
    qint64 bodyLimit() const;

    // The device side: the manager, the timers and the reply in flight, children of one object
    // that is released at once, or later when it is inside one of its own signals.
    std::unique_ptr<QObject> m_session;
    QNetworkAccessManager *m_manager = nullptr;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_deadline = nullptr;
    QNetworkReply *m_reply = nullptr;
    int m_depth = 0;

    // The request body as last written to either body input.
    QByteArray m_requestBody;
    QByteArray m_requestContentType = "text/plain; charset=utf-8";
    bool m_pending = false;
    int m_failures = 0;
    qint64 m_retryAfterMs = -1;
    qint64 m_pollDelay = -1;

    // The URL as last parsed from "url", and the activity shown for the last request.
    QString m_parsedText;
    QUrl m_parsedUrl;
    QUrl m_activityUrl;
    QByteArray m_activityMethod;
    QString m_activityText;

    // Validators of the last answer for m_validatedUrl, sent with the next poll.
    QUrl m_validatedUrl;
    QByteArray m_etag;
    QByteArray m_lastModified;

    // The attempt in flight.
    QUrl m_firstUrl;
    QUrl m_target;
    QByteArray m_method;
    QByteArray m_sendBody;
    HttpHeaders::List m_sendHeaders;
    bool m_conditional = false;
    int m_hops = 0;
    int m_timeoutMs = 0;
    QElapsedTimer m_clock;
    QByteArray m_buffer;
    bool m_cut = false;
    bool m_timedOut = false;
    // The deadline running is the one for the head alone ("timeout" is 0), and the head is in.
    bool m_headDeadline = false;
    bool m_headSeen = false;
    QStringList m_tlsProblems;
    bool m_classified = false;
    bool m_keepBody = true;
    HttpRedirect::Step m_step;
};
