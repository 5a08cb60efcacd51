/*
 * Manages what a VARIANT owns: VariantInit zeroes the whole struct, VariantClear releases the
 * string or interface its tag names and then re-initialises, and VariantCopy prepares the copy's
 * owned parts before clearing the destination.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/dispatch.h"

namespace ostrel::com {

void VariantInit(VARIANT* v) {
    if (!v)
        return;
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    // Tags with VT_BYREF set never match these cases: the target is caller storage and nothing is
    // freed.
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
            if (v->punkVal)
                v->punkVal->Release();
            break;
        case VT_DISPATCH:
            if (v->pdispVal)
                v->pdispVal->Release();
            break;
        default:
            break;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal = SysAllocString(bstrView(src->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
        src->punkVal->AddRef();
    } else if (src->vt == VT_DISPATCH && src->pdispVal) {
        src->pdispVal->AddRef();
    }
    // Clearing only after the copy is built leaves dest intact when the string allocation fails.
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

}  // namespace ostrel::com
