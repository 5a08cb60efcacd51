// Finds and holds the plug-in: through the registry (CoCreateInstance) or from a given module.
#pragma once

#include <string>
#include <vector>

#include "homepane/com/plugin_interfaces.h"

namespace tools::pdconsole {

using namespace homepane;

struct ConfigRow {
    int index = 0;
    std::u16string className;
    PDP_CATEGORY category = PDP_CAT_EXEC;
    std::u16string name;
    int position = 0;
};

class PluginHost {
  public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Creates the plug-in object; false with a readable reason in `error`.
    bool open(const std::string& modulePath, std::string& error);

    IPDPlugin* plugin() const { return plugin_.get(); }
    // Every configuration the plug-in offers, in its order.
    HRESULT configs(std::vector<ConfigRow>& rows) const;
    // Closes the pane and lets go of the plug-in.
    void release();

  private:
    ComPtr<IPDPlugin> plugin_;
};

std::string describeFailure(const std::string& what, HRESULT hr);

}  // namespace tools::pdconsole
