#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "hostdriver.h"
#include "httprequest.h"
#include "httptestserver.h"
#include "messagecapture.h"
#include "peakmemory.h"

namespace {

// Waits end as soon as their condition holds; the sanitizer build on a loaded machine is slow.
constexpr int waitMs = 20000;

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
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
    HttpRequest *operator->() { return component.get(); }
    // Attempts that ended with a publication of their outcome ("elapsed" goes out with every one
    // but an unchanged poll).
    int ended() const { return host.count(QStringLiteral("elapsed")); }
    bool waitEnded(int n)
    {
        return QTest::qWaitFor([&] { return ended() >= n && !*component->busy.valuePtr; }, waitMs)
            && ended() == n;
    }
    QString error() const { return *component->error.valuePtr; }
    std::unique_ptr<HttpRequest> component = std::make_unique<HttpRequest>();
    HostDriver host { component.get() };
};

} // namespace

// HttpRequest against the in-process server: methods with bodies and headers, answers of every
// kind, failures in words, redirects, one request at a time, polling with conditional requests and
// back-off, bodies longer than maxBody, charsets, TLS, and instances ended from their own
// publications.
class tst_HttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void methods_data();
    void methods();
    void answersKeepStatusAndBody_data();
    void answersKeepStatusAndBody();
    void transportFailures_data();
    void transportFailures();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void redirects_data();
    void redirects();
    void triggerWhileBusyIsQueuedOnce();
    void pollingWithValidators_data();
    void pollingWithValidators();
    void retryAfterHonoured();
    void staleAndBackOff();
    void hugeBodyCutWithBoundedMemory();
    void endlessHeadLeavesTheNextRequestUnharmed_data();
    void endlessHeadLeavesTheNextRequestUnharmed();
    void charsets_data();
    void charsets();
    void tls_data();
    void tls();
    void endedFromPublication_data();
    void endedFromPublication();
    void endedWithRequestInFlight();

private:
    HttpTestServer m_server;
    HttpTestServer m_tlsServer;
    QTemporaryDir m_dir;
    std::unique_ptr<MessageCapture> m_messages;
};

void tst_HttpRequest::initTestCase()
{
    m_messages = std::make_unique<MessageCapture>();
    QVERIFY(m_server.start());
    m_server.respond(QStringLiteral("/echo"), 200, "answer", { { "X-Served", "yes" } });
    m_server.setAction(QStringLiteral("/stall"), HttpTestServer::Action::Stall);
    m_server.setAction(QStringLiteral("/reset"), HttpTestServer::Action::Reset);

    // A self-signed certificate for 127.0.0.1, which no client trusts unless told to.
    QVERIFY(m_dir.isValid());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=vytest", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                    m_dir.filePath("key.pem"), "-out", m_dir.filePath("cert.pem") });
    QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0,
             openssl.readAllStandardError().constData());
    QVERIFY(m_tlsServer.startTls(m_dir.filePath("cert.pem"), m_dir.filePath("key.pem")));
    m_tlsServer.respond(QStringLiteral("/secure"), 200, "over TLS");
}

void tst_HttpRequest::cleanupTestCase()
{
    // Nothing this component does is worth a warning.
    QCOMPARE(m_messages->lines(QtWarningMsg), QStringList());
    m_messages.reset();
}

void tst_HttpRequest::methods_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("bodyInput");
    QTest::addColumn<QByteArray>("bodyValue");
    QTest::addColumn<QByteArray>("sentBody");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("answer");

    const QByteArray text = "payload \xc3\xbc";
    const QByteArray bytes("\x00\x01\xff binary", 10);
    QTest::newRow("GET") << 0 << "requestBody" << text << QByteArray() << QByteArray() << "answer";
    QTest::newRow("POST text") << 1 << "requestBody" << text << text
                               << QByteArray("text/plain; charset=utf-8") << "answer";
    QTest::newRow("POST bytes") << 1 << "requestBodyBytes" << bytes << bytes
                                << QByteArray("application/octet-stream") << "answer";
    QTest::newRow("PUT") << 2 << "requestBody" << text << text
                         << QByteArray("text/plain; charset=utf-8") << "answer";
    QTest::newRow("PATCH") << 3 << "requestBodyBytes" << bytes << bytes
                           << QByteArray("application/octet-stream") << "answer";
    QTest::newRow("DELETE") << 4 << "requestBody" << text << QByteArray() << QByteArray()
                            << "answer";
    QTest::newRow("HEAD") << 5 << "requestBody" << text << QByteArray() << QByteArray() << "";
}

// Each method reaches the server with the host's headers and, where it carries one, the body
// exactly as written; the answer comes back on the outputs.
void tst_HttpRequest::methods()
{
    QFETCH(int, method);
    QFETCH(QString, bodyInput);
    QFETCH(QByteArray, bodyValue);
    QFETCH(QByteArray, sentBody);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, answer);

    Created c;
    QVERIFY(c.host.write("method", method));
    QVERIFY(c.host.write("requestHeaders",
                         R"({"X-Test": "yes", "X-Number": 7, "Accept": "text/plain"})"));
    QVERIFY(c.host.writeBytes(bodyInput, bodyValue));
    const int before = m_server.requestCount(QStringLiteral("/echo"));
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/echo?n=1")).toString()));
    QVERIFY(c.waitEnded(1));

    QCOMPARE(m_server.requestCount(QStringLiteral("/echo")), before + 1);
    const HttpTestServer::Request seen = m_server.requests().last();
    QCOMPARE(seen.method, HttpRequest::methodNames.at(method).toLatin1());
    QCOMPARE(seen.target, QByteArray("/echo?n=1"));
    QCOMPARE(seen.header("X-Test"), QByteArray("yes"));
    QCOMPARE(seen.header("X-Number"), QByteArray("7"));
    QCOMPARE(seen.header("Accept"), QByteArray("text/plain"));
    QCOMPARE(seen.body, sentBody);
    QCOMPARE(seen.header("Content-Type"), contentType);

    QCOMPARE(c.host.last<int>("status"), 200);
    QCOMPARE(c.host.last<QString>("body"), answer);
    QCOMPARE(c.host.last<QByteArray>("bodyBytes"), answer.toUtf8());
    QCOMPARE(c.host.last<QString>("error"), QString());
    const QJsonObject headers = jsonOf(c.host.last<QString>("headers"));
    QCOMPARE(headers.value("X-Served").toString(), QStringLiteral("yes"));
    QCOMPARE(headers.value("Content-Length").toString(), QStringLiteral("6"));
    QVERIFY(c.host.last<int>("elapsed") >= 0);
    // busy went true and back, stale never (no polling).
    QCOMPARE(c.host.values<bool>("busy"), (QList<bool> { true, false }));
    QCOMPARE(c.host.count("stale"), 0);
    QCOMPARE(c->activity(), QString());
}

void tst_HttpRequest::answersKeepStatusAndBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("201") << 201 << QByteArray("{\"id\": 5}");
    QTest::newRow("404") << 404 << QByteArray("<h1>no such page</h1>");
    QTest::newRow("500") << 500 << QByteArray("stack trace: line 1\nline 2");
    QTest::newRow("503 without a body") << 503 << QByteArray();
}

// Error statuses are answers: their status and whole body are published, error stays empty, and
// every output holds the new outcome by the time the first of them is published.
void tst_HttpRequest::answersKeepStatusAndBody()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server.respond(QStringLiteral("/status"), status, body, { { "X-Reason", "test" } });

    Created c;
    QString bodyWhenStatusCame;
    QObject::connect(c.component.get(), &ComponentBase::published, [&](const QString &name) {
        if (name == QLatin1String("status"))
            bodyWhenStatusCame = *c->body.valuePtr;
    });
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/status")).toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(c.host.last<int>("status"), status);
    QCOMPARE(c.host.last<QByteArray>("bodyBytes"), body);
    QCOMPARE(c.host.last<QString>("body"), QString::fromUtf8(body));
    QCOMPARE(bodyWhenStatusCame, QString::fromUtf8(body));
    QCOMPARE(c.host.last<QString>("error"), QString());
    QCOMPARE(jsonOf(c.host.last<QString>("headers")).value("X-Reason").toString(),
             QStringLiteral("test"));
}

void tst_HttpRequest::transportFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("words");

    QTest::newRow("time-out") << m_server.url("/stall").toString() << 300 << "time-out: ";
    QTest::newRow("refused port") << QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()) << 0
                                  << "refused: ";
    QTest::newRow("connection reset") << m_server.url("/reset").toString() << 0 << "connection ";
    QTest::newRow("untrusted certificate") << m_tlsServer.url("/secure").toString() << 0 << "TLS: ";
}

// No answer: status 0, the failure in words, and the body of the last answer left as it was.
void tst_HttpRequest::transportFailures()
{
    QFETCH(QString, url);
    QFETCH(int, timeout);
    QFETCH(QString, words);

    Created c;
    QVERIFY(c.host.write("url", m_server.url(QStringLiteral("/echo")).toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(*c->body.valuePtr, QStringLiteral("answer"));

    QVERIFY(c.host.write("timeout", timeout));
    c.host.clear();
    QVERIFY(c.host.write("url", url));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(c.host.last<int>("status"), 0);
    QVERIFY2(c.error().startsWith(words), qPrintable(c.error()));
    QCOMPARE(c.host.count("body"), 0);
    QCOMPARE(c.host.count("bodyBytes"), 0);
    QCOMPARE(*c->body.valuePtr, QStringLiteral("answer"));
    QVERIFY(c.host.last<int>("elapsed") >= timeout);
    QVERIFY(c->logLines().last().contains(words));
    m_server.dropStalled();
}

void tst_HttpRequest::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("words");
    const QString echo = m_server.url("/echo").toString();
    QTest::newRow("empty URL") << "" << QByteArray() << ""
                               << "no URL";
    QTest::newRow("blank URL") << "" << QByteArray() << "  "
                               << "no URL";
    QTest::newRow("local file") << "" << QByteArray() << "file:///etc/passwd"
                                << "only http and https";
    QTest::newRow("ftp") << "" << QByteArray() << "ftp://127.0.0.1/x"
                         << "only http and https";
    QTest::newRow("no host") << "" << QByteArray() << "http:///x"
                             << "no host";
    QTest::newRow("headers not JSON")
        << "requestHeaders" << QByteArray("{\"Accept\": ") << echo << "requestHeaders is not JSON";
    QTest::newRow("header forging a field")
        << "requestHeaders" << QByteArray(R"({"X": "a\r\nHost: evil"})") << echo << "line break";
    QTest::newRow("method out of range")
        << "method" << QByteArray::fromHex("09000000") << echo << "method 9 is none of";
}

// What cannot be sent is not sent: the reason is the error, status 0, and the server sees nothing.
void tst_HttpRequest::refusedBeforeSending()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, url);
    QFETCH(QString, words);

    Created c;
    if (!object.isEmpty())
        QVERIFY(c.host.writeBytes(object, bytes));
    const int before = m_server.requestCount();
    QVERIFY(c.host.write("url", url));
    QCOMPARE(c.ended(), 1);
    QVERIFY2(c.error().contains(words), qPrintable(c.error()));
    QCOMPARE(c.host.last<int>("status"), 0);
    QCOMPARE(c.host.count("busy"), 0);
    QCOMPARE(c.host.count("body"), 0);
    QCOMPARE(m_server.requestCount(), before);
    // A broken header text is reported as soon as it is set, not only on sending, and the report
    // goes once the text is fixed.
    if (object == QLatin1String("requestHeaders")) {
        QVERIFY(c.host.values<QString>("error").first().contains(words));
        QVERIFY(c.host.write("requestHeaders", "{}"));
        QCOMPARE(c.host.last<QString>("error"), QString());
    }
}

void tst_HttpRequest::redirects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("words");
    // The request that reached the last path: its path, method and body.
    QTest::addColumn<QString>("lastPath");
    QTest::addColumn<QByteArray>("lastMethod");
    QTest::addColumn<QByteArray>("lastBody");

    QTest::newRow("chain of three") << "/r1" << 0 << true << 200 << "final"
                                    << ""
                                    << "/final" << QByteArray("GET") << QByteArray();
    QTest::newRow("relative location") << "/dir/rel" << 0 << true << 200 << "final"
                                       << ""
                                       << "/final" << QByteArray("GET") << QByteArray();
    QTest::newRow("303 after POST: GET without body")
        << "/see-other" << 1 << true << 200 << "final"
        << ""
        << "/final" << QByteArray("GET") << QByteArray();
    QTest::newRow("307 after POST: POST with body")
        << "/temporary" << 1 << true << 200 << "final"
        << ""
        << "/final" << QByteArray("POST") << QByteArray("form=1");
    QTest::newRow("loop: more than ten refused") << "/loop" << 0 << true << 302 << "again"
                                                 << "redirect refused: more than 10"
                                                 << "/loop" << QByteArray("GET") << QByteArray();
    QTest::newRow("to https refused") << "/to-https" << 0 << true << 301 << "moved"
                                      << "redirect refused: "
                                      << "/to-https" << QByteArray("GET") << QByteArray();
    QTest::newRow("to ftp refused") << "/to-ftp" << 0 << true << 302 << "moved"
                                    << "redirect refused: "
                                    << "/to-ftp" << QByteArray("GET") << QByteArray();
    QTest::newRow("not followed when off") << "/r1" << 0 << false << 302 << "moved"
                                           << ""
                                           << "/r1" << QByteArray("GET") << QByteArray();
}

// Redirects are followed to http URLs of the same scheme, at most ten; a refused one is the
// answer, with its status and body, and says why.
void tst_HttpRequest::redirects()
{
    QFETCH(QString, path);
    QFETCH(int, method);
    QFETCH(bool, follow);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, words);
    QFETCH(QString, lastPath);
    QFETCH(QByteArray, lastMethod);
    QFETCH(QByteArray, lastBody);

    using H = HttpTestServer::Headers;
    const QByteArray here = m_server.url("/").toEncoded();
    m_server.respond("/r1", 302, "moved", H { { "Location", here + "r2" } });
    m_server.respond("/r2", 301, "moved", H { { "Location", "/r3" } });
    m_server.respond("/r3", 307, "moved", H { { "Location", "/final" } });
    m_server.respond("/dir/rel", 302, "moved", H { { "Location", "../final" } });
    m_server.respond("/see-other", 303, "moved", H { { "Location", "/final" } });
    m_server.respond("/temporary", 307, "moved", H { { "Location", "/final" } });
    m_server.respond("/loop", 302, "again", H { { "Location", "/loop" } });
    m_server.respond(
        "/to-https", 301, "moved",
        H { { "Location",
              "https://127.0.0.1:" + QByteArray::number(m_server.port()) + "/final" } });
    m_server.respond("/to-ftp", 302, "moved", H { { "Location", "ftp://127.0.0.1/final" } });
    m_server.respond("/final", 200, "final");

    Created c;
    QVERIFY(c.host.write("followRedirects", follow));
    QVERIFY(c.host.write("method", method));
    QVERIFY(c.host.write("requestBody", "form=1"));
    const int loopsBefore = m_server.requestCount("/loop");
    QVERIFY(c.host.write("url", m_server.url(path).toString()));
    QVERIFY(c.waitEnded(1));

    QCOMPARE(c.host.last<int>("status"), status);
    QCOMPARE(c.host.last<QString>("body"), body);
    QVERIFY2(words.isEmpty() ? c.error().isEmpty() : c.error().startsWith(words),
             qPrintable(c.error()));
    const HttpTestServer::Request last = m_server.requests().last();
    QCOMPARE(last.path, lastPath);
    QCOMPARE(last.method, lastMethod);
    QCOMPARE(last.body, lastBody);
    if (path == QLatin1String("/loop"))
        QCOMPARE(m_server.requestCount("/loop") - loopsBefore, 11);
    if (!follow)
        QCOMPARE(jsonOf(c.host.last<QString>("headers")).value("Location").toString(),
                 QString::fromUtf8(here + "r2"));
}

// Writes while a request is in flight make exactly one more request, with the inputs as they are
// when it goes out.
void tst_HttpRequest::triggerWhileBusyIsQueuedOnce()
{
    m_server.setAction(QStringLiteral("/slow"), HttpTestServer::Action::Stall);
    m_server.respond(QStringLiteral("/after"), 200, "after");
    Created c;
    QVERIFY(c.host.write("url", m_server.url("/slow").toString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/slow"), 1, waitMs);
    for (int i = 0; i < 5; ++i)
        QVERIFY(c.host.write("trigger", i % 2 == 0));
    QVERIFY(c.host.write("url", m_server.url("/after").toString()));
    QCOMPARE(m_server.requestCount("/slow"), 1);

    HttpTestServer::Route first;
    first.body = "first";
    m_server.answerStalled(first);
    QVERIFY(c.waitEnded(2));
    QCOMPARE(c.host.values<QString>("body"), (QList<QString> { "first", "after" }));
    QCOMPARE(m_server.requestCount("/slow"), 1);
    QCOMPARE(m_server.requestCount("/after"), 1);
    // busy stayed true from the first request to the end of the queued one.
    QCOMPARE(c.host.values<bool>("busy"), (QList<bool> { true, false }));
}

void tst_HttpRequest::pollingWithValidators_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::newRow("ETag") << QByteArray("\"v1\"") << QByteArray();
    QTest::newRow("Last-Modified") << QByteArray() << QByteArray("Mon, 01 Jan 2024 00:00:00 GMT");
}

// A poll sends the validators of the last answer; the 304s that come back publish nothing but
// busy, and a changed resource is published again.
void tst_HttpRequest::pollingWithValidators()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    HttpTestServer::Route route;
    route.body = "one";
    route.etag = etag;
    route.lastModified = lastModified;
    m_server.setRoute(QStringLiteral("/poll"), route);

    Created c;
    QVERIFY(c.host.write("pollInterval", 30));
    const int before = m_server.requestCount("/poll");
    QVERIFY(c.host.write("url", m_server.url("/poll").toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(c.host.last<QString>("body"), QStringLiteral("one"));
    c.host.clear();

    QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("/poll") >= before + 5, waitMs);
    const QList<HttpTestServer::Request> polls = m_server.requests("/poll").mid(before + 1);
    for (const HttpTestServer::Request &poll : polls) {
        QCOMPARE(poll.header("If-None-Match"), etag);
        QCOMPARE(poll.header("If-Modified-Since"), lastModified);
    }
    const QStringList published = c.host.publishedNames();
    QVERIFY2(QSet<QString>(published.begin(), published.end()) == QSet<QString> { "busy" },
             qPrintable(published.join(' ')));
    QCOMPARE(c->pollDelay(), qint64(30));

    route.body = "two";
    route.etag = etag.isEmpty() ? etag : QByteArray("\"v2\"");
    route.lastModified = lastModified.isEmpty() ? lastModified : "Tue, 02 Jan 2024 00:00:00 GMT";
    m_server.setRoute(QStringLiteral("/poll"), route);
    QTRY_COMPARE_WITH_TIMEOUT(c.host.count("body"), 1, waitMs);
    QCOMPARE(c.host.last<QString>("body"), QStringLiteral("two"));
    QCOMPARE(c.host.last<int>("status"), 200);
    QCOMPARE(c.host.count("stale"), 0);

    // Off: no further request.
    QVERIFY(c.host.write("pollInterval", 0));
    QTRY_VERIFY_WITH_TIMEOUT(!*c->busy.valuePtr, waitMs);
    const int stopped = m_server.requestCount("/poll");
    QCOMPARE(c->pollDelay(), qint64(-1));
    QCoreApplication::processEvents();
    QCOMPARE(m_server.requestCount("/poll"), stopped);
}

// A 503 with Retry-After holds the next poll back by at least that long (a lower bound, which a
// slow machine cannot break); the next success brings the interval back.
void tst_HttpRequest::retryAfterHonoured()
{
    m_server.respond(QStringLiteral("/later"), 503, "busy, come back", { { "Retry-After", "1" } });
    Created c;
    QVERIFY(c.host.write("pollInterval", 40));
    QVERIFY(c.host.write("url", m_server.url("/later").toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(c.host.last<int>("status"), 503);
    QCOMPARE(c.host.last<QString>("body"), QStringLiteral("busy, come back"));
    QCOMPARE(c->pollDelay(), qint64(1000));
    // An answer, so the published body is current.
    QCOMPARE(*c->stale.valuePtr, false);

    m_server.respond(QStringLiteral("/later"), 200, "here");
    QTRY_COMPARE_WITH_TIMEOUT(c.host.last<QString>("body"), QStringLiteral("here"), waitMs);
    const QList<HttpTestServer::Request> seen = m_server.requests("/later");
    QVERIFY(seen.size() >= 2);
    QVERIFY2(seen.at(1).atMs - seen.at(0).atMs >= 1000,
             qPrintable(QString::number(seen.at(1).atMs - seen.at(0).atMs)));
    QTRY_COMPARE_WITH_TIMEOUT(c->pollDelay(), qint64(40), waitMs);
}

// Polls that fail keep the last body, mark it stale, and wait longer after each further failure;
// the first answer clears stale and brings the interval back.
void tst_HttpRequest::staleAndBackOff()
{
    m_server.respond(QStringLiteral("/flaky"), 200, "v1");
    Created c;
    QVERIFY(c.host.write("pollInterval", 25));
    QVERIFY(c.host.write("url", m_server.url("/flaky").toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(*c->body.valuePtr, QStringLiteral("v1"));
    QCOMPARE(c.host.count("stale"), 0);

    m_server.setAction(QStringLiteral("/flaky"), HttpTestServer::Action::Reset);
    QTRY_COMPARE_WITH_TIMEOUT(c.host.values<bool>("stale"), QList<bool> { true }, waitMs);
    QCOMPARE(c.host.last<int>("status"), 0);
    QVERIFY(!c.error().isEmpty());
    QCOMPARE(*c->body.valuePtr, QStringLiteral("v1"));
    // 25, 50, 100, 200 ms: the fourth failure in a row waits eight times the interval.
    QTRY_VERIFY_WITH_TIMEOUT(c->pollDelay() >= 200, waitMs);
    QCOMPARE(c.host.count("body"), 1);

    m_server.respond(QStringLiteral("/flaky"), 200, "v2");
    QTRY_COMPARE_WITH_TIMEOUT(c.host.values<bool>("stale"), (QList<bool> { true, false }), waitMs);
    QCOMPARE(*c->body.valuePtr, QStringLiteral("v2"));
    QCOMPARE(c.error(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(c->pollDelay(), qint64(25), waitMs);

    // Polling switched off clears stale as well: there is no poll the body could be late for.
    m_server.setAction(QStringLiteral("/flaky"), HttpTestServer::Action::Reset);
    QTRY_COMPARE_WITH_TIMEOUT(*c->stale.valuePtr, true, waitMs);
    QVERIFY(c.host.write("pollInterval", 0));
    QCOMPARE(*c->stale.valuePtr, false);
    QCOMPARE(c.host.last<bool>("stale"), false);
}

// A body of several hundred MiB against maxBody: the first maxBody bytes are the answer, the rest
// is never fetched, and the process never holds more than a few times maxBody.
void tst_HttpRequest::hugeBodyCutWithBoundedMemory()
{
    constexpr qint64 huge = 400ll * 1024 * 1024;
    constexpr int limit = 4 * 1024 * 1024;
    QByteArray pattern(64 * 1024, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char('a' + i % 26);
    HttpTestServer::Route route;
    route.action = HttpTestServer::Action::Stream;
    route.body = pattern;
    route.streamLength = huge;
    m_server.setRoute(QStringLiteral("/huge"), route);

    Created c;
    QVERIFY(c.host.write("maxBody", limit));
    QVERIFY(PeakMemory::reset());
    const qint64 start = PeakMemory::bytes();
    const qint64 streamedBefore = m_server.streamedBytes();
    QVERIFY(c.host.write("url", m_server.url("/huge").toString()));
    QVERIFY(c.waitEnded(1));
    const qint64 grown = PeakMemory::bytes() - start;

    QCOMPARE(c.host.last<int>("status"), 200);
    QVERIFY2(c.error().startsWith("too large: "), qPrintable(c.error()));
    const QByteArray kept = *c->bodyBytes.valuePtr;
    QCOMPARE(kept.size(), limit);
    QCOMPARE(kept.left(pattern.size()), pattern);
    QCOMPARE(kept.mid(limit - pattern.size()), pattern);
    QCOMPARE(c->body.valuePtr->size(), limit);
    // The body, its text (two bytes a character), the host's copies of both, the library's
    // buffers: well under 64 MiB, against 400 MiB for a body kept whole.
    qInfo("peak resident memory grew by %.1f MiB", grown / 1048576.0);
    QVERIFY2(grown < 64ll * 1024 * 1024, qPrintable(QString::number(grown)));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.openConnectionCount() == 0, waitMs);
    QVERIFY(m_server.streamedBytes() - streamedBefore < huge);
}

void tst_HttpRequest::endlessHeadLeavesTheNextRequestUnharmed_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("error");

    QTest::newRow("endless header lines") << QByteArray("X-Filler: 0123456789abcdef\r\n") << 1000
                                          << "time-out: no complete answer within 1000 ms";
    // Repeated without a line end: one header line that never ends.
    QTest::newRow("one endless header") << QByteArray("X-Huge-0123456789abcdef") << 1000
                                        << "time-out: no complete answer within 1000 ms";
    QTest::newRow("endless header lines, no time limit")
        << QByteArray("X-Filler: 0123456789abcdef\r\n") << 0
        << "time-out: no complete head within 30000 ms (timeout is 0, the head still has a limit)";
}

// A server that never ends its head: the request fails in words, and the next ones of the same
// instance, to a plain resource, get their answers.
void tst_HttpRequest::endlessHeadLeavesTheNextRequestUnharmed()
{
    QFETCH(QByteArray, pattern);
    QFETCH(int, timeout);
    QFETCH(QString, error);
    HttpTestServer::Route route;
    route.action = HttpTestServer::Action::EndlessHead;
    route.body = pattern;
    m_server.setRoute(QStringLiteral("/endless-head"), route);

    Created c;
    QVERIFY(c.host.write("timeout", timeout));
    QVERIFY(c.host.write("url", m_server.url("/endless-head").toString()));
    QVERIFY(QTest::qWaitFor([&] { return c.ended() >= 1; }, 30000 + waitMs));
    QCOMPARE(c.host.last<int>("status"), 0);
    QCOMPARE(c.error(), error);
    QCOMPARE(c.host.count("headers"), 0);

    for (int i = 2; i <= 3; ++i) {
        QVERIFY(c.host.write("url", m_server.url("/echo").toString()));
        QVERIFY(c.waitEnded(i));
        QCOMPARE(c.host.last<int>("status"), 200);
        QCOMPARE(c.error(), QString());
        QCOMPARE(c.host.last<QString>("body"), QStringLiteral("answer"));
    }
}

void tst_HttpRequest::charsets_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString expected = QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich, caf\xc3\xa9");
    QTest::newRow("ISO-8859-1") << QByteArray("text/plain; charset=ISO-8859-1")
                                << QByteArray("gr\xfc\xdf dich, caf\xe9") << expected;
    QTest::newRow("UTF-8 named") << QByteArray("text/plain; charset=utf-8") << expected.toUtf8()
                                 << expected;
    QTest::newRow("UTF-8 by default")
        << QByteArray("application/json") << expected.toUtf8() << expected;
}

void tst_HttpRequest::charsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    m_server.respond(QStringLiteral("/text"), 200, bytes, { { "Content-Type", contentType } });
    Created c;
    QVERIFY(c.host.write("url", m_server.url("/text").toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(c.host.last<QString>("body"), text);
    QCOMPARE(c.host.last<QByteArray>("bodyBytes"), bytes);
}

void tst_HttpRequest::tls_data()
{
    QTest::addColumn<bool>("allowInsecure");
    QTest::newRow("untrusted certificate fails") << false;
    QTest::newRow("allowInsecure accepts it") << true;
}

void tst_HttpRequest::tls()
{
    QFETCH(bool, allowInsecure);
    Created c;
    QVERIFY(c.host.write("allowInsecure", allowInsecure));
    const int before = m_tlsServer.requestCount("/secure");
    QVERIFY(c.host.write("url", m_tlsServer.url("/secure").toString()));
    QVERIFY(c.waitEnded(1));
    if (allowInsecure) {
        QCOMPARE(c.host.last<int>("status"), 200);
        QCOMPARE(c.host.last<QString>("body"), QStringLiteral("over TLS"));
        QCOMPARE(c.error(), QString());
        QCOMPARE(m_tlsServer.requestCount("/secure"), before + 1);
    } else {
        QCOMPARE(c.host.last<int>("status"), 0);
        QVERIFY2(c.error().startsWith("TLS: ") && c.error().contains("allowInsecure"),
                 qPrintable(c.error()));
        QCOMPARE(m_tlsServer.requestCount("/secure"), before);
    }
}

void tst_HttpRequest::endedFromPublication_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("maxBody");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("object");
    // Which publication of the object ends the instance (1 for the first).
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<bool>("deleteIt");

    // busy goes out as a request starts (the first time inside the host's own write of the URL,
    // the third from the poll timer), status at the end of a reply, error also from the deadline's
    // timer and from a reply cut while it was being read.
    QTest::newRow("ended on busy") << "/echo" << 1000 << 0 << "busy" << 1 << false;
    QTest::newRow("deleted on busy inside the write")
        << "/echo" << 1000 << 0 << "busy" << 1 << true;
    QTest::newRow("deleted on a poll's busy") << "/echo" << 1000 << 0 << "busy" << 3 << true;
    QTest::newRow("deleted on status") << "/echo" << 1000 << 0 << "status" << 1 << true;
    QTest::newRow("ended on body") << "/echo" << 1000 << 0 << "body" << 1 << false;
    QTest::newRow("deleted on a time-out") << "/stall" << 1000 << 100 << "error" << 1 << true;
    QTest::newRow("ended on a time-out") << "/stall" << 1000 << 100 << "error" << 1 << false;
    QTest::newRow("deleted on a cut body") << "/long" << 3 << 0 << "error" << 1 << true;
    QTest::newRow("ended on a cut body") << "/long" << 3 << 0 << "error" << 1 << false;
}

// A host may delete or end an instance from its published() handler at any point of a request.
void tst_HttpRequest::endedFromPublication()
{
    QFETCH(QString, path);
    QFETCH(int, maxBody);
    QFETCH(int, timeout);
    QFETCH(QString, object);
    QFETCH(int, occurrence);
    QFETCH(bool, deleteIt);
    m_server.respond(QStringLiteral("/long"), 200, QByteArray(256 * 1024, 'x'));

    const int open = m_server.openConnectionCount();
    auto *component = new HttpRequest;
    QPointer<HttpRequest> alive(component);
    component->onCreate();
    HostDriver host(component);
    QVERIFY(host.write("maxBody", maxBody));
    QVERIFY(host.write("timeout", timeout));
    QVERIFY(host.write("pollInterval", 10));
    int seen = 0;
    bool ended = false;
    QObject::connect(component, &ComponentBase::published, [&](const QString &name) {
        if (name != object || ++seen != occurrence)
            return;
        ended = true;
        component->onDestroy();
        if (deleteIt)
            delete component;
    });
    QVERIFY(host.write("url", m_server.url(path).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(ended, waitMs);
    QCOMPARE(alive.isNull(), deleteIt);
    // What was under way ends without reaching the instance: its connection closes, and nothing
    // more is published.
    const int publications = host.publications().size();
    m_server.dropStalled();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), open, waitMs);
    QCOMPARE(host.publications().size(), publications);
    if (!deleteIt) {
        QCOMPARE(component->accessManager(), nullptr);
        QCOMPARE(component->pollDelay(), qint64(-1));
        delete component;
    }
}

// onDestroy with a request in flight closes its connection and publishes nothing more.
void tst_HttpRequest::endedWithRequestInFlight()
{
    const int open = m_server.openConnectionCount();
    Created c;
    QVERIFY(c.host.write("url", m_server.url("/stall").toString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), open + 1, waitMs);
    c->onDestroy();
    QCOMPARE(*c->busy.valuePtr, false);
    QCOMPARE(c->activity(), QString());
    const int publications = c.host.publications().size();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), open, waitMs);
    QCOMPARE(c.host.publications().size(), publications);
    // Created again, it works as new.
    c->onCreate();
    QVERIFY(c.host.write("url", m_server.url("/echo").toString()));
    QVERIFY(c.waitEnded(1));
    QCOMPARE(c.host.last<QString>("body"), QStringLiteral("answer"));
}

QTEST_GUILESS_MAIN(tst_HttpRequest)
#include "tst_httprequest.moc"
