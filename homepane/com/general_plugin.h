// CPDGeneralPlugin: the one COM object of homepane. IPDPlugin drives the overview pane;
// IPDXport copies a profile's documentation during the console's export and import.
#pragma once

#include <atomic>

#include "homepane/com/pane_provider.h"
#include "homepane/com/plugin_impl.h"

namespace homepane {

class CPDGeneralPlugin final : public IPDPluginImpl<CPluginDlg>, public DispatchImpl<IPDXport> {
  public:
    explicit CPDGeneralPlugin(PaneProvider& panes) : panes_(panes) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Export(BSTR bstrXportMasterManifest, BSTR bstrSourceProfile, BSTR bstrTargetProfile,
                   LONG includeAliasValues) override;
    HRESULT Import(BSTR bstrXportMasterManifest, BSTR bstrSourceProfile, BSTR bstrTargetProfile,
                   PDP_IMPORT_METHOD importMethod,
                   IPDXportAliasGuidMapper* xportAliasGuidMapper) override;

    // The 14 (class word, category) pairs for which the pane is offered.
    static std::span<const PluginConfig> ConfigTable();

  protected:
    std::unique_ptr<CPluginDlg> CreatePaneDialog() override;
    std::span<const PluginConfig> Configs() const override { return ConfigTable(); }
    std::u16string PaneName() const override;

  private:
    PaneProvider& panes_;
    std::atomic<ULONG> refs_{0};
};

}  // namespace homepane
