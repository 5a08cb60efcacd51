/*
 * Fills in the plug-in object: its configuration table, the pane name from the string table, pane
 * creation through the provider, and both IPDXport calls. Those calls pass only the source and
 * target profile strings to the provider's documentation copy and always return S_OK. The
 * reference count locks the module while any reference beyond the factory's own is held.
 */
#include "homepane/com/general_plugin.h"

#include <array>

#include "homepane/com/module_state.h"
#include "homepane/com/resources.h"
#include "homepane/com/server_ids.h"

namespace homepane {

namespace {
// GetInfo serves these rows by index, so this order is the order the console receives, and every
// row gets the same pane name.
constexpr std::array<PluginConfig, 14> kConfigs{{
    {u"application", PDP_CAT_GENERAL},
    {u"application", PDP_CAT_POLICIES},
    {u"application", PDP_CAT_SECURITY_LEVELS},
    {u"platform", PDP_CAT_GENERAL},
    {u"platform", PDP_CAT_POLICIES},
    {u"platform", PDP_CAT_SECURITY_LEVELS},
    {u"component", PDP_CAT_ASSIGNED_COMPONENTS},
    {u"component", PDP_CAT_ASSIGNED_COMPONENT},
    {u"component", PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY},
    {u"component", PDP_CAT_GENERAL},
    {u"helper", PDP_CAT_SECURITY_LEVEL},
    {u"undef", PDP_CAT_APPLICATIONS},
    {u"undef", PDP_CAT_COMPONENTS},
    {u"undef", PDP_CAT_START},
}};
}  // namespace

std::span<const PluginConfig> CPDGeneralPlugin::ConfigTable() {
    return kConfigs;
}

std::u16string CPDGeneralPlugin::PaneName() const {
    return LoadResString(IDS_GENERAL);
}

std::unique_ptr<CPluginDlg> CPDGeneralPlugin::CreatePaneDialog() {
    try {
        return panes_.CreatePane();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT CPDGeneralPlugin::QueryInterface(REFIID riid, void** ppv) {
    // IPDXport is answered through its own base so the pointer handed out has that interface's
    // layout; every other request goes through the IPDPlugin base, which also serves IUnknown and
    // IDispatch.
    if (riid == IID_IPDXport)
        return answerQuery(static_cast<IPDXport*>(this), riid, {riid}, ppv);
    return answerQuery(static_cast<IPDPlugin*>(this), riid,
                       {IID_IUnknown, IID_IDispatch, IID_IPDPlugin}, ppv);
}

// The class factory keeps one reference for the life of the module; every reference beyond it
// belongs to a client and keeps the module locked.
ULONG CPDGeneralPlugin::AddRef() {
    const ULONG count = ++refs_;
    // Worked count: the factory's AddRef takes 0 to 1 with no lock, a client's first AddRef takes
    // 1 to 2 and locks, and 2 to 3 does not lock again.
    if (count == 2)
        module::Lock();
    return count;
}

ULONG CPDGeneralPlugin::Release() {
    const ULONG count = --refs_;
    if (count == 0)
        delete this;  // COM objects own themselves through their count
    else if (count == 1)
        module::Unlock();
    return count;
}

HRESULT CPDGeneralPlugin::Export(BSTR, BSTR bstrSourceProfile, BSTR bstrTargetProfile, LONG) {
    panes_.CopyDocumentation(std::u16string(bstrView(bstrSourceProfile)),
                             std::u16string(bstrView(bstrTargetProfile)));
    return S_OK;
}

HRESULT CPDGeneralPlugin::Import(BSTR, BSTR bstrSourceProfile, BSTR bstrTargetProfile,
                                 PDP_IMPORT_METHOD, IPDXportAliasGuidMapper*) {
    panes_.CopyDocumentation(std::u16string(bstrView(bstrSourceProfile)),
                             std::u16string(bstrView(bstrTargetProfile)));
    return S_OK;
}

}  // namespace homepane
