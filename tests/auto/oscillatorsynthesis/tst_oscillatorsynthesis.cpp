#include <QTest>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "oscillatorsynthesis.h"
#include "pcm.h"

namespace {

constexpr int rate = 48000;
using Params = OscillatorSynthesis::Params;

// Renders `frames` stereo frames.
std::vector<qint16> render(OscillatorSynthesis &synthesis, int frames, const Params &params)
{
    std::vector<qint16> out(size_t(2 * frames));
    synthesis.render(out.data(), frames, params);
    return out;
}

QVector<qint16> side(const std::vector<qint16> &frames, int channel)
{
    QVector<qint16> samples;
    for (size_t i = size_t(channel); i < frames.size(); i += 2)
        samples << frames[i];
    return samples;
}

// Power of DFT bin k of the samples (as fractions of full scale).
double binPower(const QVector<qint16> &x, int k)
{
    std::complex<double> sum;
    const double w = -2.0 * M_PI * k / x.size();
    for (int n = 0; n < x.size(); ++n)
        sum += double(x[n]) / 32768.0 * std::polar(1.0, w * n);
    return std::norm(sum);
}

Params tone(int waveform, float freq, float volume = 50.0f)
{
    Params p;
    p.waveform = waveform;
    p.freq = freq;
    p.volume = volume;
    p.on = true;
    return p;
}

// The largest step of a sine of this frequency and peak fraction, plus a rounding step.
double sineLimit(double freq, double peak)
{
    return Pcm::sineStep(freq, peak, rate) + 2.0 / 32768;
}

} // namespace

// The oscillator's waves with no device: band limits, levels, phase and ramps, pan, rewrites.
class TestOscillatorSynthesis : public QObject
{
    Q_OBJECT
private slots:
    void bandLimited_data();
    void bandLimited();
    void levels_data();
    void levels();
    void pan_data();
    void pan();
    void phaseContinuousAcrossFreq_data();
    void phaseContinuousAcrossFreq();
    void ramps_data();
    void ramps();
    void releaseEnds();
    void seekRendersAgain();
    void badValues_data();
    void badValues();
};

void TestOscillatorSynthesis::bandLimited_data()
{
    QTest::addColumn<int>("waveform");
    QTest::addColumn<float>("freq");
    // The second harmonic that must be there (2 for the sawtooth, 3 for the odd waves) and its
    // amplitude against the fundamental's, from the waves' series.
    QTest::addColumn<int>("harmonic");
    QTest::addColumn<double>("ratio");
    // 0.1 s holds a whole number of periods of each (bins of 10 Hz), and the foldings of the
    // harmonics above half the rate land on no harmonic's bin.
    QTest::newRow("square 4700") << int(OscillatorSynthesis::Square) << 4700.0f << 3 << 1.0 / 3;
    QTest::newRow("square 1230") << int(OscillatorSynthesis::Square) << 1230.0f << 3 << 1.0 / 3;
    QTest::newRow("triangle 4700") << int(OscillatorSynthesis::Triangle) << 4700.0f << 3 << 1.0 / 9;
    QTest::newRow("sawtooth 4700") << int(OscillatorSynthesis::Sawtooth) << 4700.0f << 2 << 1.0 / 2;
    QTest::newRow("sawtooth 1230") << int(OscillatorSynthesis::Sawtooth) << 1230.0f << 2 << 1.0 / 2;
    QTest::newRow("sawtooth 330") << int(OscillatorSynthesis::Sawtooth) << 330.0f << 2 << 1.0 / 2;
    QTest::newRow("sine 4700") << int(OscillatorSynthesis::Sine) << 4700.0f << 2 << 0.0;
}

// Everything but the harmonics below half the rate stays 80 dB under the whole: a naive wave
// folds its upper harmonics back at some 20 to 40 dB under it.
void TestOscillatorSynthesis::bandLimited()
{
    QFETCH(int, waveform);
    QFETCH(float, freq);
    QFETCH(int, harmonic);
    QFETCH(double, ratio);
    OscillatorSynthesis synthesis(rate);
    Params p = tone(waveform, freq);
    p.attackMs = 0;
    render(synthesis, rate / 10, p);
    const QVector<qint16> x = side(render(synthesis, rate / 10, p), 0);
    const int fundamentalBin = int(freq / 10);
    double total = 0;
    double foreign = 0;
    for (int k = 1; k < x.size() / 2; ++k) {
        const double power = binPower(x, k);
        total += power;
        if (k % fundamentalBin != 0)
            foreign += power;
    }
    QVERIFY(total > 0);
    const double foreignDb = 10 * std::log10(foreign / total + 1e-30);
    QVERIFY2(foreignDb < -80, qPrintable(QString::number(foreignDb)));
    const double measured
        = std::sqrt(binPower(x, harmonic * fundamentalBin) / binPower(x, fundamentalBin));
    QVERIFY2(std::fabs(measured - ratio) < 0.01 + ratio * 0.02,
             qPrintable(QString::number(measured)));
}

void TestOscillatorSynthesis::levels_data()
{
    QTest::addColumn<int>("waveform");
    QTest::addColumn<double>("rmsOfPeak");
    // A square or sawtooth of finitely many harmonics overshoots its ideal shape by about 18 %
    // of the jump's half (scaled to peak 1): the square's root mean square is (pi / 4) / 0.926 of
    // its peak, the sawtooth's (pi / sqrt 12) / 1.852; triangle and noise as their ideal shapes.
    QTest::newRow("sine") << int(OscillatorSynthesis::Sine) << std::sqrt(0.5);
    QTest::newRow("square") << int(OscillatorSynthesis::Square) << 0.848;
    QTest::newRow("triangle") << int(OscillatorSynthesis::Triangle) << std::sqrt(1.0 / 3);
    QTest::newRow("sawtooth") << int(OscillatorSynthesis::Sawtooth) << 0.49;
    QTest::newRow("noise") << int(OscillatorSynthesis::Noise) << std::sqrt(1.0 / 3);
}

// Peak: "volume" % of full scale times the equal-power gain of the middle, cos(pi / 4).
void TestOscillatorSynthesis::levels()
{
    QFETCH(int, waveform);
    QFETCH(double, rmsOfPeak);
    OscillatorSynthesis synthesis(rate);
    Params p = tone(waveform, 440.0f, 80.0f);
    render(synthesis, rate / 10, p);
    const QVector<qint16> left = side(render(synthesis, rate, p), 0);
    const double peak = 0.8 * std::cos(M_PI / 4);
    QVERIFY2(std::fabs(Pcm::peak(left) - peak) < 0.01,
             qPrintable(QString::number(Pcm::peak(left))));
    double sum = 0;
    for (qint16 s : left)
        sum += double(s) * s;
    const double rms = std::sqrt(sum / left.size()) / 32768.0;
    QVERIFY2(std::fabs(rms / peak - rmsOfPeak) < 0.03, qPrintable(QString::number(rms / peak)));
}

void TestOscillatorSynthesis::pan_data()
{
    QTest::addColumn<float>("pan");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::newRow("left") << -1.0f << 1.0 << 0.0;
    QTest::newRow("middle") << 0.0f << std::sqrt(0.5) << std::sqrt(0.5);
    QTest::newRow("half right") << 0.5f << std::cos(3 * M_PI / 8) << std::sin(3 * M_PI / 8);
    QTest::newRow("right") << 1.0f << 0.0 << 1.0;
    QTest::newRow("beyond right") << 7.0f << 0.0 << 1.0;
}

void TestOscillatorSynthesis::pan()
{
    QFETCH(float, pan);
    QFETCH(double, left);
    QFETCH(double, right);
    OscillatorSynthesis synthesis(rate);
    Params p = tone(OscillatorSynthesis::Sine, 440.0f, 100.0f);
    p.pan = pan;
    render(synthesis, rate / 10, p);
    const std::vector<qint16> frames = render(synthesis, rate / 10, p);
    QVERIFY(std::fabs(Pcm::peak(side(frames, 0)) - left) < 0.002);
    QVERIFY(std::fabs(Pcm::peak(side(frames, 1)) - right) < 0.002);
}

void TestOscillatorSynthesis::phaseContinuousAcrossFreq_data()
{
    QTest::addColumn<float>("attackMs");
    QTest::newRow("glide of 5 ms") << 5.0f;
    QTest::newRow("at once") << 0.0f;
}

// 440 Hz, then 880 Hz: no step beyond that of a clean 880 Hz sine, so the phase ran on.
void TestOscillatorSynthesis::phaseContinuousAcrossFreq()
{
    QFETCH(float, attackMs);
    OscillatorSynthesis synthesis(rate);
    Params p = tone(OscillatorSynthesis::Sine, 440.0f, 100.0f);
    p.pan = -1;
    p.attackMs = attackMs;
    std::vector<qint16> frames = render(synthesis, 4321, p);
    p.freq = 880.0f;
    const std::vector<qint16> after = render(synthesis, rate / 10, p);
    frames.insert(frames.end(), after.begin(), after.end());
    const QVector<qint16> left = side(frames, 0);
    QCOMPARE(Pcm::stepsAbove(left, sineLimit(880, 1.0)), QVector<int>());
    QVERIFY(std::fabs(Pcm::frequency(left, rate, left.size() - rate / 20) - 880) < 1);
}

void TestOscillatorSynthesis::ramps_data()
{
    QTest::addColumn<float>("attackMs");
    QTest::addColumn<float>("releaseMs");
    QTest::newRow("5 ms each") << 5.0f << 5.0f;
    QTest::newRow("slow") << 50.0f << 20.0f;
}

// The envelope of a 200 Hz sine grows by no more than the attack allows per frame on the way up,
// and falls by no more than the release allows on a drop of volume and on "on" false.
void TestOscillatorSynthesis::ramps()
{
    QFETCH(float, attackMs);
    QFETCH(float, releaseMs);
    OscillatorSynthesis synthesis(rate);
    Params p = tone(OscillatorSynthesis::Sine, 200.0f, 100.0f);
    p.pan = -1;
    p.attackMs = attackMs;
    p.releaseMs = releaseMs;
    const int attack = int(attackMs * rate / 1000);
    const int release = int(releaseMs * rate / 1000);
    const QVector<qint16> start = side(render(synthesis, rate / 5, p), 0);
    for (int i = 0; i < start.size(); ++i) {
        const double envelope = qMin(1.0, double(i + 1) / attack);
        QVERIFY2(std::abs(start[i]) <= envelope * 32767 + 1, qPrintable(QString::number(i)));
    }
    QVERIFY(Pcm::peak(start, attack) > 0.99);

    // Volume 100 to 20: no frame drops the envelope faster than the release.
    p.volume = 20.0f;
    const QVector<qint16> drop = side(render(synthesis, rate / 5, p), 0);
    for (int i = 0; i < release; ++i) {
        const double envelope = 1.0 - 0.8 * double(i) / release;
        QVERIFY2(std::abs(drop[i]) <= envelope * 32767 + 1, qPrintable(QString::number(i)));
    }
    QVERIFY(std::fabs(Pcm::peak(drop, release) - 0.2) < 0.002);

    p.on = false;
    const QVector<qint16> stop = side(render(synthesis, rate / 5, p), 0);
    for (int i = 0; i < stop.size(); ++i) {
        const double envelope = qMax(0.0, 0.2 * (1.0 - double(i) / release));
        QVERIFY2(std::abs(stop[i]) <= envelope * 32767 + 1, qPrintable(QString::number(i)));
    }
    // Steps stay within those of the sine at full scale throughout.
    QCOMPARE(Pcm::stepsAbove(start + drop + stop, sineLimit(200, 1.0)), QVector<int>());
}

// "on" false: silence from the end of the release on, and endFrame() tells where it starts; "on"
// true again sounds anew.
void TestOscillatorSynthesis::releaseEnds()
{
    OscillatorSynthesis synthesis(rate);
    Params p = tone(OscillatorSynthesis::Square, 1000.0f);
    render(synthesis, 1000, p);
    QCOMPARE(synthesis.endFrame(), qint64(-1));
    p.on = false;
    const std::vector<qint16> rest = render(synthesis, rate / 10, p);
    const qint64 end = synthesis.endFrame();
    QVERIFY(end > 1000 + 240 && end <= 1000 + 240 + 240 + 2 * OscillatorSynthesis::blockFrames);
    for (size_t i = size_t(2 * (end - 1000)); i < rest.size(); ++i)
        QCOMPARE(rest[i], qint16(0));
    p.on = true;
    render(synthesis, rate / 10, p);
    QCOMPARE(synthesis.endFrame(), qint64(-1));
}

// The frames from a kept block on come out the same when rendered again with the same values;
// with new values they go on from the state there, without a step.
void TestOscillatorSynthesis::seekRendersAgain()
{
    OscillatorSynthesis synthesis(rate);
    Params p = tone(OscillatorSynthesis::Sine, 523.25f, 100.0f);
    p.pan = -1;
    const std::vector<qint16> first = render(synthesis, 9000, p);
    for (const qint64 from : { qint64(4800), qint64(5000), qint64(0) }) {
        QVERIFY(synthesis.seek(from));
        const std::vector<qint16> again = render(synthesis, int(9000 - from), p);
        QVERIFY(std::equal(again.begin(), again.end(), first.begin() + 2 * from));
    }
    // Too far back to be kept.
    render(synthesis, (OscillatorSynthesis::keptBlocks + 1) * OscillatorSynthesis::blockFrames, p);
    QVERIFY(!synthesis.seek(0));

    const qint64 now = synthesis.position();
    const qint64 from = now - 4800;
    QVERIFY(synthesis.seek(from));
    p.freq = 1000.0f;
    p.volume = 30.0f;
    const std::vector<qint16> changed = render(synthesis, 4800, p);
    // The last frame before `from`, rendered again from the block before it, then the change.
    QVERIFY(synthesis.seek(from - 1));
    std::vector<qint16> joined = render(synthesis, 1, p);
    joined.insert(joined.end(), changed.begin(), changed.end());
    QCOMPARE(Pcm::stepsAbove(side(joined, 0), sineLimit(1000, 1.0)), QVector<int>());
}

void TestOscillatorSynthesis::badValues_data()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::addColumn<int>("waveform");
    QTest::addColumn<float>("freq");
    QTest::addColumn<float>("volume");
    QTest::addColumn<float>("attackMs");
    QTest::addColumn<double>("peak");
    QTest::newRow("NaN freq: silence") << 0 << nan << 50.0f << 5.0f << 0.0;
    QTest::newRow("negative freq: silence") << 0 << -5.0f << 50.0f << 5.0f << 0.0;
    QTest::newRow("NaN volume: silence") << 0 << 440.0f << nan << 5.0f << 0.0;
    QTest::newRow("volume beyond 100") << 0 << 440.0f << 1e9f << 5.0f << 1.0;
    QTest::newRow("infinite freq: highest") << 0 << inf << 100.0f << 5.0f << 1.0;
    QTest::newRow("waveform 99: noise") << 99 << 440.0f << 100.0f << 5.0f << 1.0;
    QTest::newRow("waveform -3: sine") << -3 << 440.0f << 100.0f << 5.0f << 1.0;
    QTest::newRow("NaN attack: at once") << 0 << 440.0f << 100.0f << nan << 1.0;
    QTest::newRow("huge attack: 10 s") << 0 << 440.0f << 100.0f << 1e30f << 0.05;
}

void TestOscillatorSynthesis::badValues()
{
    QFETCH(int, waveform);
    QFETCH(float, freq);
    QFETCH(float, volume);
    QFETCH(float, attackMs);
    QFETCH(double, peak);
    OscillatorSynthesis synthesis(rate);
    Params p = tone(waveform, freq, volume);
    p.pan = -1;
    p.attackMs = attackMs;
    const QVector<qint16> left = side(render(synthesis, rate / 2, p), 0);
    QVERIFY2(Pcm::peak(left) <= peak + 0.001 && Pcm::peak(left) >= peak * 0.9,
             qPrintable(QString::number(Pcm::peak(left))));
}

QTEST_MAIN(TestOscillatorSynthesis)
#include "tst_oscillatorsynthesis.moc"
