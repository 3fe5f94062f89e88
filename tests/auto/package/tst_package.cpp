#include <QtTest>

#include <QImage>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "testmain.h"
#include "xclient.h"
#include "xdotool.h"

// Makes the Debian package from this build tree, unpacks it into a scratch root (dpkg -x: nothing
// is installed on the machine) and uses what it installed as a person and a framework host would:
// the program from its menu entry, a setup through the systemd user unit's command line, the
// plugin from Qt's plugin folder.
class tst_Package : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void control();
    void lintianFindsNoError();
    void files_data();
    void files();
    void librariesComeFromTheSystem();
    void menuEntry();
    void programShowsItsWindow();
    void unitRunsTheSetup();
    void unitDoesNotRestartABadSetup();
    void hostFindsThePlugin();

private:
    QString installed(const QString &path) const { return m_root + path; }
    QStringList elfFiles() const;
    QString unitCommandLine() const;

    QTemporaryDir m_dir;
    QString m_package;
    QString m_root;
};

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

Result run(const QString &program, const QStringList &arguments, int timeoutMs = 300000,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted()) {
        result.err = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = program + QStringLiteral(": no end within the time");
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.code = process.exitCode();
    }
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err += QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString describe(const Result &result)
{
    return QStringLiteral("exit %1\n%2\n%3").arg(result.code).arg(result.out, result.err);
}

// The value of a key of the desktop entry's main group.
QString desktopValue(const QString &file, const QString &key)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inMainGroup = false;
    for (const QString &line : QString::fromUtf8(entry.readAll()).split('\n')) {
        if (line.startsWith('['))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

void tst_Package::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // cpack installs what the tree has built into a staging folder and packs it; it starts no
    // build (this test depends on every target the package holds).
    const Result packed = run(QStringLiteral(VY_CPACK_COMMAND),
                              { "--config", QStringLiteral(VY_BUILD_DIR "/CPackConfig.cmake"), "-G",
                                "DEB", "-B", m_dir.filePath("out") });
    QVERIFY2(packed.code == 0, qPrintable(describe(packed)));
    const QStringList packages
        = QDir(m_dir.filePath("out")).entryList({ "vyperiphery_*.deb" }, QDir::Files);
    QCOMPARE(packages.size(), 1);
    m_package = m_dir.filePath("out/" + packages.first());

    m_root = m_dir.filePath("root");
    const Result unpacked = run(QStringLiteral("dpkg"), { "-x", m_package, m_root });
    QVERIFY2(unpacked.code == 0, qPrintable(describe(unpacked)));
}

void tst_Package::control()
{
    const Result fields = run(QStringLiteral("dpkg-deb"),
                              { "--field", m_package, "Package", "Section", "Depends" });
    QVERIFY2(fields.code == 0, qPrintable(describe(fields)));
    QVERIFY2(fields.out.contains("Package: vyperiphery\n"), qPrintable(fields.out));
    QVERIFY2(fields.out.contains("Section: utils\n"), qPrintable(fields.out));
    // The names in Depends, alternatives included, without versions.
    QStringList depends;
    const QString field = fields.out.section("Depends: ", 1).section('\n', 0, 0);
    for (const QString &item : field.split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
        depends << item.trimmed().section(' ', 0, 0);
    // From the libraries the binaries link (dpkg-shlibdeps), and what is loaded at run time: the
    // MQTT and GStreamer libraries by our code, the plugins by Qt.
    for (const char *package :
         { "libc6", "libqt5widgets5", "libqt5multimedia5", "libqt5serialport5", "libmosquitto1",
           "libgstreamer1.0-0", "libx11-6", "libxtst6", "libxi6", "libqt5multimedia5-plugins",
           "libqt5svg5", "gstreamer1.0-plugins-good", "gstreamer1.0-pulseaudio" })
        QVERIFY2(depends.contains(package), qPrintable(package + (": not in " + field)));

    // The package needs no maintainer scripts: only the control file and the checksums.
    const Result control
        = run(QStringLiteral("sh"), { "-c", "dpkg-deb --ctrl-tarfile \"$0\" | tar -t", m_package });
    QVERIFY2(control.code == 0, qPrintable(describe(control)));
    QStringList members = control.out.split('\n', Qt::SkipEmptyParts);
    members.removeAll(QStringLiteral("./"));
    members.sort();
    QCOMPARE(members, QStringList({ "./control", "./md5sums" }));
}

void tst_Package::lintianFindsNoError()
{
    const Result lintian = run(QStringLiteral("lintian"), { "--fail-on", "error", m_package });
    QVERIFY2(lintian.code == 0, qPrintable(describe(lintian)));
    QVERIFY2(!lintian.out.contains("\nE: ") && !lintian.out.startsWith("E: "),
             qPrintable(lintian.out));
}

void tst_Package::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "/usr/bin/vyPeriphery" << true;
    QTest::newRow("runner") << "/usr/bin/vyperiphery-run" << true;
    QTest::newRow("the program's component types") << VY_TYPES_LIBRARY << false;
    QTest::newRow("menu entry") << "/usr/share/applications/vyperiphery.desktop" << false;
    QTest::newRow("user unit") << "/usr/lib/systemd/user/vyperiphery-run@.service" << false;
    QTest::newRow("manual of the program") << "/usr/share/man/man1/vyPeriphery.1.gz" << false;
    QTest::newRow("manual of the runner") << "/usr/share/man/man1/vyperiphery-run.1.gz" << false;
    QTest::newRow("copyright") << "/usr/share/doc/vyperiphery/copyright" << false;
    QTest::newRow("changelog") << "/usr/share/doc/vyperiphery/changelog.gz" << false;
}

void tst_Package::files()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
}

QStringList tst_Package::elfFiles() const
{
    QStringList files
        = { installed("/usr/bin/vyPeriphery"), installed("/usr/bin/vyperiphery-run") };
    QDirIterator plugins(installed("/usr/lib"), { "*.so" }, QDir::Files,
                         QDirIterator::Subdirectories);
    while (plugins.hasNext())
        files << plugins.next();
    return files;
}

void tst_Package::librariesComeFromTheSystem()
{
    // Every library an installed binary needs is found, and none of them in this tree: a library
    // of the tree that became shared would have to be in the package with a run path to it.
    const QStringList files = elfFiles();
    QCOMPARE(files.size(), 4);
    for (const QString &file : files) {
        const Result ldd = run(QStringLiteral("ldd"), { file });
        QVERIFY2(ldd.code == 0, qPrintable(describe(ldd)));
        QVERIFY2(!ldd.out.contains("not found"), qPrintable(file + '\n' + ldd.out));
        QVERIFY2(!ldd.out.contains(QStringLiteral(VY_BUILD_DIR))
                     && !ldd.out.contains(QStringLiteral(VY_SOURCE_DIR)),
                 qPrintable(file + '\n' + ldd.out));
    }
}

void tst_Package::menuEntry()
{
    const QString file = installed("/usr/share/applications/vyperiphery.desktop");
    const Result validate = run(QStringLiteral("desktop-file-validate"), { file });
    QVERIFY2(validate.code == 0 && validate.out.isEmpty() && validate.err.isEmpty(),
             qPrintable(describe(validate)));

    const QString exec = desktopValue(file, "Exec");
    QVERIFY2(QFileInfo(installed("/usr/bin/" + exec)).isExecutable(), qPrintable(exec));

    // The menu shows the icon from the theme at every size it has, drawn at that size.
    const QString icon = desktopValue(file, "Icon");
    const QString hicolor = installed("/usr/share/icons/hicolor");
    const QStringList sizes = QDir(hicolor).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY2(sizes.contains("48x48") && sizes.contains("scalable"), qPrintable(sizes.join(' ')));
    for (const QString &size : sizes) {
        const bool scalable = size == QLatin1String("scalable");
        const QString path
            = QStringLiteral("%1/%2/apps/%3.%4").arg(hicolor, size, icon, scalable ? "svg" : "png");
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        if (!scalable)
            QCOMPARE(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), size);
    }
}

void tst_Package::programShowsItsWindow()
{
    // Started as the menu entry starts it, on the test's X server.
    const QString entry = installed("/usr/share/applications/vyperiphery.desktop");
    QProcess program;
    program.start(installed("/usr/bin/" + desktopValue(entry, "Exec")), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    QString found;
    QVERIFY(Xdotool::run({ "search", "--sync", "--onlyvisible", "--name", "^vyPeriphery$" },
                         QString(), &found));
    const unsigned long window = found.split('\n').first().toULong();
    QVERIFY(window != 0);
    QString pid;
    QVERIFY(Xdotool::run({ "getwindowpid", QString::number(window) }, QString(), &pid));
    QCOMPARE(pid.trimmed().toLongLong(), program.processId());
    // Then it loads its component types from the package's private folder.
    const auto mapsTypes = [&] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        return maps.open(QIODevice::ReadOnly)
            && maps.readAll().contains(installed(VY_TYPES_LIBRARY).toLocal8Bit());
    };
    QTRY_VERIFY_WITH_TIMEOUT(mapsTypes(), 20000);

    // The desktop matches the window to its menu entry (and icon) by the window's class.
    const Result windowClass
        = run(QStringLiteral("xprop"), { "-id", QString::number(window), "WM_CLASS" }, 30000);
    QVERIFY2(windowClass.code == 0, qPrintable(describe(windowClass)));
    QVERIFY2(windowClass.out.trimmed().endsWith(
                 QStringLiteral("\"%1\"").arg(desktopValue(entry, "StartupWMClass"))),
             qPrintable(windowClass.out));

    QVERIFY(XClient::sendCloseRequest(qEnvironmentVariable("DISPLAY"), window));
    QVERIFY(program.waitForFinished(20000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!errors.contains(QLatin1String("no component types")), qPrintable(errors));
}

QString tst_Package::unitCommandLine() const
{
    QFile unit(installed("/usr/lib/systemd/user/vyperiphery-run@.service"));
    if (!unit.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QStringList lines = QString::fromUtf8(unit.readAll()).split('\n');
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("ExecStart=")))
            return line.mid(10);
    }
    return QString();
}

void tst_Package::unitRunsTheSetup()
{
    // The unit's command line for the setup "desk", with the user's configuration folder (%E)
    // in the scratch folder; a command without a folder is one of the package's programs.
    QStringList command = unitCommandLine().split(' ', Qt::SkipEmptyParts);
    QCOMPARE(command.size(), 2);
    const QString config = m_dir.filePath("config");
    command[1].replace("%E", config).replace("%i", "desk");
    QCOMPARE(command[1], config + "/vyperiphery/desk.json");
    QVERIFY2(!command[0].contains('/'), qPrintable(command[0]));
    const QString runner = installed("/usr/bin/" + command[0]);

    QVERIFY(QDir().mkpath(config + "/vyperiphery"));
    QFile setup(command[1]);
    QVERIFY(setup.open(QIODevice::WriteOnly));
    setup.write(R"({"module": "vyPeriphery", "version": 2,
                   "instances": [{"type": "Keyboard", "name": "Keys"},
                                 {"type": "Mouse", "name": "Pointer"}],
                   "wires": [{"from": "Keys.key", "to": "Pointer.input_x"}]})");
    setup.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    QString errors;
    connect(&process, &QProcess::readyReadStandardError, this,
            [&] { errors += QString::fromLocal8Bit(process.readAllStandardError()); });
    process.start(runner, { command[1] });
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(errors.contains("running"), qPrintable(errors), 30000);
    QVERIFY2(
        errors.contains(QStringLiteral("running %1: 2 instance(s), 1 wire(s)").arg(command[1])),
        qPrintable(errors));
    QVERIFY2(!errors.contains("setup:") && !errors.contains("no X display"), qPrintable(errors));

    // systemd stops the unit with SIGTERM.
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(20000));
    errors += QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(errors.trimmed().endsWith("stopped"), qPrintable(errors));
}

void tst_Package::unitDoesNotRestartABadSetup()
{
    // A setup name without a file ends with the status the unit does not restart on.
    const Result runner = run(installed("/usr/bin/vyperiphery-run"),
                              { m_dir.filePath("config/vyperiphery/missing.json") }, 30000);
    QCOMPARE(runner.code, 2);
    QVERIFY2(runner.err.contains("cannot run") && runner.err.contains("missing.json"),
             qPrintable(runner.err));

    QFile unit(installed("/usr/lib/systemd/user/vyperiphery-run@.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly | QIODevice::Text));
    const QByteArray text = unit.readAll();
    QVERIFY(text.contains("\nRestart=on-failure\n"));
    QVERIFY(text.contains("\nRestartPreventExitStatus=2\n"));
}

void tst_Package::hostFindsThePlugin()
{
    // A framework host looks in the folder "vyrna" of every Qt plugin folder; installed at /, the
    // package's plugin is in the first of them, Qt's own.
    const QString folder = installed(QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/vyrna");
    const QStringList plugins = QDir(folder).entryList(QDir::Files);
    QCOMPARE(plugins, QStringList({ "libvyPeriphery.so" }));

    QPluginLoader loader(folder + "/libvyPeriphery.so");
    QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("vyrna.Qt.vyPlugin"));
    QObject *module = loader.instance();
    QVERIFY2(module, qPrintable(loader.errorString()));
    QCOMPARE(QString(module->metaObject()->className()), QStringLiteral("vyPeriphery"));
    QVERIFY(module->qt_metacast("vy.ModuleBaseLibRKV/1.0"));
    delete module;
}

VY_TEST_MAIN_X11(tst_Package)
#include "tst_package.moc"
