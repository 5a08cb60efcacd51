/*
 * Makes and keeps the single plug-in object. The first CreateInstance builds it under the mutex
 * and holds one reference to it. Later calls only query that object, and an allocation failure is
 * stored and returned to every later caller. LockServer moves the module's lock count.
 */
#include "homepane/com/class_factory.h"

#include <new>

#include "homepane/com/module_state.h"

namespace homepane {

CPDGeneralPluginFactory::~CPDGeneralPluginFactory() {
    if (object_)
        object_->Release();
}

HRESULT CPDGeneralPluginFactory::QueryInterface(REFIID riid, void** ppv) {
    return answerQuery(this, riid, {IID_IUnknown, IID_IClassFactory}, ppv);
}

ULONG CPDGeneralPluginFactory::Release() {
    const ULONG count = --refs_;
    if (count == 0)
        delete this;  // COM objects own themselves through their count
    return count;
}

HRESULT CPDGeneralPluginFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    {
        std::lock_guard guard(lock_);
        // This runs once per factory: tried_ stays true even after E_OUTOFMEMORY, so no second
        // allocation is ever attempted.
        if (!tried_) {
            tried_ = true;
            auto* object = new (std::nothrow) CPDGeneralPlugin(panes_);
            if (object) {
                object->AddRef();  // the factory's own reference
                object_ = object;
            } else {
                created_ = E_OUTOFMEMORY;
            }
        }
    }
    if (FAILED(created_))
        return created_;
    return object_->QueryInterface(riid, ppv);
}

HRESULT CPDGeneralPluginFactory::LockServer(INT lock) {
    if (lock)
        module::Lock();
    else
        module::Unlock();
    return S_OK;
}

}  // namespace homepane
