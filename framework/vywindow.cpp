#include "vywindow.h"

#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

#include "componentbase.h"
#include "modulebaseapprkv.h"

vyWindow::vyWindow(ModuleBaseAppRKV *module, QWidget *parent)
    : QMainWindow(parent)
    , m_module(module)
    , m_types(new QTreeWidget(this))
{
    setWindowTitle(module->moduleName());
    setWindowIcon(QIcon(module->icon()));

    m_types->setColumnCount(2);
    m_types->setHeaderLabels({tr("Type"), tr("Description")});
    m_types->setRootIsDecorated(false);
    m_types->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (const uint id : qAsConst(module->componentTypeIds)) {
        const ComponentBase *prototype = module->componentPrototypes.value(id);
        if (!prototype)
            continue;
        auto *item = new QTreeWidgetItem(m_types, {prototype->typeName(),
                                                   *prototype->description.valuePtr});
        item->setData(0, Qt::UserRole, id);
        if (!prototype->icon().isEmpty())
            item->setIcon(0, QIcon(prototype->icon()));
    }
    setCentralWidget(m_types);
    resize(640, 420);
}
