#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include "globalkeyboard.h"
#include "messagecapture.h"
#include "testmain.h"
#include "xdotool.h"
#include "xvfbserver.h"

// The desktop source on the test's own X server. (XInput2, used where RECORD is missing, cannot be
// tested this way: Xvfb leaves XTEST out together with RECORD, and xdotool needs XTEST.)
class tst_GlobalKeyboardX11 : public QObject
{
    Q_OBJECT

private slots:
    void desktopSource()
    {
        GlobalKeyboard::Install();
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));

        QSignalSpy pressed(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed);
        QSignalSpy released(GlobalKeyboard::Instance(), &GlobalKeyboard::keyReleased);
        // Shift+A is the A key at level 0; xdotool's modifier handling must not add releases.
        QVERIFY(Xdotool::run({ "key", "shift+a", "Up" }));
        QTRY_COMPARE(released.count(), 3);
        QList<uint> codes;
        for (const QList<QVariant> &args : qAsConst(pressed))
            codes << args.at(0).toUInt();
        QCOMPARE(codes, (QList<uint> { 0xffe1, 0x61, 0xff52 }));
        codes.clear();
        for (const QList<QVariant> &args : qAsConst(released))
            codes << args.at(0).toUInt();
        std::sort(codes.begin(), codes.end());
        QCOMPARE(codes, (QList<uint> { 0x61, 0xff52, 0xffe1 }));

        GlobalKeyboard::Uninstall();
        QCOMPARE(GlobalKeyboard::source(), QString());
    }

    // No X server runs at :65000 (test servers take numbers below 400, and its TCP port would be
    // past 65535): the reason is logged with the display named, and the keys come from the
    // application's windows.
    void unreachableDisplay()
    {
        const QByteArray display = qgetenv("DISPLAY");
        MessageCapture messages;
        qputenv("DISPLAY", ":65000");
        GlobalKeyboard::Install();
        qputenv("DISPLAY", display);
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("application windows"));
        QVERIFY(
            messages.contains(QStringLiteral("GlobalKeyboard: cannot open the X display :65000")));
        GlobalKeyboard::Uninstall();
    }

    // The source on a display of its own that is killed while installed: the process lives on,
    // the loss is told once and the source stays installed; a new server on the same number is
    // found again and its keys arrive.
    void displayGoesAwayAndComesBack()
    {
        XvfbServer other;
        QVERIFY(other.start());
        const QString name = other.displayName();
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", name.toLatin1());
        GlobalKeyboard::Install();
        qputenv("DISPLAY", display);
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));

        QSignalSpy lost(GlobalKeyboard::Instance(), &GlobalKeyboard::displayLost);
        QSignalSpy back(GlobalKeyboard::Instance(), &GlobalKeyboard::displayBack);
        QSignalSpy pressed(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed);
        QVERIFY(Xdotool::run({ "key", "a" }, name));
        QTRY_COMPARE(pressed.count(), 1);

        MessageCapture messages;
        other.kill();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(GlobalKeyboard::waitingForDisplay());
        QVERIFY(messages.contains(
            QStringLiteral(
                "GlobalKeyboard: lost the connection to the X display %1; trying again every 2 s")
                .arg(name)));

        QVERIFY(other.start(1280, 1024, name));
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 20000);
        QVERIFY(!GlobalKeyboard::waitingForDisplay());
        QCOMPARE(lost.count(), 1);
        QCOMPARE(GlobalKeyboard::source(), QStringLiteral("X RECORD"));
        QVERIFY(Xdotool::run({ "key", "b" }, name));
        QTRY_COMPARE(pressed.count(), 2);
        QCOMPARE(pressed.at(1).at(0).toUInt(), 0x62u);

        GlobalKeyboard::Uninstall();
        QVERIFY(!GlobalKeyboard::waitingForDisplay());
    }
};

VY_TEST_MAIN_X11(tst_GlobalKeyboardX11)
#include "tst_globalkeyboard_x11.moc"
