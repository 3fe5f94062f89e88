#pragma once

#include <QStringList>

// The audio server's output devices (its sinks) by the names its clients use. Empty where no
// server answers within a second, or where the build has no client library for it
// (audiodevices_nopulse.cpp).
namespace AudioDevices {

QStringList outputNames();

} // namespace AudioDevices
