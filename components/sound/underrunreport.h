#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class ComponentBase;
class QTimer;
class ToneOutput;

// The console's account of the gaps in a sound: an output that ran dry is noted here, and one
// line per burst of such gaps tells the user why the sound broke. A burst ends after a second
// without a gap; a machine that stays too busy gets a line every ten seconds all the same.
class UnderrunReport
{
public:
    // The lines name the component's type and instance, and what played the sound with how deep
    // its queue was ("PulseAudio, 500 ms queued"): the component's output, asked at each gap, as
    // the line is written later, when the output may be gone.
    UnderrunReport(const ComponentBase &component, const std::unique_ptr<ToneOutput> &output);
    // A burst still being counted is reported all the same.
    ~UnderrunReport();

    UnderrunReport(const UnderrunReport &) = delete;
    UnderrunReport &operator=(const UnderrunReport &) = delete;

    void note();

private:
    void report();

    const ComponentBase &m_component;
    const std::unique_ptr<ToneOutput> &m_output;
    QString m_lastState;
    // Made with the first gap.
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_clock;
    int m_count = 0;
    qint64 m_spanMs = 0;
};
