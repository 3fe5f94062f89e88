// GETs per second, one request at a time, through HttpGetRequest's "url" and "response" against
// a bare QNetworkAccessManager loop (get, wait for finished, read the body as UTF-8), both on the
// same in-process HTTP server.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "httpgetrequest.h"
#include "httptestserver.h"

namespace {

HttpTestServer *server = nullptr;

const QByteArray body = "{\"temperature\": 21.5, \"unit\": \"\xc2\xb0"
                        "C\"}";

void ours(benchmark::State &state)
{
    HttpGetRequest request;
    request.onCreate();
    const QByteArray url = server->url(QStringLiteral("/value")).toString().toUtf8();
    QEventLoop loop;
    QObject::connect(&request, &ComponentBase::published, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        request.url.setMetaValue(url, ObjectBase::Value);
        loop.exec();
    }
    if (request.response.value != QString::fromUtf8(body))
        state.SkipWithError("wrong response");
    request.onDestroy();
    state.SetItemsProcessed(state.iterations());
}

void baseline(benchmark::State &state)
{
    QNetworkAccessManager manager;
    const QUrl url = server->url(QStringLiteral("/value"));
    QString text;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply *reply) {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            text = QString::fromUtf8(reply->readAll());
        loop.quit();
    });
    for (auto _ : state) {
        manager.get(QNetworkRequest(url));
        loop.exec();
    }
    if (text != QString::fromUtf8(body))
        state.SkipWithError("wrong response");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(ours)->Name("http/get/ours")->MinTime(2.0)->UseRealTime();
BENCHMARK(baseline)->Name("http/get/baseline")->MinTime(2.0)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpTestServer http;
    if (!http.start())
        return 1;
    http.respond(QStringLiteral("/value"), 200, body);
    server = &http;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
