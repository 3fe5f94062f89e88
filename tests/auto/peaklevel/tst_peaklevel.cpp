#include <QAudioFormat>
#include <QTest>

#include "peaklevel.h"

// The level of a decoded buffer, in every sample format the player may deliver.
class TestPeakLevel : public QObject
{
    Q_OBJECT
private slots:
    void of_data();
    void of();
    void noData();
};

void TestPeakLevel::of_data()
{
    QTest::addColumn<int>("sampleType");
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<double>("expected");

    const int s = QAudioFormat::SignedInt;
    const int u = QAudioFormat::UnSignedInt;
    const int f = QAudioFormat::Float;

    // Signed 16-bit: the largest positive value v gives v * 2^-15, nothing positive gives 0.
    QTest::newRow("s16 empty") << s << 16 << 1 << false << QByteArray("") << 0.0;
    QTest::newRow("s16 all zero") << s << 16 << 1 << false << QByteArray("000000000000") << 0.0;
    QTest::newRow("s16 all negative")
        << s << 16 << 1 << false << QByteArray("ffff008000c0") << 0.0; // -1 -32768 -16384
    QTest::newRow("s16 largest 16384")
        << s << 16 << 1 << false << QByteArray("0080640000407c3efbff") << 0.5;
    QTest::newRow("s16 full scale")
        << s << 16 << 1 << false << QByteArray("ff7f") << 32767 / 32768.0;
    QTest::newRow("s16 odd byte count")
        << s << 16 << 1 << false << QByteArray("00017f") << 256 / 32768.0;
    QTest::newRow("s16 stereo, right louder")
        << s << 16 << 2 << false << QByteArray("640000206400f0ff") << 0.25;
    QTest::newRow("s16 big-endian format") << s << 16 << 1 << true << QByteArray("4000") << 0.5;
    // Long enough for the scan that takes 32 samples at a time, with a tail after it.
    const QByteArray quiet("0001"); // 256
    QTest::newRow("s16 100 samples, peak in the first 96")
        << s << 16 << 1 << false << quiet.repeated(5) + QByteArray("0040") + quiet.repeated(94)
        << 0.5;
    QTest::newRow("s16 100 samples, peak in the last 4")
        << s << 16 << 1 << false << quiet.repeated(98) + QByteArray("0020") + quiet << 0.25;
    QTest::newRow("s16 64 samples, all negative but one")
        << s << 16 << 1 << false << QByteArray("ff80").repeated(63) + QByteArray("0100")
        << 1 / 32768.0;

    QTest::newRow("u8 midpoint only") << u << 8 << 1 << false << QByteArray("808080") << 0.0;
    QTest::newRow("u8 below midpoint") << u << 8 << 1 << false << QByteArray("007f10") << 0.0;
    QTest::newRow("u8 192") << u << 8 << 2 << false << QByteArray("80c0a0") << 0.5;
    QTest::newRow("u8 top") << u << 8 << 1 << false << QByteArray("ff00") << 127 / 128.0;
    QTest::newRow("s8 64") << s << 8 << 1 << false << QByteArray("4080c0") << 0.5;
    QTest::newRow("u16 0xc000") << u << 16 << 1 << false << QByteArray("0080ffbf00c0") << 0.5;
    QTest::newRow("s24 0x200000") << s << 24 << 1 << false << QByteArray("000020ffffff") << 0.25;
    QTest::newRow("s32 0x40000000")
        << s << 32 << 1 << false << QByteArray("00000040ffffffff") << 0.5;
    QTest::newRow("s32 trailing bytes")
        << s << 32 << 1 << false << QByteArray("00000020ffff") << 0.25;
    QTest::newRow("s32 all negative")
        << s << 32 << 2 << false << QByteArray("00000080ffffffff") << 0.0;
    QTest::newRow("u32 0xc0000000")
        << u << 32 << 1 << false << QByteArray("000000c000000000") << 0.5;
    QTest::newRow("float 0.5") << f << 32 << 1 << false << QByteArray("0000803e0000003f")
                               << 0.5; // 0.25 0.5
    QTest::newRow("float negative")
        << f << 32 << 1 << false << QByteArray("000000bf000080bf") << 0.0; // -0.5 -1.0
    QTest::newRow("float NaN ignored")
        << f << 32 << 1 << false << QByteArray("0000c07f0000803e") << 0.25;
    QTest::newRow("float above full scale")
        << f << 32 << 1 << false << QByteArray("0000c03f") << 1.0; // 1.5
    QTest::newRow("float big-endian format")
        << f << 32 << 1 << true << QByteArray("3f000000") << 0.5;
    QTest::newRow("double 0.5") << f << 64 << 1 << false << QByteArray("000000000000e03f") << 0.5;
    QTest::newRow("unknown type") << int(QAudioFormat::Unknown) << 16 << 1 << false
                                  << QByteArray("0040") << 0.0;
    QTest::newRow("s16 with sample size 12") << s << 12 << 1 << false << QByteArray("0040") << 0.0;
}

void TestPeakLevel::of()
{
    QFETCH(int, sampleType);
    QFETCH(int, sampleSize);
    QFETCH(int, channels);
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, hex);
    QFETCH(double, expected);

    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(channels);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleType(QAudioFormat::SampleType(sampleType));
    format.setSampleSize(sampleSize);
    format.setByteOrder(bigEndian ? QAudioFormat::BigEndian : QAudioFormat::LittleEndian);

    QCOMPARE(PeakLevel::of(format, QByteArray::fromHex(hex)), expected);
}

void TestPeakLevel::noData()
{
    QAudioFormat format;
    format.setSampleType(QAudioFormat::SignedInt);
    format.setSampleSize(16);
    format.setByteOrder(QAudioFormat::LittleEndian);
    const qint16 loud = 0x4000;
    QCOMPARE(PeakLevel::of(format, nullptr, 2), 0.0);
    QCOMPARE(PeakLevel::of(format, &loud, 0), 0.0);
    QCOMPARE(PeakLevel::of(format, &loud, -2), 0.0);
    QCOMPARE(PeakLevel::of(format, &loud, 2), 0.5);
}

QTEST_GUILESS_MAIN(TestPeakLevel)
#include "tst_peaklevel.moc"
