#pragma once

#include <QList>

#include "portinfosource.h"

// The ports the serial library finds on this machine.
//
// Asking the library is slow (tens of milliseconds: it looks at every terminal device), so all
// sources of the process share one list. While any source watches, one watch of /dev keeps that
// list current: it is taken again a moment after a device node came or went (every two seconds
// where /dev cannot be watched) and every watching source is told when it changed. While none
// watches, a list younger than two seconds is used again (also when a watch begins).
class SystemPortInfoSource : public PortInfoSource
{
    Q_OBJECT
public:
    SystemPortInfoSource();
    ~SystemPortInfoSource() override;

    QList<PortInfo> ports() const override;
    void watch() override;

    // The ports the serial library lists now, in order of name.
    static QList<PortInfo> enumerate();

private:
    bool m_watching = false;
};
