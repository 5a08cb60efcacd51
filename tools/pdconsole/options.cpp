#include "tools/pdconsole/options.h"

#include <charconv>
#include <functional>
#include <map>

namespace pdconsole {

const char* usageText() {
    return "usage: pdconsole [--module PATH] --list-configs\n"
           "       pdconsole [--module PATH] --category N --app ID [--extra TEXT]\n"
           "                 [--type TEXT] [--click URL]... [--save] [--dump] [--screenshot FILE]\n"
           "       pdconsole [--module PATH] --export SRC DST\n"
           "       pdconsole [--module PATH] --import SRC DST METHOD\n"
           "       pdconsole [--module PATH]            (console window)\n"
           "       pdconsole --help | --version\n";
}

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    auto text = [](auto& target) -> Setter {
        return [&target](const std::string& v) {
            target = v;
            return true;
        };
    };
    // Options taking a value.
    const std::map<std::string, Setter> valued{
        {"--module", text(options.modulePath)},
        {"--app", text(options.app)},
        {"--extra", text(options.extra)},
        {"--category",
         [&](const std::string& v) {
             int n = 0;
             auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
             if (ec != std::errc() || end != v.data() + v.size())
                 return false;
             options.category = n;
             return true;
         }},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--list-configs") {
            options.listConfigs = true;
        } else if (arg == "-h") {
            options.info = ostrel::sys::InfoRequest::Help;
        } else if (const auto info = ostrel::sys::infoRequest(arg);
                   info != ostrel::sys::InfoRequest::None) {
            options.info = info;
        } else if (auto it = valued.find(arg); it != valued.end()) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            if (!it->second(args[++i])) {
                error = "bad value for " + arg + ": " + args[i];
                return false;
            }
        } else if (const OptionMatch match =
                       parsePageOption(args, i, options.page, options.xport, error);
                   match != OptionMatch::NotMine) {
            if (match == OptionMatch::BadValues)
                return false;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.scripted() && (!options.category || !options.app)) {
        error = "--category and --app go together";
        return false;
    }
    if (options.page.any() && !options.scripted()) {
        error = "page steps need --category and --app";
        return false;
    }
    return true;
}

}  // namespace pdconsole
