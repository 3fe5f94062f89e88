#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

// vyperiphery-run's answers that need no running setup: its help, and files it cannot run.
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

QTEST_GUILESS_MAIN(tst_RunnerCli)
#include "tst_runner_cli.moc"
