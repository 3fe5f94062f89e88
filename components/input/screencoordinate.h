#pragma once

#include <optional>

// The screen coordinate a value written to Mouse's "input_x" or "input_y" moves the cursor to:
// truncated toward zero, clamped to the 32-bit range; none for NaN.
std::optional<int> screenCoordinate(float value);
