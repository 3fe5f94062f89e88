#include "levelschedule.h"

#include <algorithm>

// Entries arrive in the order the sound flows, so they are due in that order; one that comes out
// of order (a clock jump) waits behind the ones before it rather than overtaking them.
void LevelSchedule::add(const Entry &entry)
{
    m_entries.push_back(entry);
}

std::deque<LevelSchedule::Entry> LevelSchedule::takeDue(qint64 nowNs)
{
    std::deque<Entry> due;
    while (!m_entries.empty() && m_entries.front().dueNs <= nowNs) {
        due.push_back(m_entries.front());
        m_entries.pop_front();
    }
    return due;
}

qint64 LevelSchedule::waitNs(qint64 nowNs) const
{
    if (m_entries.empty())
        return -1;
    return std::max<qint64>(0, m_entries.front().dueNs - nowNs);
}

void LevelSchedule::setMeasuredEnd(qint64 endNs)
{
    m_measuredEndNs = std::max(m_measuredEndNs, endNs);
}

void LevelSchedule::clear()
{
    m_entries.clear();
    m_measuredEndNs = -1;
}
