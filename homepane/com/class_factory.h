// The singleton class factory of CPDGeneralPlugin: one plug-in object per process, made on the
// first CreateInstance and kept; a failed creation is remembered and answered again. The
// object takes its pane from the provider the module hands over.
#pragma once

#include <atomic>
#include <mutex>

#include "homepane/com/general_plugin.h"

namespace homepane {

class CPDGeneralPluginFactory final : public IClassFactory {
  public:
    explicit CPDGeneralPluginFactory(PaneProvider& panes) : panes_(panes) {}
    CPDGeneralPluginFactory(const CPDGeneralPluginFactory&) = delete;
    CPDGeneralPluginFactory& operator=(const CPDGeneralPluginFactory&) = delete;
    virtual ~CPDGeneralPluginFactory();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(INT lock) override;

  private:
    PaneProvider& panes_;  // outlives the factory: the module owns both
    std::atomic<ULONG> refs_{0};
    std::mutex lock_;
    bool tried_ = false;
    HRESULT created_ = S_OK;
    CPDGeneralPlugin* object_ = nullptr;  // one counted reference, released with the factory
};

}  // namespace homepane
