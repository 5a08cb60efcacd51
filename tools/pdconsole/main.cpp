// pdconsole: the stand-in policy console that hosts the homepane plug-in.
#include <QApplication>
#include <cstdio>

#include "platform/system/command_line.h"
#include "platform/text/utf.h"
#include "tools/pdconsole/console_window.h"
#include "tools/pdconsole/options.h"
#include "tools/pdconsole/plugin_host.h"
#include "tools/pdconsole/scripted_run.h"

namespace {

// Prints one tab-separated line per configuration row: index, class name, category number, name
// and position. If the read fails, it writes the described failure to stderr and returns 1.
int listConfigs(tools::pdconsole::PluginHost& host) {
    std::vector<tools::pdconsole::ConfigRow> rows;
    const auto hr = host.configs(rows);
    if (ostrel::com::FAILED(hr)) {
        std::fprintf(stderr, "pdconsole: %s\n",
                     tools::pdconsole::describeFailure("reading the configurations", hr).c_str());
        return 1;
    }
    using ostrel::text::utf16ToUtf8;
    for (const auto& row : rows)
        std::printf("%d\t%s\t%d\t%s\t%d\n", row.index, utf16ToUtf8(row.className).c_str(),
                    static_cast<int>(row.category), utf16ToUtf8(row.name).c_str(), row.position);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tools::pdconsole::Options options;
    // A returned code means the run ends here with that code, whether for help, version or a parse
    // error.
    if (const auto code =
            ostrel::sys::parseCommandLine(*tools::pdconsole::makeCommandLine(options), argc, argv, 2))
        return *code;
    std::string error;

    tools::pdconsole::PluginHost host;
    if (!host.open(options.modulePath, error)) {
        std::fprintf(stderr, "pdconsole: %s\n", error.c_str());
        return 1;
    }
    // Export and import run before any QApplication exists, so they need no display, and the
    // process exits with runXport's code.
    if (options.xport.kind != tools::pdconsole::XportRequest::Kind::None)
        return tools::pdconsole::runXport(host.plugin(), options.xport);
    // Listing needs no display.
    if (options.listConfigs && !options.scripted())
        return listConfigs(host);

    int code = 0;
    {
        // Qt requires this attribute to be set before the QApplication is constructed.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the pane's browser
        QApplication app(argc, argv);
        // In a scripted run the listing comes first, and a failed listing skips the run.
        if (options.listConfigs)
            code = listConfigs(host);
        if (code == 0 && options.scripted()) {
            code = tools::pdconsole::ScriptedRun(host, options).run();
        } else if (code == 0) {
            // The window is destroyed at the end of this branch, which closes the pane through the
            // plug-in before host.release below.
            tools::pdconsole::ConsoleWindow window(host, tools::pdconsole::ConsoleSetup::standard());
            window.show();
            code = app.exec();
        }
        host.release();  // the pane goes while the application still exists
    }
    return code;
}
