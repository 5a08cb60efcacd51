// The console's side of the contract: IPDPluginCallback. Every LaunchEvent is printed on stdout
// as one tab-separated line (for scripts) and handed to an optional listener (the window's log).
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <string>

#include "homepane/com/plugin_interfaces.h"

namespace tools::pdconsole {

using namespace homepane;

struct LaunchEventRecord {
    std::u16string command;
    INT number = 0;
    std::u16string argument;
    bool synchronous = false;
};

class ConsoleCallback final : public DispatchImpl<IPDPluginCallback> {
  public:
    // A new object holding one reference for the caller.
    static ComPtr<ConsoleCallback> create();

    void setListener(std::function<void(const LaunchEventRecord&)> listener) {
        listener_ = std::move(listener);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT LaunchEvent(BSTR bstrCmd, INT nArg, BSTR bstrArg, LONG bSynchronous,
                        VARIANT* vRes) override;
    HRESULT SetMenu(INT) override { return S_OK; }
    HRESULT SetToolBar(INT, INT) override { return S_OK; }
    HRESULT SetAccelerator(INT, INT) override { return S_OK; }
    HRESULT BrowseForProfile(PDP_CATEGORY, BSTR, BSTR, BSTR, BSTR* bstrProfileName) override;

    // The line printed for one event, without its line end.
    static std::string formatLine(const LaunchEventRecord& record);
    // The event in words for the window's log: what the console was asked to do.
    static QString describe(const LaunchEventRecord& record);

  private:
    ConsoleCallback() = default;
    std::atomic<ULONG> refs_{0};
    std::function<void(const LaunchEventRecord&)> listener_;
};

}  // namespace tools::pdconsole
