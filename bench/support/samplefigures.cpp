#include "samplefigures.h"

#include <algorithm>

SampleFigures SampleFigures::of(std::vector<double> seconds)
{
    SampleFigures f;
    if (seconds.empty())
        return f;
    std::sort(seconds.begin(), seconds.end());
    f.median = seconds[seconds.size() / 2];
    f.p99 = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)];
    f.valid = true;
    return f;
}
