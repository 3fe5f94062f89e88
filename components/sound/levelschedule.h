#pragma once

#include <QtGlobal>

#include <deque>

// Holds what the analyser measured until the output plays it. Each entry is due at the running
// time of its sound plus the output's latency, on the pipeline's clock; the owner takes the due
// entries whenever that clock moves past them.
class LevelSchedule
{
public:
    struct Entry
    {
        qint64 dueNs;
        double peakDb;
        double rmsDb;
        // The end of a pass through the file, rather than a level.
        bool passEnd;
    };

    void add(const Entry &entry);
    // Removes and returns the entries due at nowNs, in order.
    std::deque<Entry> takeDue(qint64 nowNs);
    // Nanoseconds from nowNs until the next entry is due (0 when one is due), -1 when none waits.
    qint64 waitNs(qint64 nowNs) const;
    // The end of the sound measured so far, in running time: where a pass that ends now ends.
    qint64 measuredEndNs() const { return m_measuredEndNs; }
    void setMeasuredEnd(qint64 endNs);
    bool isEmpty() const { return m_entries.empty(); }
    // Drops everything: the sound queued in front of the output was thrown away (a seek, a stop).
    void clear();

private:
    std::deque<Entry> m_entries;
    qint64 m_measuredEndNs = -1;
};
