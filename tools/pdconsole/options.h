// pdconsole's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system/program_info.h"
#include "tools/pdconsole/page_script.h"

namespace pdconsole {

struct Options {
    std::string modulePath;          // --module PATH: load this module instead of the registry
    bool listConfigs = false;        // --list-configs
    std::optional<int> category;     // --category N
    std::optional<std::string> app;  // --app ID
    std::string extra;               // --extra TEXT
    ostrel::sys::InfoRequest info = ostrel::sys::InfoRequest::None;  // --help (-h), --version
    PageScript page;     // --type --click --save --dump --screenshot
    XportRequest xport;  // --export | --import

    // A scripted run shows one node and ends; without it the console window comes up.
    bool scripted() const { return category.has_value() || app.has_value(); }
};

// Parses argv; false with a message in `error` for an unknown option or a missing value.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

const char* usageText();

}  // namespace pdconsole
