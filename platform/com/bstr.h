// BSTR: a UTF-16 string preceded by its length in bytes (32 bits) and followed by a NUL; the
// pointer addresses the first character. A null BSTR means the empty string.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/types.h"

namespace ostrel::com {

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters, 0 for null
UINT SysStringByteLen(BSTR text);  // bytes, 0 for null
// Replaces *slot with a copy of text; false (slot untouched) when memory runs out.
bool SysReAllocString(BSTR* slot, const OLECHAR* text);

// The whole content of a BSTR (embedded NULs kept); empty for null.
inline std::u16string_view bstrView(BSTR text) {
    return {text ? text : u"", SysStringLen(text)};
}
inline BSTR SysAllocString(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Owns one BSTR.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : s_(SysAllocString(text)) {}
    Bstr(const Bstr& o) : s_(o.s_ ? SysAllocString(o.view()) : nullptr) {}
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(Bstr o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Bstr() { SysFreeString(s_); }

    static Bstr attach(BSTR s) {
        Bstr b;
        b.s_ = s;
        return b;
    }
    BSTR detach() { return std::exchange(s_, nullptr); }
    BSTR get() const { return s_; }
    BSTR* put() {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }
    std::u16string_view view() const { return bstrView(s_); }
    std::u16string str() const { return std::u16string(view()); }
    bool isNull() const { return s_ == nullptr; }

  private:
    BSTR s_ = nullptr;
};

}  // namespace ostrel::com
