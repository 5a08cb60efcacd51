// pdconsole's page scripting: drives the shown pane like a user would (typing, link clicks,
// Save) and reports what the page shows; also Export and Import through IPDXport.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "homepane/com/plugin_interfaces.h"

class QJsonObject;
class QString;
class QWidget;

namespace tools::pdconsole {

using namespace homepane;

class ConsoleCallback;

struct PageScript {
    std::optional<std::string> type;        // --type TEXT
    std::vector<std::string> clicks;        // --click URL, repeatable
    bool save = false;                      // --save
    bool dump = false;                      // --dump
    std::optional<std::string> screenshot;  // --screenshot FILE

    bool any() const { return type || !clicks.empty() || save || dump || screenshot; }
};

struct XportRequest {
    enum class Kind { None, Export, Import };
    Kind kind = Kind::None;  // --export SRC DST | --import SRC DST METHOD
    std::string source;
    std::string target;
    int method = 0;
};

// Waits until the pane has filled its page (at most 15 seconds), then runs the steps in the
// order type, clicks, save, dump, screenshot. Returns the exit code.
int runPageScript(IPDPlugin* plugin, QWidget* pane, ConsoleCallback& callback,
                  const PageScript& script);

// The pane's page as a user meets it, for the steps above and the console's tests.
// Whether the pane filled its page in time (15 seconds).
bool waitForFilledPage(QWidget* pane);
// The values --dump prints: each element's text (null when missing) and "modified".
QJsonObject pageValues(QWidget* pane, IPDPlugin* plugin);
// Replaces the documentation as typing does; false when the page has no text area.
bool typeDocumentation(QWidget* pane, const QString& text);
// The pane as a picture, once the browser has painted its page as it stands (the filled values,
// not the template's text); nothing when no frame came in time.
std::optional<QImage> paintedPicture(QWidget* pane);
// A link click on `address`, as the user makes one.
void clickLink(QWidget* pane, const QString& address);

// Calls IPDXport::Export or ::Import; the exit code.
int runXport(IPDPlugin* plugin, const XportRequest& request);

}  // namespace tools::pdconsole
