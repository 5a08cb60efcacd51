// The interactive console: the tree of configurations, the object identifier, the pane beside
// them, a log of LaunchEvent calls, Save and Close and a "modified" indicator.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "tools/pdconsole/console_callback.h"
#include "tools/pdconsole/plugin_host.h"

namespace pdconsole {

class ConsoleWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ConsoleWindow(PluginHost& host);
    ~ConsoleWindow() override;

  private:
    void fillTree();
    void showNode(QTreeWidgetItem* item);
    void save();
    void closePane();
    void refreshModified();
    void logEvent(const LaunchEventRecord& record);

    PluginHost& host_;
    ComPtr<ConsoleCallback> callback_;
    QTreeWidget* tree_;
    QLineEdit* app_;
    QLineEdit* extra_;
    QWidget* paneHost_;
    QWidget* pane_ = nullptr;
    QPlainTextEdit* log_;
    QLabel* modified_;
    QTimer poll_;
};

}  // namespace pdconsole
