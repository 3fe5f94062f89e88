#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "nonregularfiles.h"

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

void withoutDisplay(QProcess &process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
}

// Runs the program to its end without a display.
Run run(const QStringList &arguments)
{
    QProcess process;
    withoutDisplay(process);
    process.start(QStringLiteral(VY_RUNNER_PATH), arguments);
    Run result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace

// vyperiphery-run's answers that need no running setup: its help, files it cannot run, and the
// files of a link that it runs without.
class tst_RunnerCli : public QObject
{
    Q_OBJECT
private slots:
    void help();
    void withoutASetupFile_data();
    void withoutASetupFile();
    void cannotRun_data();
    void cannotRun();
    void cannotRunNoRegularFile_data();
    void cannotRunNoRegularFile();
    void linkFileNoRegularFile_data();
    void linkFileNoRegularFile();
};

void tst_RunnerCli::help()
{
    const Run r = run({ "--help" });
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("Usage: vyperiphery-run SETUP.json"), qPrintable(r.out));
    QVERIFY2(r.out.contains("Runs a setup of vyPeriphery without a window"), qPrintable(r.out));
    QVERIFY2(r.out.contains("SIGINT or SIGTERM"), qPrintable(r.out));
    QCOMPARE(r.err, QString());
}

void tst_RunnerCli::withoutASetupFile_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no argument") << QStringList();
    QTest::newRow("two files") << QStringList({ "a.json", "b.json" });
    QTest::newRow("unknown option") << QStringList({ "--fast" });
}

void tst_RunnerCli::withoutASetupFile()
{
    QFETCH(QStringList, arguments);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith("Usage: vyperiphery-run SETUP.json"), qPrintable(r.err));
    QCOMPARE(r.out, QString());
}

void tst_RunnerCli::cannotRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // An empty name: the file is not made.
    QTest::newRow("missing file") << "" << QByteArray() << "could not read %1: No such file";
    QTest::newRow("a folder") << "." << QByteArray() << "could not read %1:";
    QTest::newRow("not JSON") << "notes.txt" << QByteArray("Keys.key -> Pointer.input_x\n")
                              << "%1: not JSON:";
    QTest::newRow("a JSON list") << "list.json" << QByteArray("[{\"type\": \"Mouse\"}]")
                                 << "%1: not a setup: no \"instances\" list";
    QTest::newRow("no instances") << "wires.json"
                                  << QByteArray(
                                         "{\"wires\": [{\"from\": \"A.x\", \"to\": \"B.y\"}]}")
                                  << "%1: not a setup: no \"instances\" list";
}

void tst_RunnerCli::cannotRun()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path
        = name.isEmpty() ? dir.filePath("missing.json") : QDir::cleanPath(dir.filePath(name));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const Run r = run({ path });
    QCOMPARE(r.exitCode, 2);
    const QString expected = QStringLiteral("cannot run: ") + reason.arg(path);
    QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    QVERIFY2(!r.err.contains("running"), qPrintable(r.err));
}

void tst_RunnerCli::cannotRunNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file (a FIFO)";
    QTest::newRow("/dev/zero") << "zero"
                               << "not a regular file (a character device)";
    QTest::newRow("socket") << "socket"
                            << "not a regular file (a socket)";
    QTest::newRow("too large") << ""
                               << "too large (20 MiB, at most 16 MiB)";
}

// A setup that is no regular file, or too large, ends the program at once with status 2, as a
// missing one does, without opening or reading it.
void tst_RunnerCli::cannotRunNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    NonRegularFiles files;
    QVERIFY(files.make());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = files.path(kind);
    if (kind.isEmpty()) {
        path = dir.filePath("large.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(20 * 1024 * 1024));
    }

    const Run r = run({ path });
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("cannot run: could not read %1: %2").arg(path, reason)),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains("running"), qPrintable(r.err));
    QCOMPARE(files.fifoOpens(), 0);
}

void tst_RunnerCli::linkFileNoRegularFile_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines"); // %1 the file

    QTest::newRow("password file a FIFO")
        << "passwordFile"
        << "fifo"
        << QStringList { "setup: link: cannot read the password file %1: not a regular file (a "
                         "FIFO)" };
    QTest::newRow("password file /dev/zero")
        << "passwordFile"
        << "zero"
        << QStringList { "setup: link: cannot read the password file %1: not a regular file (a "
                         "character device)" };
    QTest::newRow("CA file a FIFO")
        << "caFile"
        << "fifo"
        << QStringList { "setup: link: cannot use the CA file %1: not a regular file (a FIFO)",
                         "link TLS failed: cannot use the CA file %1: not a regular file (a "
                         "FIFO)" };
    QTest::newRow("CA file /dev/zero")
        << "caFile"
        << "zero"
        << QStringList { "setup: link: cannot use the CA file %1: not a regular file (a character "
                         "device)",
                         "link TLS failed: cannot use the CA file %1: not a regular file (a "
                         "character device)" };
}

// A link's password or CA file that is no regular file is reported and not opened; the setup runs
// and stops on SIGTERM as usual. (Opened, a FIFO held the program before it took its signals.)
void tst_RunnerCli::linkFileNoRegularFile()
{
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    NonRegularFiles files;
    QVERIFY(files.make());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = files.path(kind);
    const QString setupFile = dir.filePath("linked.json");
    QFile setup(setupFile);
    QVERIFY(setup.open(QIODevice::WriteOnly));
    // Port 1: no broker, the link keeps trying.
    setup.write(QStringLiteral(R"({"module": "vyPeriphery", "version": 2, "instances": [],
                                   "link": {"host": "127.0.0.1", "port": 1, "username": "u",
                                            "%1": "%2"}})")
                    .arg(key, file)
                    .toUtf8());
    setup.close();

    QProcess runner;
    withoutDisplay(runner);
    QString errors;
    connect(&runner, &QProcess::readyReadStandardError, this,
            [&] { errors += QString::fromLocal8Bit(runner.readAllStandardError()); });
    runner.start(QStringLiteral(VY_RUNNER_PATH), { setupFile });
    QVERIFY2(runner.waitForStarted(), qPrintable(runner.errorString()));
    for (const QString &line : qAsConst(lines))
        QTRY_VERIFY2_WITH_TIMEOUT(errors.contains(line.arg(file)), qPrintable(errors), 20000);
    QVERIFY2(errors.contains("running"), qPrintable(errors));
    QCOMPARE(files.fifoOpens(), 0);

    QCOMPARE(runner.state(), QProcess::Running);
    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY(runner.waitForFinished(20000));
    errors += QString::fromLocal8Bit(runner.readAllStandardError());
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY2(errors.trimmed().endsWith("stopped"), qPrintable(errors));
}

QTEST_GUILESS_MAIN(tst_RunnerCli)
#include "tst_runner_cli.moc"
