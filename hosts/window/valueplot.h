#pragma once

#include <QVector>
#include <QWidget>

// A small live plot of the recent values of a number (for instance a level meter).
class ValuePlot : public QWidget
{
    Q_OBJECT
public:
    explicit ValuePlot(QWidget *parent = nullptr);

    void addValue(double value);
    const QVector<double> &values() const { return m_values; }
    static constexpr int maxValues = 120;

    QSize sizeHint() const override { return QSize(120, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<double> m_values;
};
