#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMainWindow>
#include <QStringList>

class ComponentBase;
class ModuleBaseAppRKV;
class ObjectPanel;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class WiresPane;

// The module's main window, a host in which a person tries every component type.
//
// Left: the registered types (icon, name, description) with a name for the next instance, and the
// working instances. Centre: the value objects of the selected instance (see ObjectPanel). Below:
// the selected instance's log, the console and the Qt message log, each bounded. The status line
// shows errors and refusals; a busy indicator shows instances that are working (a tone playing,
// a request in flight). The Wires pane lists the wires between instances and makes and removes
// them. Setups (instances with their settings and wires) can be saved to and loaded from a JSON
// file; nothing is stored unless the user saves, but the names of the last few setups saved or
// loaded, which File → Open recent offers.
class vyWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit vyWindow(ModuleBaseAppRKV *module, QWidget *parent = nullptr);
    ~vyWindow() override;

    static constexpr int maxPaneLines = 1000;
    static constexpr int maxRecentSetups = 6;

    // Creates an instance of the type selected in the type list, named by the name field.
    ComponentBase *createSelected();
    // Removes the selected instance (onDestroy, then deleted).
    void removeSelected();
    void selectInstance(ComponentBase *instance);
    ComponentBase *selectedInstance() const;

    bool saveSetup(const QString &fileName);
    bool loadSetup(const QString &fileName);
    // Setups last saved or loaded, the latest first (absolute file names).
    QStringList recentSetups() const;

    QTreeWidget *typeList() const { return m_types; }
    QLineEdit *nameEdit() const { return m_name; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *removeButton() const { return m_remove; }
    QListWidget *instanceList() const { return m_instances; }
    ObjectPanel *panel(ComponentBase *instance) const { return m_panels.value(instance); }
    QPlainTextEdit *logPane() const { return m_log; }
    QPlainTextEdit *consolePane() const { return m_console; }
    QPlainTextEdit *messagePane() const { return m_messages; }
    WiresPane *wiresPane() const { return m_wires; }
    QTabWidget *panes() const { return m_panes; }
    QMenu *recentMenu() const { return m_recent; }
    QLabel *statusLine() const { return m_status; }
    QProgressBar *busyIndicator() const { return m_busy; }

    // Shows text in the status line (errors and refusals).
    void report(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addInstance(ComponentBase *instance);
    void dropInstance(ComponentBase *instance);
    void updateInstanceItem(ComponentBase *instance);
    void updateBusy();
    void showLogOf(ComponentBase *instance);
    void suggestName();
    void appendMessage(int type, const QString &text);
    QListWidgetItem *itemOf(ComponentBase *instance) const;
    void rememberSetup(const QString &fileName);
    void forgetSetup(const QString &fileName);
    void fillRecentMenu();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context,
                               const QString &text);

    ModuleBaseAppRKV *m_module;
    QTreeWidget *m_types;
    QLineEdit *m_name;
    QPushButton *m_create;
    QListWidget *m_instances;
    QPushButton *m_remove;
    QStackedWidget *m_stack;
    QTabWidget *m_panes;
    QPlainTextEdit *m_log;
    QPlainTextEdit *m_console;
    QPlainTextEdit *m_messages;
    WiresPane *m_wires;
    QMenu *m_recent = nullptr;
    // The link section of the setup loaded last: the window does not run the link, but a setup
    // saved from it keeps the section.
    QJsonObject m_link;
    bool m_hasLink = false;
    QLabel *m_status;
    QProgressBar *m_busy;
    QHash<ComponentBase *, ObjectPanel *> m_panels;
};
