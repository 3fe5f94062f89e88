#pragma once

#include <QMainWindow>

class ModuleBaseAppRKV;
class QTreeWidget;

// The module's main window: titled with the module name, showing its icon and the registered
// component types with their icons, names and descriptions.
class vyWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit vyWindow(ModuleBaseAppRKV *module, QWidget *parent = nullptr);

    QTreeWidget *typeList() const { return m_types; }

private:
    ModuleBaseAppRKV *m_module;
    QTreeWidget *m_types;
};
