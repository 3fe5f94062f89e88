#include "audiodevices.h"

QStringList AudioDevices::outputNames()
{
    return {};
}
