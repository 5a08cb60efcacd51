// The scripted mode: creates the pane in a console window, loads one node, runs the requested
// steps and closes. Each step is one small member so that new steps slot in between.
#pragma once

#include <QWidget>
#include <memory>

#include "tools/pdconsole/console_callback.h"
#include "tools/pdconsole/options.h"
#include "tools/pdconsole/plugin_host.h"

namespace tools::pdconsole {

class ScriptedRun {
  public:
    ScriptedRun(PluginHost& host, const Options& options);
    ~ScriptedRun();
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;

    // The process exit code: 0 when every step ran.
    int run();

  private:
    bool createPane();
    void loadNode();
    int runSteps();  // the page steps after loading (page_script.h)
    void closePane();

    PluginHost& host_;
    const Options& options_;
    std::unique_ptr<QWidget> window_;
    ComPtr<ConsoleCallback> callback_;
    QWidget* pane_ = nullptr;
};

}  // namespace tools::pdconsole
