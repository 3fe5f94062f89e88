#include "objectpanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "componentbase.h"
#include "objecteditor.h"
#include "valueencoding.h"

ObjectPanel::ObjectPanel(ComponentBase *component, QWidget *parent)
    : QWidget(parent)
    , m_component(component)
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
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Type"), tr("Role"), tr("Value")});
    m_table->setRowCount(objects.size());
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int row = 0; row < objects.size(); ++row) {
        ObjectBase *object = objects.at(row);
        m_table->setItem(row, 0, new QTableWidgetItem(object->name));
        m_table->setItem(row, 1, new QTableWidgetItem(ValueEncoding::typeName(object->typeCode)));
        m_table->setItem(row, 2, new QTableWidgetItem(roleOf(object->flags)));
        auto *editor = new ObjectEditor(*object, m_table);
        connect(editor, &ObjectEditor::failed, this, &ObjectPanel::message);
        m_table->setCellWidget(row, 3, editor);
        m_editors.insert(object->name, editor);
    }
    m_table->resizeRowsToContents();
    layout->addWidget(m_table, 1);

    connect(component, &ComponentBase::published, this, [this](const QString &name) {
        if (ObjectEditor *editor = m_editors.value(name))
            editor->refresh();
    });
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
        editor->refresh();
}

QString ObjectPanel::roleOf(quint8 flags)
{
    if (flags & ObjectBase::Setting)
        return tr("setting");
    if ((flags & ObjectBase::Writable) && (flags & ObjectBase::Readable))
        return tr("input/output");
    if (flags & ObjectBase::Writable)
        return tr("input");
    if (flags & ObjectBase::Readable)
        return tr("output");
    return tr("internal");
}
