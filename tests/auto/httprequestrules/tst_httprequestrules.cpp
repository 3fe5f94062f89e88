#include <QtTest>

#include "httpcharset.h"
#include "httpfailure.h"
#include "httpheaders.h"
#include "httpredirect.h"
#include "pollschedule.h"

Q_DECLARE_METATYPE(HttpRedirect::Step::Kind)

namespace {

// Header lists as "Name=value|Name=value", the way the tables write them.
QString listText(const HttpHeaders::List &list)
{
    QStringList parts;
    for (const auto &field : list)
        parts << QString::fromUtf8(field.first + '=' + field.second);
    return parts.join(QLatin1Char('|'));
}

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

} // namespace

// The pure rules behind HttpRequest, each against a table worked out from the protocol by hand.
class tst_HttpRequestRules : public QObject
{
    Q_OBJECT
private slots:
    void charsetOf_data();
    void charsetOf();
    void decode_data();
    void decode();
    void requestHeaders_data();
    void requestHeaders();
    void replyHeadersAsJson_data();
    void replyHeadersAsJson();
    void redirect_data();
    void redirect();
    void nextDelay_data();
    void nextDelay();
    void retryAfter_data();
    void retryAfter();
    void failureWords_data();
    void failureWords();
    void shownUrlHidesPasswordAndStaysShort();
};

void tst_HttpRequestRules::charsetOf_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("none") << QByteArray("application/json") << QByteArray();
    QTest::newRow("empty header") << QByteArray() << QByteArray();
    QTest::newRow("latin-1") << QByteArray("text/html; charset=ISO-8859-1")
                             << QByteArray("iso-8859-1");
    QTest::newRow("quoted, no space")
        << QByteArray("text/plain;charset=\"UTF-8\"") << QByteArray("utf-8");
    QTest::newRow("after another parameter, spaced")
        << QByteArray("text/plain; format=flowed; Charset = koi8-r ") << QByteArray("koi8-r");
    QTest::newRow("empty value") << QByteArray("text/plain; charset=") << QByteArray();
    QTest::newRow("no parameter name") << QByteArray("text/plain; =utf-8") << QByteArray();
}

void tst_HttpRequestRules::charsetOf()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, charset);
    QCOMPARE(HttpCharset::charsetOf(contentType), charset);
}

void tst_HttpRequestRules::decode_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("problem");

    const QString cafe = text(u"caf\u00e9");
    QTest::newRow("UTF-8 by default")
        << QByteArray("caf\xc3\xa9") << QByteArray("text/plain") << cafe << false;
    QTest::newRow("UTF-8 named") << QByteArray("caf\xc3\xa9")
                                 << QByteArray("text/plain; charset=utf-8") << cafe << false;
    QTest::newRow("ISO-8859-1") << QByteArray("caf\xe9")
                                << QByteArray("text/plain; charset=ISO-8859-1") << cafe << false;
    QTest::newRow("windows-1252 euro")
        << QByteArray("\x80 5") << QByteArray("text/plain; charset=windows-1252")
        << text(u"\u20ac 5") << false;
    QTest::newRow("KOI8-R") << QByteArray("\xc1") << QByteArray("text/plain; charset=koi8-r")
                            << text(u"\u0430") << false;
    QTest::newRow("invalid UTF-8 replaced, not dropped")
        << QByteArray("a\xff"
                      "b\xc3")
        << QByteArray() << text(u"a\ufffdb\ufffd") << false;
    QTest::newRow("zero bytes kept")
        << QByteArray("a\0b", 3) << QByteArray() << QString::fromUtf8("a\0b", 3) << false;
    QTest::newRow("UTF-8 mark beats the header")
        << QByteArray("\xef\xbb\xbf"
                      "caf\xc3\xa9")
        << QByteArray("text/plain; charset=iso-8859-1") << cafe << false;
    QTest::newRow("UTF-16LE mark")
        << QByteArray("\xff\xfeh\0i\0", 6) << QByteArray() << QString("hi") << false;
    QTest::newRow("UTF-16BE mark")
        << QByteArray("\xfe\xff\0h\0i", 6) << QByteArray() << QString("hi") << false;
    QTest::newRow("unknown charset: UTF-8, reported")
        << QByteArray("caf\xc3\xa9") << QByteArray("text/plain; charset=x-nonesuch") << cafe
        << true;
    QTest::newRow("empty body") << QByteArray() << QByteArray("text/plain; charset=iso-8859-1")
                                << QString() << false;
}

void tst_HttpRequestRules::decode()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    QFETCH(bool, problem);
    QString reported;
    QCOMPARE(HttpCharset::decode(body, contentType, &reported), expected);
    QCOMPARE(!reported.isEmpty(), problem);
    if (problem)
        QVERIFY2(reported.contains("x-nonesuch"), qPrintable(reported));
}

void tst_HttpRequestRules::requestHeaders_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("fields");
    // Empty when the text is taken; else a part of the reason.
    QTest::addColumn<QString>("problem");

    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("blank") << " \n "
                           << ""
                           << "";
    QTest::newRow("empty object") << "{}"
                                  << ""
                                  << "";
    // QJsonObject keeps its members sorted by name.
    QTest::newRow("text, number, true")
        << R"({"Accept": "text/plain", "X-N": 3, "X-F": 1.5, "X-B": true})"
        << "Accept=text/plain|X-B=true|X-F=1.5|X-N=3"
        << "";
    QTest::newRow("UTF-8 value") << QString::fromUtf8("{\"X-Name\": \"M\xc3\xbcller\"}")
                                 << QString::fromUtf8("X-Name=M\xc3\xbcller") << "";
    QTest::newRow("not JSON") << "{\"Accept\": "
                              << ""
                              << "not JSON";
    QTest::newRow("array") << "[1, 2]"
                           << ""
                           << "JSON object";
    QTest::newRow("name with a space") << R"({"Bad Name": "x"})"
                                       << ""
                                       << "no header name";
    QTest::newRow("name with a colon") << R"({"X:Y": "x"})"
                                       << ""
                                       << "no header name";
    QTest::newRow("empty name") << R"({"": "x"})"
                                << ""
                                << "no header name";
    QTest::newRow("value forging a field") << R"({"X": "a\r\nHost: evil"})"
                                           << ""
                                           << "line break";
    QTest::newRow("value with a zero") << R"({"X": "a\u0000b"})"
                                       << ""
                                       << "zero";
    QTest::newRow("null") << R"({"X": null})"
                          << ""
                          << "must be a text";
    QTest::newRow("object") << R"({"X": {"a": 1}})"
                            << ""
                            << "must be a text";
    QTest::newRow("Content-Length") << R"({"content-length": "5"})"
                                    << ""
                                    << "follows from the body";
    QTest::newRow("Transfer-Encoding") << R"({"Transfer-Encoding": "chunked"})"
                                       << ""
                                       << "follows from the body";
}

void tst_HttpRequestRules::requestHeaders()
{
    QFETCH(QString, json);
    QFETCH(QString, fields);
    QFETCH(QString, problem);
    HttpHeaders::List list { qMakePair(QByteArray("Old"), QByteArray("left over")) };
    QString reason;
    const bool ok = HttpHeaders::parseRequestHeaders(json, &list, &reason);
    QCOMPARE(ok, problem.isEmpty());
    if (ok) {
        QCOMPARE(listText(list), fields);
    } else {
        QVERIFY2(reason.contains(problem), qPrintable(reason));
        // A refused text leaves no headers behind, not some of them.
        QVERIFY(list.isEmpty());
    }
}

void tst_HttpRequestRules::replyHeadersAsJson_data()
{
    QTest::addColumn<HttpHeaders::List>("fields");
    QTest::addColumn<QString>("json");
    using L = HttpHeaders::List;
    QTest::newRow("none") << L() << "{}";
    QTest::newRow("two") << L { { "Content-Type", "text/plain" }, { "ETag", "\"v1\"" } }
                         << R"({"Content-Type":"text/plain","ETag":"\"v1\""})";
    QTest::newRow("repeated, in any case: one member, first spelling")
        << L { { "Set-Cookie", "a=1" }, { "X", "y" }, { "set-cookie", "b=2" } }
        << R"({"Set-Cookie":"a=1, b=2","X":"y"})";
    QTest::newRow("UTF-8 value") << L { { "X", "caf\xc3\xa9" } }
                                 << QString::fromUtf8("{\"X\":\"caf\xc3\xa9\"}");
    QTest::newRow("ISO-8859-1 value")
        << L { { "X", "caf\xe9" } } << QString::fromUtf8("{\"X\":\"caf\xc3\xa9\"}");
    QTest::newRow("in the order they came")
        << L { { "Z", "1" }, { "A", "2" } } << R"({"Z":"1","A":"2"})";
    QTest::newRow("quote, backslash, control characters escaped")
        << L { { "X", "a\"b\\c\td\x01" } } << R"({"X":"a\"b\\c\td\u0001"})";
}

void tst_HttpRequestRules::replyHeadersAsJson()
{
    QFETCH(HttpHeaders::List, fields);
    QFETCH(QString, json);
    const QString text = HttpHeaders::toJson(fields);
    QCOMPARE(text, json);
    // What a flow gets is JSON its parser takes.
    QVERIFY(QJsonDocument::fromJson(text.toUtf8()).isObject());
}

void tst_HttpRequestRules::redirect_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("hops");
    QTest::addColumn<HttpRedirect::Step::Kind>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("nextMethod");
    QTest::addColumn<bool>("keepBody");
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<QString>("problem");

    using S = HttpRedirect::Step;
    const QString a = "http://h.test/a/b";
    QTest::newRow("200 with a Location") << a << QByteArray("GET") << 200 << QByteArray("/x") << 0
                                         << S::Answer << "" << QByteArray() << false << true << "";
    QTest::newRow("302 without a Location")
        << a << QByteArray("GET") << 302 << QByteArray() << 0 << S::Answer << "" << QByteArray()
        << false << true << "";
    QTest::newRow("304 is no redirect") << a << QByteArray("GET") << 304 << QByteArray("/x") << 0
                                        << S::Answer << "" << QByteArray() << false << true << "";
    QTest::newRow("302 GET, absolute path")
        << a << QByteArray("GET") << 302 << QByteArray("/x") << 0 << S::Follow << "http://h.test/x"
        << QByteArray("GET") << true << true << "";
    QTest::newRow("relative path with query")
        << a << QByteArray("GET") << 301 << QByteArray("../c?x=1") << 0 << S::Follow
        << "http://h.test/c?x=1" << QByteArray("GET") << true << true << "";
    QTest::newRow("301 POST becomes GET")
        << a << QByteArray("POST") << 301 << QByteArray("/x") << 0 << S::Follow << "http://h.test/x"
        << QByteArray("GET") << false << true << "";
    QTest::newRow("302 POST becomes GET")
        << a << QByteArray("POST") << 302 << QByteArray("/x") << 0 << S::Follow << "http://h.test/x"
        << QByteArray("GET") << false << true << "";
    QTest::newRow("302 PUT stays PUT")
        << a << QByteArray("PUT") << 302 << QByteArray("/x") << 0 << S::Follow << "http://h.test/x"
        << QByteArray("PUT") << true << true << "";
    QTest::newRow("303 PATCH becomes GET")
        << a << QByteArray("PATCH") << 303 << QByteArray("/x") << 0 << S::Follow
        << "http://h.test/x" << QByteArray("GET") << false << true << "";
    QTest::newRow("303 HEAD stays HEAD")
        << a << QByteArray("HEAD") << 303 << QByteArray("/x") << 0 << S::Follow << "http://h.test/x"
        << QByteArray("HEAD") << true << true << "";
    QTest::newRow("307 POST stays POST")
        << a << QByteArray("POST") << 307 << QByteArray("/x") << 0 << S::Follow << "http://h.test/x"
        << QByteArray("POST") << true << true << "";
    QTest::newRow("308 DELETE stays DELETE")
        << a << QByteArray("DELETE") << 308 << QByteArray("/x") << 0 << S::Follow
        << "http://h.test/x" << QByteArray("DELETE") << true << true << "";
    QTest::newRow("another host") << a << QByteArray("GET") << 302
                                  << QByteArray("http://other.test/x") << 0 << S::Follow
                                  << "http://other.test/x" << QByteArray("GET") << true << false
                                  << "";
    QTest::newRow("scheme-relative to another host")
        << a << QByteArray("GET") << 302 << QByteArray("//other.test/x") << 0 << S::Follow
        << "http://other.test/x" << QByteArray("GET") << true << false << "";
    QTest::newRow("another port") << a << QByteArray("GET") << 302
                                  << QByteArray("http://h.test:8080/x") << 0 << S::Follow
                                  << "http://h.test:8080/x" << QByteArray("GET") << true << false
                                  << "";
    QTest::newRow("the default port written out")
        << a << QByteArray("GET") << 302 << QByteArray("http://H.test:80/x") << 0 << S::Follow
        << "http://h.test:80/x" << QByteArray("GET") << true << true << "";
    QTest::newRow("raw UTF-8 in the location")
        << a << QByteArray("GET") << 302 << QByteArray("/caf\xc3\xa9") << 0 << S::Follow
        << "http://h.test/caf%C3%A9" << QByteArray("GET") << true << true << "";
    QTest::newRow("ninth hop followed")
        << a << QByteArray("GET") << 302 << QByteArray("/x") << 9 << S::Follow << "http://h.test/x"
        << QByteArray("GET") << true << true << "";
    QTest::newRow("eleventh refused")
        << a << QByteArray("GET") << 302 << QByteArray("/x") << 10 << S::Refuse << "http://h.test/x"
        << QByteArray() << false << true << "more than 10 redirects";
    QTest::newRow("http to https refused")
        << a << QByteArray("GET") << 301 << QByteArray("https://h.test/a/b") << 0 << S::Refuse
        << "https://h.test/a/b" << QByteArray() << false << true << "another scheme";
    QTest::newRow("https to http refused")
        << "https://h.test/a" << QByteArray("GET") << 302 << QByteArray("http://h.test/a") << 0
        << S::Refuse << "http://h.test/a" << QByteArray() << false << true << "another scheme";
    QTest::newRow("to ftp refused")
        << a << QByteArray("GET") << 302 << QByteArray("ftp://h.test/file") << 0 << S::Refuse
        << "ftp://h.test/file" << QByteArray() << false << true << "another scheme";
    QTest::newRow("to a local file refused")
        << a << QByteArray("GET") << 302 << QByteArray("file:///etc/passwd") << 0 << S::Refuse
        << "file:///etc/passwd" << QByteArray() << false << true << "another scheme";
    QTest::newRow("to data refused")
        << a << QByteArray("GET") << 302 << QByteArray("data:text/plain,hi") << 0 << S::Refuse
        << "data:text/plain,hi" << QByteArray() << false << true << "another scheme";
    QTest::newRow("no host") << a << QByteArray("GET") << 302 << QByteArray("http:///x") << 0
                             << S::Refuse << "http:///x" << QByteArray() << false << true
                             << "names no host";
}

void tst_HttpRequestRules::redirect()
{
    QFETCH(QString, current);
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(int, hops);
    QFETCH(HttpRedirect::Step::Kind, kind);
    QFETCH(QString, target);
    QFETCH(QByteArray, nextMethod);
    QFETCH(bool, keepBody);
    QFETCH(bool, sameOrigin);
    QFETCH(QString, problem);

    const HttpRedirect::Step step
        = HttpRedirect::next(QUrl(current), method, status, location, hops);
    QCOMPARE(step.kind, kind);
    if (kind == HttpRedirect::Step::Answer)
        return;
    QCOMPARE(step.target.toString(QUrl::FullyEncoded), target);
    if (kind == HttpRedirect::Step::Refuse) {
        QVERIFY2(step.problem.startsWith("redirect refused"), qPrintable(step.problem));
        QVERIFY2(step.problem.contains(problem), qPrintable(step.problem));
        return;
    }
    QCOMPARE(step.method, nextMethod);
    QCOMPARE(step.keepBody, keepBody);
    QCOMPARE(step.sameOrigin, sameOrigin);
}

void tst_HttpRequestRules::nextDelay_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("retryAfter");
    QTest::addColumn<qint64>("delay");

    const qint64 minutes10 = 600000;
    const qint64 hour = 3600000;
    QTest::newRow("success") << qint64(1000) << 0 << qint64(-1) << qint64(1000);
    QTest::newRow("one failure: not yet") << qint64(1000) << 1 << qint64(-1) << qint64(1000);
    QTest::newRow("two failures") << qint64(1000) << 2 << qint64(-1) << qint64(2000);
    QTest::newRow("three failures") << qint64(1000) << 3 << qint64(-1) << qint64(4000);
    QTest::newRow("many failures: capped") << qint64(1000) << 20 << qint64(-1) << minutes10;
    QTest::newRow("endless failures: no overflow")
        << qint64(1000) << 100000 << qint64(-1) << minutes10;
    QTest::newRow("interval above the cap stays")
        << qint64(900000) << 5 << qint64(-1) << qint64(900000);
    QTest::newRow("Retry-After longer") << qint64(1000) << 0 << qint64(5000) << qint64(5000);
    QTest::newRow("Retry-After shorter than the back-off")
        << qint64(1000) << 3 << qint64(2000) << qint64(4000);
    QTest::newRow("Retry-After 0") << qint64(1000) << 0 << qint64(0) << qint64(1000);
    QTest::newRow("Retry-After capped") << qint64(1000) << 0 << 10 * hour << hour;
    QTest::newRow("Retry-After capped by a longer interval")
        << 2 * hour << 0 << 10 * hour << 2 * hour;
    QTest::newRow("no polling") << qint64(0) << 3 << qint64(5000) << qint64(0);
}

void tst_HttpRequestRules::nextDelay()
{
    QFETCH(qint64, interval);
    QFETCH(int, failures);
    QFETCH(qint64, retryAfter);
    QFETCH(qint64, delay);
    QCOMPARE(PollSchedule::nextDelay(interval, failures, retryAfter), delay);
}

void tst_HttpRequestRules::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("seconds") << QByteArray("120") << qint64(120000);
    QTest::newRow("seconds, spaced") << QByteArray(" 5 ") << qint64(5000);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("absent") << QByteArray() << qint64(-1);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
    QTest::newRow("more seconds than fit")
        << QByteArray("99999999999999999999") << std::numeric_limits<qint64>::max();
    QTest::newRow("IMF-fixdate") << QByteArray("Mon, 01 Jan 2024 00:00:30 GMT") << qint64(30000);
    QTest::newRow("RFC 850 date") << QByteArray("Monday, 01-Jan-24 00:01:00 GMT") << qint64(60000);
    QTest::newRow("asctime date") << QByteArray("Mon Jan  1 00:00:10 2024") << qint64(10000);
    QTest::newRow("date in the past") << QByteArray("Sun, 31 Dec 2023 23:00:00 GMT") << qint64(0);
    QTest::newRow("not a date") << QByteArray("Mon, 41 Jan 2024 00:00:30 GMT") << qint64(-1);
}

void tst_HttpRequestRules::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, ms);
    const QDateTime now(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    QCOMPARE(PollSchedule::retryAfterMs(value, now), ms);
}

void tst_HttpRequestRules::failureWords_data()
{
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("words");
    using E = QNetworkReply;
    QTest::newRow("none") << E::NoError << true << "";
    QTest::newRow("404") << E::ContentNotFoundError << true << "";
    QTest::newRow("400") << E::ProtocolInvalidOperationError << true << "";
    QTest::newRow("other 4xx") << E::UnknownContentError << true << "";
    QTest::newRow("500") << E::InternalServerError << true << "";
    QTest::newRow("503") << E::ServiceUnavailableError << true << "";
    QTest::newRow("refused") << E::ConnectionRefusedError << false
                             << "refused: nothing accepts connections at h.test:8080";
    QTest::newRow("host not found") << E::HostNotFoundError << false << "host not found: h.test";
    QTest::newRow("time-out") << E::TimeoutError << false << "time-out: ";
    QTest::newRow("TLS") << E::SslHandshakeFailedError << false << "TLS: ";
    QTest::newRow("closed") << E::RemoteHostClosedError << false << "connection closed: ";
    QTest::newRow("cancelled") << E::OperationCanceledError << false << "network error: ";
    QTest::newRow("re-send") << E::ContentReSendError << false << "network error: ";
}

void tst_HttpRequestRules::failureWords()
{
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(bool, answer);
    QFETCH(QString, words);
    QCOMPARE(HttpFailure::isAnswer(error), answer);
    if (answer)
        return;
    const QString text = HttpFailure::describe(error, QUrl("http://h.test:8080/x"), "detail");
    QVERIFY2(text.startsWith(words), qPrintable(text));
    QVERIFY2(text.endsWith("(detail)"), qPrintable(text));
}

void tst_HttpRequestRules::shownUrlHidesPasswordAndStaysShort()
{
    const QString shown = HttpFailure::shownUrl(QUrl("http://user:secret@h.test/x"));
    QVERIFY2(!shown.contains("secret"), qPrintable(shown));
    QVERIFY(shown.contains("h.test/x"));
    const QString longOne
        = HttpFailure::shownUrl(QUrl("http://h.test/" + QString(5000, QLatin1Char('a'))));
    QVERIFY(longOne.size() <= 203);
    QVERIFY(longOne.endsWith("..."));
    QCOMPARE(HttpFailure::shownUrl(QUrl()), QStringLiteral("(empty URL)"));
}

QTEST_GUILESS_MAIN(tst_HttpRequestRules)
#include "tst_httprequestrules.moc"
