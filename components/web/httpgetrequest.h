#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>

#include <memory>

#include "componentbase.h"
#include "vyobject.h"

class QNetworkAccessManager;
class QNetworkReply;

// Sends one HTTP GET per URL written to "url" and publishes the body of each successful reply as
// text on "response". Only http and https URLs are fetched; failures go to the debug log.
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
    void sendRequest();
    void handleReply(QNetworkReply *reply);
    void releaseManager();
    // Shows the number of requests in flight as the instance's activity.
    void showInFlight();

    std::unique_ptr<QNetworkAccessManager> m_manager;
    QList<QMetaObject::Connection> m_connections;
    bool m_handlingReply = false;
    int m_inFlight = 0;
};
