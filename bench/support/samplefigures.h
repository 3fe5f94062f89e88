#ifndef SAMPLEFIGURES_H
#define SAMPLEFIGURES_H

#include <vector>

// The median and the 99th percentile of a set of timed samples (in seconds).
struct SampleFigures
{
    double median = 0;
    double p99 = 0;
    // False for an empty set.
    bool valid = false;

    static SampleFigures of(std::vector<double> seconds);
};

#endif // SAMPLEFIGURES_H
