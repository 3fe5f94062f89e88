#include "screencoordinate.h"

#include <cmath>
#include <limits>

std::optional<int> screenCoordinate(float value)
{
    if (std::isnan(value))
        return std::nullopt;
    // Converting a float outside the int range is undefined; every float below 2^31 in
    // magnitude converts (truncating toward zero), -2^31 itself included.
    constexpr double limit = 2147483648.0;
    if (double(value) >= limit)
        return std::numeric_limits<int>::max();
    if (double(value) < -limit)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
