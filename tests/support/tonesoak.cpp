// A tone that must hold on a busy machine, checked end to end (scripts/soak.sh runs it):
//
//   vytonesoak SECONDS [FREQ]
//
// Starts a private audio server with a null sink and a recorder of its monitor, keeps one core
// busy with a spinning shell, plays a ToneGenerator tone (volume 50) in a process of its own
// (vytoneplayer) for SECONDS, then reads the recording: gaps (silence of 0.5 ms or more inside the
// tone), clicks (steps between neighbouring samples larger than the clean sine's), frequency, peak
// and largest step per 10 s window. Exit status 0 only for a clean tone.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

#include "childprocess.h"
#include "pcm.h"
#include "pulseserver.h"

namespace {

constexpr int rate = PulseServer::recordRate;
constexpr int windowSeconds = 10;
// Silence this long inside the tone is a gap.
constexpr double gapMs = 0.5;
// The tone's edges, where the sink's resampler settles, are left out.
constexpr int edgeMs = 100;

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = args.size() >= 2;
    const int seconds = ok ? args[1].toInt(&ok) : 0;
    bool freqOk = true;
    const double freq = args.size() > 2 ? args[2].toDouble(&freqOk) : 440.0;
    if (!ok || !freqOk || seconds <= 0 || !(freq > 0) || freq > 10000) {
        std::fprintf(stderr, "usage: vytonesoak SECONDS [FREQ]\n");
        return 2;
    }

    PulseServer server;
    if (!server.start() || !server.startRecorder()) {
        std::fprintf(stderr, "vytonesoak: cannot start the private audio server and recorder\n");
        return 2;
    }
    QTemporaryDir dir;
    ChildProcess busy;
    if (!dir.isValid() || !busy.start(QStringLiteral("sh"), { "-c", "while :; do :; done" })) {
        std::fprintf(stderr, "vytonesoak: cannot start the busy loop\n");
        return 2;
    }
    const int mark = server.recordedCount();
    ChildProcess player;
    const QString out = dir.filePath(QStringLiteral("player.out"));
    const QString err = dir.filePath(QStringLiteral("player.err"));
    if (!player.start(QStringLiteral(VY_TONEPLAYER_PATH),
                      { QString::number(seconds), QString::number(freq) }, out, err)) {
        std::fprintf(stderr, "vytonesoak: cannot start %s\n", VY_TONEPLAYER_PATH);
        return 2;
    }
    std::printf("playing %d s of %g Hz with one core kept busy ...\n", seconds, freq);
    std::fflush(stdout);
    while (player.isRunning())
        QThread::msleep(200);
    busy.stop(9);
    // The last of the tone reaches the recording.
    QThread::msleep(300);
    server.stopRecorder();

    std::printf("player: %s", qPrintable(readText(out)));
    const QString console = readText(err).trimmed();
    if (!console.isEmpty())
        std::printf("player's console:\n%s\n", qPrintable(console));

    const QVector<qint16> samples = server.recordedSamples().mid(mark);
    const QVector<Pcm::Segment> sound = Pcm::soundSegments(samples, rate);
    if (sound.isEmpty()) {
        std::printf("no tone recorded\n");
        return 1;
    }
    const int from = int(sound.first().startMs * rate / 1000) + edgeMs * rate / 1000;
    const int to = int(sound.last().endMs * rate / 1000) - edgeMs * rate / 1000;
    if (to <= from) {
        std::printf("the recorded tone is too short\n");
        return 1;
    }
    const double peak = Pcm::peak(samples, from, to);
    // The pitch really played (6.283 is one turn) and the peak measured, with room for the
    // sink's resampler.
    const double stepLimit = 1.15 * Pcm::sineStep(freq * 6.283 / (2 * M_PI), peak, rate);
    const QVector<Pcm::Segment> gaps = Pcm::silences(samples, rate, from, to, gapMs);
    const QVector<int> clicks = Pcm::stepsAbove(samples, stepLimit, from, to);

    std::printf("tone recorded for %.1f s in %d run(s); clean step limit %.4f\n",
                (to - from) / double(rate), int(sound.size()), stepLimit);
    std::printf("window      frequency     peak    step    gaps  clicks\n");
    const int window = windowSeconds * rate;
    for (int w = from; w < to; w += window) {
        const int end = qMin(to, w + window);
        int windowGaps = 0;
        for (const Pcm::Segment &gap : gaps)
            windowGaps += gap.startMs * rate / 1000 >= w && gap.startMs * rate / 1000 < end;
        int windowClicks = 0;
        for (int click : clicks)
            windowClicks += click >= w && click < end;
        std::printf("%4d-%4d s  %.5f Hz  %.4f  %.4f  %4d  %6d\n", (w - from) / rate,
                    (end - from) / rate, Pcm::frequency(samples, rate, w, end),
                    Pcm::peak(samples, w, end), Pcm::largestStep(samples, w, end), windowGaps,
                    windowClicks);
    }
    for (const Pcm::Segment &gap : gaps)
        std::printf("gap at %.3f s: %.1f ms\n", gap.startMs / 1000 - from / double(rate),
                    gap.lengthMs());
    for (int i = 0; i < clicks.size() && i < 20; ++i)
        std::printf("click at %.3f s: step %.4f\n", (clicks[i] - from) / double(rate),
                    std::abs(samples[clicks[i]] - samples[clicks[i] - 1]) / 32768.0);
    const bool clean = gaps.isEmpty() && clicks.isEmpty();
    std::printf("%s: %d gap(s), %d click(s), longest gap %.1f ms, largest step %.4f, peak %.4f\n",
                clean ? "CLEAN" : "NOT CLEAN", int(gaps.size()), int(clicks.size()),
                Pcm::longestSilenceMs(samples, rate, from, to), Pcm::largestStep(samples, from, to),
                peak);
    return clean ? 0 : 1;
}
