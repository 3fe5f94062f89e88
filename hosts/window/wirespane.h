#pragma once

#include <QList>
#include <QWidget>

class ModuleBaseAppRKV;
class QComboBox;
class QPushButton;
class QTableWidget;
class QTimer;
class Wire;

// The wires between a module's instances, one row each: both ends, the last value delivered (in
// the target's type), how many values were delivered and refused, why the last one was refused
// or cut, the synchronous cycles cut and the rate. Above the rows a person wires an output to an
// input, choosing from the pairs the wiring accepts, or removes the selected wire.
//
// Rows come and go with the wiring's wireAdded and wireRemoved. Their counts are read from the
// wires a few times a second while the pane is visible: a busy wire costs the view nothing per
// delivery.
class WiresPane : public QWidget
{
    Q_OBJECT
public:
    enum Column { From, To, Value, Delivered, Refused, CyclesCut, Rate, Problem, ColumnCount };
    static constexpr int refreshMs = 250;

    explicit WiresPane(ModuleBaseAppRKV *module, QWidget *parent = nullptr);

    // Wires the output chosen in fromBox() to the input chosen in toBox(). Null when the wiring
    // refuses the pair; message() says why.
    Wire *wireChosen();
    // Removes the wire of the selected row.
    void removeSelected();
    // Reads every row from its wire.
    void refresh();

    QComboBox *fromBox() const { return m_from; }
    QComboBox *toBox() const { return m_to; }
    QPushButton *wireButton() const { return m_wire; }
    QPushButton *removeButton() const { return m_remove; }
    QTableWidget *table() const { return m_table; }
    // The row of a wire; -1 when it has none.
    int rowOf(const Wire *wire) const { return m_rows.indexOf(const_cast<Wire *>(wire)); }

signals:
    // What happened or went wrong, for the status line.
    void message(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addRow(Wire *wire);
    void dropRow(Wire *wire);
    void refreshRow(int row);
    void setCell(int row, int column, const QString &text);
    void fillSources();
    void fillTargets();
    void updateButtons();

    ModuleBaseAppRKV *m_module;
    QComboBox *m_from;
    QComboBox *m_to;
    QPushButton *m_wire;
    QPushButton *m_remove;
    QTableWidget *m_table;
    QTimer *m_timer;
    // The wire of each row, in the order the wires were made.
    QList<Wire *> m_rows;
};
