#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "testmain.h"
#include "xclient.h"

// Starts the program on a private X server, as a person would, and closes its window the way a
// window manager does.
class tst_Program : public QObject
{
    Q_OBJECT
private slots:
    void showsWindowAndExitsOnClose_data();
    void showsWindowAndExitsOnClose();
};

namespace {

QString run(const QString &program, const QStringList &args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

bool mapsTypesLibrary(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/vyperiphery-types.so");
}

const char noTypes[] = "no component types: the types library could not be loaded";

} // namespace

void tst_Program::showsWindowAndExitsOnClose_data()
{
    QTest::addColumn<bool>("withTypes");
    // The program shows its window, then loads its component types from the library it finds
    // beside it.
    QTest::newRow("built program") << true;
    // Copied away from that library: the window shows without types, and the console says why.
    QTest::newRow("program without its types library") << false;
}

void tst_Program::showsWindowAndExitsOnClose()
{
    QFETCH(bool, withTypes);
    QString path = QStringLiteral(VY_PROGRAM_PATH);
    QTemporaryDir lonely;
    if (!withTypes) {
        QVERIFY(lonely.isValid());
        const QString copy = lonely.filePath(QStringLiteral("vyPeriphery"));
        QVERIFY(QFile::copy(path, copy));
        path = copy;
    }

    QProcess program;
    program.start(path, QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // xdotool waits (--sync) until a mapped window with exactly this title exists.
    const QString window = run(QStringLiteral("xdotool"),
                               { "search", "--sync", "--onlyvisible", "--name", "^vyPeriphery$" });
    QVERIFY2(!window.isEmpty(), "no window titled vyPeriphery appeared");
    const unsigned long id = window.split('\n').first().toULong();
    QCOMPARE(run(QStringLiteral("xdotool"), { "getwindowname", QString::number(id) }),
             QStringLiteral("vyPeriphery"));
    QCOMPARE(run(QStringLiteral("xdotool"), { "getwindowpid", QString::number(id) }).toLongLong(),
             program.processId());
    if (withTypes)
        QTRY_VERIFY_WITH_TIMEOUT(mapsTypesLibrary(program.processId()), 20000);

    QVERIFY(XClient::sendCloseRequest(QString::fromLocal8Bit(qgetenv("DISPLAY")), id));
    QVERIFY(program.waitForFinished(20000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(errors.contains(QLatin1String(noTypes)) != withTypes, qPrintable(errors));
    if (!withTypes)
        QVERIFY2(errors.contains(QLatin1String("/vyperiphery-types.so")), qPrintable(errors));
}

VY_TEST_MAIN_X11(tst_Program)
#include "tst_program.moc"
