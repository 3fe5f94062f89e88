#include <QtTest>

#include <QJsonDocument>
#include <QSysInfo>
#include <QTemporaryDir>

#include "homieid.h"
#include "linksettings.h"
#include "modulebaseapprkv.h"
#include "mqttclient.h"
#include "nonregularfiles.h"
#include "setup.h"

// The setup's "link" section: defaults, what is reported, the password from its file, and the
// section kept by setups as it is.
class tst_LinkSettings : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void values_data();
    void values();
    void maxPayload_data();
    void maxPayload();
    void passwordFromFile();
    void filesThatAreNoRegularFiles_data();
    void filesThatAreNoRegularFiles();
    void setupKeepsSection();
};

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

void tst_LinkSettings::defaults()
{
    ModuleBaseAppRKV module(QStringLiteral("vyTest"), QStringLiteral("10.1.2.3"),
                            QStringLiteral("1884"));
    QStringList problems;
    const LinkSettings s = LinkSettings::fromJson(QJsonObject(), module, &problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(s.host, QStringLiteral("10.1.2.3"));
    QCOMPARE(s.port, quint16(1884));
    QCOMPARE(s.device,
             HomieId::of(QStringLiteral("vyperiphery-") + QSysInfo::machineHostName(),
                         QStringLiteral("vyperiphery")));
    QVERIFY(s.device.startsWith(QStringLiteral("vyperiphery")));
    QVERIFY(HomieId::isValid(s.device));
    QCOMPARE(s.name, QStringLiteral("vyPeriphery on ") + QSysInfo::machineHostName());
    QCOMPARE(s.username, QString());
    QVERIFY(s.password.isEmpty());
    QCOMPARE(s.caFile, QString());
    QCOMPARE(s.allowRemoteInstances, false);
}

void tst_LinkSettings::values_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("all given") << QByteArray(
        R"({"host": "broker.lan", "port": 8883, "device": "studio-pc",
                              "allowRemoteInstances": true})")
                               << "broker.lan" << 8883 << "studio-pc" << true << QStringList();
    QTest::newRow("device made an id")
        << QByteArray(R"({"device": "Studio PC"})") << "127.0.0.1" << 8080 << "studio-pc" << false
        << QStringList { "link: \"Studio PC\" is no device id (a-z, 0-9, '-'), using "
                         "\"studio-pc\"" };
    QTest::newRow("port out of range")
        << QByteArray(R"({"port": 70000})") << "127.0.0.1" << 8080 << "" << false
        << QStringList { "link: \"port\" must be a number from 1 to "
                         "65535, using 8080" };
    QTest::newRow("port as text") << QByteArray(R"({"port": "1883"})") << "127.0.0.1" << 8080 << ""
                                  << false
                                  << QStringList { "link: \"port\" must be a number from 1 to "
                                                   "65535, using 8080" };
    QTest::newRow("remote not a bool")
        << QByteArray(R"({"allowRemoteInstances": "yes"})") << "127.0.0.1" << 8080 << "" << false
        << QStringList { "link: \"allowRemoteInstances\" is not true or false, remote "
                         "instances stay refused" };
    QTest::newRow("unknown key") << QByteArray(R"({"hots": "x"})") << "127.0.0.1" << 8080 << ""
                                 << false << QStringList { "link: unknown key \"hots\", ignored" };
    QTest::newRow("host not text")
        << QByteArray(R"({"host": 5})") << "127.0.0.1" << 8080 << "" << false
        << QStringList { "link: \"host\" is not a string, ignored" };
}

void tst_LinkSettings::values()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(bool, remote);
    QFETCH(QStringList, problems);
    ModuleBaseAppRKV module(QStringLiteral("vyTest"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("8080"));
    QStringList reported;
    const LinkSettings s = LinkSettings::fromJson(json(section), module, &reported);
    QCOMPARE(reported, problems);
    QCOMPARE(s.host, host);
    QCOMPARE(int(s.port), port);
    if (!device.isEmpty())
        QCOMPARE(s.device, device);
    QCOMPARE(s.allowRemoteInstances, remote);
}

void tst_LinkSettings::maxPayload_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("maxPayload");
    QTest::addColumn<bool>("reported");
    QTest::newRow("absent") << QByteArray("{}") << 0 << false;
    QTest::newRow("a broker's limit") << QByteArray(R"({"maxPayload": 65535})") << 65535 << false;
    QTest::newRow("none") << QByteArray(R"({"maxPayload": 0})") << 0 << false;
    QTest::newRow("largest") << QByteArray(R"({"maxPayload": 268435455})") << 268435455 << false;
    QTest::newRow("over MQTT's largest") << QByteArray(R"({"maxPayload": 268435456})") << 0 << true;
    QTest::newRow("negative") << QByteArray(R"({"maxPayload": -1})") << 0 << true;
    QTest::newRow("fraction") << QByteArray(R"({"maxPayload": 1000.5})") << 0 << true;
    QTest::newRow("text") << QByteArray(R"({"maxPayload": "64k"})") << 0 << true;
}

void tst_LinkSettings::maxPayload()
{
    QFETCH(QByteArray, section);
    QFETCH(int, maxPayload);
    QFETCH(bool, reported);
    ModuleBaseAppRKV module(QStringLiteral("vyTest"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("8080"));
    QStringList problems;
    const LinkSettings s = LinkSettings::fromJson(json(section), module, &problems);
    QCOMPARE(s.maxPayload, maxPayload);
    QCOMPARE(problems,
             reported ? QStringList { "link: \"maxPayload\" must be a number of bytes from 0 to "
                                      "268435455, using 0 (no limit of the link's own)" }
                      : QStringList());
}

void tst_LinkSettings::passwordFromFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pass")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret w\xc3\xb6rd\r\nsecond line\n");
    file.close();
    ModuleBaseAppRKV module(QStringLiteral("vyTest"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("1883"));

    // Relative to the setup's folder; only the first line, without its line end.
    QStringList problems;
    LinkSettings s = LinkSettings::fromJson(json(R"({"username": "u", "passwordFile": "pass"})"),
                                            module, &problems, dir.path());
    QCOMPARE(problems, QStringList());
    QCOMPARE(s.password, QByteArray("s3cret w\xc3\xb6rd"));
    QCOMPARE(s.passwordFile, dir.filePath(QStringLiteral("pass")));

    // To another machine without TLS: warned.
    s = LinkSettings::fromJson(
        json(R"({"host": "10.0.0.9", "username": "u", "passwordFile": "pass"})"), module, &problems,
        dir.path());
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("without TLS")));

    // A typed password takes the place of the file's, and is warned about the same way.
    problems.clear();
    s = LinkSettings::fromJson(
        json(R"({"host": "10.0.0.9", "username": "u", "passwordFile": "missing"})"), module,
        &problems, dir.path(), "typed");
    QCOMPARE(s.password, QByteArray("typed"));
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("without TLS")));

    // With a CA file: no warning.
    QFile ca(dir.filePath(QStringLiteral("ca.crt")));
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.close();
    problems.clear();
    s = LinkSettings::fromJson(json(R"({"host": "10.0.0.9", "username": "u",
                                        "passwordFile": "pass", "caFile": "ca.crt"})"),
                               module, &problems, dir.path());
    QCOMPARE(problems, QStringList());
    QCOMPARE(s.caFile, dir.filePath(QStringLiteral("ca.crt")));

    // A file that cannot be read.
    s = LinkSettings::fromJson(json(R"({"passwordFile": "missing"})"), module, &problems,
                               dir.path());
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("cannot read the password file")));
    QVERIFY(s.password.isEmpty());
}

void tst_LinkSettings::filesThatAreNoRegularFiles_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind"); // empty: a regular file of `size` bytes
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("problem"); // %1 the file; empty: none

    const QString password = QStringLiteral("link: cannot read the password file %1: ");
    const QString ca = QStringLiteral("link: cannot use the CA file %1: ");
    QTest::newRow("password file a FIFO")
        << "passwordFile"
        << "fifo" << qint64(0) << password + "not a regular file (a FIFO)";
    QTest::newRow("password file /dev/zero")
        << "passwordFile"
        << "zero" << qint64(0) << password + "not a regular file (a character device)";
    QTest::newRow("password file a socket")
        << "passwordFile"
        << "socket" << qint64(0) << password + "not a regular file (a socket)";
    QTest::newRow("password file a folder")
        << "passwordFile"
        << "folder" << qint64(0) << password + "not a regular file (a folder)";
    QTest::newRow("password file at its limit")
        << "passwordFile"
        << "" << LinkSettings::maxPasswordFileBytes << QString();
    QTest::newRow("password file too large") << "passwordFile"
                                             << "" << LinkSettings::maxPasswordFileBytes + 1
                                             << password + "too large (64.1 KiB, at most 64 KiB)";
    QTest::newRow("CA file a FIFO") << "caFile"
                                    << "fifo" << qint64(0) << ca + "not a regular file (a FIFO)";
    QTest::newRow("CA file /dev/zero")
        << "caFile"
        << "zero" << qint64(0) << ca + "not a regular file (a character device)";
    QTest::newRow("CA file a folder")
        << "caFile"
        << "folder" << qint64(0) << ca + "not a regular file (a folder)";
    QTest::newRow("CA file at its limit") << "caFile"
                                          << "" << MqttClient::maxCaFileBytes << QString();
    QTest::newRow("CA file too large")
        << "caFile"
        << "" << MqttClient::maxCaFileBytes + 1 << ca + "too large (4.1 MiB, at most 4 MiB)";
}

// A password or CA file that is no regular file, or too large, is reported and not opened. The CA
// file stays set, so that the link refuses TLS instead of connecting without it.
void tst_LinkSettings::filesThatAreNoRegularFiles()
{
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, problem);
    NonRegularFiles files;
    QVERIFY(files.make());
    QTemporaryDir dir;
    QString file = files.path(kind);
    if (kind.isEmpty()) {
        file = dir.filePath(QStringLiteral("key"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("pass\n") == 5);
        QVERIFY(f.resize(size));
    }
    ModuleBaseAppRKV module(QStringLiteral("vyTest"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("1883"));
    QJsonObject section { { QStringLiteral("username"), QStringLiteral("u") } };
    section.insert(key, file);

    QStringList problems;
    const LinkSettings s = LinkSettings::fromJson(section, module, &problems);
    QCOMPARE(problems, problem.isEmpty() ? QStringList() : QStringList { problem.arg(file) });
    QCOMPARE(files.fifoOpens(), 0);
    if (key == QLatin1String("caFile")) {
        QCOMPARE(s.caFile, file);
    } else {
        QCOMPARE(s.password, problem.isEmpty() ? QByteArray("pass") : QByteArray());
    }
}

void tst_LinkSettings::setupKeepsSection()
{
    ModuleBaseAppRKV module(QStringLiteral("vyTest"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("1883"));
    Setup setup(module);
    QVERIFY(setup.loadJson(R"({"version": 2, "instances": [],
        "link": {"device": "studio-pc", "port": 1883, "extra": [1, 2]}})"));
    QVERIFY(setup.hasLink());
    QCOMPARE(setup.link(), json(R"({"device": "studio-pc", "port": 1883, "extra": [1, 2]})"));
    QCOMPARE(setup.toJson().value(QStringLiteral("link")).toObject(), setup.link());

    // An empty section is a link with the defaults; no section is no link.
    QVERIFY(setup.loadJson(R"({"version": 2, "instances": [], "link": {}})"));
    QVERIFY(setup.hasLink());
    QVERIFY(setup.toJson().contains(QStringLiteral("link")));
    QVERIFY(setup.loadJson(R"({"version": 2, "instances": []})"));
    QVERIFY(!setup.hasLink());
    QVERIFY(!setup.toJson().contains(QStringLiteral("link")));

    QVERIFY(setup.loadJson(R"({"version": 2, "instances": [], "link": "broker"})"));
    QVERIFY(!setup.hasLink());
    QCOMPARE(setup.problems(), QStringList { "\"link\" is not an object, skipped" });

    setup.setLink(json(R"({"host": "10.0.0.9"})"));
    QCOMPARE(setup.toJson().value(QStringLiteral("link")).toObject(),
             json(R"({"host": "10.0.0.9"})"));
}

QTEST_GUILESS_MAIN(tst_LinkSettings)
#include "tst_linksettings.moc"
