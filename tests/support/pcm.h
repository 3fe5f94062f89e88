#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// Analysis of recorded 16-bit PCM.
namespace Pcm {

struct Segment
{
    double startMs;
    double endMs;
    double lengthMs() const { return endMs - startMs; }
};

// Largest absolute sample value in [from, to), as a fraction of full scale (32768).
double peak(const QVector<qint16> &samples, int from = 0, int to = -1);

// "start..end" in milliseconds for each segment, for failure messages.
QString describe(const QVector<Segment> &segments);

// Frequency from the rising zero crossings in [from, to), interpolated between samples.
double frequency(const QVector<qint16> &samples, int rate, int from = 0, int to = -1);

// Runs of sound: stretches in which some sample exceeds threshold (fraction of full scale),
// merging quiet gaps shorter than mergeMs (the zero crossings of a tone).
QVector<Segment> soundSegments(const QVector<qint16> &samples, int rate, double threshold = 0.05,
                               double mergeMs = 5.0);

// Longest stretch of silence (|sample| below threshold) inside [from, to), in milliseconds.
double longestSilenceMs(const QVector<qint16> &samples, int rate, int from, int to,
                        double threshold = 0.02);

// Largest difference between two neighbouring samples in [from, to), as a fraction of full scale:
// a clean sine of frequency f and peak a stays below 2*pi*f/rate * a.
double largestStep(const QVector<qint16> &samples, int from = 0, int to = -1);

// Stretches of silence (|sample| below threshold) inside [from, to) of at least minMs.
QVector<Segment> silences(const QVector<qint16> &samples, int rate, int from, int to, double minMs,
                          double threshold = 0.02);

// Indexes i in [from, to) where the step from sample i - 1 to sample i exceeds limit (a fraction
// of full scale): the clicks of a tone whose clean steps stay below limit.
QVector<int> stepsAbove(const QVector<qint16> &samples, double limit, int from = 0, int to = -1);

// The largest step of a clean sine of frequency f and peak a (fractions of full scale) at rate.
double sineStep(double f, double a, int rate);

} // namespace Pcm
