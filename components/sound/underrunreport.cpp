#include "underrunreport.h"

#include <QDateTime>
#include <QTimer>

#include "componentbase.h"
#include "globalconsole.h"
#include "toneoutput.h"

namespace {

// A burst of underruns ends after this long without one; its line is written then.
constexpr int burstQuietMs = 1000;
// A machine that stays too busy gets a line this often all the same.
constexpr int burstLongestMs = 10000;

} // namespace

UnderrunReport::UnderrunReport(const ComponentBase &component,
                               const std::unique_ptr<ToneOutput> &output)
    : m_component(component)
    , m_output(output)
{ }

UnderrunReport::~UnderrunReport()
{
    if (m_count > 0)
        report();
}

void UnderrunReport::note()
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { report(); });
    }
    if (m_count == 0)
        m_clock.start();
    ++m_count;
    m_lastState
        = QStringLiteral("%1, %2 ms queued").arg(m_output->backendName()).arg(m_output->queueMs());
    m_spanMs = m_clock.elapsed();
    if (m_spanMs >= burstLongestMs)
        report();
    else
        m_timer->start(burstQuietMs);
}

void UnderrunReport::report()
{
    m_timer->stop();
    if (m_count == 0)
        return;
    QString text = m_component.typeName();
    const QString name = *m_component.instanceName.valuePtr;
    if (!name.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(name);
    if (m_count == 1)
        text += QStringLiteral(": the sound broke off once");
    else
        text += QStringLiteral(": the sound broke off %1 times within %2 s")
                    .arg(m_count)
                    .arg(m_spanMs / 1000.0, 0, 'f', 1);
    text += QStringLiteral(": the output ran dry (%1)").arg(m_lastState);
    m_count = 0;
    GlobalConsole::writeLine(text, QDateTime::currentDateTime());
}
