// pdconsole's command line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/pdconsole/page_script.h"

namespace tools::pdconsole {

struct Options {
    std::string modulePath;          // --module PATH: load this module instead of the registry
    bool listConfigs = false;        // --list-configs
    std::optional<int> category;     // --category N
    std::optional<std::string> app;  // --app ID
    std::string extra;               // --extra TEXT
    PageScript page;     // --type --click --save --dump --screenshot
    XportRequest xport;  // --export | --import

    // A scripted run shows one node and ends; without it the console window comes up.
    bool scripted() const { return category.has_value() || app.has_value(); }
};

// The command line, bound to `options`: a parse that succeeds has filled them and checked that
// they go together (a wrong one names the option).
std::unique_ptr<CLI::App> makeCommandLine(Options& options);

}  // namespace tools::pdconsole
