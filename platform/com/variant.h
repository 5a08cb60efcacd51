// The VARIANT subset the plug-in interfaces use (empty, I4, UI8, BSTR, DISPATCH, UNKNOWN and
// references to them), with the OLE Automation layout: a 16-bit type tag, three reserved words
// and an 8-byte union.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace ostrel::com {

struct IDispatch;

using VARTYPE = std::uint16_t;
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_BYREF = 0x4000,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        INT intVal;
        LONGLONG llVal;
        ULONGLONG ullVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        LONG* plVal;
        ULONGLONG* pullVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
    };
};
static_assert(sizeof(VARIANT) == 16);

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, interface reference) and makes it empty.
HRESULT VariantClear(VARIANT* v);
// Deep copy: strings duplicated, interfaces AddRef'd. Clears `dest` first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

struct DISPPARAMS {
    VARIANT* rgvarg;  // arguments in reverse order: rgvarg[0] is the last
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    HRESULT scode;
};

// Owns one VARIANT.
class Variant : public VARIANT {
  public:
    Variant() { VariantInit(this); }
    explicit Variant(LONG v) : Variant() {
        vt = VT_I4;
        lVal = v;
    }
    explicit Variant(ULONGLONG v) : Variant() {
        vt = VT_UI8;
        ullVal = v;
    }
    // Takes a copy of the text.
    explicit Variant(std::u16string_view text) : Variant() {
        vt = VT_BSTR;
        bstrVal = SysAllocString(text);
    }
    // A reference argument pointing at caller-owned storage.
    template <class T>
    static Variant byRef(VARTYPE type, T* target) {
        Variant v;
        v.vt = static_cast<VARTYPE>(type | VT_BYREF);
        v.byref = target;
        return v;
    }
    Variant(const Variant& o) : Variant() { VariantCopy(this, &o); }
    Variant& operator=(const Variant& o) {
        if (this != &o)
            VariantCopy(this, &o);
        return *this;
    }
    ~Variant() { VariantClear(this); }
};

}  // namespace ostrel::com
