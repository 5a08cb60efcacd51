// IDispatch over one description table per interface. The table lists the interface's own
// methods in declaration order; method k has the dispatch identifier 0x60020000 + k, its help
// string is "method " + name, and each row carries a thunk that unpacks DISPPARAMS and calls the
// very same virtual function a vtable client reaches. The table also feeds the small ITypeInfo.
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace ostrel::com {

struct ITypeInfo;

inline constexpr IID IID_IDispatch{
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The reduced type-information interface of this runtime (not OLE's full ITypeInfo).
inline constexpr IID IID_ITypeInfoLite{
    0x214CC2BC, 0xCD7A, 0x4FDE, {0xB2, 0x4F, 0x5D, 0x4B, 0xAB, 0xA4, 0xC0, 0xDE}};

inline constexpr DISPID kFirstDispId = 0x60020000;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr MEMBERID MEMBERID_NIL = -1;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;

struct IDispatch : IUnknown {
    static constexpr const IID& iid = IID_IDispatch;
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;

  protected:
    ~IDispatch() = default;
};

struct ITypeInfo : IUnknown {
    static constexpr const IID& iid = IID_ITypeInfoLite;
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetFuncCount(UINT* count) = 0;
    // Method name followed by its parameter names.
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    // `instance` is a pointer to the interface this type information describes.
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
    // With MEMBERID_NIL: the interface's name and help string.
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;

  protected:
    ~ITypeInfo() = default;
};

// Whether a method's last parameter is its [out, retval]: a caller may then leave it out and
// receive the value as the call's result.
enum class DispRetval { None, LastParam };

using DispThunk = HRESULT (*)(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argErr,
                              DispRetval retval);

struct DispMethod {
    std::u16string_view name;
    std::vector<std::u16string_view> params;
    DispRetval retval = DispRetval::None;
    DispThunk thunk = nullptr;
};

struct DispInterface {
    std::u16string_view name;
    IID iid;
    std::u16string_view help;
    std::vector<DispMethod> methods;
};

// The table of interface I; specialised next to each interface's definition.
template <class I>
const DispInterface& dispTable();

// ---- table-driven IDispatch, shared by every interface ------------------------------------
HRESULT dispGetTypeInfoCount(UINT* count);
HRESULT dispGetTypeInfo(const DispInterface& table, UINT index, ITypeInfo** info);
HRESULT dispGetIDsOfNames(const DispInterface& table, REFIID riid, LPOLESTR* names, UINT count,
                          DISPID* ids);
HRESULT dispInvoke(const DispInterface& table, void* iface, DISPID id, REFIID riid, WORD flags,
                   DISPPARAMS* params, VARIANT* result, UINT* argErr);
// "method " + name, the help string of every method.
std::u16string methodHelp(const DispMethod& method);

// Implements the four IDispatch methods of a dual interface I from dispTable<I>().
template <class I>
class DispatchImpl : public I {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override { return dispGetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        return dispGetTypeInfo(dispTable<I>(), index, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return dispGetIDsOfNames(dispTable<I>(), riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* argErr) override {
        return dispInvoke(dispTable<I>(), static_cast<I*>(this), id, riid, flags, params, result,
                          argErr);
    }
};

// ---- argument unpacking -------------------------------------------------------------------
namespace detail {

// A reference to a VARIANT (VB passes those) stands for the variant it points at.
inline VARIANT* deref(VARIANT* v) {
    while (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    return v;
}

template <class T>
constexpr VARTYPE outType() {
    if constexpr (std::is_same_v<T, BSTR>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return VT_VARIANT;
    else if constexpr (sizeof(T) == 8)
        return VT_UI8;
    else
        return VT_I4;
}

template <class T, class = void>
struct ArgSlot;

// 32-bit integers and enumerations, and the 64-bit window handles.
template <class T>
struct ArgSlot<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    T value{};
    HRESULT load(VARIANT* v) {
        v = deref(v);
        if (!v)
            return DISP_E_PARAMNOTOPTIONAL;
        switch (v->vt) {
            case VT_I4:
            case VT_INT:
                value = static_cast<T>(v->lVal);
                return S_OK;
            case VT_BYREF | VT_I4:
                value = static_cast<T>(*v->plVal);
                return S_OK;
            case VT_I8:
            case VT_UI8:
                if constexpr (sizeof(T) < 8)
                    return DISP_E_TYPEMISMATCH;
                value = static_cast<T>(v->ullVal);
                return S_OK;
            case VT_BYREF | VT_UI8:
                if constexpr (sizeof(T) < 8)
                    return DISP_E_TYPEMISMATCH;
                value = static_cast<T>(*v->pullVal);
                return S_OK;
            default:
                return DISP_E_TYPEMISMATCH;
        }
    }
    T get() { return value; }
    void finish(VARIANT*) {}
};

// Strings are borrowed from the caller's variant.
template <>
struct ArgSlot<BSTR> {
    BSTR value = nullptr;
    HRESULT load(VARIANT* v) {
        v = deref(v);
        if (!v)
            return DISP_E_PARAMNOTOPTIONAL;
        if (v->vt == VT_BSTR)
            value = v->bstrVal;
        else if (v->vt == (VT_BYREF | VT_BSTR))
            value = *v->pbstrVal;
        else if (v->vt != VT_EMPTY && v->vt != VT_NULL)
            return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    BSTR get() { return value; }
    void finish(VARIANT*) {}
};

// Interface pointers are asked for the declared interface.
template <class I>
struct ArgSlot<I*, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    ComPtr<I> value;
    HRESULT load(VARIANT* v) {
        v = deref(v);
        if (!v)
            return DISP_E_PARAMNOTOPTIONAL;
        IUnknown* unk = nullptr;
        if (v->vt == VT_UNKNOWN)
            unk = v->punkVal;
        else if (v->vt == VT_DISPATCH)
            unk = v->pdispVal;
        else if (v->vt != VT_EMPTY && v->vt != VT_NULL)
            return DISP_E_TYPEMISMATCH;
        if (unk && FAILED(unk->QueryInterface(I::iid, value.putVoid())))
            return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    I* get() { return value.get(); }
    void finish(VARIANT*) {}
};

// Out parameters: a reference variant of the matching type, or (for the return value) local
// storage whose content becomes the Invoke result.
template <class T>
struct ArgSlot<T*, std::enable_if_t<!std::is_base_of_v<IUnknown, T>>> {
    T local{};
    T* target = nullptr;
    ArgSlot() {
        if constexpr (std::is_same_v<T, VARIANT>)
            VariantInit(&local);
    }
    ~ArgSlot() {
        if constexpr (std::is_same_v<T, BSTR>)
            SysFreeString(local);
        if constexpr (std::is_same_v<T, VARIANT>)
            VariantClear(&local);
    }
    ArgSlot(const ArgSlot&) = delete;
    ArgSlot& operator=(const ArgSlot&) = delete;
    HRESULT load(VARIANT* v) {
        if (!v) {
            target = &local;
            return S_OK;
        }
        v = v->vt == (VT_BYREF | VT_VARIANT) && !std::is_same_v<T, VARIANT> ? deref(v) : v;
        if (v->vt != (VT_BYREF | outType<T>()))
            return DISP_E_TYPEMISMATCH;
        target = static_cast<T*>(v->byref);
        return S_OK;
    }
    T* get() { return target; }
    void finish(VARIANT* result) {
        if (!result)
            return;
        VariantClear(result);
        if constexpr (std::is_same_v<T, VARIANT>) {
            *result = local;
            VariantInit(&local);
        } else if constexpr (std::is_same_v<T, BSTR>) {
            result->vt = VT_BSTR;
            result->bstrVal = std::exchange(local, nullptr);
        } else if constexpr (sizeof(T) == 8) {
            result->vt = VT_UI8;
            result->ullVal = static_cast<ULONGLONG>(local);
        } else {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(local);
        }
    }
};

template <auto Method>
struct Thunk;

template <class I, class... A, HRESULT (I::*Method)(A...)>
struct Thunk<Method> {
    static HRESULT call(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argErr,
                        DispRetval retval) {
        constexpr UINT n = sizeof...(A);
        const UINT given = params->cArgs;
        const bool retvalLocal = retval == DispRetval::LastParam && given + 1 == n;
        if (given != n && !retvalLocal)
            return DISP_E_BADPARAMCOUNT;
        std::tuple<ArgSlot<A>...> argSlots;
        HRESULT hr = loadAll(argSlots, params, argErr, std::index_sequence_for<A...>{});
        if (FAILED(hr))
            return hr;
        hr = std::apply(
            [&](auto&... slot) { return (static_cast<I*>(iface)->*Method)(slot.get()...); },
            argSlots);
        if constexpr (n > 0) {
            if (retvalLocal && SUCCEEDED(hr))
                std::get<n - 1>(argSlots).finish(result);
        }
        return hr;
    }

  private:
    template <class Tuple, std::size_t... K>
    static HRESULT loadAll(Tuple& argSlots, DISPPARAMS* params, UINT* argErr,
                           std::index_sequence<K...>) {
        HRESULT hr = S_OK;
        // Positional arguments arrive last-first; a missing last one is the return value.
        auto one = [&](auto& slot, UINT k) {
            if (FAILED(hr))
                return;
            VARIANT* v = k < params->cArgs ? &params->rgvarg[params->cArgs - 1 - k] : nullptr;
            hr = slot.load(v);
            if (FAILED(hr) && argErr)
                *argErr = params->cArgs - 1 - k;
        };
        (one(std::get<K>(argSlots), static_cast<UINT>(K)), ...);
        (void)one;
        return hr;
    }
};

}  // namespace detail

// A table row for the virtual function `Method`, with its parameter names.
template <auto Method>
DispMethod dispMethod(std::u16string_view name, std::vector<std::u16string_view> params,
                      DispRetval retval = DispRetval::None) {
    return DispMethod{name, std::move(params), retval, &detail::Thunk<Method>::call};
}

}  // namespace ostrel::com
