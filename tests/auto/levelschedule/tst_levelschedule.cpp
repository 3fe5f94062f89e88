#include <QTest>

#include <cmath>
#include <limits>

#include "levelschedule.h"
#include "soundlevel.h"

class tst_LevelSchedule : public QObject
{
    Q_OBJECT

private slots:
    void channels_data();
    void channels();
    void dueInOrder();
    void clearedBySeek();
};

void tst_LevelSchedule::channels_data()
{
    QTest::addColumn<QVector<double>>("peaks");
    QTest::addColumn<QVector<double>>("rms");
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("expectedRms");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("mono") << QVector<double> { -6.0 } << QVector<double> { -9.0 } << -6.0 << -9.0;
    // Two channels of equal power keep it; one silent channel halves it: 3 dB less.
    QTest::newRow("equal stereo") << QVector<double> { -6.0, -6.0 }
                                  << QVector<double> { -9.0, -9.0 } << -6.0 << -9.0;
    QTest::newRow("one side silent")
        << QVector<double> { -6.0, -inf } << QVector<double> { -9.0, -inf } << -6.0
        << -9.0 - 10.0 * std::log10(2.0);
    QTest::newRow("silence") << QVector<double> { -inf, -inf } << QVector<double> { -inf, -inf }
                             << -100.0 << -100.0;
    QTest::newRow("not a number") << QVector<double> { std::nan("") }
                                  << QVector<double> { std::nan("") } << -100.0 << -100.0;
    QTest::newRow("no channels") << QVector<double>() << QVector<double>() << -100.0 << -100.0;
}

void tst_LevelSchedule::channels()
{
    QFETCH(QVector<double>, peaks);
    QFETCH(QVector<double>, rms);
    QFETCH(double, peak);
    QFETCH(double, expectedRms);
    QCOMPARE(SoundLevel::peak(peaks), peak);
    QVERIFY2(std::abs(SoundLevel::rms(rms) - expectedRms) < 1e-6,
             qPrintable(QString::number(SoundLevel::rms(rms))));
}

// Entries come out once due, in the order they went in; the wait names the next one.
void tst_LevelSchedule::dueInOrder()
{
    LevelSchedule s;
    QCOMPARE(s.waitNs(0), qint64(-1));
    s.add({ 100, -1.0, -2.0, false });
    s.add({ 120, -3.0, -4.0, false });
    s.add({ 130, 0.0, 0.0, true });
    QCOMPARE(s.waitNs(40), qint64(60));
    QVERIFY(s.takeDue(99).empty());
    const auto first = s.takeDue(125);
    QCOMPARE(int(first.size()), 2);
    QCOMPARE(first.at(0).peakDb, -1.0);
    QCOMPARE(first.at(1).peakDb, -3.0);
    QCOMPARE(s.waitNs(200), qint64(0));
    const auto last = s.takeDue(200);
    QCOMPARE(int(last.size()), 1);
    QVERIFY(last.at(0).passEnd);
    QVERIFY(s.isEmpty());
}

void tst_LevelSchedule::clearedBySeek()
{
    LevelSchedule s;
    s.add({ 100, -1.0, -2.0, false });
    s.setMeasuredEnd(120);
    s.setMeasuredEnd(110);
    QCOMPARE(s.measuredEndNs(), qint64(120));
    s.clear();
    QVERIFY(s.isEmpty());
    QCOMPARE(s.measuredEndNs(), qint64(-1));
}

QTEST_GUILESS_MAIN(tst_LevelSchedule)
#include "tst_levelschedule.moc"
