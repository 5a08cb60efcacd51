// IUnknown and IClassFactory with the COM virtual-table layout: interfaces are classes of pure
// virtual functions only (no virtual destructor), so the Itanium ABI lays their slots out in
// declaration order, as a COM client expects.
#pragma once

#include <initializer_list>
#include <utility>

#include "platform/com/types.h"

namespace ostrel::com {

inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    static constexpr const IID& iid = IID_IUnknown;
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr const IID& iid = IID_IClassFactory;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(INT lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// The usual QueryInterface answer: `iface` (AddRef'd) when riid is one of `iids`.
inline HRESULT answerQuery(IUnknown* iface, REFIID riid, std::initializer_list<IID> iids,
                           void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const IID& id : iids) {
        if (id == riid) {
            *ppv = iface;
            iface->AddRef();
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// Owns one counted reference to an interface.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference (AddRef) on `p`.
    explicit ComPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adopts a reference the caller already owns (no AddRef).
    static ComPtr attach(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Releases what is held and gives the slot to an out parameter.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // QueryInterface for another interface; null when not supported.
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> r;
        if (p_)
            p_->QueryInterface(U::iid, r.putVoid());
        return r;
    }

  private:
    T* p_ = nullptr;
};

}  // namespace ostrel::com
