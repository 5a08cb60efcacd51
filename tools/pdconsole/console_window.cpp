/*
 * Runs the interactive console window: a tree on the left built from the plug-in's configurations
 * and the profile database listing, a stacked area on the right showing either a hint label or the
 * plug-in's pane, and a log of callback events below. Choosing a tree item finds its target
 * through an index stored on the item, and showTarget has the plug-in Load that target into its
 * pane. Every move away from a page (another item, Go to, closing) first asks confirmLeave about
 * unsaved pane changes, and a polling timer keeps the window's modified marker current.
 * Configurations and the database are read before actions and layout are built, because both
 * consult database_.state.
 */
#include "tools/pdconsole/console_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>

#include "admin_protocol/profile_store.h"
#include "tools/pdconsole/goto_dialog.h"

namespace tools::pdconsole {

namespace {

constexpr int kTargetRole = Qt::UserRole;  // index into the window's targets
// Period of the timer that re-reads the pane's modified state, in milliseconds.
constexpr int kModifiedPollMs = 500;
// Cap on the log's block count; once it is exceeded, the oldest lines are dropped.
constexpr int kLogLines = 1000;
// Keys in the INI settings file; saveSettings and restoreSettings must use the same three.
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kSplitterKey = QStringLiteral("window/splitter");
const QString kLogSplitterKey = QStringLiteral("window/logSplitter");

// Walks up the parents and prepends each text, so the result reads from the top level down, e.g.
// Root, Child, Leaf joined by a separator; it becomes the window title and the name used in the
// save prompt.
QString pathOf(const QTreeWidgetItem* item) {
    QStringList parts;
    for (; item; item = item->parent()) {
        parts.prepend(item->text(0));
    }
    return parts.join(QStringLiteral(" \u203a "));
}

}  // namespace

ConsoleSetup ConsoleSetup::standard() {
    return {ostrel::profiles::databasePath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/ostrel/pdconsole.conf")};
}

// The plug-in's callback is created here so that it can be handed to the plug-in when the pane is
// created in buildLayout.
ConsoleWindow::ConsoleWindow(PluginHost& host, ConsoleSetup setup)
    : host_(host), setup_(std::move(setup)), callback_(ConsoleCallback::create()) {
    setWindowTitle(QStringLiteral("pdconsole[*]"));
    resize(1100, 720);
    callback_->setListener([this](const LaunchEventRecord& r) { logEvent(r); });
    const HRESULT configsRead = host_.configs(configs_);
    database_ = readDatabase(setup_.databasePath);

    buildActions();
    buildLayout();
    // A failed read does not stop the window; the failure can only be logged now, because the log
    // does not exist until buildLayout.
    if (FAILED(configsRead)) {
        log_->appendPlainText(QString::fromStdString(
            describeFailure("reading the plug-in's configurations", configsRead)));
    }
    fillTree(buildTree(configs_, database_));
    // Must follow buildLayout: it restores the states of splitters that only exist from there on.
    restoreSettings();

    // Connected only after the tree is filled, so the setCurrentItem call below is the first
    // selection change this slot handles.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                onCurrentChanged(current, previous);
            });
    connect(&poll_, &QTimer::timeout, this, [this] { refreshModified(); });
    poll_.start(kModifiedPollMs);
    // The first node: the start page, or the one that says why there is nothing.
    if (tree_->topLevelItemCount() > 0) {
        // This goes through onCurrentChanged, so the first node's page or hint appears as if the
        // user had clicked it.
        tree_->setCurrentItem(tree_->topLevelItem(0));
    }
    tree_->setFocus();
}

ConsoleWindow::~ConsoleWindow() {
    // Stopped first so refreshModified cannot call into the plug-in while it is being closed.
    poll_.stop();
    if (pane_ && host_.plugin()) {
        host_.plugin()->Close();
    }
    pane_ = nullptr;
    // The plug-in received this callback in createPane; clearing the listener stops events from
    // reaching a lambda that captures this destroyed window.
    callback_->setListener(nullptr);
}

void ConsoleWindow::buildActions() {
    QToolBar* bar = addToolBar(QStringLiteral("Console"));
    bar->setObjectName(QStringLiteral("consoleToolBar"));
    bar->setMovable(false);
    saveAction_ = bar->addAction(QStringLiteral("Save"), this, [this] { save(); });
    saveAction_->setShortcut(QKeySequence::Save);
    saveAction_->setToolTip(QStringLiteral("Save the documentation shown in the pane (Ctrl+S)"));
    goToAction_ =
        bar->addAction(QStringLiteral("Go to object\u2026"), this, [this] { goToObject(); });
    goToAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    goToAction_->setToolTip(
        QStringLiteral("Show a profile object by its identifier, also one the tree does not list"));
    const bool ready = database_.state == DatabaseState::Ready;
    // Save stays off until showTarget loads a target into the pane; Go to follows the same
    // database check that goTo makes.
    saveAction_->setEnabled(false);
    goToAction_->setEnabled(ready);
}

// Widgets are made in the order keyboard focus visits them: tree, pane, log. The pane's own
// first and last tab stops lead focus into it and back out.
void ConsoleWindow::buildLayout() {
    // The outer vertical splitter: index 0 holds the tree and pane splitter, index 1 the log, and
    // the stretch factors and sizes below use that order.
    logSplitter_ = new QSplitter(Qt::Vertical);
    setCentralWidget(logSplitter_);  // owned by the window from here on
    splitter_ = new QSplitter(Qt::Horizontal, logSplitter_);
    tree_ = new QTreeWidget(splitter_);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->setMinimumWidth(200);
    // Page 0 is the hint and page 1 the pane's host; showTarget switches between them.
    stack_ = new QStackedWidget(splitter_);
    hint_ = new QLabel(stack_);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setMargin(24);
    stack_->addWidget(hint_);
    paneHost_ = new QWidget(stack_);
    paneHost_->setMinimumSize(500, 350);
    auto* paneLayout = new QVBoxLayout(paneHost_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(paneHost_);
    // Without a ready database, no pane is made and pane_ stays null, which showTarget, goTo,
    // isModified and focusNextPrevChild all check.
    if (database_.state == DatabaseState::Ready) {
        createPane();
    }
    log_ = new QPlainTextEdit(logSplitter_);
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(kLogLines);
    log_->setPlaceholderText(QStringLiteral("What the pane asks the console to do appears here."));
    // Extra width goes to the pane side while the tree keeps its width; restoreSettings may later
    // replace these sizes.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({260, 840});
    logSplitter_->setStretchFactor(0, 1);
    logSplitter_->setSizes({560, 110});
}

// The plug-in creates its child window under paneHost_'s native handle and returns the child's
// handle, which is mapped back to a widget. With no widget, pane_ stays null and the hint explains
// it.
void ConsoleWindow::createPane() {
    HWND64 child = 0;
    host_.plugin()->Create(handleFromWidget(paneHost_), callback_.get(), &child);
    pane_ = widgetFromHandle<QWidget>(child);
    if (!pane_) {
        hint_->setText(QStringLiteral("The plug-in made no pane."));
        return;
    }
    paneHost_->layout()->addWidget(pane_);
    pane_->show();
}

// The lambda is held in a std::function so it can call itself for children. Each node with a
// target appends it to targets_ and stores its index on the item, so the first targeted node gets
// 0, the next 1, and so on. Only top-level items are expanded here.
void ConsoleWindow::fillTree(const std::vector<ConsoleNode>& nodes) {
    std::function<void(QTreeWidgetItem*, const ConsoleNode&)> add = [&](QTreeWidgetItem* item,
                                                                        const ConsoleNode& node) {
        item->setText(0, node.text);
        item->setToolTip(0, node.toolTip);
        if (node.target) {
            item->setData(0, kTargetRole, static_cast<int>(targets_.size()));
            targets_.push_back(*node.target);
        }
        for (const ConsoleNode& child : node.children) {
            add(new QTreeWidgetItem(item), child);
        }
    };
    for (const ConsoleNode& node : nodes) {
        auto* item = new QTreeWidgetItem(tree_);
        add(item, node);
        item->setExpanded(true);
    }
}

// At each level the first child whose text matches is taken, so duplicate sibling texts resolve to
// the earliest one. An empty path returns null. For example, a path of A then B finds top-level A
// and then its child B.
QTreeWidgetItem* ConsoleWindow::findNode(const QStringList& path) const {
    QTreeWidgetItem* found = nullptr;
    for (const QString& text : path) {
        const int count = found ? found->childCount() : tree_->topLevelItemCount();
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* item = found ? found->child(i) : tree_->topLevelItem(i);
            if (item->text(0) == text) {
                next = item;
            }
        }
        if (!next) {
            return nullptr;
        }
        found = next;
    }
    return found;
}

void ConsoleWindow::onCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // Set while the selection is changed by code (after Cancel, and in goTo), so that change
    // neither prompts nor loads.
    if (reverting_) {
        return;
    }
    std::optional<NodeTarget> target;
    if (current && current->data(0, kTargetRole).isValid()) {
        target = targets_.at(static_cast<std::size_t>(current->data(0, kTargetRole).toInt()));
    }
    // After Discard, choosing the same page goes on and reloads it, so the discarded edits leave
    // the pane.
    if (target && target == shown_ && !discarded_) {
        return;  // the same page under another node (an object and its General category)
    }
    // On Cancel, the old item is put back on a zero-delay timer, because setting it from inside
    // this signal would be overridden by the view's own change.
    if (!confirmLeave()) {
        // Put back after the view has finished its own change (a click selects after this).
        QTimer::singleShot(0, this, [this, previous] {
            reverting_ = true;
            tree_->setCurrentItem(previous);
            reverting_ = false;
        });
        return;
    }
    if (!current) {
        showTarget(std::nullopt, {});
    } else if (!target) {
        // A top-level item without a target shows its tooltip as the hint only while the database
        // is not ready, which explains why there is nothing; otherwise the hint is blank.
        hint_->setText(current->parent() || database_.state == DatabaseState::Ready
                           ? QString()
                           : current->toolTip(0));
        showTarget(std::nullopt, pathOf(current));
    } else {
        showTarget(target, pathOf(current));
    }
}

// Save proceeds whatever Save achieves; Discard sets discarded_, so later moves skip the question
// until showTarget loads a new page; Cancel or closing the box returns false.
bool ConsoleWindow::confirmLeave() {
    if (discarded_ || !isModified()) {
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("pdconsole"),
                    QStringLiteral("Save changes?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(
        QStringLiteral("The documentation of %1 has changes that are not saved.").arg(shownTitle_));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save:
            save();
            return true;
        case QMessageBox::Discard:
            discarded_ = true;
            return true;
        default:
            return false;
    }
}

void ConsoleWindow::showTarget(const std::optional<NodeTarget>& target, const QString& title) {
    // With no target, or no pane to load it into, the hint page comes back and every trace of the
    // shown page is cleared.
    if (!target || !pane_) {
        stack_->setCurrentWidget(hint_);
        shown_.reset();
        shownTitle_.clear();
        saveAction_->setEnabled(false);
        setWindowTitle(QStringLiteral("pdconsole[*]"));
        refreshModified();
        return;
    }
    // The strings are converted for the plug-in, and these locals keep them alive until Load
    // returns.
    Bstr app(target->app);
    Bstr extra(target->extra);
    host_.plugin()->Load(target->category, app.get(), extra.get());
    shown_ = target;
    shownTitle_ = title;
    // A freshly loaded page has no discarded edits, so leaving it asks again.
    discarded_ = false;
    stack_->setCurrentWidget(paneHost_);
    saveAction_->setEnabled(true);
    // Qt shows the [*] placeholder as an asterisk only while windowModified is set.
    setWindowTitle(QStringLiteral("%1[*] \u2014 pdconsole").arg(title));
    refreshModified();
}

void ConsoleWindow::save() {
    if (!shown_ || !host_.plugin()) {
        return;
    }
    host_.plugin()->Save();
    // Re-read at once, so the marker clears without waiting for the timer.
    refreshModified();
}

bool ConsoleWindow::goTo(const NodeTarget& target) {
    if (!pane_ || database_.state != DatabaseState::Ready || !confirmLeave()) {
        return false;
    }
    // confirmLeave has already asked, so clearing the tree is done with reverting_ set, so that
    // onCurrentChanged neither asks again nor loads the hint.
    reverting_ = true;  // no node stands for it: the tree keeps no selection
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    reverting_ = false;
    // With no tree path for this target, the identifier serves as the title.
    showTarget(target, QString::fromStdU16String(target.app));
    return true;
}

void ConsoleWindow::goToObject() {
    GoToDialog dialog(configs_, this);
    if (dialog.exec() == QDialog::Accepted) {
        // A cancelled dialog or an empty identifier does nothing; goTo's result is not used.
        if (const auto target = dialog.target()) {
            goTo(*target);
        }
    }
}

bool ConsoleWindow::isModified() const {
    // It starts at 0, so with no pane, no shown target or no plug-in, the answer is false.
    LONG modified = 0;
    if (pane_ && shown_ && host_.plugin()) {
        host_.plugin()->IsModified(&modified);
    }
    return modified != 0;
}

void ConsoleWindow::refreshModified() {
    // Discarded edits never mark the window as modified.
    setWindowModified(!discarded_ && isModified());
}

void ConsoleWindow::logEvent(const LaunchEventRecord& record) {
    // Events can arrive while createPane runs inside buildLayout, before the log exists; those are
    // not logged.
    if (!log_) {
        return;
    }
    log_->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) +
                          QStringLiteral("  ") + ConsoleCallback::describe(record));
    // The pane's dirty report sets the marker at once, ahead of the next poll; for example, number
    // 1 marks the window and 0 clears it.
    if (record.command == u"set_dirty") {
        setWindowModified(record.number != 0);
    }
}

bool ConsoleWindow::focusNextPrevChild(bool next) {
    QWidget* focus = focusWidget();
    HWND64 firstStop = 0, lastStop = 0;
    const bool paneShown = pane_ && stack_->currentWidget() == paneHost_;
    if (paneShown) {
        // Asked on every Tab, since the page shown may have changed its stops.
        host_.plugin()->GetFirstAndLastTabStop(&firstStop, &lastStop);
    }
    QWidget* first = widgetFromHandle<QWidget>(firstStop);
    QWidget* last = widgetFromHandle<QWidget>(lastStop);
    QWidget* const tree = tree_;
    QWidget* const log = log_;
    QWidget* to = nullptr;
    Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // With no pane shown, or no stops reported, Tab alternates between the tree and the log.
    // Traced forward: tree to the first stop, last stop to the log, log to the tree, and any other
    // widget inside the pane straight to the last stop. Backward mirrors this. Any case left null
    // falls back to Qt's own order.
    if (!first || !last) {
        to = focus == tree ? log : focus == log ? tree : nullptr;
    } else if (next) {
        // The page hands focus on from anywhere inside it; the pane leaves through its last stop.
        to = focus == tree                                  ? first
             : focus == last                                ? log
             : focus == log                                 ? tree
             : pane_->isAncestorOf(focus) && focus != first ? last
                                                            : nullptr;
    } else {
        to = focus == log                                  ? last
             : focus == first                              ? tree
             : focus == tree                               ? log
             : pane_->isAncestorOf(focus) && focus != last ? first
                                                           : nullptr;
    }
    if (!to) {
        return QMainWindow::focusNextPrevChild(next);
    }
    to->setFocus(reason);
    return true;
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // Cancel keeps the window open; settings are written only when it really closes.
    if (!confirmLeave()) {
        event->ignore();
        return;
    }
    saveSettings();
    event->accept();
}

void ConsoleWindow::restoreSettings() {
    // A missing key gives an empty byte array, which the restore calls refuse, so the sizes set in
    // buildLayout remain.
    const QSettings settings(setup_.settingsFile, QSettings::IniFormat);
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    splitter_->restoreState(settings.value(kSplitterKey).toByteArray());
    logSplitter_->restoreState(settings.value(kLogSplitterKey).toByteArray());
}

void ConsoleWindow::saveSettings() {
    QSettings settings(setup_.settingsFile, QSettings::IniFormat);
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kSplitterKey, splitter_->saveState());
    settings.setValue(kLogSplitterKey, logSplitter_->saveState());
    // Written now, rather than whenever the settings object is destroyed.
    settings.sync();
}

}  // namespace tools::pdconsole
