#pragma once

#include <QtGlobal>

// The peak resident memory of this process, from /proc: a test bounds what a component holds at
// its worst by resetting the peak, running it, and reading the peak again.
namespace PeakMemory {

// Starts a new peak at the current resident size; false when /proc does not allow it.
bool reset();
// The peak resident size in bytes since the last reset(), -1 when /proc does not tell.
qint64 bytes();

} // namespace PeakMemory
