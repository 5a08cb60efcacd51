/*
 * Serves IDispatch and a reduced ITypeInfo straight from a DispInterface table. Names map to
 * identifiers by table position, identifiers map back to rows, and Invoke hands the row's thunk
 * the caller's arguments. dispGetTypeInfo creates a TableTypeInfo whose calls route back into the
 * same dispGetIDsOfNames and dispInvoke that DispatchImpl uses, so both paths behave alike.
 */
#include "platform/com/dispatch.h"

#include <atomic>
#include <memory>

namespace ostrel::com {

namespace {

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c;
}

// Automation names compare without regard to (ASCII) case.
bool sameName(std::u16string_view a, const OLECHAR* b) {
    // b must end exactly where a ends: "Name" matches "name" but not "names", since b[4] is then
    // not NUL. Testing b[i] first keeps the loop from reading past b's terminator.
    if (!b)
        return false;
    std::size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == 0 || lower(a[i]) != lower(b[i]))
            return false;
    return b[i] == 0;
}

const DispMethod* methodById(const DispInterface& table, DISPID id) {
    // Identifiers below kFirstDispId or past the last row find nothing; kFirstDispId + 2 selects
    // the third row.
    if (id < kFirstDispId)
        return nullptr;
    const auto k = static_cast<std::size_t>(id - kFirstDispId);
    return k < table.methods.size() ? &table.methods[k] : nullptr;
}

class TableTypeInfo final : public ITypeInfo {
  public:
    // The table is held by reference, so it has to outlive every type-information object handed
    // out for it.
    explicit TableTypeInfo(const DispInterface& table) : table_(table) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answerQuery(this, riid, {IID_IUnknown, IID_ITypeInfoLite}, ppv);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;  // COM objects own themselves through their count
        return left;
    }

    HRESULT GetGuid(GUID* guid) override {
        if (!guid)
            return E_POINTER;
        *guid = table_.iid;
        return S_OK;
    }
    HRESULT GetFuncCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<UINT>(table_.methods.size());
        return S_OK;
    }
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count)
            return E_POINTER;
        const DispMethod* m = methodById(table_, id);
        if (!m)
            return TYPE_E_ELEMENTNOTFOUND;
        UINT n = 0;
        // The method name goes first, then the parameter names, each only while maxNames leaves
        // room. The caller owns and frees the returned BSTRs.
        if (n < maxNames)
            names[n++] = SysAllocString(m->name);
        for (auto p : m->params)
            if (n < maxNames)
                names[n++] = SysAllocString(p);
        *count = n;
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return dispGetIDsOfNames(table_, IID_NULL, names, count, ids);
    }
    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* argErr) override {
        return dispInvoke(table_, instance, id, IID_NULL, flags, params, result, argErr);
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        std::u16string_view n, d;
        std::u16string help;
        if (id == MEMBERID_NIL) {
            n = table_.name;
            d = table_.help;
        } else {
            const DispMethod* m = methodById(table_, id);
            if (!m)
                return TYPE_E_ELEMENTNOTFOUND;
            n = m->name;
            // help keeps the composed string alive until SysAllocString copies it, since d only
            // views it.
            help = methodHelp(*m);
            d = help;
        }
        if (name)
            *name = SysAllocString(n);
        if (doc)
            *doc = SysAllocString(d);
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }

  private:
    const DispInterface& table_;
    // Starts at one: that reference belongs to whoever receives the object from dispGetTypeInfo.
    std::atomic<ULONG> refs_{1};
};

}  // namespace

std::u16string methodHelp(const DispMethod& method) {
    return u"method " + std::u16string(method.name);
}

HRESULT dispGetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT dispGetTypeInfo(const DispInterface& table, UINT index, ITypeInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    auto created = std::make_unique<TableTypeInfo>(table);
    *info = created.release();
    return S_OK;
}

HRESULT dispGetIDsOfNames(const DispInterface& table, REFIID riid, LPOLESTR* names, UINT count,
                          DISPID* ids) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_POINTER;
    const DispMethod* found = nullptr;
    // Only names[0] picks the method; the first row whose name matches wins.
    for (std::size_t k = 0; k < table.methods.size() && !found; ++k)
        if (sameName(table.methods[k].name, names[0]))
            found = &table.methods[k];
    HRESULT hr = S_OK;
    ids[0] =
        found ? kFirstDispId + static_cast<DISPID>(found - table.methods.data()) : DISPID_UNKNOWN;
    if (!found)
        hr = DISP_E_UNKNOWNNAME;
    // Further names are parameters of that method: their position is their identifier.
    for (UINT i = 1; i < count; ++i) {
        // Each later name starts unknown, and if two parameters share a name the later position is
        // kept. For a method k with parameters (a, b), the names {method, "b"} give {kFirstDispId
        // + k, 1}.
        ids[i] = DISPID_UNKNOWN;
        if (found)
            for (std::size_t p = 0; p < found->params.size(); ++p)
                if (sameName(found->params[p], names[i]))
                    ids[i] = static_cast<DISPID>(p);
        // An unknown name still lets the other identifiers be filled, but the whole call reports
        // DISP_E_UNKNOWNNAME.
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT dispInvoke(const DispInterface& table, void* iface, DISPID id, REFIID riid, WORD flags,
                   DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const DispMethod* m = methodById(table, id);
    // Only method calls and property gets reach a thunk; property puts find no member.
    if (!m || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    if (!iface)
        return E_POINTER;
    // A null params is treated as a call with no arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (params->cArgs != 0 && !params->rgvarg)
        return E_INVALIDARG;
    // The result starts empty, so when a thunk fails before finishing there is nothing stale for
    // the caller to clear.
    if (result)
        VariantInit(result);
    return m->thunk(iface, params, result, argErr, m->retval);
}

}  // namespace ostrel::com
