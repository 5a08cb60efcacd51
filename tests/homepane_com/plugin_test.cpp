// CPDGeneralPlugin through its interfaces: the configuration table, argument checks, the pane's
// life cycle and the "set_dirty" notifications, and IDispatch reaching the vtable methods.
#include <QPointer>
#include <QWidget>

#include "tests/homepane_com/module_fixture.h"

namespace homepane::testing {
namespace {

// Expected class name and category of one configuration entry. Name and position are the same for
// all entries and are checked as constants.
struct Row {
    const char16_t* className;
    PDP_CATEGORY category;
};
// Row i is what GetInfo must return for index i, so the order matters. The count of 14 is also the
// first index ArgumentChecksWriteNothing expects to be refused.
constexpr Row kTable[14] = {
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
};

// Save reports the pane clean with number 0, and CopyTo or Clear report it dirty with 1. Both have
// an empty argument, are not synchronous and pass no result pointer.
const Event kClean{u"set_dirty", 0, u"", 0, false};
const Event kDirty{u"set_dirty", 1, u"", 0, false};

// Each test gets the process's one plug-in object, a 400 by 300 host widget and a callback on the
// test's stack that records every LaunchEvent.
class PluginTest : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        plugin_ = Plugin();
        ASSERT_TRUE(plugin_);
        host_.resize(400, 300);
    }
    // Close runs before the pointer is dropped and before the base TearDown. The callback starts
    // with one reference, so a count of 1 afterwards means the pane released every reference it
    // took.
    void TearDown() override {
        plugin_->Close();
        plugin_.reset();
        ModuleTest::TearDown();
        EXPECT_EQ(callback_.refs, 1u);  // the pane let go of the console's callback
    }
    // Returns the widget behind the child handle that Create wrote, parented to host_.
    QWidget* CreatePane() {
        HWND64 child = 0;
        EXPECT_EQ(plugin_->Create(handleFromWidget(&host_), &callback_, &child), S_OK);
        return widgetFromHandle<QWidget>(child);
    }

    ComPtr<IPDPlugin> plugin_;
    RecordingCallback callback_;
    QWidget host_;
};

// Only class name and category vary by index; every entry is named "General" at position 0.
TEST_F(PluginTest, ConfigurationTable) {
    INT count = 0;
    ASSERT_EQ(plugin_->GetConfigCount(&count), S_OK);
    ASSERT_EQ(count, 14);
    for (INT i = 0; i < count; ++i) {
        Bstr className, name;
        PDP_CATEGORY cat{};
        INT position = -1;
        ASSERT_EQ(plugin_->GetInfo(i, className.put(), &cat, name.put(), &position), S_OK);
        EXPECT_EQ(className.view(), kTable[i].className) << i;
        EXPECT_EQ(cat, kTable[i].category) << i;
        EXPECT_EQ(name.view(), u"General") << i;
        EXPECT_EQ(position, 0) << i;
    }
}

// The out parameters start at sentinels (null, PDP_CAT_OPTIONS, 7), so any write by a refused call
// shows as a changed value.
TEST_F(PluginTest, ArgumentChecksWriteNothing) {
    EXPECT_EQ(plugin_->GetConfigCount(nullptr), E_INVALIDARG);
    // -1 is below the range, 14 is one past the last entry, and 1000 is far outside.
    for (INT index : {-1, 14, 1000}) {
        BSTR className = nullptr, name = nullptr;
        PDP_CATEGORY cat = PDP_CAT_OPTIONS;
        INT position = 7;
        EXPECT_EQ(plugin_->GetInfo(index, &className, &cat, &name, &position), E_INVALIDARG);
        EXPECT_EQ(className, nullptr);
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(cat, PDP_CAT_OPTIONS);
        EXPECT_EQ(position, 7);
    }
    // Each call passes null for a different one of the four outputs. s stands in for both strings,
    // so its staying null shows nothing was written before the refusal.
    BSTR s = nullptr;
    PDP_CATEGORY cat{};
    INT n = 0;
    EXPECT_EQ(plugin_->GetInfo(0, nullptr, &cat, &s, &n), E_INVALIDARG);
    EXPECT_EQ(plugin_->GetInfo(0, &s, nullptr, &s, &n), E_INVALIDARG);
    EXPECT_EQ(plugin_->GetInfo(0, &s, &cat, nullptr, &n), E_INVALIDARG);
    EXPECT_EQ(plugin_->GetInfo(0, &s, &cat, &s, nullptr), E_INVALIDARG);
    EXPECT_EQ(s, nullptr);

    EXPECT_EQ(plugin_->IsModified(nullptr), E_INVALIDARG);
    HWND64 first = 5, last = 5;
    EXPECT_EQ(plugin_->GetFirstAndLastTabStop(nullptr, &last), E_INVALIDARG);
    EXPECT_EQ(plugin_->GetFirstAndLastTabStop(&first, nullptr), E_INVALIDARG);
    // A missing child pointer gives E_POINTER, not the E_INVALIDARG of the other checks.
    EXPECT_EQ(plugin_->Create(handleFromWidget(&host_), &callback_, nullptr), E_POINTER);
}

// Before Create, each request succeeds without effect. IsModified gives 0, the tab stops are 0, no
// event reaches the callback and the host gets no child.
TEST_F(PluginTest, WithoutAPaneRequestsDoNothing) {
    Bstr app(u"application:{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(plugin_->Load(PDP_CAT_GENERAL, app.get(), nullptr), S_OK);
    EXPECT_EQ(plugin_->Save(), S_OK);
    EXPECT_EQ(plugin_->CopyTo(app.get()), S_OK);
    EXPECT_EQ(plugin_->Clear(), S_OK);
    EXPECT_EQ(plugin_->ExecuteCommand(nullptr, 1, nullptr), S_OK);
    LONG modified = 9;
    EXPECT_EQ(plugin_->IsModified(&modified), S_OK);
    EXPECT_EQ(modified, 0);
    HWND64 first = 5, last = 5;
    EXPECT_EQ(plugin_->GetFirstAndLastTabStop(&first, &last), S_OK);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(plugin_->Close(), S_OK);
    EXPECT_TRUE(callback_.events.empty());
    EXPECT_TRUE(host_.children().isEmpty());
}

// A second Create destroys the first pane's widget, which QPointer shows by turning null, and
// parents the new one to the host.
TEST_F(PluginTest, CreateReplacesThePaneAndCloseDestroysIt) {
    QPointer<QWidget> first = CreatePane();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), &host_);
    EXPECT_GT(callback_.refs, 1u);  // the pane holds the callback

    QPointer<QWidget> second = CreatePane();
    ASSERT_TRUE(second);
    EXPECT_FALSE(first);  // the first pane window is gone
    EXPECT_EQ(second->parentWidget(), &host_);

    // A tab stop of 0 is allowed. Any nonzero stop must be a widget inside the current pane, not
    // the destroyed one.
    HWND64 firstStop = 0, lastStop = 0;
    EXPECT_EQ(plugin_->GetFirstAndLastTabStop(&firstStop, &lastStop), S_OK);
    for (HWND64 stop : {firstStop, lastStop})
        if (stop) {
            EXPECT_TRUE(second->isAncestorOf(widgetFromHandle<QWidget>(stop)));
        }

    // Close deletes the pane and hands back the callback reference the pane held.
    EXPECT_EQ(plugin_->Close(), S_OK);
    EXPECT_FALSE(second);
    EXPECT_EQ(callback_.refs, 1u);
}

// The parent is deleted behind the plug-in's back. Afterwards the plug-in must act as if it had no
// pane, with no events and no use of the freed widget.
TEST_F(PluginTest, ConsoleDestroyingTheParentLeavesNoDanglingPane) {
    auto parent = std::make_unique<QWidget>();
    HWND64 child = 0;
    ASSERT_EQ(plugin_->Create(handleFromWidget(parent.get()), &callback_, &child), S_OK);
    ASSERT_NE(child, 0u);
    parent.reset();  // Qt deletes the pane with its parent
    LONG modified = 9;
    EXPECT_EQ(plugin_->IsModified(&modified), S_OK);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(plugin_->Save(), S_OK);
    EXPECT_EQ(plugin_->Close(), S_OK);
    EXPECT_TRUE(callback_.events.empty());
}

// Each case's events are cleared first, and only the last one is compared, because a call may send
// more than one.
TEST_F(PluginTest, SaveCopyToAndClearTellTheConsole) {
    ASSERT_TRUE(CreatePane());
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        Event last;
    };
    Bstr target(u"application:{00000000-0000-0000-0000-000000000001}");
    const Case cases[] = {
        {"Save", [&] { return plugin_->Save(); }, kClean},
        {"CopyTo", [&] { return plugin_->CopyTo(target.get()); }, kDirty},
        {"Clear", [&] { return plugin_->Clear(); }, kDirty},
        {"Save again", [&] { return plugin_->Save(); }, kClean},
    };
    for (const Case& c : cases) {
        callback_.events.clear();
        EXPECT_EQ(c.call(), S_OK) << c.what;
        ASSERT_FALSE(callback_.events.empty()) << c.what;
        EXPECT_EQ(callback_.events.back(), c.last) << c.what;
    }
}

// IDispatch::Invoke of a method named by GetIDsOfNames.
HRESULT InvokeByName(IDispatch* d, const char16_t* name, std::vector<Variant> args,
                     VARIANT* result) {
    // IDispatch expects arguments in reverse order, so the list given in declaration order is
    // reversed. An empty list is passed as a null array, and no named arguments are used.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    const HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr))
        return hr;
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

// Every value read through Invoke is compared with the same call made through the vtable.
TEST_F(PluginTest, InvokeByNameMatchesTheVtable) {
    ComPtr<IDispatch> dispatch = plugin_.as<IDispatch>();
    ASSERT_TRUE(dispatch);
    UINT infoCount = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&infoCount), S_OK);
    EXPECT_EQ(infoCount, 1u);

    LONG count = 0;
    Variant none;
    ASSERT_EQ(
        InvokeByName(dispatch.get(), u"GetConfigCount", {Variant::byRef(VT_I4, &count)}, &none),
        S_OK);
    // A by-reference VT_I4 receives the out count.
    EXPECT_EQ(count, 14);
    // nCount is an out parameter, not the return value: it cannot be left out.
    EXPECT_EQ(InvokeByName(dispatch.get(), u"GetConfigCount", {}, &none), DISP_E_BADPARAMCOUNT);

    // The first, a middle and the last index are tried. The lowercase "getinfo" must still resolve
    // through GetIDsOfNames.
    for (INT index : {0, 10, 13}) {
        BSTR className = nullptr, name = nullptr;
        LONG cat = -1, position = -1;
        Variant result;
        ASSERT_EQ(InvokeByName(dispatch.get(), u"getinfo",
                               {Variant(LONG{index}), Variant::byRef(VT_BSTR, &className),
                                Variant::byRef(VT_I4, &cat), Variant::byRef(VT_BSTR, &name),
                                Variant::byRef(VT_I4, &position)},
                               &result),
                  S_OK);
        Bstr vtClass, vtName;
        PDP_CATEGORY vtCat{};
        INT vtPosition = -1;
        ASSERT_EQ(plugin_->GetInfo(index, vtClass.put(), &vtCat, vtName.put(), &vtPosition), S_OK);
        EXPECT_EQ(bstrView(className), vtClass.view());
        EXPECT_EQ(cat, static_cast<LONG>(vtCat));
        EXPECT_EQ(bstrView(name), vtName.view());
        EXPECT_EQ(position, vtPosition);
        // The strings Invoke wrote into the raw BSTRs belong to the caller and are freed here. The
        // vtable's copies are freed by Bstr.
        SysFreeString(className);
        SysFreeString(name);
    }
    BSTR unused = nullptr;
    LONG n = 0;
    Variant result;
    // An index one past the end is refused through Invoke with the same E_INVALIDARG as through
    // the vtable.
    EXPECT_EQ(InvokeByName(
                  dispatch.get(), u"GetInfo",
                  {Variant(LONG{14}), Variant::byRef(VT_BSTR, &unused), Variant::byRef(VT_I4, &n),
                   Variant::byRef(VT_BSTR, &unused), Variant::byRef(VT_I4, &n)},
                  &result),
              E_INVALIDARG);

    // Create, Save and IsModified through Invoke drive the same pane and callback.
    ComPtr<IDispatch> callbackDispatch = ComPtr<IPDPluginCallback>(&callback_).as<IDispatch>();
    // The callback goes in as VT_DISPATCH. detach moves the reference into the variant, and
    // TearDown's check that the count returns to 1 covers it.
    HWND64 child = 0;
    Variant callbackArg;
    callbackArg.vt = VT_DISPATCH;
    callbackArg.pdispVal = callbackDispatch.detach();
    ASSERT_EQ(InvokeByName(
                  dispatch.get(), u"Create",
                  {Variant(handleFromWidget(&host_)), callbackArg, Variant::byRef(VT_UI8, &child)},
                  &result),
              S_OK);
    // Create's third argument is a by-reference VT_UI8 that receives the child handle.
    QPointer<QWidget> pane = widgetFromHandle<QWidget>(child);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->parentWidget(), &host_);

    ASSERT_EQ(InvokeByName(dispatch.get(), u"Save", {}, &result), S_OK);
    ASSERT_FALSE(callback_.events.empty());
    EXPECT_EQ(callback_.events.back(), kClean);

    // IsModified's out value comes back as the VT_I4 result of Invoke and must equal the vtable's
    // answer.
    Variant modified;
    ASSERT_EQ(InvokeByName(dispatch.get(), u"IsModified", {}, &modified), S_OK);
    LONG vtModified = -1;
    ASSERT_EQ(plugin_->IsModified(&vtModified), S_OK);
    EXPECT_EQ(modified.vt, VT_I4);
    EXPECT_EQ(modified.lVal, vtModified);

    // Close through Invoke deletes the same pane that Create made.
    ASSERT_EQ(InvokeByName(dispatch.get(), u"Close", {}, &result), S_OK);
    EXPECT_FALSE(pane);
}

// The contract a console relies on when it calls by dispatch identifier: each interface's name
// and help string, and method k at 0x60020000 + k with the help string "method " + name.
struct ContractCase {
    // Interface name, help string and method names in declaration order.
    const char16_t* name;
    const char16_t* help;
    std::vector<const char16_t*> methods;
};

// MEMBERID_NIL documents the interface itself. Method k must sit at 0x60020000 + k; for kPlugin, k
// = 7 gives 0x60020007, named "IsModified" with help "method IsModified". The function count must
// equal the list, so no extra methods are allowed.
void ExpectContract(ITypeInfo* info, const ContractCase& c) {
    ASSERT_TRUE(info);
    Bstr name, doc;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), c.name);
    EXPECT_EQ(doc.view(), c.help);
    UINT count = 0;
    ASSERT_EQ(info->GetFuncCount(&count), S_OK);
    EXPECT_EQ(count, c.methods.size());
    for (std::size_t k = 0; k < c.methods.size(); ++k) {
        const MEMBERID id = 0x60020000 + static_cast<MEMBERID>(k);
        ASSERT_EQ(info->GetDocumentation(id, name.put(), doc.put(), nullptr, nullptr), S_OK);
        EXPECT_EQ(name.view(), c.methods[k]) << std::hex << id;
        EXPECT_EQ(doc.str(), u"method " + std::u16string(c.methods[k])) << std::hex << id;
    }
}

// Eleven methods in vtable order, so GetConfigCount is at 0x60020000 and IsModified at 0x60020007.
const ContractCase kPlugin{
    u"IPDPlugin",
    u"IPDPlugin Interface",
    {u"GetConfigCount", u"GetInfo", u"Create", u"Close", u"GetFirstAndLastTabStop", u"Load",
     u"Save", u"IsModified", u"ExecuteCommand", u"CopyTo", u"Clear"}};
const ContractCase kXport{u"IPDXport", u"IPDXport Interface", {u"Export", u"Import"}};

// Type info for each of the plug-in's two interfaces comes from the object itself.
TEST_F(PluginTest, DispatchIdentifiersFollowTheDeclarationOrder) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(plugin_->GetTypeInfo(0, 0, info.put()), S_OK);
    ExpectContract(info.get(), kPlugin);
    ComPtr<IPDXport> xport = plugin_.as<IPDXport>();
    ASSERT_TRUE(xport);
    ASSERT_EQ(xport->GetTypeInfo(0, 0, info.put()), S_OK);
    ExpectContract(info.get(), kXport);

    // The console's side of the contract, described by the same tables.
    const std::pair<const DispInterface*, ContractCase> consoleSide[] = {
        {&dispTable<IPDPluginCallback>(),
         {u"IPDPluginCallback",
          u"IPDPlugin Callback Interface",
          {u"LaunchEvent", u"SetMenu", u"SetToolBar", u"SetAccelerator", u"BrowseForProfile"}}},
        {&dispTable<IPDXportAliasGuidMapper>(),
         {u"IPDXportAliasGuidMapper", u"IPDXportAliasGuidMapper Interface", {u"Register", u"Map"}}},
    };
    // The callback and alias-mapper interfaces come from the dispatch tables alone, with no object
    // behind them.
    for (const auto& [table, expected] : consoleSide) {
        ASSERT_EQ(dispGetTypeInfo(*table, 0, info.put()), S_OK);
        ExpectContract(info.get(), expected);
    }

    // Invoke by identifier alone reaches the method a console expects there: 0x60020000 is
    // GetConfigCount, 0x60020007 IsModified (its retval may be left out).
    LONG count = 0;
    // One by-reference argument needs no reversal.
    Variant out = Variant::byRef(VT_I4, &count);
    DISPPARAMS params{&out, nullptr, 1, 0};
    Variant result;
    ASSERT_EQ(plugin_->Invoke(0x60020000, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                              nullptr),
              S_OK);
    EXPECT_EQ(count, 14);
    // IsModified is called with no arguments and its value lands in result. With no pane it is 0.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(
        plugin_->Invoke(0x60020007, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0);
}

// With no Create, Export and Import still succeed and send nothing to the callback.
TEST_F(PluginTest, ExportAndImportNeedNoPane) {
    ComPtr<IPDXport> xport = plugin_.as<IPDXport>();
    ASSERT_TRUE(xport);
    Bstr source(u"application:{00000000-0000-0000-0000-000000000002}");
    Bstr target(u"application:{00000000-0000-0000-0000-000000000003}");
    EXPECT_EQ(xport->Export(nullptr, source.get(), target.get(), 1), S_OK);
    EXPECT_EQ(xport->Import(nullptr, source.get(), target.get(), PDP_IM_SKIP, nullptr), S_OK);
    EXPECT_TRUE(callback_.events.empty());
}

}  // namespace
}  // namespace homepane::testing
