#include "valueplot.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

ValuePlot::ValuePlot(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(60, 18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ValuePlot::addValue(double value)
{
    if (!std::isfinite(value))
        return;
    m_values.append(value);
    if (m_values.size() > maxValues)
        m_values.remove(0, m_values.size() - maxValues);
    update();
}

void ValuePlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (m_values.isEmpty())
        return;
    double lo = m_values.first();
    double hi = lo;
    for (const double v : m_values) {
        lo = qMin(lo, v);
        hi = qMax(hi, v);
    }
    // Values that never leave 0..1 (levels) are drawn on that scale; others fill the height.
    if (lo >= 0.0 && hi <= 1.0) {
        lo = 0.0;
        hi = 1.0;
    }
    const double span = hi > lo ? hi - lo : 1.0;
    const double step = width() / double(maxValues - 1);
    const double x0 = width() - step * (m_values.size() - 1);
    QPainterPath path;
    for (int i = 0; i < m_values.size(); ++i) {
        const QPointF point(x0 + i * step,
                            height() - 1 - (m_values[i] - lo) / span * (height() - 2));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().highlight(), 1.5));
    p.drawPath(path);
}
