#include <QAudioFormat>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "pcm.h"
#include "tonesynthesis.h"

namespace {

constexpr int rate = 40000;
constexpr double twoPi = 2.0 * M_PI;
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
// The frequency at which one sample index advances the phase by a quarter turn of 6.283.
const float quarterTurnFreq = float(1.5707963267948966 * rate / 6.283);

// The sample formula with the phase converted to single precision unreduced.
qint16 plainSample(qint32 index, float freq, float volume)
{
    const float s = std::sin(float(double(index) * 6.283 * double(freq) / rate))
        * (volume * 32768.0f / 100.0f);
    return qint16(std::lrint(s));
}

QAudioFormat pcmFormat(QAudioFormat::SampleType type, int sampleSize, int channels = 1,
                       QAudioFormat::Endian order = QAudioFormat::LittleEndian)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(sampleSize);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(order);
    format.setSampleType(type);
    return format;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// The tone components' sine with no device: single samples, the conversion to 16 bits, the phase
// reduction and blocks in the formats an output may take.
class TestToneSynthesis : public QObject
{
    Q_OBJECT
private slots:
    void sample_data();
    void sample();
    void earlySamplesMatchPlainFormula_data();
    void earlySamplesMatchPlainFormula();
    void cleanSineHoursIntoTheTone_data();
    void cleanSineHoursIntoTheTone();

    void clipSample_data();
    void clipSample();
    void reducePhase_data();
    void reducePhase();
    void reducePhaseOfTonePhases();

    void formats_data();
    void formats();
    void blocksAreTheSamples_data();
    void blocksAreTheSamples();
    void blocksContinueTheIndex();
    void noFrames_data();
    void noFrames();
};

void TestToneSynthesis::sample_data()
{
    QTest::addColumn<float>("freq");
    QTest::addColumn<float>("volume");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");

    const float q = quarterTurnFreq;
    // sin(6.283 * 440 / 40000) * 16384 = 1131.45
    QTest::newRow("first sample") << 440.0f << 50.0f << 0 << 0;
    QTest::newRow("second sample of 440 Hz") << 440.0f << 50.0f << 1 << 1131;
    QTest::newRow("freq 0") << 0.0f << 50.0f << 7 << 0;
    QTest::newRow("negative freq") << -440.0f << 50.0f << 7 << 0;
    QTest::newRow("NaN freq") << notANumber << 50.0f << 7 << 0;
    QTest::newRow("infinite freq") << infinity << 50.0f << 7 << 0;
    QTest::newRow("volume 0") << q << 0.0f << 1 << 0;
    QTest::newRow("NaN volume") << q << notANumber << 1 << 0;
    QTest::newRow("volume 50, positive peak") << q << 50.0f << 1 << 16384;
    QTest::newRow("volume 50, negative peak") << q << 50.0f << 3 << -16384;
    QTest::newRow("negative volume inverts") << q << -50.0f << 1 << -16384;
    // 250 / 32768 percent is a peak of 2.5, 350 / 32768 one of 3.5: halves go to even.
    QTest::newRow("2.5 rounds to 2") << q << 250.0f / 32768 << 1 << 2;
    QTest::newRow("3.5 rounds to 4") << q << 350.0f / 32768 << 1 << 4;
    QTest::newRow("-2.5 rounds to -2") << q << 250.0f / 32768 << 3 << -2;
    QTest::newRow("volume 100 clips 32768") << q << 100.0f << 1 << 32767;
    QTest::newRow("volume 100, negative peak") << q << 100.0f << 3 << -32768;
    QTest::newRow("volume 300 clips") << q << 300.0f << 1 << 32767;
    QTest::newRow("volume 300 clips below") << q << 300.0f << 3 << -32768;
    QTest::newRow("volume -300 clips") << q << -300.0f << 1 << -32768;
    QTest::newRow("infinite volume clips") << q << infinity << 1 << 32767;
}

void TestToneSynthesis::sample()
{
    QFETCH(float, freq);
    QFETCH(float, volume);
    QFETCH(int, index);
    QFETCH(int, expected);
    QCOMPARE(int(ToneSynthesis::sample(index, freq, volume, rate)), expected);
    // No rate, no tone.
    QCOMPARE(int(ToneSynthesis::sample(index, freq, volume, 0)), 0);
}

void TestToneSynthesis::earlySamplesMatchPlainFormula_data()
{
    QTest::addColumn<float>("freq");
    QTest::addColumn<int>("count");
    // Up to one turn of 6.283 the reduced phase is the plain one, bit for bit.
    QTest::newRow("440 Hz, first turn") << 440.0f << 90;
    QTest::newRow("1 Hz, first second") << 1.0f << 40000;
    QTest::newRow("8000 Hz, first turn") << 8000.0f << 5;
}

void TestToneSynthesis::earlySamplesMatchPlainFormula()
{
    QFETCH(float, freq);
    QFETCH(int, count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(ToneSynthesis::sample(i, freq, 50.0f, rate), plainSample(i, freq, 50.0f));
}

void TestToneSynthesis::cleanSineHoursIntoTheTone_data()
{
    QTest::addColumn<qint64>("start");
    QTest::newRow("start") << qint64(0);
    QTest::newRow("one hour in") << qint64(3600) * rate;
    QTest::newRow("fourteen hours in") << qint64(14 * 3600) * rate;
}

// Far into a tone the sine is as clean and of the same pitch as at its start.
void TestToneSynthesis::cleanSineHoursIntoTheTone()
{
    QFETCH(qint64, start);
    QVector<qint16> samples(rate);
    for (int i = 0; i < rate; ++i) {
        const qint64 index = start + i;
        samples[i] = ToneSynthesis::sample(qint32(index), 440.0f, 50.0f, rate);
        const long double ideal = 16384.0L
            * std::sin(std::fmod(index * 6.283L * 440 / rate, 2 * 3.14159265358979323846L));
        if (std::fabs(samples[i] - ideal) > 1.0L)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, a clean sine has %3")
                                 .arg(index)
                                 .arg(samples[i])
                                 .arg(double(ideal))));
    }
    // 440 Hz with one turn of 6.283 instead of 2 pi
    QVERIFY(qAbs(Pcm::frequency(samples, rate) - 440.0 * 6.283 / (2 * M_PI)) < 0.005);
    QCOMPARE(Pcm::peak(samples), 0.5);
}

void TestToneSynthesis::clipSample_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << 0.0f << 0;
    QTest::newRow("minus zero") << -0.0f << 0;
    QTest::newRow("0.5 rounds to 0") << 0.5f << 0;
    QTest::newRow("1.5 rounds to 2") << 1.5f << 2;
    QTest::newRow("2.5 rounds to 2") << 2.5f << 2;
    QTest::newRow("2.51 rounds to 3") << 2.51f << 3;
    QTest::newRow("-2.5 rounds to -2") << -2.5f << -2;
    QTest::newRow("-3.5 rounds to -4") << -3.5f << -4;
    QTest::newRow("32766.5 rounds to 32766") << 32766.5f << 32766;
    QTest::newRow("32766.75 rounds to 32767") << 32766.75f << 32767;
    QTest::newRow("32767.5 clips to 32767") << 32767.5f << 32767;
    QTest::newRow("40000 clips to 32767") << 40000.0f << 32767;
    QTest::newRow("infinity clips to 32767") << infinity << 32767;
    QTest::newRow("-32767.5 rounds to -32768") << -32767.5f << -32768;
    QTest::newRow("-32768.5 clips to -32768") << -32768.5f << -32768;
    QTest::newRow("-1e9 clips to -32768") << -1e9f << -32768;
    QTest::newRow("minus infinity clips to -32768") << -infinity << -32768;
    QTest::newRow("NaN is silence") << notANumber << 0;
}

void TestToneSynthesis::clipSample()
{
    QFETCH(float, value);
    QFETCH(int, expected);
    QCOMPARE(int(ToneSynthesis::clipSample(value)), expected);
}

void TestToneSynthesis::reducePhase_data()
{
    QTest::addColumn<double>("x");
    const double below = std::nextafter(twoPi, 0.0);
    const double above = std::nextafter(twoPi, 7.0);
    QTest::newRow("zero") << 0.0;
    QTest::newRow("minus zero") << -0.0;
    QTest::newRow("smallest subnormal") << 5e-324;
    QTest::newRow("one radian") << 1.0;
    QTest::newRow("minus three radians") << -3.0;
    QTest::newRow("just below one turn") << below;
    QTest::newRow("one turn") << twoPi;
    QTest::newRow("just above one turn") << above;
    QTest::newRow("minus one turn") << -twoPi;
    // The quotient estimate of these comes out one too many.
    QTest::newRow("eleven turns") << 11 * twoPi;
    QTest::newRow("a thousand turns") << 1000 * twoPi;
    QTest::newRow("a million radians and a quarter") << 1e6 + 0.25;
    QTest::newRow("negative, many turns") << -123456.789;
    QTest::newRow("an hour of 440 Hz") << 3600.0 * rate * 6.283 * 440 / rate;
    QTest::newRow("just below 2^40") << std::nextafter(0x1p40, 0.0);
    QTest::newRow("2^40") << 0x1p40;
    QTest::newRow("minus 2^40") << -0x1p40;
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("infinity") << double(infinity);
    QTest::newRow("NaN") << double(notANumber);
}

// The rule is std::fmod(x, 2 pi) bit for bit, sign of zero included.
void TestToneSynthesis::reducePhase()
{
    QFETCH(double, x);
    const double expected = std::fmod(x, twoPi);
    const double r = ToneSynthesis::reducePhase(x);
    QVERIFY2(sameBits(r, expected) || (std::isnan(r) && std::isnan(expected)),
             qPrintable(QStringLiteral("%1: %2, fmod gives %3")
                            .arg(x, 0, 'g', 17)
                            .arg(r, 0, 'g', 17)
                            .arg(expected, 0, 'g', 17)));
    if (std::fabs(x) < twoPi)
        QVERIFY(sameBits(r, x));
}

// The phases real tones reach, at every index and far beyond the quick way's range.
void TestToneSynthesis::reducePhaseOfTonePhases()
{
    QRandomGenerator random(20240611);
    for (int i = 0; i < 200000; ++i) {
        const qint32 index = qint32(random.generate());
        const double freq = random.bounded(1.0) * std::ldexp(1.0, random.bounded(-4, 24));
        const double x = double(index) * 6.283 * freq / rate;
        const double r = ToneSynthesis::reducePhase(x);
        if (!sameBits(r, std::fmod(x, twoPi)))
            QFAIL(qPrintable(QStringLiteral("%1: %2, fmod gives %3")
                                 .arg(x, 0, 'g', 17)
                                 .arg(r, 0, 'g', 17)
                                 .arg(std::fmod(x, twoPi), 0, 'g', 17)));
    }
}

void TestToneSynthesis::formats_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("hex");

    const auto s = QAudioFormat::SignedInt;
    const auto u = QAudioFormat::UnSignedInt;
    const auto f = QAudioFormat::Float;
    const auto big = QAudioFormat::BigEndian;
    // Samples 1 to 3 of the quarter-turn tone at volume 50: 16384, 0, -16384, that is 0x4000,
    // 0x0000 and 0xc000 at 16 bits. Unsigned formats move the midpoint to the top bit, narrower
    // ones keep the high byte, wider ones fill up with zero bits, floats take v / 32768.
    QTest::newRow("s16 little-endian") << pcmFormat(s, 16) << QByteArray("0040 0000 00c0");
    QTest::newRow("s16 big-endian") << pcmFormat(s, 16, 1, big) << QByteArray("4000 0000 c000");
    QTest::newRow("s16 stereo, both channels")
        << pcmFormat(s, 16, 2) << QByteArray("00400040 00000000 00c000c0");
    QTest::newRow("u16") << pcmFormat(u, 16) << QByteArray("00c0 0080 0040");
    QTest::newRow("s8") << pcmFormat(s, 8) << QByteArray("40 00 c0");
    QTest::newRow("u8") << pcmFormat(u, 8) << QByteArray("c0 80 40");
    QTest::newRow("u8 stereo") << pcmFormat(u, 8, 2) << QByteArray("c0c0 8080 4040");
    QTest::newRow("s24") << pcmFormat(s, 24) << QByteArray("000040 000000 0000c0");
    QTest::newRow("s32") << pcmFormat(s, 32) << QByteArray("00000040 00000000 000000c0");
    QTest::newRow("s32 big-endian")
        << pcmFormat(s, 32, 1, big) << QByteArray("40000000 00000000 c0000000");
    QTest::newRow("u32") << pcmFormat(u, 32) << QByteArray("000000c0 00000080 00000040");
    QTest::newRow("float") << pcmFormat(f, 32) << QByteArray("0000003f 00000000 000000bf");
    QTest::newRow("float big-endian")
        << pcmFormat(f, 32, 1, big) << QByteArray("3f000000 00000000 bf000000");
    QTest::newRow("double is silence")
        << pcmFormat(f, 64) << QByteArray("0000000000000000").repeated(3);
    QTest::newRow("unknown type is silence")
        << pcmFormat(QAudioFormat::Unknown, 16) << QByteArray("0000").repeated(3);
}

void TestToneSynthesis::formats()
{
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, hex);
    qint32 index = 1;
    QCOMPARE(ToneSynthesis::synthesize(index, 3, quarterTurnFreq, 50.0f, rate, format).toHex(),
             QByteArray(hex).replace(' ', ""));
    QCOMPARE(index, 4);

    // One sample alone comes out the same.
    QByteArray one(format.sampleSize() / 8, '\x55');
    ToneSynthesis::writeSample(one.data(), -16384, format);
    QCOMPARE(one.toHex(), QByteArray(hex).split(' ').last().left(one.size() * 2));
}

void TestToneSynthesis::blocksAreTheSamples_data()
{
    QTest::addColumn<float>("freq");
    QTest::addColumn<float>("volume");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint32>("start");
    QTest::addColumn<int>("frames");

    const qint32 max = std::numeric_limits<qint32>::max();
    // Several blocks of 256 frames and a remainder each.
    QTest::newRow("440 Hz") << 440.0f << 50.0f << rate << 1 << 0 << 1000;
    QTest::newRow("440 Hz, stereo") << 440.0f << 50.0f << rate << 2 << 12345 << 1000;
    QTest::newRow("44100 Hz rate") << 1000.0f << 80.0f << 44100 << 1 << 777 << 1000;
    QTest::newRow("an hour in") << 440.0f << 50.0f << rate << 1 << 3600 * rate << 1000;
    QTest::newRow("freq 0") << 0.0f << 50.0f << rate << 1 << 100 << 600;
    QTest::newRow("NaN freq") << notANumber << 50.0f << rate << 1 << 100 << 600;
    QTest::newRow("volume 300 clips") << 440.0f << 300.0f << rate << 1 << 100 << 600;
    QTest::newRow("NaN volume") << 440.0f << notANumber << rate << 1 << 100 << 600;
    QTest::newRow("index wraps") << 440.0f << 50.0f << rate << 1 << max - 300 << 600;
    // 6519000 Hz passes 2^40 radians at index 1073771263.
    QTest::newRow("phase passes 2^40 radians")
        << 6519000.0f << 50.0f << rate << 1 << 1073771000 << 600;
}

// A block holds exactly the samples of its indices, in every channel.
void TestToneSynthesis::blocksAreTheSamples()
{
    QFETCH(float, freq);
    QFETCH(float, volume);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(qint32, start);
    QFETCH(int, frames);

    qint32 index = start;
    const QByteArray bytes = ToneSynthesis::synthesize(
        index, frames, freq, volume, sampleRate, pcmFormat(QAudioFormat::SignedInt, 16, channels));
    QCOMPARE(bytes.size(), frames * channels * 2);
    QCOMPARE(index, qint32(quint32(start) + quint32(frames)));
    for (int i = 0; i < frames * channels; ++i) {
        const qint32 at = qint32(quint32(start) + quint32(i / channels));
        const qint16 value = qint16(quint8(bytes[2 * i]) | quint8(bytes[2 * i + 1]) << 8);
        if (value != ToneSynthesis::sample(at, freq, volume, sampleRate))
            QFAIL(qPrintable(QStringLiteral("index %1: %2, the sample is %3")
                                 .arg(at)
                                 .arg(value)
                                 .arg(ToneSynthesis::sample(at, freq, volume, sampleRate))));
    }
}

void TestToneSynthesis::blocksContinueTheIndex()
{
    const QAudioFormat format = pcmFormat(QAudioFormat::SignedInt, 16);
    qint32 index = 0;
    QByteArray bytes = ToneSynthesis::synthesize(index, 100, 440.0f, 50.0f, rate, format);
    bytes += ToneSynthesis::synthesize(index, 100, 440.0f, 50.0f, rate, format);
    QCOMPARE(index, 200);
    qint32 once = 0;
    QCOMPARE(bytes, ToneSynthesis::synthesize(once, 200, 440.0f, 50.0f, rate, format));
}

void TestToneSynthesis::noFrames_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("none") << 0;
    QTest::newRow("negative") << -5;
    QTest::newRow("more than 1 GiB") << (1 << 29) + 1;
}

void TestToneSynthesis::noFrames()
{
    QFETCH(int, frames);
    qint32 index = 7;
    QCOMPARE(ToneSynthesis::synthesize(index, frames, 440.0f, 50.0f, rate,
                                       pcmFormat(QAudioFormat::SignedInt, 16))
                 .size(),
             0);
    QCOMPARE(index, 7);
}

QTEST_GUILESS_MAIN(TestToneSynthesis)
#include "tst_tonesynthesis.moc"
