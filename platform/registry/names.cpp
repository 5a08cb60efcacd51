/*
 * Gives registry names one comparison form and turns the text of a key path into a predefined root
 * plus the path below it. foldName upper-cases each character and returns UTF-8. parseRootName
 * compares folded forms, so "hklm" and "HKEY_Local_Machine" both match. parseKeyPath hands the
 * text before the first backslash to parseRootName, and canonical rebuilds the path with the
 * root's full name.
 */
#include "platform/registry/names.h"

#include <cwctype>

#include "platform/text/unicode_locale.h"
#include "platform/text/utf.h"

namespace ostrel::registry {

std::string foldName(std::wstring_view name) {
    std::wstring folded(name);
    const locale_t loc = text::unicodeLocale();
    for (auto& c : folded) {
        // Without the Unicode locale, only ASCII a to z are raised; every other letter keeps its
        // case.
        if (loc != static_cast<locale_t>(nullptr)) {
            c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
        } else if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text::toUtf8(folded);
}

std::optional<RootName> parseRootName(std::wstring_view name) {
    struct Known {
        std::wstring_view fullName;
        std::wstring_view shortName;
        const HKEY& key;
    };
    const Known known[] = {
        {L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER},
        {L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT},
    };
    const std::string folded = foldName(name);
    for (const Known& k : known) {
        if (folded == foldName(k.fullName) || folded == foldName(k.shortName))
            return RootName{&k.key, k.fullName};
    }
    return std::nullopt;
}

std::wstring KeyPath::canonical() const {
    std::wstring path(root.fullName);
    if (!subKey.empty()) {
        path += L'\\';
        path += subKey;
    }
    return path;
}

std::optional<KeyPath> parseKeyPath(std::wstring_view full) {
    const std::size_t slash = full.find(L'\\');
    const auto root = parseRootName(full.substr(0, slash));
    if (!root)
        return std::nullopt;
    KeyPath path{*root, {}};
    // "HKLM\" gives an empty subKey, so it names the root just as "HKLM" does.
    if (slash != std::wstring_view::npos)
        path.subKey = std::wstring(full.substr(slash + 1));
    return path;
}

}  // namespace ostrel::registry
