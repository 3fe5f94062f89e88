#include <QtTest>

#include <memory>

#include "hostdriver.h"
#include "httpgetrequest.h"
#include "httptestserver.h"
#include "messagecapture.h"

namespace {

constexpr int inFlight = 1000;
constexpr qint64 largeBody = 100 * 1024 * 1024;
// A thousand replies, one of them 100 MB, under the sanitizers on a loaded machine. Waits end as
// soon as their condition holds.
constexpr int waitMs = 120000;

const QString errorLine = QStringLiteral("HttpGetRequest::ERROR");

} // namespace

// HttpGetRequest against a server that misbehaves, with many requests in flight at once: every
// request ends in exactly one publication or one error line, never a crash.
class tst_HttpFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void faultyServer_data();
    void faultyServer();
    void stalledServerHoldsRequestsUntilItLetsGo();
    void destroyedWithStalledRequestsInFlight();

private:
    // Writes the URL of path, as a host does, inFlight times.
    void request(const QStringList &paths);
    // Publications of "response" plus error lines: one for every request that ended.
    int ended() const { return m_host.count("response") + m_messages->count(errorLine); }

    HttpTestServer m_server;
    std::unique_ptr<HttpGetRequest> m_request;
    HostDriver m_host;
    std::unique_ptr<MessageCapture> m_messages;
};

void tst_HttpFaults::init()
{
    QVERIFY(m_server.start());
    m_server.respond(QStringLiteral("/ok"), 200, "fine");
    // Two bytes that never start a character, and a lead byte followed by an ASCII byte.
    m_server.respond(QStringLiteral("/badutf8"), 200, "ok \xff\xfe \xc3( end");
    m_server.setAction(QStringLiteral("/reset"), HttpTestServer::Action::Reset);
    m_server.setAction(QStringLiteral("/stall"), HttpTestServer::Action::Stall);
    HttpTestServer::Route big;
    big.action = HttpTestServer::Action::Stream;
    big.body = "0123456789abcdef";
    big.streamLength = largeBody;
    m_server.setRoute(QStringLiteral("/big"), big);

    m_request = std::make_unique<HttpGetRequest>();
    m_request->onCreate();
    m_host.attach(m_request.get());
    m_messages = std::make_unique<MessageCapture>();
}

void tst_HttpFaults::cleanup()
{
    if (m_request)
        m_request->onDestroy();
    m_request.reset();
    m_messages.reset();
    m_server.stop();
}

void tst_HttpFaults::request(const QStringList &paths)
{
    for (int i = 0; i < inFlight; ++i)
        QVERIFY(m_host.write("url", m_server.url(paths.at(i % paths.size())).toString()));
}

void tst_HttpFaults::faultyServer_data()
{
    QTest::addColumn<QStringList>("paths"); // cycled over the requests
    QTest::addColumn<int>("published"); // negative: at most its magnitude
    QTest::addColumn<QString>("lastText"); // null: not checked
    QTest::addColumn<qint64>("longest"); // negative: not checked

    QTest::newRow("connection reset") << QStringList { "/reset" } << 0 << QString() << qint64(0);
    // Each malformed sequence becomes one replacement character.
    QTest::newRow("invalid UTF-8") << QStringList { "/badutf8" } << inFlight
                                   << QStringLiteral("ok \uFFFD\uFFFD \uFFFD( end") << qint64(12);
    QStringList bigFirst { "/big" };
    for (int i = 1; i < inFlight; ++i)
        bigFirst << QStringLiteral("/ok");
    // The big body is over the component's limit: it fails alone, the small ones are answered.
    QTest::newRow("100 MB body among small ones")
        << bigFirst << inFlight - 1 << QString() << qint64(4);
    QTest::newRow("ok and 404") << QStringList { "/ok", "/missing" } << inFlight / 2 << QString()
                                << qint64(4);
    // A reset connection also fails requests queued behind it for the same host ("Connection
    // closed" from the network library), so only an upper bound holds for the answered ones.
    QTest::newRow("ok, reset, invalid UTF-8, 404")
        << QStringList { "/ok", "/reset", "/badutf8", "/missing" } << -(inFlight / 2) << QString()
        << qint64(-1);
}

void tst_HttpFaults::faultyServer()
{
    QFETCH(QStringList, paths);
    QFETCH(int, published);
    QFETCH(QString, lastText);
    QFETCH(qint64, longest);

    request(paths);
    QTRY_COMPARE_WITH_TIMEOUT(ended(), inFlight, waitMs);
    const int publications = m_host.count("response");
    if (published >= 0) {
        QCOMPARE(publications, published);
    } else {
        qInfo("%d of %d answered", publications, inFlight);
        QVERIFY(publications <= -published);
    }
    if (longest >= 0) {
        // Text in characters; every body here is ASCII or replacement characters.
        qint64 longestSeen = 0;
        for (const QString &text : m_host.values<QString>("response"))
            longestSeen = qMax<qint64>(longestSeen, text.size());
        QCOMPARE(longestSeen, longest);
    }
    if (!lastText.isNull())
        QCOMPARE(m_host.last<QString>("response"), lastText);
}

// The network library opens at most six connections per host: requests to a server that never
// answers hold their connections until the server lets go or the component's time-out ends them,
// and the requests behind them wait. Once the server lets go, every request still ends.
void tst_HttpFaults::stalledServerHoldsRequestsUntilItLetsGo()
{
    request({ QStringLiteral("/stall") });
    QTRY_VERIFY(m_server.requestCount(QStringLiteral("/stall")) > 0);
    QCOMPARE(m_host.publications().size(), 0);

    // From now on the server answers; the connections it held are reset (a request whose
    // connection broke before any answer may be sent again and then succeed).
    m_server.respond(QStringLiteral("/stall"), 200, "late");
    m_server.dropStalled();
    QTRY_COMPARE_WITH_TIMEOUT(ended(), inFlight, waitMs);
    QVERIFY(m_host.count("response") > 0);
    QCOMPARE(m_host.peek<QString>("response"), QStringLiteral("late"));
}

void tst_HttpFaults::destroyedWithStalledRequestsInFlight()
{
    request({ QStringLiteral("/stall") });
    QTRY_VERIFY(m_server.openConnectionCount() > 0);
    m_request->onDestroy();
    m_request.reset();
    // Releasing the manager closes its connections; nothing reaches the deleted component.
    QTRY_COMPARE(m_server.openConnectionCount(), 0);
    QCOMPARE(m_host.publications().size(), 0);
    QCOMPARE(m_messages->count(errorLine), 0);
}

QTEST_MAIN(tst_HttpFaults)
#include "tst_httpfaults.moc"
