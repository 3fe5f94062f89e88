#include "objectpanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "componentbase.h"
#include "modulebaseapprkv.h"
#include "objecteditor.h"
#include "objectrole.h"
#include "valueencoding.h"
#include "wire.h"
#include "wiring.h"

ObjectPanel::ObjectPanel(ComponentBase *component, ModuleBaseAppRKV *module, QWidget *parent)
    : QWidget(parent)
    , m_component(component)
    , m_module(module)
    , m_table(new QTableWidget(this))
    , m_periodic(new QCheckBox(tr("Read &every"), this))
    , m_period(new QSpinBox(this))
    , m_timer(new QTimer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QHBoxLayout;
    auto *readButton = new QPushButton(tr("Read &outputs"), this);
    readButton->setToolTip(tr("Read every output as a host does"));
    connect(readButton, &QPushButton::clicked, this, &ObjectPanel::readOutputs);
    m_period->setRange(10, 60000);
    m_period->setValue(200);
    m_period->setSuffix(tr(" ms"));
    connect(m_period, QOverload<int>::of(&QSpinBox::valueChanged), m_timer,
            QOverload<int>::of(&QTimer::setInterval));
    m_timer->setInterval(m_period->value());
    connect(m_timer, &QTimer::timeout, this, &ObjectPanel::readOutputs);
    connect(m_periodic, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_timer->start();
        else
            m_timer->stop();
    });
    bar->addWidget(new QLabel(QStringLiteral("<b>%1</b> (%2)")
                                  .arg(component->instanceName.value.toHtmlEscaped(),
                                       component->typeName().toHtmlEscaped()),
                              this));
    bar->addStretch(1);
    bar->addWidget(readButton);
    bar->addWidget(m_periodic);
    bar->addWidget(m_period);
    layout->addLayout(bar);

    const QList<ObjectBase *> &objects = component->objects();
    m_table->setColumnCount(ColumnCount);
    m_table->setHorizontalHeaderLabels(
        { tr("Name"), tr("Type"), tr("Role"), tr("Wires"), tr("Value") });
    m_table->setRowCount(objects.size());
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(false);
    QHeaderView *header = m_table->horizontalHeader();
    for (const int column : { NameColumn, TypeColumn, RoleColumn, WiresColumn })
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ValueColumn, QHeaderView::Stretch);
    for (int row = 0; row < objects.size(); ++row) {
        ObjectBase *object = objects.at(row);
        m_table->setItem(row, NameColumn, new QTableWidgetItem(object->name));
        m_table->setItem(row, TypeColumn,
                         new QTableWidgetItem(ValueEncoding::typeName(object->typeCode)));
        m_table->setItem(row, RoleColumn, new QTableWidgetItem(ObjectRole::nameOf(*object)));
        m_table->setItem(row, WiresColumn, new QTableWidgetItem);
        auto *editor = new ObjectEditor(*object, m_table);
        connect(editor, &ObjectEditor::failed, this, &ObjectPanel::message);
        m_table->setCellWidget(row, ValueColumn, editor);
        m_editors.insert(object->name, editor);
    }
    m_table->resizeRowsToContents();
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &ObjectPanel::showWireMenu);
    layout->addWidget(m_table, 1);

    Wiring *wiring = module->wiring();
    connect(wiring, &Wiring::wireAdded, this, [this](Wire *wire) {
        if (&wire->fromInstance() == m_component || &wire->toInstance() == m_component)
            updateWires();
    });
    // Told before the wire goes: it is still among the wiring's wires then.
    connect(wiring, &Wiring::wireRemoved, this, [this](Wire *wire) {
        if (&wire->fromInstance() == m_component || &wire->toInstance() == m_component)
            updateWires(wire);
    });
    updateWires();

    // Published values, and what any host writes (a wire, the link, a setup, an editor): an
    // input need not publish what it is written, and its editor shows it all the same.
    const auto refresh = [this](const QString &name) {
        if (ObjectEditor *editor = m_editors.value(name))
            editor->refresh();
    };
    connect(component, &ComponentBase::published, this, refresh);
    connect(component, &ComponentBase::written, this, refresh);
}

void ObjectPanel::readOutputs()
{
    for (ObjectBase *object : m_component->objects()) {
        ObjectEditor *editor = m_editors.value(object->name);
        if (editor && editor->isReadable() && !editor->isWritable())
            editor->read();
    }
}

void ObjectPanel::refreshAll()
{
    for (ObjectEditor *editor : qAsConst(m_editors))
        editor->showHeld();
}

void ObjectPanel::updateWires(const Wire *leaving)
{
    QHash<const ObjectBase *, QStringList> ends;
    for (const Wire *wire : m_module->wiring()->wiresOf(m_component)) {
        if (wire == leaving)
            continue;
        if (&wire->fromInstance() == m_component)
            ends[&wire->source()] << QStringLiteral("→ ") + wire->toEndpoint();
        if (&wire->toInstance() == m_component)
            ends[&wire->target()] << QStringLiteral("← ") + wire->fromEndpoint();
    }
    const QList<ObjectBase *> &objects = m_component->objects();
    for (int row = 0; row < objects.size(); ++row) {
        const QStringList list = ends.value(objects.at(row));
        QTableWidgetItem *item = m_table->item(row, WiresColumn);
        item->setText(list.join(QStringLiteral(", ")));
        item->setToolTip(list.join(QLatin1Char('\n')));
    }
}

void ObjectPanel::showWireMenu(const QPoint &pos)
{
    const int row = m_table->rowAt(pos.y());
    if (row < 0 || row >= m_component->objects().size())
        return;
    QMenu *menu = wireMenu(m_component->objects().at(row)->name, this);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // Not exec(): a nested event loop would let the instance go while its menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_table->viewport()->mapToGlobal(pos));
}

QMenu *ObjectPanel::wireMenu(const QString &objectName, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const ObjectBase *object = m_component->object(objectName);
    if (!object)
        return menu;
    const QString self = *m_component->instanceName.valuePtr;
    // The actions keep ends by name: whatever went while the menu was open is looked up again.
    if (ObjectRole::isWireSource(*object)) {
        QMenu *to = menu->addMenu(tr("Wire &to"));
        for (const ComponentBase *instance : m_module->instances()) {
            const QString name = *instance->instanceName.valuePtr;
            for (const ObjectBase *target : instance->objects()) {
                if (!Wiring::canFeed(*object, *target))
                    continue;
                const QString input = target->name;
                to->addAction(Wire::endpoint(*instance, *target), this,
                              [=] { wireEnds(self, objectName, name, input); });
            }
        }
        to->setEnabled(!to->isEmpty());
    }
    if (ObjectRole::isWireTarget(*object)) {
        QMenu *from = menu->addMenu(tr("Wire &from"));
        for (const ComponentBase *instance : m_module->instances()) {
            const QString name = *instance->instanceName.valuePtr;
            for (const ObjectBase *source : instance->objects()) {
                if (!Wiring::canFeed(*source, *object))
                    continue;
                const QString output = source->name;
                from->addAction(Wire::endpoint(*instance, *source), this,
                                [=] { wireEnds(name, output, self, objectName); });
            }
        }
        from->setEnabled(!from->isEmpty());
    }
    QMenu *remove = nullptr;
    for (const Wire *wire : m_module->wiring()->wiresOf(m_component)) {
        const bool out = &wire->source() == object;
        if (!out && &wire->target() != object)
            continue;
        if (!remove)
            remove = menu->addMenu(tr("&Remove wire"));
        const QString from = wire->fromEndpoint();
        const QString to = wire->toEndpoint();
        remove->addAction(out ? QStringLiteral("→ ") + to : QStringLiteral("← ") + from, this,
                          [=] { unwire(from, to); });
    }
    return menu;
}

void ObjectPanel::wireEnds(const QString &fromInstance, const QString &output,
                           const QString &toInstance, const QString &input)
{
    QString why;
    const Wire *wire = m_module->wiring()->connectObjects(
        m_module->instance(fromInstance), output, m_module->instance(toInstance), input, &why);
    if (wire)
        emit message(tr("Wired %1 to %2.").arg(wire->fromEndpoint(), wire->toEndpoint()));
    else
        emit message(tr("Could not wire %1.%2 to %3.%4: %5")
                         .arg(fromInstance, output, toInstance, input, why));
}

void ObjectPanel::unwire(const QString &from, const QString &to)
{
    Wiring *wiring = m_module->wiring();
    for (Wire *wire : wiring->wiresOf(m_component)) {
        if (wire->fromEndpoint() == from && wire->toEndpoint() == to) {
            wiring->removeWire(wire);
            emit message(tr("Removed the wire %1 to %2.").arg(from, to));
            return;
        }
    }
}
