#include "vywindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "componentbase.h"
#include "globalconsole.h"
#include "homielink.h"
#include "linkdialog.h"
#include "linksettings.h"
#include "modulebaseapprkv.h"
#include "objectpanel.h"
#include "setup.h"
#include "wiring.h"
#include "wirespane.h"

namespace {

// The window that shows the Qt message log, and the handler that was installed before it.
QPointer<vyWindow> messageWindow;
QtMessageHandler previousHandler = nullptr;

QPlainTextEdit *makePane(QWidget *parent)
{
    auto *pane = new QPlainTextEdit(parent);
    pane->setReadOnly(true);
    pane->setMaximumBlockCount(vyWindow::maxPaneLines);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    return pane;
}

// The window's only state, the setups last saved or loaded, is kept under the application's
// organisation and name; the module's name stands in for an organisation the application did not
// set.
QString settingsOrganisation(const ModuleBaseAppRKV &module)
{
    const QString organisation = QCoreApplication::organizationName();
    return organisation.isEmpty() ? module.moduleName() : organisation;
}

QStringList readRecent(const ModuleBaseAppRKV &module)
{
    const QSettings settings(settingsOrganisation(module), QCoreApplication::applicationName());
    return settings.value(QStringLiteral("recentSetups")).toStringList();
}

void writeRecent(const ModuleBaseAppRKV &module, const QStringList &recent)
{
    QSettings settings(settingsOrganisation(module), QCoreApplication::applicationName());
    if (recent.isEmpty())
        settings.remove(QStringLiteral("recentSetups"));
    else
        settings.setValue(QStringLiteral("recentSetups"), recent);
}

} // namespace

vyWindow::vyWindow(ModuleBaseAppRKV *module, QWidget *parent)
    : QMainWindow(parent)
    , m_module(module)
    , m_types(new QTreeWidget(this))
    , m_name(new QLineEdit(this))
    , m_create(new QPushButton(tr("&Create"), this))
    , m_instances(new QListWidget(this))
    , m_remove(new QPushButton(tr("&Remove"), this))
    , m_stack(new QStackedWidget(this))
    , m_panes(new QTabWidget(this))
    , m_log(makePane(this))
    , m_console(makePane(this))
    , m_messages(makePane(this))
    , m_wires(new WiresPane(module, this))
    , m_linkStatus(new QLabel(this))
    , m_linkTimer(new QTimer(this))
    , m_status(new QLabel(this))
    , m_busy(new QProgressBar(this))
{
    setWindowTitle(module->moduleName());
    setWindowIcon(QIcon(module->icon()));

    // Types.
    m_types->setColumnCount(2);
    m_types->setHeaderLabels({ tr("Type"), tr("Description") });
    m_types->setRootIsDecorated(false);
    m_types->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(m_types, &QTreeWidget::currentItemChanged, this, &vyWindow::suggestName);
    connect(m_types, &QTreeWidget::itemActivated, this, [this] { createSelected(); });
    m_name->setPlaceholderText(tr("instance name"));
    m_name->setToolTip(tr("Name of the next instance (unique in the module)"));
    connect(m_name, &QLineEdit::returnPressed, this, [this] { createSelected(); });
    connect(m_create, &QPushButton::clicked, this, [this] { createSelected(); });

    // Instances.
    m_instances->setIconSize(QSize(16, 16));
    connect(m_instances, &QListWidget::currentItemChanged, this, [this] {
        ComponentBase *instance = selectedInstance();
        if (ObjectPanel *panel = m_panels.value(instance)) {
            // Also what the component changed without telling anyone.
            panel->refreshAll();
            m_stack->setCurrentWidget(panel);
        } else {
            m_stack->setCurrentIndex(0);
        }
        showLogOf(instance);
        m_remove->setEnabled(instance);
    });
    connect(m_remove, &QPushButton::clicked, this, &vyWindow::removeSelected);
    m_instances->installEventFilter(this);
    m_remove->setEnabled(false);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *typesLabel = new QLabel(tr("Component &types"), left);
    typesLabel->setBuddy(m_types);
    leftLayout->addWidget(typesLabel);
    leftLayout->addWidget(m_types, 2);
    auto *createRow = new QHBoxLayout;
    createRow->addWidget(m_name, 1);
    createRow->addWidget(m_create);
    leftLayout->addLayout(createRow);
    auto *instancesLabel = new QLabel(tr("&Instances"), left);
    instancesLabel->setBuddy(m_instances);
    leftLayout->addWidget(instancesLabel);
    leftLayout->addWidget(m_instances, 1);
    leftLayout->addWidget(m_remove);

    auto *placeholder
        = new QLabel(tr("Create an instance of a component type to work its values."), m_stack);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    m_stack->addWidget(placeholder);

    m_panes->addTab(m_log, tr("&Log"));
    m_panes->addTab(m_console, tr("C&onsole"));
    m_panes->addTab(m_messages, tr("&Messages"));
    m_panes->addTab(m_wires, tr("&Wires"));
    connect(m_wires, &WiresPane::message, this, &vyWindow::report);

    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(m_stack);
    right->addWidget(m_panes);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    right->setSizes({ 420, 220 });
    auto *main = new QSplitter(Qt::Horizontal, this);
    main->addWidget(left);
    main->addWidget(right);
    main->setStretchFactor(0, 1);
    main->setStretchFactor(1, 3);
    main->setSizes({ 300, 700 });
    main->setContentsMargins(6, 6, 6, 0);
    setCentralWidget(main);

    // Status line and busy indicator.
    // Messages quote outside text (URLs, file names): never markup.
    m_status->setTextFormat(Qt::PlainText);
    m_busy->setRange(0, 0);
    m_busy->setMaximumWidth(80);
    m_busy->setVisible(false);
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_linkStatus);
    statusBar()->addPermanentWidget(m_busy);
    m_linkStatus->setTextFormat(Qt::PlainText);
    m_linkStatus->setVisible(false);
    // The counters change with every message: read while the link runs, not on each message.
    m_linkTimer->setInterval(linkStatusIntervalMs);
    connect(m_linkTimer, &QTimer::timeout, this, &vyWindow::updateLinkStatus);

    // Menu.
    QMenu *file = menuBar()->addMenu(tr("&File"));
    QAction *save = file->addAction(tr("&Save setup…"), this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, tr("Save setup"), QString(),
                                                          tr("Setups (*.json)"));
        if (!name.isEmpty())
            saveSetup(name);
    });
    save->setShortcut(QKeySequence::Save);
    QAction *load = file->addAction(tr("&Load setup…"), this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, tr("Load setup"), QString(),
                                                          tr("Setups (*.json)"));
        if (!name.isEmpty())
            loadSetup(name);
    });
    load->setShortcut(QKeySequence::Open);
    m_recent = file->addMenu(tr("Open &recent"));
    fillRecentMenu();
    file->addSeparator();
    m_linkAction = file->addAction(tr("Lin&k…"), this, [this] { openLinkDialog(); });
    m_linkAction->setToolTip(tr("The module on an MQTT broker, for controllers on other machines"));
    file->addSeparator();
    QAction *quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    // Console, messages and instances made elsewhere.
    for (const QString &line : GlobalConsole::instance()->lines())
        m_console->appendPlainText(line);
    connect(GlobalConsole::instance(), &GlobalConsole::lineWritten, this,
            [this](const QString &text, const QDateTime &time) {
                m_console->appendPlainText(GlobalConsole::format(text, time));
            });
    connect(module, &ModuleBaseAppRKV::instanceCreated, this, &vyWindow::addInstance);
    connect(module, &ModuleBaseAppRKV::instanceDestroyed, this, &vyWindow::dropInstance);
    // Instances removed by other hosts take their wires too: say so.
    connect(module->wiring(), &Wiring::instanceWiresRemoved, this,
            [this](const QString &instanceName, int count) {
                report(tr("%1 took %n wire(s) with it.", nullptr, count).arg(instanceName));
            });
    for (ComponentBase *instance : module->instances())
        addInstance(instance);

    if (!messageWindow) {
        messageWindow = this;
        previousHandler = qInstallMessageHandler(&vyWindow::messageHandler);
    }

    fillTypeList();
    m_types->setFocus();
    resize(1000, 680);
}

void vyWindow::fillTypeList()
{
    m_types->clear();
    for (const uint id : qAsConst(m_module->componentTypeIds)) {
        const ComponentBase *prototype = m_module->componentPrototypes.value(id);
        if (!prototype)
            continue;
        auto *item = new QTreeWidgetItem(
            m_types, { prototype->typeName(), *prototype->description.valuePtr });
        item->setData(0, Qt::UserRole, id);
        item->setToolTip(1, *prototype->description.valuePtr);
        if (!prototype->icon().isEmpty())
            item->setIcon(0, QIcon(prototype->icon()));
    }
    if (m_types->topLevelItemCount() > 0)
        m_types->setCurrentItem(m_types->topLevelItem(0));
}

vyWindow::~vyWindow()
{
    // Without a goodbye: the broker sends the last will ("lost"), as when the process ends.
    delete m_runningLink.data();
    delete m_retiringLink.data();
    if (messageWindow == this) {
        qInstallMessageHandler(previousHandler);
        messageWindow = nullptr;
    }
}

bool vyWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Delete on the instance list removes the selected instance.
    if (watched == m_instances && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
        removeSelected();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void vyWindow::messageHandler(QtMsgType type, const QMessageLogContext &context,
                              const QString &text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    // Messages may come from any thread: the window takes them on its own.
    if (vyWindow *window = messageWindow.data())
        QMetaObject::invokeMethod(
            window, [window, type, text] { window->appendMessage(type, text); },
            Qt::QueuedConnection);
}

void vyWindow::appendMessage(int type, const QString &text)
{
    m_messages->appendPlainText(GlobalConsole::messageLine(type, text));
    // Errors reach the status line, not only the log: warnings, and debug lines that say so.
    if (type == QtWarningMsg || type == QtCriticalMsg
        || text.contains(QLatin1String("error"), Qt::CaseInsensitive))
        report(text);
}

void vyWindow::report(const QString &text)
{
    m_status->setText(text);
    m_status->setToolTip(text);
}

void vyWindow::suggestName()
{
    QTreeWidgetItem *item = m_types->currentItem();
    if (item)
        m_name->setText(m_module->uniqueInstanceName(item->data(0, Qt::UserRole).toUInt()));
}

ComponentBase *vyWindow::createSelected()
{
    QTreeWidgetItem *item = m_types->currentItem();
    if (!item) {
        report(tr("Choose a component type first."));
        return nullptr;
    }
    const uint id = item->data(0, Qt::UserRole).toUInt();
    const QString name = m_name->text().trimmed();
    if (!name.isEmpty() && m_module->instance(name)) {
        report(tr("An instance named \"%1\" exists already: choose another name.").arg(name));
        return nullptr;
    }
    ComponentBase *instance = m_module->createInstance(id, name);
    if (!instance) {
        report(tr("Could not create an instance of %1.").arg(item->text(0)));
        return nullptr;
    }
    selectInstance(instance);
    suggestName();
    report(tr("Created %1.").arg(*instance->instanceName.valuePtr));
    return instance;
}

void vyWindow::removeSelected()
{
    ComponentBase *instance = selectedInstance();
    if (!instance)
        return;
    const QString name = *instance->instanceName.valuePtr;
    int wires = 0;
    const QMetaObject::Connection counting
        = connect(m_module->wiring(), &Wiring::instanceWiresRemoved, this,
                  [&wires](const QString &, int count) { wires += count; });
    m_module->destroyInstance(instance);
    disconnect(counting);
    if (wires > 0)
        report(tr("Removed %1 and its %n wire(s).", nullptr, wires).arg(name));
    else
        report(tr("Removed %1.").arg(name));
    suggestName();
}

void vyWindow::addInstance(ComponentBase *instance)
{
    if (m_panels.contains(instance))
        return;
    auto *panel = new ObjectPanel(instance, m_module, m_stack);
    connect(panel, &ObjectPanel::message, this, &vyWindow::report);
    m_panels.insert(instance, panel);
    m_stack->addWidget(panel);
    auto *item = new QListWidgetItem(m_instances);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(instance)));
    if (!instance->icon().isEmpty())
        item->setIcon(QIcon(instance->icon()));
    updateInstanceItem(instance);
    connect(instance, &ComponentBase::activityChanged, this, [this, instance] {
        updateInstanceItem(instance);
        updateBusy();
    });
    connect(instance, &ComponentBase::lineLogged, this, [this, instance](const QString &line) {
        if (selectedInstance() == instance)
            m_log->appendPlainText(line);
    });
    updateBusy();
}

void vyWindow::dropInstance(ComponentBase *instance)
{
    delete itemOf(instance);
    if (ObjectPanel *panel = m_panels.take(instance))
        delete panel;
    disconnect(instance, nullptr, this, nullptr);
    updateBusy();
    if (!selectedInstance())
        showLogOf(nullptr);
}

QListWidgetItem *vyWindow::itemOf(ComponentBase *instance) const
{
    for (int i = 0; i < m_instances->count(); ++i) {
        QListWidgetItem *item = m_instances->item(i);
        if (item->data(Qt::UserRole).value<QObject *>() == instance)
            return item;
    }
    return nullptr;
}

void vyWindow::updateInstanceItem(ComponentBase *instance)
{
    QListWidgetItem *item = itemOf(instance);
    if (!item)
        return;
    QString text
        = QStringLiteral("%1 (%2)").arg(*instance->instanceName.valuePtr, instance->typeName());
    if (!instance->activity().isEmpty())
        text += QStringLiteral(" — ") + instance->activity();
    item->setText(text);
}

void vyWindow::updateBusy()
{
    QStringList busy;
    for (ComponentBase *instance : m_panels.keys()) {
        if (!instance->activity().isEmpty())
            busy << *instance->instanceName.valuePtr + QStringLiteral(": ") + instance->activity();
    }
    busy.sort();
    m_busy->setVisible(!busy.isEmpty());
    m_busy->setToolTip(busy.join(QLatin1Char('\n')));
}

void vyWindow::selectInstance(ComponentBase *instance)
{
    if (QListWidgetItem *item = itemOf(instance))
        m_instances->setCurrentItem(item);
}

ComponentBase *vyWindow::selectedInstance() const
{
    QListWidgetItem *item = m_instances->currentItem();
    return item ? qobject_cast<ComponentBase *>(item->data(Qt::UserRole).value<QObject *>())
                : nullptr;
}

void vyWindow::showLogOf(ComponentBase *instance)
{
    m_log->clear();
    if (!instance)
        return;
    for (const QString &line : instance->logLines())
        m_log->appendPlainText(line);
}

bool vyWindow::saveSetup(const QString &fileName)
{
    Setup setup(*m_module);
    if (m_hasLink)
        setup.setLink(m_link);
    if (!setup.save(fileName)) {
        report(tr("Could not save the setup: %1").arg(setup.error()));
        return false;
    }
    rememberSetup(fileName);
    const int count = m_module->instances().size();
    if (setup.problems().isEmpty())
        report(tr("Saved %n instance(s) to %1.", nullptr, count).arg(fileName));
    else
        report(tr("Saved %1 with problems: %2")
                   .arg(fileName, setup.problems().join(QStringLiteral("; "))));
    return true;
}

bool vyWindow::loadSetup(const QString &fileName)
{
    Setup setup(*m_module);
    if (!setup.load(fileName)) {
        report(tr("Could not load the setup: %1").arg(setup.error()));
        return false;
    }
    rememberSetup(fileName);
    QString linkNote;
    if (setup.hasLink()) {
        m_link = setup.link();
        m_hasLink = true;
        m_linkBaseDir = QFileInfo(fileName).absolutePath();
        if (m_runningLink && m_link != m_runningSection)
            linkNote = tr(" The link runs on with its settings until the Link dialog applies the "
                          "setup's.");
    }
    for (ComponentBase *instance : setup.created()) {
        if (ObjectPanel *panel = m_panels.value(instance))
            panel->refreshAll();
    }
    if (setup.problems().isEmpty())
        report(tr("Loaded %n instance(s) from %1.", nullptr, setup.created().size()).arg(fileName)
               + linkNote);
    else
        report(tr("Loaded %1 with problems: %2")
                   .arg(fileName, setup.problems().join(QStringLiteral("; ")))
               + linkNote);
    return setup.problems().isEmpty();
}

QStringList vyWindow::recentSetups() const
{
    return readRecent(*m_module);
}

void vyWindow::rememberSetup(const QString &fileName)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList recent = recentSetups();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > maxRecentSetups)
        recent.removeLast();
    writeRecent(*m_module, recent);
    fillRecentMenu();
}

void vyWindow::forgetSetup(const QString &fileName)
{
    QStringList recent = recentSetups();
    recent.removeAll(fileName);
    writeRecent(*m_module, recent);
    fillRecentMenu();
}

void vyWindow::fillRecentMenu()
{
    // The list changes from its own actions: they go once they have returned.
    for (QAction *action : m_recent->actions()) {
        m_recent->removeAction(action);
        action->deleteLater();
    }
    const QStringList recent = recentSetups();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent.at(i);
        const QFileInfo info(path);
        QAction *action = m_recent->addAction(
            QStringLiteral("&%1 %2 — %3")
                .arg(i + 1)
                .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())),
            this, [this, path] {
                // A setup that is gone (moved, deleted) leaves the list; one that does not load
                // stays, to be tried again once it is mended.
                if (!QFileInfo::exists(path)) {
                    report(tr("Could not load the setup: %1 is gone.").arg(path));
                    forgetSetup(path);
                    return;
                }
                loadSetup(path);
            });
        action->setData(path);
        action->setToolTip(path);
    }
    if (!recent.isEmpty()) {
        m_recent->addSeparator();
        m_recent->addAction(tr("&Clear list"), this, [this] {
            writeRecent(*m_module, {});
            fillRecentMenu();
        });
    }
    m_recent->setEnabled(!recent.isEmpty());
}

LinkDialog *vyWindow::openLinkDialog()
{
    if (!m_linkDialog)
        m_linkDialog = new LinkDialog(*m_module, this);
    connect(m_linkDialog, &QDialog::accepted, this, &vyWindow::applyLinkDialog,
            Qt::UniqueConnection);
    m_linkDialog->setSection(m_link);
    m_linkDialog->setLinkEnabled(m_linkEnabled);
    m_linkDialog->setKeptInSetup(m_hasLink);
    m_linkDialog->setPassword(m_linkPassword);
    m_linkDialog->open();
    return m_linkDialog;
}

void vyWindow::applyLinkDialog()
{
    m_link = m_linkDialog->section();
    m_hasLink = m_linkDialog->isKeptInSetup();
    m_linkPassword = m_linkDialog->password();
    m_linkEnabled = m_linkDialog->isLinkEnabled();
    if (m_linkEnabled && m_runningLink && m_link == m_runningSection
        && m_linkPassword == m_runningPassword) {
        // Unchanged: a link that gave way to another client with its device id tries again.
        if (m_runningLink->state() == HomieLink::State::Conflict)
            m_runningLink->start();
        return;
    }
    restartLink();
}

void vyWindow::restartLink()
{
    if (m_retiringLink)
        return; // linkRetired() goes on with the latest settings
    if (m_runningLink) {
        HomieLink *old = m_runningLink;
        m_runningLink = nullptr;
        m_retiringLink = old;
        m_linkTimer->stop();
        disconnect(old, nullptr, this, nullptr);
        connect(old, &HomieLink::stopped, this, &vyWindow::linkRetired);
        // A broker that went away acknowledges nothing: go on without its goodbye.
        QTimer::singleShot(HomieLink::stopWaitMs, old, [this] { linkRetired(); });
        old->stop();
        updateLinkStatus();
        return;
    }
    if (m_linkEnabled)
        startLink();
    updateLinkStatus();
}

void vyWindow::linkRetired()
{
    if (!m_retiringLink)
        return;
    m_retiringLink->disconnect(this);
    m_retiringLink->deleteLater();
    m_retiringLink = nullptr;
    if (m_closeAfterLink) {
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    restartLink();
}

void vyWindow::startLink()
{
    // By the rules the runner uses for a setup's section, with the typed password in addition.
    QStringList problems;
    const LinkSettings settings
        = LinkSettings::fromJson(m_link, *m_module, &problems, m_linkBaseDir, m_linkPassword);
    m_linkProblems = problems.join(QLatin1Char('\n'));
    m_linkPasswordInClear = settings.sendsPasswordInClear();
    m_runningSection = m_link;
    m_runningPassword = m_linkPassword;
    m_runningLink = new HomieLink(*m_module, settings, this);
    // The link's own log lines say the same, so the status line reads the same from either.
    connect(m_runningLink, &HomieLink::stateChanged, this,
            [this](HomieLink::State state, const QString &text) {
                report(QStringLiteral("link %1: %2").arg(HomieLink::stateName(state), text));
                updateLinkStatus();
            });
    connect(m_runningLink, &HomieLink::setRefused, this,
            [this](const QString &topic, const QString &why) {
                report(QStringLiteral("link: refused %1: %2").arg(topic, why));
                updateLinkStatus();
            });
    m_runningLink->start();
    m_linkTimer->start();
    // After the first state, so that what is wrong with the settings stays in view.
    for (const QString &problem : qAsConst(problems))
        appendMessage(QtWarningMsg, problem);
    if (!problems.isEmpty())
        report(problems.join(QStringLiteral("; ")));
    updateLinkStatus();
}

void vyWindow::updateLinkStatus()
{
    if (!m_runningLink) {
        m_linkStatus->setVisible(m_retiringLink);
        m_linkStatus->setText(tr("Link: stopping"));
        m_linkStatus->setToolTip(QString());
        return;
    }
    const HomieLink::Counters c = m_runningLink->counters();
    QString state = HomieLink::stateName(m_runningLink->state());
    if (m_linkPasswordInClear)
        state += tr(", password without TLS");
    m_linkStatus->setText(tr("Link: %1 — sent %2, received %3, refused %4, dropped %5")
                              .arg(state)
                              .arg(c.sent)
                              .arg(c.received)
                              .arg(c.refused)
                              .arg(c.dropped));
    QString tip = m_runningLink->stateText();
    if (c.notSent > 0)
        tip += tr("\n%n value(s) without a payload not sent", nullptr, int(c.notSent));
    if (!m_linkProblems.isEmpty())
        tip += QLatin1Char('\n') + m_linkProblems;
    m_linkStatus->setToolTip(tip);
    m_linkStatus->setVisible(true);
}

void vyWindow::closeEvent(QCloseEvent *event)
{
    if (m_runningLink || m_retiringLink) {
        m_closeAfterLink = true;
        m_linkEnabled = false;
        restartLink();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
