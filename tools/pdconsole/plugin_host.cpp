/*
 * Creates and holds the plug-in object, either through COM's class registry or through a class
 * factory taken from a given module, and lists its configurations. The constructor initializes COM
 * and the destructor releases the plug-in before uninitializing it, so the plug-in is always let
 * go while COM is still up. Failures become readable text through describeFailure, which adds the
 * HRESULT in hex, its system text and any detail left by the last COM error.
 */
#include "tools/pdconsole/plugin_host.h"

#include "homepane/com/server_ids.h"
#include "platform/com/runtime.h"

namespace tools::pdconsole {

std::string describeFailure(const std::string& what, HRESULT hr) {
    std::string text = what + ": " + hresultHex(hr) + " (" + hresultText(hr) + ")";
    const std::string detail = lastComErrorDetail();
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

PluginHost::PluginHost() {
    CoInitialize();
}

PluginHost::~PluginHost() {
    release();
    CoUninitialize();
}

// An empty modulePath means the registered server is used; otherwise the class object is asked for
// from that module, and the instance is made through its factory. On any failure plugin_ is reset,
// so plugin() returns null after a failed open.
bool PluginHost::open(const std::string& modulePath, std::string& error) {
    HRESULT hr = S_OK;
    if (modulePath.empty()) {
        hr = CoCreateInstance(CLSID_PDGeneralPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IPDPlugin,
                              plugin_.putVoid());
    } else {
        ComPtr<IClassFactory> factory;
        hr = CoGetClassObjectFromModule(modulePath, CLSID_PDGeneralPlugin, IID_IClassFactory,
                                        factory.putVoid());
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, IID_IPDPlugin, plugin_.putVoid());
    }
    if (FAILED(hr)) {
        error =
            describeFailure("cannot create the plug-in " + CLSID_PDGeneralPlugin.toString(), hr);
        plugin_.reset();
        return false;
    }
    return true;
}

// Stops at the first failing call and returns that HRESULT. Rows read before it stay in `rows`,
// and the failing row is not added.
HRESULT PluginHost::configs(std::vector<ConfigRow>& rows) const {
    rows.clear();
    INT count = 0;
    HRESULT hr = plugin_->GetConfigCount(&count);
    for (INT i = 0; SUCCEEDED(hr) && i < count; ++i) {
        Bstr className, name;
        ConfigRow row;
        row.index = i;
        hr = plugin_->GetInfo(i, className.put(), &row.category, name.put(), &row.position);
        row.className = className.str();
        row.name = name.str();
        if (SUCCEEDED(hr))
            rows.push_back(std::move(row));
    }
    return hr;
}

// Close is called only when a plug-in is held, so calling release twice, or after a failed open,
// does nothing more.
void PluginHost::release() {
    if (plugin_)
        plugin_->Close();
    plugin_.reset();
}

}  // namespace tools::pdconsole
