#include <QtTest>

#include "frametext.h"
#include "serialframer.h"

Q_DECLARE_METATYPE(SerialFramer::Mode)

namespace {

using Mode = SerialFramer::Mode;

SerialFramer::Settings settingsOf(Mode mode, const QByteArray &delimiter, int frameLength,
                                  int maxFrame)
{
    SerialFramer::Settings settings;
    settings.mode = mode;
    settings.delimiter = delimiter;
    settings.frameLength = frameLength;
    settings.maxFrame = maxFrame;
    return settings;
}

// Feeds the chunks, then ends the stream (flush); every frame as "bytes" for a complete frame
// and "bytes~" for one that does not end a message.
QByteArrayList framesOf(SerialFramer &framer, const QByteArrayList &chunks)
{
    QVector<SerialFramer::Frame> frames;
    for (const QByteArray &chunk : chunks)
        framer.feed(chunk.constData(), chunk.size(), frames);
    SerialFramer::Frame last;
    if (framer.flush(&last))
        frames.append(last);
    QByteArrayList out;
    for (const SerialFramer::Frame &frame : frames)
        out.append(frame.bytes + (frame.complete ? "" : "~"));
    return out;
}

QByteArrayList pieces(const QByteArray &stream, int size)
{
    QByteArrayList out;
    for (int at = 0; at < stream.size(); at += size)
        out.append(stream.mid(at, size));
    return out;
}

} // namespace

// The framing of a serial stream, worked out by hand: each mode with split and joined arrivals,
// frames over the bound, and the same frames however a stream is split; the delimiter's escapes;
// the text of frames with characters split between them.
class tst_SerialFramer : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void sameFramesHoweverSplit_data();
    void sameFramesHoweverSplit();
    void pendingStaysBounded();
    void delimiterEscapes_data();
    void delimiterEscapes();
    void frameText_data();
    void frameText();
};

void tst_SerialFramer::frames_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("maxFrame");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<int>("cut");

    const QByteArray lf("\n");
    QTest::newRow("line in three pieces")
        << Mode::Line << lf << 1 << 100 << QByteArrayList { "hel", "lo wo", "rld\n" }
        << QByteArrayList { "hello world" } << 0;
    QTest::newRow("three lines in one read")
        << Mode::Line << lf << 1 << 100 << QByteArrayList { "one\ntwo\nthree\n" }
        << QByteArrayList { "one", "two", "three" } << 0;
    QTest::newRow("CR LF ends a line")
        << Mode::Line << lf << 1 << 100 << QByteArrayList { "a\r\nb\r", "\n" }
        << QByteArrayList { "a", "b" } << 0;
    QTest::newRow("only the CR before the delimiter goes")
        << Mode::Line << lf << 1 << 100 << QByteArrayList { "a\r\r\nb\rc\n" }
        << QByteArrayList { "a\r", "b\rc" } << 0;
    QTest::newRow("empty lines are frames")
        << Mode::Line << lf << 1 << 100 << QByteArrayList { "\n\r\n" } << QByteArrayList { "", "" }
        << 0;
    QTest::newRow("delimiter of three bytes split across reads")
        << Mode::Line << QByteArray("END") << 1 << 100
        << QByteArrayList { "abcE", "N", "DdefE", "ND", "x" }
        << QByteArrayList { "abc", "def", "x" } << 0;
    QTest::newRow("delimiter whose first byte comes before it")
        << Mode::Line << QByteArray("ab") << 1 << 100 << QByteArrayList { "xaa", "abyab" }
        << QByteArrayList { "xaa", "y" } << 0;
    QTest::newRow("unfinished line comes out when the stream ends")
        << Mode::Line << lf << 1 << 100 << QByteArrayList { "ab", "c" } << QByteArrayList { "abc" }
        << 0;
    QTest::newRow("line over maxFrame is cut")
        << Mode::Line << lf << 1 << 4 << QByteArrayList { "0123456789\n" }
        << QByteArrayList { "0123~", "4567~", "89" } << 1;
    QTest::newRow("line of exactly maxFrame before CR LF is whole")
        << Mode::Line << lf << 1 << 4 << QByteArrayList { "0123\r\n" } << QByteArrayList { "0123" }
        << 0;
    QTest::newRow("each line over maxFrame counts once")
        << Mode::Line << lf << 1 << 2 << QByteArrayList { "abcde\nfg\nhij\n" }
        << QByteArrayList { "ab~", "cd~", "e", "fg", "hi~", "j" } << 2;
    QTest::newRow("length, joined")
        << Mode::Length << lf << 3 << 100 << QByteArrayList { "abcdefg" }
        << QByteArrayList { "abc", "def", "g" } << 0;
    QTest::newRow("length, split")
        << Mode::Length << lf << 3 << 100 << QByteArrayList { "a", "bcd", "e", "f" }
        << QByteArrayList { "abc", "def" } << 0;
    QTest::newRow("length over maxFrame")
        << Mode::Length << lf << 5 << 2 << QByteArrayList { "abcdefghij" }
        << QByteArrayList { "ab~", "cd~", "e", "fg~", "hi~", "j" } << 2;
    QTest::newRow("raw, each arrival")
        << Mode::Raw << lf << 1 << 100 << QByteArrayList { "ab\n", "cde" }
        << QByteArrayList { "ab\n~", "cde~" } << 0;
    QTest::newRow("raw arrival over maxFrame")
        << Mode::Raw << lf << 1 << 2 << QByteArrayList { "abcde" }
        << QByteArrayList { "ab~", "cd~", "e~" } << 1;
    QTest::newRow("idle gathers until the stream rests")
        << Mode::Idle << lf << 1 << 100 << QByteArrayList { "abc", "de\nf" }
        << QByteArrayList { "abcde\nf" } << 0;
    QTest::newRow("idle over maxFrame")
        << Mode::Idle << lf << 1 << 4 << QByteArrayList { "abcdefghij" }
        << QByteArrayList { "abcd~", "efgh~", "ij" } << 1;
    QTest::newRow("idle of exactly maxFrame is whole")
        << Mode::Idle << lf << 1 << 4 << QByteArrayList { "ab", "cd" } << QByteArrayList { "abcd" }
        << 0;
}

void tst_SerialFramer::frames()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, delimiter);
    QFETCH(int, frameLength);
    QFETCH(int, maxFrame);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, expected);
    QFETCH(int, cut);

    SerialFramer framer;
    framer.setSettings(settingsOf(mode, delimiter, frameLength, maxFrame));
    QCOMPARE(framesOf(framer, chunks), expected);
    QCOMPARE(framer.cutFrames(), quint64(cut));
    QCOMPARE(framer.pendingSize(), 0);
}

void tst_SerialFramer::sameFramesHoweverSplit_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("maxFrame");

    QTest::newRow("line") << Mode::Line << QByteArray("\n") << 1 << 5;
    QTest::newRow("line, CR LF delimiter") << Mode::Line << QByteArray("\r\n") << 1 << 4;
    QTest::newRow("line, long delimiter") << Mode::Line << QByteArray("\r\r\n") << 1 << 3;
    QTest::newRow("length") << Mode::Length << QByteArray("\n") << 7 << 3;
    QTest::newRow("idle") << Mode::Idle << QByteArray("\n") << 1 << 6;
}

// Lines of every length around the bound, with CRs in odd places; fed whole, then in pieces of
// every size from 1 to 9.
void tst_SerialFramer::sameFramesHoweverSplit()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, delimiter);
    QFETCH(int, frameLength);
    QFETCH(int, maxFrame);

    QByteArray stream;
    for (int length = 0; length < 14; ++length) {
        for (int i = 0; i < length; ++i)
            stream += char(i % 5 == 3 ? '\r' : 'a' + (i + length) % 26);
        stream += length % 3 == 0 ? QByteArray("\r") + delimiter : delimiter;
    }
    stream += "tail\r";

    const auto settings = settingsOf(mode, delimiter, frameLength, maxFrame);
    SerialFramer whole;
    whole.setSettings(settings);
    const QByteArrayList expected = framesOf(whole, { stream });
    QVERIFY(expected.size() > 10);
    QByteArray joined;
    for (const QByteArray &frame : expected)
        joined += frame;
    // Every byte is in a frame (for lines: all but the delimiters and the CRs before them).
    if (mode != Mode::Line)
        QCOMPARE(joined.replace("~", ""), stream);

    for (int size = 1; size <= 9; ++size) {
        SerialFramer split;
        split.setSettings(settings);
        QCOMPARE(framesOf(split, pieces(stream, size)), expected);
        QCOMPARE(split.cutFrames(), whole.cutFrames());
    }
}

// A device that never sends the delimiter: what is held stays within the bound plus one arrival.
void tst_SerialFramer::pendingStaysBounded()
{
    SerialFramer framer;
    framer.setSettings(settingsOf(Mode::Line, "\r\n", 1, 1000));
    const QByteArray chunk(4096, 'x');
    QVector<SerialFramer::Frame> frames;
    qint64 delivered = 0;
    for (int i = 0; i < 2000; ++i) {
        framer.feed(chunk.constData(), chunk.size(), frames);
        QVERIFY(framer.pendingSize() <= 1000 + 2);
        for (const SerialFramer::Frame &frame : qAsConst(frames)) {
            QCOMPARE(frame.bytes.size(), 1000);
            delivered += frame.bytes.size();
        }
        frames.clear();
    }
    QCOMPARE(delivered + framer.pendingSize(), qint64(chunk.size()) * 2000);
    QCOMPARE(framer.cutFrames(), quint64(1));
}

void tst_SerialFramer::delimiterEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("newline") << "\\n" << QByteArray("\n");
    QTest::newRow("CR LF") << "\\r\\n" << QByteArray("\r\n");
    QTest::newRow("tab and backslash") << "\\t\\\\" << QByteArray("\t\\");
    QTest::newRow("zero byte") << "\\0" << QByteArray(1, '\0');
    QTest::newRow("hex bytes") << "\\x02\\xFf" << QByteArray("\x02\xff");
    QTest::newRow("plain text") << "END" << QByteArray("END");
    QTest::newRow("a real newline") << "\n" << QByteArray("\n");
    QTest::newRow("non-ASCII as UTF-8") << "\u00a7" << QByteArray("\xc2\xa7");
    QTest::newRow("unknown escape stands for itself") << "\\q" << QByteArray("\\q");
    QTest::newRow("short hex stands for itself") << "\\x4" << QByteArray("\\x4");
    QTest::newRow("signed hex stands for itself") << "\\x+1" << QByteArray("\\x+1");
    QTest::newRow("backslash at the end") << "a\\" << QByteArray("a\\");
    QTest::newRow("empty") << "" << QByteArray();
}

void tst_SerialFramer::delimiterEscapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(delimiterBytes(text), bytes);
}

void tst_SerialFramer::frameText_data()
{
    // Frames, "~" at the end marking one that does not end a message; the text of each.
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<QStringList>("texts");

    const QString replacement(QChar(0xfffd));
    QTest::newRow("whole character") << QByteArrayList { "caf\xc3\xa9" } << QStringList { "café" };
    QTest::newRow("two-byte character split between arrivals")
        << QByteArrayList { "caf\xc3~", "\xa9!~" } << QStringList { "caf", "é!" };
    QTest::newRow("four-byte character in three arrivals")
        << QByteArrayList { "\xf0\x9f~", "\x98~", "\x80~" }
        << QStringList { "", "", QString::fromUtf8("\xf0\x9f\x98\x80") };
    QTest::newRow("invalid byte replaced, not dropped") << QByteArrayList { "a\xff"
                                                                            "b" }
                                                        << QStringList { "a" + replacement + "b" };
    QTest::newRow("unfinished character at a message end is replaced")
        << QByteArrayList { "a\xc3" } << QStringList { "a" + replacement };
    QTest::newRow("held bytes not continued are replaced")
        << QByteArrayList { "a\xc3~", "b" } << QStringList { "a", replacement + "b" };
    QTest::newRow("invalid lead is not held")
        << QByteArrayList { "a\xc0~", "b~" } << QStringList { "a" + replacement, "b" };
    QTest::newRow("piece of a cut line carries its character on")
        << QByteArrayList { "\xe2\x82~", "\xac" } << QStringList { "", "€" };
}

void tst_SerialFramer::frameText()
{
    QFETCH(QByteArrayList, frames);
    QFETCH(QStringList, texts);

    FrameText decoder;
    QStringList out;
    for (QByteArray frame : frames) {
        const bool complete = !frame.endsWith('~');
        if (!complete)
            frame.chop(1);
        out.append(decoder.decode(frame, complete));
    }
    QCOMPARE(out, texts);
}

QTEST_APPLESS_MAIN(tst_SerialFramer)
#include "tst_serialframer.moc"
