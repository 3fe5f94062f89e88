#include "pcm.h"

#include <cmath>
#include <cstdlib>

namespace Pcm {

namespace {

int clampEnd(const QVector<qint16> &samples, int to)
{
    return (to < 0 || to > samples.size()) ? samples.size() : to;
}

} // namespace

double peak(const QVector<qint16> &samples, int from, int to)
{
    to = clampEnd(samples, to);
    int best = 0;
    for (int i = qMax(0, from); i < to; ++i)
        best = qMax(best, std::abs(int(samples[i])));
    return best / 32768.0;
}

QString describe(const QVector<Segment> &segments)
{
    QStringList parts;
    for (const Segment &s : segments)
        parts << QStringLiteral("%1..%2").arg(s.startMs, 0, 'f', 0).arg(s.endMs, 0, 'f', 0);
    return parts.join(QLatin1Char(' '));
}

double frequency(const QVector<qint16> &samples, int rate, int from, int to)
{
    to = clampEnd(samples, to);
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (int i = qMax(1, from); i < to; ++i) {
        const int a = samples[i - 1];
        const int b = samples[i];
        if (a < 0 && b >= 0) {
            const double t = (i - 1) + double(-a) / double(b - a);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * rate / (last - first);
}

QVector<Segment> soundSegments(const QVector<qint16> &samples, int rate, double threshold,
                               double mergeMs)
{
    QVector<Segment> segments;
    const int level = int(threshold * 32768);
    const int merge = int(mergeMs * rate / 1000.0);
    int start = -1;
    int lastLoud = -1;
    for (int i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > level) {
            if (start < 0)
                start = i;
            else if (i - lastLoud > merge) {
                segments.append({ start * 1000.0 / rate, (lastLoud + 1) * 1000.0 / rate });
                start = i;
            }
            lastLoud = i;
        }
    }
    if (start >= 0)
        segments.append({ start * 1000.0 / rate, (lastLoud + 1) * 1000.0 / rate });
    return segments;
}

double longestSilenceMs(const QVector<qint16> &samples, int rate, int from, int to,
                        double threshold)
{
    to = clampEnd(samples, to);
    const int level = int(threshold * 32768);
    int longest = 0;
    int run = 0;
    for (int i = qMax(0, from); i < to; ++i) {
        run = std::abs(int(samples[i])) < level ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest * 1000.0 / rate;
}

double largestStep(const QVector<qint16> &samples, int from, int to)
{
    to = clampEnd(samples, to);
    int best = 0;
    for (int i = qMax(1, from); i < to; ++i)
        best = qMax(best, std::abs(int(samples[i]) - int(samples[i - 1])));
    return best / 32768.0;
}

QVector<Segment> silences(const QVector<qint16> &samples, int rate, int from, int to, double minMs,
                          double threshold)
{
    to = clampEnd(samples, to);
    const int level = int(threshold * 32768);
    const int minimum = qMax(1, int(minMs * rate / 1000.0));
    QVector<Segment> found;
    int start = -1;
    for (int i = qMax(0, from); i <= to; ++i) {
        const bool quiet = i < to && std::abs(int(samples[i])) < level;
        if (quiet && start < 0)
            start = i;
        if (!quiet && start >= 0) {
            if (i - start >= minimum)
                found.append({ start * 1000.0 / rate, i * 1000.0 / rate });
            start = -1;
        }
    }
    return found;
}

QVector<int> stepsAbove(const QVector<qint16> &samples, double limit, int from, int to)
{
    to = clampEnd(samples, to);
    const int level = int(limit * 32768);
    QVector<int> found;
    for (int i = qMax(1, from); i < to; ++i) {
        if (std::abs(int(samples[i]) - int(samples[i - 1])) > level)
            found.append(i);
    }
    return found;
}

double sineStep(double f, double a, int rate)
{
    return 2 * M_PI * f / rate * a;
}

} // namespace Pcm
