#include <QtTest>

#include <QProcess>

#include "testmain.h"
#include "xclient.h"

// Starts the program on a private X server, as a person would, and closes its window the way a
// window manager does.
class tst_Program : public QObject
{
    Q_OBJECT
private slots:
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

} // namespace

void tst_Program::showsWindowAndExitsOnClose()
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VY_PROGRAM_PATH), QStringList());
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

    QVERIFY(XClient::sendCloseRequest(QString::fromLocal8Bit(qgetenv("DISPLAY")), id));
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

VY_TEST_MAIN_X11(tst_Program)
#include "tst_program.moc"
