#include "wirespane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "componentbase.h"
#include "modulebaseapprkv.h"
#include "objectrole.h"
#include "valuedisplay.h"
#include "valueencoding.h"
#include "wire.h"
#include "wiring.h"

namespace {

// An end in a drop-down keeps its instance and object by name, so that a choice never points to
// an instance that has gone.
constexpr int InstanceRole = Qt::UserRole;
constexpr int ObjectNameRole = Qt::UserRole + 1;

// A value in a cell is a glance: long texts show their start, the tool tip a little more.
constexpr int cellChars = 60;
constexpr int tipChars = 1000;

void addEnd(QComboBox *box, const ComponentBase &instance, const ObjectBase &object)
{
    box->addItem(Wire::endpoint(instance, object));
    const int index = box->count() - 1;
    box->setItemData(index, *instance.instanceName.valuePtr, InstanceRole);
    box->setItemData(index, object.name, ObjectNameRole);
    box->setItemData(index, ValueEncoding::typeName(object.typeCode), Qt::ToolTipRole);
}

QString elided(const QString &text, int chars)
{
    return text.size() > chars ? text.left(chars) + QChar(0x2026) : text;
}

} // namespace

WiresPane::WiresPane(ModuleBaseAppRKV *module, QWidget *parent)
    : QWidget(parent)
    , m_module(module)
    , m_from(new QComboBox(this))
    , m_to(new QComboBox(this))
    , m_wire(new QPushButton(tr("Wire"), this))
    , m_remove(new QPushButton(tr("Remo&ve wire"), this))
    , m_table(new QTableWidget(0, ColumnCount, this))
    , m_timer(new QTimer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QHBoxLayout;
    // No mnemonics here: their letters are the window's already (File, Wires tab, Remove).
    auto *fromLabel = new QLabel(tr("From"), this);
    fromLabel->setBuddy(m_from);
    auto *toLabel = new QLabel(tr("to"), this);
    toLabel->setBuddy(m_to);
    m_from->setToolTip(tr("An output of an instance"));
    m_to->setToolTip(tr("An input the output can feed"));
    m_from->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_to->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_from->setMinimumContentsLength(12);
    m_to->setMinimumContentsLength(12);
    m_wire->setToolTip(tr("Deliver every value the output publishes to the input"));
    m_remove->setToolTip(tr("Remove the selected wire (Delete)"));
    bar->addWidget(fromLabel);
    bar->addWidget(m_from);
    bar->addWidget(toLabel);
    bar->addWidget(m_to);
    bar->addWidget(m_wire);
    bar->addStretch(1);
    bar->addWidget(m_remove);
    layout->addLayout(bar);

    m_table->setHorizontalHeaderLabels({ tr("From"), tr("To"), tr("Last value"), tr("Delivered"),
                                         tr("Refused"), tr("Cycles cut"), tr("Rate"),
                                         tr("Last problem") });
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(Value, QHeaderView::Interactive);
    header->resizeSection(Value, 120);
    header->setStretchLastSection(true);
    m_table->installEventFilter(this);
    layout->addWidget(m_table, 1);

    connect(m_from, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        fillTargets();
        updateButtons();
    });
    connect(m_wire, &QPushButton::clicked, this, [this] { wireChosen(); });
    connect(m_remove, &QPushButton::clicked, this, &WiresPane::removeSelected);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &WiresPane::updateButtons);
    m_timer->setInterval(refreshMs);
    connect(m_timer, &QTimer::timeout, this, &WiresPane::refresh);

    Wiring *wiring = module->wiring();
    connect(wiring, &Wiring::wireAdded, this, &WiresPane::addRow);
    connect(wiring, &Wiring::wireRemoved, this, &WiresPane::dropRow);
    connect(module, &ModuleBaseAppRKV::instanceCreated, this, &WiresPane::fillSources);
    connect(module, &ModuleBaseAppRKV::instanceDestroyed, this, &WiresPane::fillSources);
    for (Wire *wire : wiring->wires())
        addRow(wire);
    fillSources();
}

Wire *WiresPane::wireChosen()
{
    if (m_from->currentIndex() < 0 || m_to->currentIndex() < 0) {
        emit message(tr("Choose an output and an input to wire."));
        return nullptr;
    }
    ComponentBase *from = m_module->instance(m_from->currentData(InstanceRole).toString());
    ComponentBase *to = m_module->instance(m_to->currentData(InstanceRole).toString());
    QString why;
    Wire *wire
        = m_module->wiring()->connectObjects(from, m_from->currentData(ObjectNameRole).toString(), to,
                                             m_to->currentData(ObjectNameRole).toString(), &why);
    if (!wire) {
        emit message(
            tr("Could not wire %1 to %2: %3").arg(m_from->currentText(), m_to->currentText(), why));
        return nullptr;
    }
    m_table->selectRow(rowOf(wire));
    emit message(tr("Wired %1 to %2.").arg(wire->fromEndpoint(), wire->toEndpoint()));
    return wire;
}

void WiresPane::removeSelected()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_rows.size())
        return;
    Wire *wire = m_rows.at(rows.first().row());
    const QString text
        = tr("Removed the wire %1 to %2.").arg(wire->fromEndpoint(), wire->toEndpoint());
    m_module->wiring()->removeWire(wire);
    emit message(text);
}

void WiresPane::addRow(Wire *wire)
{
    const int row = m_rows.size();
    m_rows.append(wire);
    m_table->insertRow(row);
    for (int column = 0; column < ColumnCount; ++column)
        m_table->setItem(row, column, new QTableWidgetItem);
    for (const int column : { Delivered, Refused, CyclesCut, Rate })
        m_table->item(row, column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setCell(row, From, wire->fromEndpoint());
    setCell(row, To, wire->toEndpoint());
    refreshRow(row);
    updateButtons();
}

void WiresPane::dropRow(Wire *wire)
{
    const int row = rowOf(wire);
    if (row < 0)
        return;
    m_rows.removeAt(row);
    m_table->removeRow(row);
    updateButtons();
}

void WiresPane::refresh()
{
    for (int row = 0; row < m_rows.size(); ++row)
        refreshRow(row);
}

void WiresPane::refreshRow(int row)
{
    const Wire *wire = m_rows.at(row);
    const QString delivered = QString::number(wire->delivered());
    // The value only changes with a delivery: a long text is not turned into a cell again and
    // again while the wire is idle.
    if (m_table->item(row, Delivered)->text() != delivered) {
        setCell(row, Delivered, delivered);
        const QString value = wire->delivered() > 0
            ? ValueDisplay::text(wire->target().typeCode, wire->lastValue())
            : QString();
        setCell(row, Value, elided(value, cellChars));
        m_table->item(row, Value)->setToolTip(elided(value, tipChars));
    }
    setCell(row, Refused, QString::number(wire->refused()));
    setCell(row, CyclesCut, QString::number(wire->cyclesCut()));
    const double rate = wire->rate();
    setCell(row, Rate, rate > 0 ? tr("%1/s").arg(rate, 0, 'f', 1) : QString());
    const QString problem = wire->lastProblem();
    if (m_table->item(row, Problem)->toolTip() != problem) {
        setCell(row, Problem, elided(problem, tipChars));
        m_table->item(row, Problem)->setToolTip(problem);
    }
}

void WiresPane::setCell(int row, int column, const QString &text)
{
    QTableWidgetItem *item = m_table->item(row, column);
    if (item->text() != text)
        item->setText(text);
}

void WiresPane::fillSources()
{
    const QString chosen = m_from->currentText();
    {
        const QSignalBlocker blocker(m_from);
        m_from->clear();
        for (ComponentBase *instance : m_module->instances()) {
            for (const ObjectBase *object : instance->objects()) {
                if (ObjectRole::isWireSource(*object))
                    addEnd(m_from, *instance, *object);
            }
        }
        m_from->setCurrentIndex(qMax(0, m_from->findText(chosen)));
    }
    fillTargets();
    updateButtons();
}

void WiresPane::fillTargets()
{
    const QString chosen = m_to->currentText();
    const ComponentBase *from = m_module->instance(m_from->currentData(InstanceRole).toString());
    const ObjectBase *source
        = from ? from->object(m_from->currentData(ObjectNameRole).toString()) : nullptr;
    m_to->clear();
    if (!source)
        return;
    for (ComponentBase *instance : m_module->instances()) {
        for (const ObjectBase *target : instance->objects()) {
            if (Wiring::canFeed(*source, *target))
                addEnd(m_to, *instance, *target);
        }
    }
    m_to->setCurrentIndex(qMax(0, m_to->findText(chosen)));
}

void WiresPane::updateButtons()
{
    m_from->setEnabled(m_from->count() > 0);
    m_to->setEnabled(m_to->count() > 0);
    m_wire->setEnabled(m_from->currentIndex() >= 0 && m_to->currentIndex() >= 0);
    m_remove->setEnabled(!m_table->selectionModel()->selectedRows().isEmpty());
}

void WiresPane::showEvent(QShowEvent *event)
{
    refresh();
    m_timer->start();
    QWidget::showEvent(event);
}

void WiresPane::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

bool WiresPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
        removeSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
