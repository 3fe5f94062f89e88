#pragma once

#include <QHash>
#include <QWidget>

class ComponentBase;
class ModuleBaseAppRKV;
class ObjectEditor;
class QCheckBox;
class QMenu;
class QPoint;
class QSpinBox;
class QTableWidget;
class QTimer;
class Wire;

// The value objects of one instance, in binding order: name, type, role, wires and an editor each.
// Published values and the values hosts write show at once (without a request event); "Read
// outputs" and the periodic read are host reads, which raise the component's request event.
//
// The Wires column lists what each object feeds ("→ Tone.trigger") and is fed by
// ("← Keys.key"); an object's context menu wires it to the inputs an output can feed, or from the
// outputs that can feed an input, and removes its wires.
class ObjectPanel : public QWidget
{
    Q_OBJECT
public:
    enum Column { NameColumn, TypeColumn, RoleColumn, WiresColumn, ValueColumn, ColumnCount };

    ObjectPanel(ComponentBase *component, ModuleBaseAppRKV *module, QWidget *parent = nullptr);

    ComponentBase *component() const { return m_component; }
    ObjectEditor *editor(const QString &objectName) const { return m_editors.value(objectName); }
    QTableWidget *table() const { return m_table; }
    QCheckBox *periodicRead() const { return m_periodic; }
    QSpinBox *periodMs() const { return m_period; }

    // A host read of every readable output.
    void readOutputs();
    // Shows what every object holds now, without raising events; plots nothing (no news).
    void refreshAll();
    // The object's context menu, empty when the object cannot be wired. The caller owns it.
    QMenu *wireMenu(const QString &objectName, QWidget *parent = nullptr);

signals:
    void message(const QString &text);

private:
    void showWireMenu(const QPoint &pos);
    // Fills the Wires column from the wiring; leaving is a wire on its way out, still listed.
    void updateWires(const Wire *leaving = nullptr);
    void wireEnds(const QString &fromInstance, const QString &output, const QString &toInstance,
                  const QString &input);
    void unwire(const QString &from, const QString &to);

    ComponentBase *m_component;
    ModuleBaseAppRKV *m_module;
    QTableWidget *m_table;
    QCheckBox *m_periodic;
    QSpinBox *m_period;
    QTimer *m_timer;
    QHash<QString, ObjectEditor *> m_editors;
};
