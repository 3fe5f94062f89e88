#pragma once

#include <QHash>
#include <QWidget>

class ComponentBase;
class ObjectEditor;
class QCheckBox;
class QSpinBox;
class QTableWidget;
class QTimer;

// The value objects of one instance, in binding order: name, type, role and an editor each.
// Published values show at once (without a request event); "Read outputs" and the periodic read
// are host reads, which raise the component's request event.
class ObjectPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ObjectPanel(ComponentBase *component, QWidget *parent = nullptr);

    ComponentBase *component() const { return m_component; }
    ObjectEditor *editor(const QString &objectName) const { return m_editors.value(objectName); }
    QTableWidget *table() const { return m_table; }
    QCheckBox *periodicRead() const { return m_periodic; }
    QSpinBox *periodMs() const { return m_period; }

    // A host read of every readable output.
    void readOutputs();
    // Shows what every object holds now, without raising events.
    void refreshAll();

signals:
    void message(const QString &text);

private:
    static QString roleOf(quint8 flags);

    ComponentBase *m_component;
    QTableWidget *m_table;
    QCheckBox *m_periodic;
    QSpinBox *m_period;
    QTimer *m_timer;
    QHash<QString, ObjectEditor *> m_editors;
};
