#pragma once

#include <QFileSystemWatcher>
#include <QList>
#include <QTimer>

#include "portinfosource.h"

// The ports the serial library finds on this machine. While watched, the list is kept and
// taken again a moment after /dev changed (a device node came or went); where /dev cannot be
// watched, every two seconds.
class SystemPortInfoSource : public PortInfoSource
{
    Q_OBJECT
public:
    SystemPortInfoSource();
    ~SystemPortInfoSource() override;

    QList<PortInfo> ports() const override;
    void watch() override;

    // The ports the serial library lists now.
    static QList<PortInfo> enumerate();

private:
    void refresh();

    bool m_watching = false;
    QList<PortInfo> m_ports;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
