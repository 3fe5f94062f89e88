#include <QtTest>

#include "httpgetrequest.h"
#include "httptestserver.h"

namespace {

constexpr int inFlight = 1000;
constexpr qint64 largeBody = 100 * 1024 * 1024;

int errorLines = 0;
QtMessageHandler previousHandler = nullptr;

// Counts the component's error lines (one per failed request) instead of printing a thousand.
void countErrors(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("HttpGetRequest::ERROR"))) {
        ++errorLines;
        return;
    }
    previousHandler(type, context, text);
}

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
    HttpTestServer m_server;
    std::unique_ptr<HttpGetRequest> m_request;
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
    errorLines = 0;
    previousHandler = qInstallMessageHandler(countErrors);
}

void tst_HttpFaults::cleanup()
{
    if (m_request)
        m_request->onDestroy();
    m_request.reset();
    qInstallMessageHandler(previousHandler);
    m_server.stop();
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
    QTest::newRow("100 MB body among small ones") << bigFirst << inFlight << QString() << largeBody;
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

    int publications = 0;
    qint64 longestSeen = 0;
    connect(m_request.get(), &ComponentBase::published, this, [&](const QString &name) {
        if (name != QLatin1String("response"))
            return;
        ++publications;
        longestSeen = qMax<qint64>(longestSeen, m_request->response.value.size());
    });
    for (int i = 0; i < inFlight; ++i) {
        const QByteArray url = m_server.url(paths.at(i % paths.size())).toString().toUtf8();
        m_request->url.setMetaValue(url, ObjectBase::Value);
    }
    QTRY_COMPARE_WITH_TIMEOUT(publications + errorLines, inFlight, 120000);
    if (published >= 0) {
        QCOMPARE(publications, published);
    } else {
        qInfo("%d of %d answered", publications, inFlight);
        QVERIFY(publications <= -published);
    }
    if (longest >= 0)
        QCOMPARE(longestSeen, longest);
    if (!lastText.isNull())
        QCOMPARE(m_request->response.value, lastText);
}

// The component sets no time-out, and the network library opens at most six connections per
// host: requests to a server that never answers hold their connections until the server lets go,
// and the requests behind them wait. Once it does, every request still ends.
void tst_HttpFaults::stalledServerHoldsRequestsUntilItLetsGo()
{
    int publications = 0;
    connect(m_request.get(), &ComponentBase::published, this, [&] { ++publications; });
    for (int i = 0; i < inFlight; ++i)
        m_request->url.setMetaValue(m_server.url(QStringLiteral("/stall")).toString().toUtf8(),
                                    ObjectBase::Value);
    QTRY_VERIFY(m_server.requestCount(QStringLiteral("/stall")) > 0);
    QCOMPARE(publications, 0);

    // From now on the server answers; the connections it held are reset (a request whose
    // connection broke before any answer may be sent again and then succeed).
    m_server.respond(QStringLiteral("/stall"), 200, "late");
    m_server.dropStalled();
    QTRY_COMPARE_WITH_TIMEOUT(publications + errorLines, inFlight, 120000);
    QVERIFY(publications > 0);
    QCOMPARE(m_request->response.value, QStringLiteral("late"));
}

void tst_HttpFaults::destroyedWithStalledRequestsInFlight()
{
    int publications = 0;
    connect(m_request.get(), &ComponentBase::published, this, [&] { ++publications; });
    for (int i = 0; i < inFlight; ++i)
        m_request->url.setMetaValue(m_server.url(QStringLiteral("/stall")).toString().toUtf8(),
                                    ObjectBase::Value);
    QTRY_VERIFY(m_server.openConnectionCount() > 0);
    m_request->onDestroy();
    m_request.reset();
    // Releasing the manager closes its connections; nothing reaches the deleted component.
    QTRY_COMPARE(m_server.openConnectionCount(), 0);
    QCOMPARE(publications, 0);
    QCOMPARE(errorLines, 0);
}

QTEST_MAIN(tst_HttpFaults)
#include "tst_httpfaults.moc"
