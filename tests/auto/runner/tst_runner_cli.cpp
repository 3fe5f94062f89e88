#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end without a display.
Run run(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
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

QTEST_GUILESS_MAIN(tst_RunnerCli)
#include "tst_runner_cli.moc"
