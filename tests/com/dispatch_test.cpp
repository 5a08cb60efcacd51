// The table-driven IDispatch: names to identifiers, argument unpacking, return values and the
// type information, checked against the same object's virtual-table calls.
#include <gtest/gtest.h>

#include "platform/com/dispatch.h"

using namespace ostrel::com;

namespace {

// ISample adds three methods after IDispatch's. Sample implements them directly, and Invoke
// reaches them through the table given in dispTable<ISample>.
constexpr IID IID_ISample{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

struct ISample : IDispatch {
    static constexpr const IID& iid = IID_ISample;
    virtual HRESULT Add(INT a, INT b, INT* sum) = 0;
    virtual HRESULT Echo(BSTR text, BSTR* copy) = 0;
    virtual HRESULT Widen(ULONGLONG handle, LONG flag, ULONGLONG* out) = 0;
};

// Sample is the object under test. DispatchImpl<ISample> supplies the IDispatch methods, including
// the type information, so only IUnknown and ISample's own methods are written here.
class Sample final : public DispatchImpl<ISample> {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answerQuery(this, riid, {IID_IUnknown, IID_IDispatch, IID_ISample}, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    // Release only counts down and never frees, because every Sample in these tests lives on the
    // stack.
    ULONG Release() override { return --refs; }
    HRESULT Add(INT a, INT b, INT* sum) override {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        // calls counts only completed Add calls, so a test can tell that a refused Invoke never
        // reached the method.
        ++calls;
        return S_OK;
    }
    HRESULT Echo(BSTR text, BSTR* copy) override {
        if (!copy)
            return E_POINTER;
        *copy = SysAllocString(bstrView(text));
        return S_OK;
    }
    HRESULT Widen(ULONGLONG handle, LONG flag, ULONGLONG* out) override {
        *out = handle + static_cast<ULONGLONG>(flag);
        return S_OK;
    }
    ULONG refs = 1;
    int calls = 0;
};

}  // namespace

// Invoke, GetIDsOfNames and the type information are all served from this table.
// DispRetval::LastParam makes the last pointer parameter of Add and Echo into Invoke's result.
// Widen has no such marker, so its out parameter must be passed explicitly as a by-reference
// argument.
template <>
const DispInterface& ostrel::com::dispTable<ISample>() {
    static const DispInterface table{
        u"ISample",
        IID_ISample,
        u"ISample Interface",
        {
            dispMethod<&ISample::Add>(u"Add", {u"a", u"b", u"sum"}, DispRetval::LastParam),
            dispMethod<&ISample::Echo>(u"Echo", {u"text", u"copy"}, DispRetval::LastParam),
            dispMethod<&ISample::Widen>(u"Widen", {u"handle", u"flag", u"out"}),
        }};
    return table;
}

namespace {

// Looks up a single member name. The EXPECT inside makes a failed lookup fail the calling test,
// and id starts at zero.
DISPID idOf(IDispatch* d, const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
}

// Arguments are given first-to-last here and reversed as DISPPARAMS wants them.
HRESULT call(IDispatch* d, DISPID id, std::vector<Variant> args, VARIANT* result,
             UINT* argErr = nullptr) {
    // The vector owns copies of the arguments for the whole Invoke call, and DISPPARAMS only
    // points into it.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    // No arguments means a null array with a count of zero. No named arguments are ever passed
    // here.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, argErr);
}

TEST(Dispatch, IdentifiersFollowDeclarationOrderAndIgnoreCase) {
    Sample s;
    // Each identifier is 0x60020000 plus the member's position in the table, and the lookup
    // ignores case.
    EXPECT_EQ(idOf(&s, u"Add"), 0x60020000);
    EXPECT_EQ(idOf(&s, u"echo"), 0x60020001);
    EXPECT_EQ(idOf(&s, u"WIDEN"), 0x60020002);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"b"),
                        const_cast<LPOLESTR>(u"nope")};
    DISPID ids[3];
    // With several names, the first is the member and the rest are its parameters. "b" gets its
    // position 1, and an unknown name gets DISPID_UNKNOWN. The call still reports
    // DISP_E_UNKNOWNNAME after filling in the names it did find.
    EXPECT_EQ(s.GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 0x60020000);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);

    LPOLESTR missing[] = {const_cast<LPOLESTR>(u"Subtract")};
    EXPECT_EQ(s.GetIDsOfNames(IID_NULL, missing, 1, 0, ids), DISP_E_UNKNOWNNAME);
    // A non-null interface identifier is refused with DISP_E_UNKNOWNINTERFACE, and that result is
    // reported ahead of the unknown name.
    EXPECT_EQ(s.GetIDsOfNames(IID_ISample, missing, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST(Dispatch, InvokeReachesTheVirtualFunction) {
    Sample s;
    Variant result;
    // Two arguments are given for three parameters. The last parameter, sum, is taken as the
    // return value and arrives as VT_I4.
    ASSERT_EQ(call(&s, 0x60020000, {Variant(LONG{40}), Variant(LONG{2})}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    EXPECT_EQ(s.calls, 1);

    // The return value may also be passed as a reference argument.
    LONG sum = 0;
    ASSERT_EQ(call(&s, 0x60020000,
                   {Variant(LONG{1}), Variant(LONG{2}), Variant::byRef(VT_I4, &sum)}, nullptr),
              S_OK);
    EXPECT_EQ(sum, 3);

    Variant echoed;
    // The explicit length of 3 keeps the embedded nul. A length found by searching for the
    // terminator would stop after one character.
    ASSERT_EQ(call(&s, 0x60020001, {Variant(std::u16string_view(u"h\0i", 3))}, &echoed), S_OK);
    ASSERT_EQ(echoed.vt, VT_BSTR);
    EXPECT_EQ(bstrView(echoed.bstrVal), std::u16string_view(u"h\0i", 3));

    ULONGLONG widened = 0;
    // Widen has no return-value parameter, so its out parameter is passed by reference as VT_UI8.
    ASSERT_EQ(call(&s, 0x60020002,
                   {Variant(ULONGLONG{0x123456789ULL}), Variant(LONG{1}),
                    Variant::byRef(VT_UI8, &widened)},
                   nullptr),
              S_OK);
    EXPECT_EQ(widened, 0x12345678AULL);
}

TEST(Dispatch, BadCallsAreRefused) {
    Sample s;
    struct Case {
        const char* what;
        DISPID id;
        std::vector<Variant> args;
        HRESULT expected;
    };
    std::vector<Case> cases;
    // 0x60020003 is one past the last table entry.
    cases.push_back({"unknown member", 0x60020003, {}, DISP_E_MEMBERNOTFOUND});
    cases.push_back({"too few", 0x60020000, {Variant(LONG{1})}, DISP_E_BADPARAMCOUNT});
    cases.push_back(
        {"string for int", 0x60020000, {Variant(u"x"), Variant(LONG{1})}, DISP_E_TYPEMISMATCH});
    // A 64-bit value is refused for a 32-bit parameter rather than narrowed.
    cases.push_back({"64-bit for 32-bit",
                     0x60020000,
                     {Variant(ULONGLONG{1}), Variant(LONG{1})},
                     DISP_E_TYPEMISMATCH});
    // Widen's out parameter is given a plain LONG instead of a VT_UI8 reference.
    cases.push_back({"out of wrong type",
                     0x60020002,
                     {Variant(ULONGLONG{1}), Variant(LONG{1}), Variant(LONG{1})},
                     DISP_E_TYPEMISMATCH});
    for (auto& c : cases) {
        Variant result;
        EXPECT_EQ(call(&s, c.id, c.args, &result), c.expected) << c.what;
    }
    // None of the refused calls may reach Add.
    EXPECT_EQ(s.calls, 0);

    UINT argErr = 99;
    Variant result;
    // The arguments {1, "x"} are reversed to {"x", 1}, so the string sits at index 0. argErr is
    // therefore set to 0 instead of staying at 99.
    EXPECT_EQ(call(&s, 0x60020000, {Variant(LONG{1}), Variant(u"x")}, &result, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);  // the last argument sits first in DISPPARAMS

    Variant named(LONG{1});
    DISPID namedId = 0;
    // One named argument (cNamedArgs of 1) is refused outright with DISP_E_NONAMEDARGS.
    DISPPARAMS params{&named, &namedId, 1, 1};
    EXPECT_EQ(
        s.Invoke(0x60020000, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
}

TEST(Dispatch, TypeInformationComesFromTheTable) {
    Sample s;
    UINT count = 0;
    EXPECT_EQ(s.GetTypeInfoCount(&count), S_OK);
    // There is exactly one type information object, the one for ISample. A null out pointer gives
    // E_POINTER.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(s.GetTypeInfoCount(nullptr), E_POINTER);

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(s.GetTypeInfo(0, 0, info.put()), S_OK);
    // Index 1 is past the only type information.
    EXPECT_EQ(s.GetTypeInfo(1, 0, ComPtr<ITypeInfo>().put()), DISP_E_BADINDEX);
    GUID guid;
    ASSERT_EQ(info->GetGuid(&guid), S_OK);
    EXPECT_EQ(guid, IID_ISample);

    Bstr name, doc;
    ASSERT_EQ(info->GetDocumentation(0x60020001, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"Echo");
    // The table gives methods no help text, so the documentation string is "method " followed by
    // the name.
    EXPECT_EQ(doc.view(), u"method Echo");
    // MEMBERID_NIL asks about the interface itself and returns the table's interface text.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(doc.view(), u"ISample Interface");

    BSTR names[4] = {};
    UINT got = 0;
    // Add has one member name and three parameter names, which fill all four slots. Each returned
    // BSTR belongs to the caller, hence the frees below.
    ASSERT_EQ(info->GetNames(0x60020000, names, 4, &got), S_OK);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(bstrView(names[0]), u"Add");
    EXPECT_EQ(bstrView(names[3]), u"sum");
    for (BSTR n : names)
        SysFreeString(n);

    // Invoking through the type information reaches the same object.
    Variant a(LONG{5}), b(LONG{6});
    // These arguments are already in DISPPARAMS order, last argument first, so 6 and 5 sum to 11.
    // The cast passes ISample's pointer as the instance.
    VARIANT args[] = {b, a};
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    ASSERT_EQ(info->Invoke(static_cast<ISample*>(&s), 0x60020000, DISPATCH_METHOD, &params, &result,
                           nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.lVal, 11);
}

}  // namespace
