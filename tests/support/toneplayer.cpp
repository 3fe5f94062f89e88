// Plays a ToneGenerator tone in a process of its own, for a test that pauses the process (SIGSTOP)
// and for the soak script:
//
//   vytoneplayer SECONDS [FREQ [VOLUME]]
//
// Prints "playing BACKEND" once the tone sounds (or "silent BACKEND" when no stream opened), and
// "underruns N" when it ends after SECONDS. The component's console lines go to standard error.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "hostdriver.h"
#include "tonegenerator.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = args.size() >= 2;
    const double seconds = ok ? args[1].toDouble(&ok) : 0;
    bool freqOk = true;
    bool volumeOk = true;
    const float freq = args.size() > 2 ? args[2].toFloat(&freqOk) : 440.0f;
    const float volume = args.size() > 3 ? args[3].toFloat(&volumeOk) : 50.0f;
    if (!ok || !freqOk || !volumeOk || seconds <= 0) {
        std::fprintf(stderr, "usage: vytoneplayer SECONDS [FREQ [VOLUME]]\n");
        return 2;
    }

    ToneGenerator tone;
    HostDriver host(&tone);
    tone.onCreate();
    host.write(QStringLiteral("freq"), freq);
    host.write(QStringLiteral("volume"), volume);
    host.write(QStringLiteral("trigger"), true);
    std::printf("%s %s\n", tone.isPlaying() ? "playing" : "silent",
                qPrintable(tone.outputBackend()));
    std::fflush(stdout);

    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    const bool played = tone.isPlaying();
    host.write(QStringLiteral("trigger"), false);
    tone.onDestroy();
    std::printf("underruns %d\n", tone.underruns());
    return played ? 0 : 1;
}
