#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "homielink.h"

class ComponentBase;
class LinkDialog;
class ModuleBaseAppRKV;
class ObjectPanel;
class QAction;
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
class QTimer;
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
//
// File → Link… edits the link to an MQTT broker (the setup's "link" section, and a password typed
// for this run) and turns it on or off; the window then hosts the link as the runner does. A setup
// that has a link section does not start the link by loading: the Link dialog does. The status
// bar shows the link's state and counters; its failures and the commands it refused reach the
// status line.
class vyWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit vyWindow(ModuleBaseAppRKV *module, QWidget *parent = nullptr);
    ~vyWindow() override;

    static constexpr int maxPaneLines = 1000;
    static constexpr int maxRecentSetups = 6;

    // Lists the module's registered types (again): for a module whose types were registered
    // after the window was made.
    void fillTypeList();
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

    // Opens the Link dialog (window-modal, returns at once) filled with the window's link
    // settings; accepting it applies them.
    LinkDialog *openLinkDialog();
    // The link the window runs; none while it is off.
    HomieLink *link() const { return m_runningLink; }
    QAction *linkAction() const { return m_linkAction; }
    QLabel *linkStatus() const { return m_linkStatus; }
    static constexpr int linkStatusIntervalMs = 250;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A running link says "disconnected" to the broker before the window closes.
    void closeEvent(QCloseEvent *event) override;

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
    void applyLinkDialog();
    // Stops the running link, if any, and starts one with the window's settings when enabled.
    void restartLink();
    void startLink();
    void linkRetired();
    void updateLinkStatus();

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
    // The link section of the setup loaded last or set in the Link dialog, and whether a saved
    // setup keeps it; relative file names in it are taken from the folder of its setup.
    QJsonObject m_link;
    bool m_hasLink = false;
    QString m_linkBaseDir;
    // Typed in the Link dialog: in memory only.
    QByteArray m_linkPassword;
    bool m_linkEnabled = false;
    QPointer<HomieLink> m_runningLink;
    // The link being stopped; the next one starts once it has said goodbye, so that the broker
    // does not see the old one's "disconnected" after the new one's "ready".
    QPointer<HomieLink> m_retiringLink;
    QJsonObject m_runningSection;
    QByteArray m_runningPassword;
    QString m_linkProblems;
    bool m_linkPasswordInClear = false;
    bool m_closeAfterLink = false;
    LinkDialog *m_linkDialog = nullptr;
    QAction *m_linkAction = nullptr;
    QLabel *m_linkStatus;
    QTimer *m_linkTimer;
    QLabel *m_status;
    QProgressBar *m_busy;
    QHash<ComponentBase *, ObjectPanel *> m_panels;
};
