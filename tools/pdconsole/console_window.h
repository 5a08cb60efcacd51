// The interactive console, laid out like the consoles administrators know: the tree of the
// profile database on the left, the selected node's pane on the right, a log of what the pane
// asked the console to do at the bottom. Unsaved documentation is never dropped without asking.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

#include "tools/pdconsole/console_callback.h"
#include "tools/pdconsole/console_tree.h"
#include "tools/pdconsole/plugin_host.h"

namespace tools::pdconsole {

struct ConsoleSetup {
    std::string databasePath;  // the profile database the tree lists
    QString settingsFile;      // where the window keeps its size and splitter positions

    // $OSTREL_PROFILE_DB (as the pane reads it) and ostrel/pdconsole.conf in the user's
    // configuration folder.
    static ConsoleSetup standard();
};

class ConsoleWindow : public QMainWindow {
    Q_OBJECT
  public:
    ConsoleWindow(PluginHost& host, ConsoleSetup setup);
    ~ConsoleWindow() override;

    // The item reached by following these texts from the top level, or null.
    QTreeWidgetItem* findNode(const QStringList& path) const;
    // Shows a node by its identifier, as "Go to object…" does: asks about unsaved documentation
    // first; false when the user cancelled or the database offers no pane.
    bool goTo(const NodeTarget& target);

    QTreeWidget* tree() const { return tree_; }
    QWidget* pane() const { return pane_; }
    QPlainTextEdit* log() const { return log_; }
    QSplitter* splitter() const { return splitter_; }
    const std::optional<NodeTarget>& shown() const { return shown_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Tab and Shift+Tab go round tree, pane and log; the pane's first and last tab stops
    // (IPDPlugin::GetFirstAndLastTabStop) are the doors into it and out of it.
    bool focusNextPrevChild(bool next) override;

  private:
    void buildActions();
    void buildLayout();
    void fillTree(const std::vector<ConsoleNode>& nodes);
    void createPane();
    void onCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    bool confirmLeave();  // false: the user chose Cancel
    void showTarget(const std::optional<NodeTarget>& target, const QString& title);
    void save();
    void goToObject();
    bool isModified() const;
    void refreshModified();
    void logEvent(const LaunchEventRecord& record);
    void restoreSettings();
    void saveSettings();

    PluginHost& host_;
    ConsoleSetup setup_;
    ComPtr<ConsoleCallback> callback_;
    std::vector<ConfigRow> configs_;
    DatabaseListing database_;
    std::vector<NodeTarget> targets_;  // items hold an index into this
    std::optional<NodeTarget> shown_;
    QString shownTitle_;
    bool discarded_ = false;  // the shown edits were discarded: leaving asks no more
    bool reverting_ = false;  // putting back the selection after Cancel

    QSplitter* splitter_ = nullptr;     // tree | pane
    QSplitter* logSplitter_ = nullptr;  // above | log
    QTreeWidget* tree_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* paneHost_ = nullptr;
    QWidget* pane_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* goToAction_ = nullptr;
    QTimer poll_;
};

}  // namespace tools::pdconsole
