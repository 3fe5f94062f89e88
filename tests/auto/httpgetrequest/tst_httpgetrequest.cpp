#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

#include "hostdriver.h"
#include "httpgetrequest.h"
#include "httptestserver.h"
#include "messagecapture.h"
#include "peakmemory.h"

Q_DECLARE_METATYPE(HttpTestServer::Route)

namespace {

// Replies travel through the manager's own thread; a several-megabyte body under the sanitizers on
// a loaded machine takes a while. Waits end as soon as their condition holds.
constexpr int waitMs = 15000;

const QString errorLine = QStringLiteral("HttpGetRequest::ERROR");

// The most of a body the component keeps, and its wait for a complete answer.
constexpr qint64 limit = 10 * 1024 * 1024;
constexpr int timeoutSeconds = 30;
// The wait for an answer that only the component's own deadline ends.
constexpr int timeoutWaitMs = timeoutSeconds * 1000 + waitMs;

int replyCount(const HttpGetRequest &component)
{
    return component.accessManager()->findChildren<QNetworkReply *>().size();
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An instance through its working life, as a host runs it, with the host that drives it.
struct Created
{
    Created() { component->onCreate(); }
    ~Created()
    {
        if (component)
            component->onDestroy();
    }
    HttpGetRequest *operator->() { return component.get(); }
    HttpGetRequest &operator*() { return *component; }
    std::unique_ptr<HttpGetRequest> component = std::make_unique<HttpGetRequest>();
    HostDriver host { component.get() };
};

} // namespace

class tst_HttpGetRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void body_data();
    void body();
    void compressedBody_data();
    void compressedBody();
    void bodyOverTheLimit_data();
    void bodyOverTheLimit();
    void stalledServerTimesOut();
    void sameUrlTwice();
    void severalInFlight();
    void failedRequest_data();
    void failedRequest();
    void refusedUrl_data();
    void refusedUrl();
    void redirectNotFollowed_data();
    void redirectNotFollowed();
    void withoutManager_data();
    void withoutManager();
    void destroyWithRequestInFlight_data();
    void destroyWithRequestInFlight();
    void endedByPublishedHandler_data();
    void endedByPublishedHandler();

private:
    HttpTestServer m_server;
    QTemporaryFile m_secret;
    // Made once Qt Test has installed its own message handler, so that lines pass on to it.
    std::unique_ptr<MessageCapture> m_messages;
};

void tst_HttpGetRequest::initTestCase()
{
    m_messages = std::make_unique<MessageCapture>();
    QVERIFY(m_server.start());

    m_server.respond(QStringLiteral("/plain"), 200, "plain text body");
    m_server.setAction(QStringLiteral("/stall"), HttpTestServer::Action::Stall);
    m_server.setAction(QStringLiteral("/reset"), HttpTestServer::Action::Reset);

    // A local file the component must never read.
    QVERIFY(m_secret.open());
    m_secret.write("secret file content");
    m_secret.flush();
}

void tst_HttpGetRequest::init()
{
    m_messages->clear();
}

void tst_HttpGetRequest::cleanupTestCase()
{
    m_server.stop();
    m_messages.reset();
}

void tst_HttpGetRequest::body_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text") << "http" << QByteArray("hello, world") << "hello, world";
    QTest::newRow("empty body") << "http" << QByteArray() << "";
    QTest::newRow("zero byte in the middle") << "http" << QByteArray("abc\0def", 7) << "abc";
    QTest::newRow("zero byte first") << "http" << QByteArray("\0abc", 4) << "";
    // G r u-umlaut sharp-s e, space, two CJK ideographs, a character outside the BMP.
    QTest::newRow("UTF-8 beyond ASCII")
        << "http"
        << QByteArray("Gr\xc3\xbc\xc3\x9f"
                      "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5")
        << QStringLiteral("Gr\u00fc\u00dfe \u6771\u4eac \U0001F3B5");
    const QByteArray pattern = "0123456789abcdef";
    QTest::newRow("six megabytes") << "http" << pattern.repeated(6 * 65536)
                                   << QString::fromLatin1(pattern).repeated(6 * 65536);
    QTest::newRow("scheme in capitals") << "HTTP" << QByteArray("capitals") << "capitals";
    QTest::newRow("exactly the limit")
        << "http" << pattern.repeated(int(limit / pattern.size()))
        << QString::fromLatin1(pattern).repeated(int(limit / pattern.size()));
}

void tst_HttpGetRequest::body()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    const QString path = QStringLiteral("/body/%1").arg(QTest::currentDataTag()).replace(' ', '-');
    m_server.respond(path, 200, body);
    Created c;

    QString url = m_server.url(path).toString();
    url.replace(0, 4, scheme);
    QVERIFY(c.host.write("url", url));

    QTRY_COMPARE_WITH_TIMEOUT(c.host.publications().size(), 1, waitMs);
    QCOMPARE(c.host.publishedNames(), QStringList { "response" });
    QCOMPARE(c.host.last<QString>("response").size(), expected.size());
    QVERIFY(c.host.last<QString>("response") == expected);
    QVERIFY(c.host.readBytes("response") == expected.toUtf8());
    QCOMPARE(m_server.requestCount(path), 1);
    QCOMPARE(m_messages->count(errorLine), 0);
    // Handled replies are released, not kept until the manager goes.
    QTRY_COMPARE_WITH_TIMEOUT(replyCount(*c), 0, waitMs);
}

void tst_HttpGetRequest::compressedBody_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // null: the error line's start instead

    const QByteArray pattern = "0123456789abcdef";
    const int copies = int(limit / pattern.size());
    QTest::newRow("gzip") << QByteArray("gzip") << HttpTestServer::gzip("hello, world", 12)
                          << "hello, world";
    QTest::newRow("gzip, exactly the limit")
        << QByteArray("gzip") << HttpTestServer::gzip(pattern, limit)
        << QString::fromLatin1(pattern).repeated(copies);
    QTest::newRow("not gzip at all")
        << QByteArray("gzip") << QByteArray("plain bytes") << QString();
    QTest::newRow("unknown encoding")
        << QByteArray("br") << QByteArray("\x0b\x02\x80") << QString();
}

// The component asks for compressed bodies and inflates them itself: the text is the one the
// server compressed; one it cannot inflate is an error line.
void tst_HttpGetRequest::compressedBody()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    const QString path
        = QStringLiteral("/compressed/%1").arg(QTest::currentDataTag()).replace(' ', '-');
    m_server.respond(path, 200, body, { { "Content-Encoding", encoding } });
    Created c;
    QVERIFY(c.host.write("url", m_server.url(path).toString()));

    if (expected.isNull()) {
        QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(errorLine), 1, waitMs);
        QCOMPARE(
            m_messages->lines(QtDebugMsg).filter(errorLine),
            QStringList(QStringLiteral("HttpGetRequest::ERROR \"broken: the compressed body of "
                                       "%1 cannot be inflated (Content-Encoding: %2), the "
                                       "request is aborted\"")
                            .arg(m_server.url(path).toString(), QString::fromLatin1(encoding))));
        QCOMPARE(c.host.publications().size(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(c.host.publications().size(), 1, waitMs);
        QCOMPARE(c.host.last<QString>("response").size(), expected.size());
        QVERIFY(c.host.last<QString>("response") == expected);
        QCOMPARE(m_messages->count(errorLine), 0);
    }
    QCOMPARE(m_server.requests(path).value(0).header("Accept-Encoding"),
             QByteArray("gzip, deflate"));
}

void tst_HttpGetRequest::bodyOverTheLimit_data()
{
    QTest::addColumn<HttpTestServer::Route>("route");

    const QByteArray pattern = "0123456789abcdef";
    HttpTestServer::Route route;
    route.action = HttpTestServer::Action::Chunked;
    // Chunks of 64 KiB, as a server that streams in earnest sends them.
    route.body = pattern.repeated(4096);
    route.streamLength = -1;
    QTest::newRow("endless chunked body") << route;
    route.action = HttpTestServer::Action::Stream;
    route.streamLength = limit + 1;
    QTest::newRow("one byte over, length announced") << route;
    // 1 GiB on the client from 1 MiB on the wire: the library inflates it as it arrives.
    route.action = HttpTestServer::Action::Respond;
    route.body = HttpTestServer::gzip(pattern, 1024ll * 1024 * 1024);
    route.headers = { { "Content-Encoding", "gzip" } };
    QTest::newRow("gzip bomb") << route;
}

// A body longer than the limit is not published: the reply is aborted at the limit, which the
// error line names, and the process never holds much more than the limit.
void tst_HttpGetRequest::bodyOverTheLimit()
{
    QFETCH(HttpTestServer::Route, route);

    const QString path = QStringLiteral("/over/%1").arg(QTest::currentDataTag()).replace(' ', '-');
    m_server.setRoute(path, route);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, waitMs);
    Created c;
    *c->response.valuePtr = QStringLiteral("previous");
    QVERIFY(PeakMemory::reset());
    const qint64 start = PeakMemory::bytes();

    QVERIFY(c.host.write("url", m_server.url(path).toString()));

    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(errorLine), 1, waitMs);
    const qint64 grown = PeakMemory::bytes() - start;
    QCOMPARE(
        m_messages->lines(QtDebugMsg).filter(errorLine),
        QStringList(QStringLiteral("HttpGetRequest::ERROR \"too large: the body of %1 is longer "
                                   "than 10485760 bytes, the request is aborted\"")
                        .arg(m_server.url(path).toString())));
    QCOMPARE(c.host.publications().size(), 0);
    QCOMPARE(c.host.peek<QString>("response"), QStringLiteral("previous"));
    QCOMPARE(c->activity(), QString());
    // Nothing more is read: the connection is closed, also the one of an endless body.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(replyCount(*c), 0, waitMs);
    // The body up to the limit and the library's buffers, against gigabytes for a body kept
    // whole.
    qInfo("peak resident memory grew by %.1f MiB", grown / 1048576.0);
    QVERIFY2(grown < 8 * limit, qPrintable(QString::number(grown)));
}

// A server that accepts and never answers, and one that sends part of its answer and then
// nothing, are given up after the time-out, each with an error line that names it.
void tst_HttpGetRequest::stalledServerTimesOut()
{
    HttpTestServer::Route part;
    part.action = HttpTestServer::Action::StallAfterPart;
    part.body = "the first part";
    part.streamLength = 1000;
    m_server.setRoute(QStringLiteral("/part"), part);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, waitMs);
    Created c;
    *c->response.valuePtr = QStringLiteral("previous");

    const QStringList paths { QStringLiteral("/part"), QStringLiteral("/stall") };
    for (const QString &path : paths)
        QVERIFY(c.host.write("url", m_server.url(path).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 2, waitMs);

    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(errorLine), 2, timeoutWaitMs);
    QStringList expected;
    for (const QString &path : paths)
        expected << QStringLiteral("HttpGetRequest::ERROR \"time-out: no complete answer from %1 "
                                   "within %2 s, the request is aborted\"")
                        .arg(m_server.url(path).toString())
                        .arg(timeoutSeconds);
    QStringList lines = m_messages->lines(QtDebugMsg).filter(errorLine);
    lines.sort();
    QCOMPARE(lines, expected);
    QCOMPARE(c.host.publications().size(), 0);
    QCOMPARE(c.host.peek<QString>("response"), QStringLiteral("previous"));
    QCOMPARE(c->activity(), QString());
    // The aborted requests let their connections go.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, waitMs);

    // The instance carries on.
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/plain")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(c.host.publications().size(), 1, waitMs);
    QCOMPARE(c.host.last<QString>("response"), QStringLiteral("plain text body"));
}

void tst_HttpGetRequest::sameUrlTwice()
{
    Created c;
    const int before = m_server.requestCount(QStringLiteral("/plain"));

    // The second write brings the same bytes: still a receipt, still a request.
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/plain")).toString()));
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/plain")).toString()));

    QTRY_COMPARE_WITH_TIMEOUT(c.host.count("response"), 2, waitMs);
    QCOMPARE(m_server.requestCount(QStringLiteral("/plain")), before + 2);
    QCOMPARE(c.host.values<QString>("response"),
             QList<QString>({ "plain text body", "plain text body" }));
    QTRY_COMPARE_WITH_TIMEOUT(replyCount(*c), 0, waitMs);
}

void tst_HttpGetRequest::severalInFlight()
{
    m_server.respond(QStringLiteral("/alpha"), 200, "alpha");
    m_server.respond(QStringLiteral("/beta"), 200, "beta");
    m_server.respond(QStringLiteral("/gamma"), 200, "gamma");
    Created c;

    for (const char *path : { "/alpha", "/missing", "/beta", "/gamma" })
        QVERIFY(c.host.write("url", m_server.url(QLatin1String(path)).toString()));
    QCOMPARE(replyCount(*c), 4);
    // A host shows that the instance is working while replies are outstanding.
    QCOMPARE(c->activity(), QStringLiteral("4 requests in flight"));

    QTRY_COMPARE_WITH_TIMEOUT(c.host.count("response") + m_messages->count(errorLine), 4, waitMs);
    QCOMPARE(c->activity(), QString());
    QCOMPARE(m_messages->count(errorLine), 1);
    // The network decides the order; the last reply to arrive is the one that stays.
    QStringList seen = c.host.values<QString>("response");
    QCOMPARE(c.host.peek<QString>("response"), seen.last());
    seen.sort();
    QCOMPARE(seen, QStringList({ "alpha", "beta", "gamma" }));
    QTRY_COMPARE_WITH_TIMEOUT(replyCount(*c), 0, waitMs);
}

void tst_HttpGetRequest::failedRequest_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("reachesServer");

    const QString port = QString::number(m_server.port());
    QTest::newRow("404") << m_server.url(QStringLiteral("/missing")).toString() << true;
    QTest::newRow("connection reset") << m_server.url(QStringLiteral("/reset")).toString() << true;
    QTest::newRow("refused connection")
        << QStringLiteral("http://127.0.0.1:%1/plain").arg(closedPort()) << false;
    QTest::newRow("unresolvable host") << "http://no-such-host.invalid/plain" << false;
    // https passes the scheme check: the handshake reaches our plain server and fails there.
    QTest::newRow("https to a plain server")
        << QStringLiteral("https://127.0.0.1:%1/plain").arg(port) << true;
    // Malformed URLs are sent all the same; the manager's answer is the error.
    QTest::newRow("http without host") << "http://" << false;
}

void tst_HttpGetRequest::failedRequest()
{
    QFETCH(QString, url);
    QFETCH(bool, reachesServer);

    Created c;
    *c->response.valuePtr = QStringLiteral("previous");
    const int connectionsBefore = m_server.connectionCount();

    QVERIFY(c.host.write("url", url));

    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(errorLine), 1, waitMs);
    // Qt's debug stream quotes the error text.
    const QString line = m_messages->lines(QtDebugMsg).filter(errorLine).value(0);
    QVERIFY2(line.startsWith(QLatin1String("HttpGetRequest::ERROR \"")), qPrintable(line));
    QVERIFY(line.endsWith(QLatin1Char('"')));
    QVERIFY(!line.contains(QLatin1String("only http and https")));
    QCOMPARE(c.host.publications().size(), 0);
    QCOMPARE(c.host.peek<QString>("response"), QStringLiteral("previous"));
    QCOMPARE(m_server.connectionCount() > connectionsBefore, reachesServer);
    QTRY_COMPARE_WITH_TIMEOUT(replyCount(*c), 0, waitMs);
}

void tst_HttpGetRequest::refusedUrl_data()
{
    QTest::addColumn<QString>("url");

    const QString port = QString::number(m_server.port());
    const QString file = QUrl::fromLocalFile(m_secret.fileName()).toString();
    QTest::newRow("file") << file;
    QTest::newRow("file, scheme in capitals")
        << QString(file).replace(0, 4, QStringLiteral("FILE"));
    QVERIFY(QFile::exists(QStringLiteral(":/images/mouse.svg")));
    QTest::newRow("qrc") << "qrc:/images/mouse.svg";
    QTest::newRow("data") << "data:text/plain,secret";
    QTest::newRow("ftp to our server") << QStringLiteral("ftp://127.0.0.1:%1/plain").arg(port);
    QTest::newRow("empty") << "";
    QTest::newRow("local path without scheme") << m_secret.fileName();
}

void tst_HttpGetRequest::refusedUrl()
{
    QFETCH(QString, url);

    Created c;
    const int connectionsBefore = m_server.connectionCount();

    QVERIFY(c.host.write("url", url));
    // The manager makes its reply inside get(): none exists, so nothing was sent.
    QCOMPARE(replyCount(*c), 0);
    const QStringList lines = m_messages->lines(QtDebugMsg).filter(errorLine);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith(QLatin1String("HttpGetRequest::ERROR \"only http and "
                                                  "https URLs are fetched")),
             qPrintable(lines.at(0)));

    // The instance carries on; the only publication is the web reply's.
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/plain")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(c.host.publications().size(), 1, waitMs);
    QCOMPARE(c.host.last<QString>("response"), QStringLiteral("plain text body"));
    QCOMPARE(m_server.connectionCount(), connectionsBefore + 1);
    QCOMPARE(m_messages->count(errorLine), 1);
}

void tst_HttpGetRequest::redirectNotFollowed_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QString>("targetPath");

    QTest::newRow("to a web URL") << m_server.url(QStringLiteral("/plain")).toEncoded()
                                  << QStringLiteral("/plain");
    QTest::newRow("to a local file")
        << QUrl::fromLocalFile(m_secret.fileName()).toEncoded() << QString();
}

void tst_HttpGetRequest::redirectNotFollowed()
{
    QFETCH(QByteArray, location);
    QFETCH(QString, targetPath);

    const QString path = QStringLiteral("/moved/%1").arg(QTest::currentDataTag()).replace(' ', '-');
    m_server.respond(path, 301, "moved", { { "Location", location } });
    const int targetBefore = m_server.requestCount(targetPath);
    Created c;

    QVERIFY(c.host.write("url", m_server.url(path).toString()));

    // The redirect itself is a reply without error: its own body is published.
    QTRY_COMPARE_WITH_TIMEOUT(c.host.publications().size(), 1, waitMs);
    QCOMPARE(c.host.last<QString>("response"), QStringLiteral("moved"));
    QCOMPARE(m_server.requestCount(targetPath), targetBefore);
    QCOMPARE(m_messages->count(errorLine), 0);
}

void tst_HttpGetRequest::withoutManager_data()
{
    QTest::addColumn<bool>("created");
    QTest::newRow("before onCreate") << false;
    QTest::newRow("after onDestroy") << true;
}

void tst_HttpGetRequest::withoutManager()
{
    QFETCH(bool, created);

    HttpGetRequest component;
    if (created) {
        component.onCreate();
        component.onDestroy();
    }
    QCOMPARE(component.accessManager(), nullptr);
    HostDriver host(&component);
    const int requestsBefore = m_server.requestCount();

    QVERIFY(host.write("url", m_server.url(QStringLiteral("/plain")).toString()));

    const QStringList lines = m_messages->lines(QtDebugMsg).filter(errorLine);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).startsWith(QLatin1String("HttpGetRequest::ERROR \"")));
    QCOMPARE(host.publications().size(), 0);
    QCOMPARE(m_server.requestCount(), requestsBefore);
}

void tst_HttpGetRequest::destroyWithRequestInFlight_data()
{
    QTest::addColumn<bool>("onDestroy");
    QTest::newRow("onDestroy") << true;
    // An owner may delete an instance it never ended.
    QTest::newRow("deleted without onDestroy") << false;
}

void tst_HttpGetRequest::destroyWithRequestInFlight()
{
    QFETCH(bool, onDestroy);

    // Connections of earlier tests close on their own, shortly after their answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, waitMs);
    auto component = std::make_unique<HttpGetRequest>();
    component->onCreate();
    HostDriver host(component.get());
    const int before = m_server.requestCount(QStringLiteral("/stall"));
    QVERIFY(host.write("url", m_server.url(QStringLiteral("/stall")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(QStringLiteral("/stall")), before + 1, waitMs);
    QCOMPARE(m_server.openConnectionCount(), 1);

    if (onDestroy) {
        component->onDestroy();
        QCOMPARE(component->accessManager(), nullptr);
    } else {
        component.reset();
    }

    // Releasing the manager takes the request down: the server sees the client go, and the
    // aborted reply never reaches the handler (no publication, no error line).
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, waitMs);
    QCOMPARE(host.publications().size(), 0);
    QCOMPARE(m_messages->count(errorLine), 0);
}

void tst_HttpGetRequest::endedByPublishedHandler_data()
{
    QTest::addColumn<bool>("onDestroy");
    QTest::addColumn<bool>("deleteComponent");
    QTest::newRow("onDestroy") << true << false;
    QTest::newRow("onDestroy, then delete") << true << true;
    QTest::newRow("delete alone") << false << true;
}

void tst_HttpGetRequest::endedByPublishedHandler()
{
    QFETCH(bool, onDestroy);
    QFETCH(bool, deleteComponent);

    // A host may end an instance in reaction to its output, while the manager is still
    // delivering the reply.
    auto *component = new HttpGetRequest;
    component->onCreate();
    QPointer<QNetworkAccessManager> manager = component->accessManager();
    int publications = 0;
    connect(component, &ComponentBase::published, this, [&] {
        ++publications;
        if (onDestroy)
            component->onDestroy();
        if (deleteComponent) {
            delete component;
            component = nullptr;
        }
    });

    QVERIFY(HostDriver(component).write("url", m_server.url(QStringLiteral("/plain")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(publications, 1, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isNull(), waitMs);
    delete component;
}

QTEST_GUILESS_MAIN(tst_HttpGetRequest)
#include "tst_httpgetrequest.moc"
