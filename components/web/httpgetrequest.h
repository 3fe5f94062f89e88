#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <memory>

#include "httplimits.h"

#include "componentbase.h"
#include "vyobject.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Sends one HTTP GET per URL written to "url" and publishes the body of each successful reply as
// text on "response". Only http and https URLs are fetched; failures go to the debug log. A reply
// is kept to HttpLimits::defaultBody bytes and HttpLimits::defaultTimeoutMs: one longer or slower
// is aborted and fails.
//
// The class has no meta-object of its own: Qt sees it as a ComponentBase.
class HttpGetRequest : public ComponentBase
{
public:
    explicit HttpGetRequest(QObject *parent = nullptr);
    ~HttpGetRequest() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

    // The manager the requests go through; null before onCreate() and after onDestroy().
    QNetworkAccessManager *accessManager() const { return m_manager.get(); }

    vyObject<QString> url;
    vyObject<QString> response;

private:
    // A reply in flight: its body so far, its deadline, and why it was aborted.
    struct Pending
    {
        QByteArray body;
        std::shared_ptr<HttpLimits::Inflater> inflater;
        QTimer *deadline = nullptr;
        bool cut = false;
        bool broken = false;
        bool timedOut = false;
    };

    void sendRequest();
    void readBody(QNetworkReply *reply);
    void timeUp(QNetworkReply *reply);
    void handleReply(QNetworkReply *reply);
    void releaseManager();
    // Shows the number of requests in flight as the instance's activity.
    void showInFlight();

    std::unique_ptr<QNetworkAccessManager> m_manager;
    QList<QMetaObject::Connection> m_connections;
    QHash<QNetworkReply *, Pending> m_pending;
    bool m_handlingReply = false;
    int m_inFlight = 0;
};
