// The homepane module loaded into the test process through the COM runtime, a temporary hive,
// and a console callback that records every LaunchEvent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "homepane/com/plugin_interfaces.h"
#include "homepane/com/server_ids.h"
#include "platform/com/runtime.h"
#include "tests/support/temp_stores.h"

namespace homepane::testing {

struct Event {
    std::u16string command;
    INT number;
    std::u16string argument;
    LONG synchronous;
    bool hadResultPointer;
    friend bool operator==(const Event&, const Event&) = default;
};

class RecordingCallback final : public DispatchImpl<IPDPluginCallback> {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answerQuery(static_cast<IPDPluginCallback*>(this), riid,
                           {IID_IUnknown, IID_IDispatch, IID_IPDPluginCallback}, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    HRESULT LaunchEvent(BSTR cmd, INT n, BSTR arg, LONG sync, VARIANT* res) override {
        events.push_back({std::u16string(bstrView(cmd)), n, std::u16string(bstrView(arg)), sync,
                          res != nullptr});
        return S_OK;
    }
    HRESULT SetMenu(INT) override { return S_OK; }
    HRESULT SetToolBar(INT, INT) override { return S_OK; }
    HRESULT SetAccelerator(INT, INT) override { return S_OK; }
    HRESULT BrowseForProfile(PDP_CATEGORY, BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }

    ULONG refs = 1;
    std::vector<Event> events;
};

// The module's entry points, resolved once per process (the module stays loaded).
struct ModuleEntries {
    std::shared_ptr<ostrel::com::Module> module;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
};
const ModuleEntries& Entries();

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The one plug-in object, through the module's class factory.
    ComPtr<IPDPlugin> Plugin();

    ostrel::test::TempHives hive_;
};

}  // namespace homepane::testing
