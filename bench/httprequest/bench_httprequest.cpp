// HttpRequest against bare QNetworkAccessManager loops, all on the same in-process HTTP server:
//   httprequest/get      GETs per second, one at a time: a URL written to "url" until the
//                        outputs are published, against get / finished / readAll / UTF-8;
//                        the median of interleaved repetitions.
//   httprequest/poll304  what a poll of an unchanged resource allocates: the component polling
//                        with its validators, against a bare conditional GET answered by 304.
//                        The counter "allocs" is heap allocations per poll, "bodyallocs" those
//                        at least as large as the resource's body (1 MiB), which a 304 must
//                        never cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <vector>

#include "allocationcounter.h"
#include "httprequest.h"
#include "httptestserver.h"

namespace {

HttpTestServer *server = nullptr;

const QByteArray smallBody = "{\"temperature\": 21.5, \"unit\": \"\xc2\xb0"
                             "C\"}";
constexpr int largeBody = 1024 * 1024;
const QByteArray etag = "\"rev-1\"";

// Runs the event loop until the instance has ended its request (busy back to false).
class UntilIdle
{
public:
    explicit UntilIdle(HttpRequest &request)
        : m_request(request)
    {
        QObject::connect(&request, &ComponentBase::published, &m_loop, [this](const QString &name) {
            if (name == QLatin1String("busy") && !*m_request.busy.valuePtr)
                m_loop.quit();
        });
    }
    void wait() { m_loop.exec(); }

private:
    HttpRequest &m_request;
    QEventLoop m_loop;
};

void getOurs(benchmark::State &state)
{
    HttpRequest request;
    request.onCreate();
    UntilIdle idle(request);
    const QByteArray url = server->url(QStringLiteral("/value")).toString().toUtf8();
    for (auto _ : state) {
        request.url.setMetaValue(url, ObjectBase::Value);
        idle.wait();
    }
    if (request.body.value != QString::fromUtf8(smallBody) || request.status.value != 200)
        state.SkipWithError("wrong answer");
    request.onDestroy();
    state.SetItemsProcessed(state.iterations());
}

void getBaseline(benchmark::State &state)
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
    if (text != QString::fromUtf8(smallBody))
        state.SkipWithError("wrong answer");
    state.SetItemsProcessed(state.iterations());
}

void pollOurs(benchmark::State &state)
{
    HttpRequest request;
    request.onCreate();
    UntilIdle idle(request);
    const QByteArray url = server->url(QStringLiteral("/large")).toString().toUtf8();
    // The first request fetches the body and its validator; the allocation of the body itself
    // shows that the large-allocation count sees bodies.
    const long largeBefore = largeAllocationCount();
    request.url.setMetaValue(url, ObjectBase::Value);
    idle.wait();
    if (largeAllocationCount() == largeBefore || request.bodyBytes.value.size() != largeBody) {
        state.SkipWithError("the first answer was not seen");
        return;
    }
    // From now on every request is a poll.
    QByteArray interval;
    ValueEncoding::append(interval, 1);
    request.pollInterval.setMetaValue(interval, ObjectBase::Value);
    const int publishedBefore = server->requestCount(QStringLiteral("/large"));
    long allocs = 0;
    long large = 0;
    for (auto _ : state) {
        const long before = allocationCount();
        const long largeStart = largeAllocationCount();
        idle.wait();
        allocs += allocationCount() - before;
        large += largeAllocationCount() - largeStart;
    }
    if (server->requestCount(QStringLiteral("/large")) - publishedBefore < int(state.iterations())
        || request.status.value != 200)
        state.SkipWithError("the polls did not reach the server");
    request.onDestroy();
    state.counters["allocs"] = benchmark::Counter(double(allocs) / double(state.iterations()));
    state.counters["bodyallocs"] = benchmark::Counter(double(large) / double(state.iterations()));
}

void pollBaseline(benchmark::State &state)
{
    QNetworkAccessManager manager;
    QNetworkRequest conditional(server->url(QStringLiteral("/large")));
    conditional.setRawHeader("If-None-Match", etag);
    int status = 0;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply *reply) {
        reply->deleteLater();
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->readAll();
        loop.quit();
    });
    long allocs = 0;
    long large = 0;
    for (auto _ : state) {
        const long before = allocationCount();
        const long largeStart = largeAllocationCount();
        manager.get(conditional);
        loop.exec();
        allocs += allocationCount() - before;
        large += largeAllocationCount() - largeStart;
    }
    if (status != 304)
        state.SkipWithError("no 304");
    state.counters["allocs"] = benchmark::Counter(double(allocs) / double(state.iterations()));
    state.counters["bodyallocs"] = benchmark::Counter(double(large) / double(state.iterations()));
}

} // namespace

// Short runs, repeated and interleaved with the baseline's in random order, reported as the
// median: on a shared machine the load changes from one second to the next, and a ratio of two
// runs seconds apart says more about the neighbours than about the code.
BENCHMARK(getOurs)
    ->Name("httprequest/get/ours")
    ->MinTime(0.3)
    ->Repetitions(11)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(getBaseline)
    ->Name("httprequest/get/baseline")
    ->MinTime(0.3)
    ->Repetitions(11)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(pollOurs)->Name("httprequest/poll304/ours")->MinTime(1.0)->UseRealTime();
BENCHMARK(pollBaseline)->Name("httprequest/poll304/baseline")->MinTime(1.0)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpTestServer http;
    if (!http.start())
        return 1;
    http.respond(QStringLiteral("/value"), 200, smallBody);
    HttpTestServer::Route large;
    large.body = QByteArray(largeBody, 'x');
    large.etag = etag;
    http.setRoute(QStringLiteral("/large"), large);
    server = &http;
    setLargeAllocationSize(largeBody);
    // Repetitions of ours and the baseline take turns.
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
