/*
 * Runs a registration script against the registry. Parser turns the text into a tree of ScriptKey
 * nodes under named root keys, replacing %name% placeholders as it reads. runRegistryScript then
 * walks each root's subkeys to create keys and values or to remove them. The whole script is
 * parsed before any registry call, so a syntax error changes nothing. A registry failure stops the
 * walk at the first failing key and is reported as an HRESULT plus a text.
 */
#include "platform/com/registrar.h"

#include <cwctype>
#include <optional>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/values.h"
#include "platform/system/error.h"
#include "platform/text/utf.h"

namespace ostrel::com {

namespace reg = ostrel::registry;

namespace {

// One val line or key default: either a string or a DWORD, chosen by the s or d type letter.
struct ScriptValue {
    std::wstring name;  // empty: the default value
    bool isNumber = false;
    std::wstring text;
    reg::DWORD number = 0;
};

// On register, Normal and NoRemove keys are created and filled, ForceRemove first deletes the
// existing tree, and Delete only deletes it. On unregister, every mode except NoRemove deletes the
// whole tree, while a NoRemove key loses only the values and subkeys the script lists.
struct ScriptKey {
    enum class Mode { Normal, NoRemove, ForceRemove, Delete };
    Mode mode = Mode::Normal;
    std::wstring name;
    std::optional<ScriptValue> defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> subkeys;
};

// A script that does not parse; the module's registration fails with its text.
enum class ScriptFailure { BadScript };

// Carries the parse message; runRegistryScript catches only this type and turns it into
// DISP_E_EXCEPTION.
struct ScriptError : CodedError<ScriptFailure> {
    explicit ScriptError(const std::string& message)
        : CodedError(ScriptFailure::BadScript, text::fromUtf8(message)) {}
};

class Parser {
  public:
    Parser(const std::wstring& text, const RegistrarReplacements& replacements)
        : text_(text), replacements_(replacements) {}

    // Top level: a sequence of root names, each with a braced body.
    std::vector<std::pair<const reg::HKEY*, ScriptKey>> roots() {
        std::vector<std::pair<const reg::HKEY*, ScriptKey>> result;
        // An empty token means the text has ended, so a script of only whitespace yields no roots
        // and registers nothing.
        for (std::wstring token = next(); !token.empty(); token = next()) {
            const auto root = reg::parseRootName(token);
            if (!root)
                throw ScriptError("unknown root key " + text::toUtf8(token));
            ScriptKey key;
            // runRegistryScript walks only a root's subkeys, so the root key itself is never
            // created or deleted.
            key.mode = ScriptKey::Mode::NoRemove;  // roots are never removed
            expect(L"{");
            body(key);
            result.emplace_back(root->key, std::move(key));
        }
        return result;
    }

  private:
    // Keywords compare as registry names do.
    static bool equalsNoCase(const std::wstring& a, const wchar_t* b) {
        return reg::foldName(a) == reg::foldName(b);
    }

    // Keys and values until the closing brace.
    void body(ScriptKey& key) {
        for (;;) {
            std::wstring token = next();
            if (token.empty())
                throw ScriptError("missing }");
            if (token == L"}")
                return;
            // A value line reads val name = type content, for example val Count = d 5.
            if (equalsNoCase(token, L"val")) {
                ScriptValue v;
                v.name = word(next());
                expect(L"=");
                data(v);
                key.values.push_back(std::move(v));
                continue;
            }
            ScriptKey sub;
            if (equalsNoCase(token, L"NoRemove"))
                sub.mode = ScriptKey::Mode::NoRemove;
            else if (equalsNoCase(token, L"ForceRemove"))
                sub.mode = ScriptKey::Mode::ForceRemove;
            else if (equalsNoCase(token, L"Delete"))
                sub.mode = ScriptKey::Mode::Delete;
            if (sub.mode != ScriptKey::Mode::Normal)
                token = next();
            sub.name = word(token);
            // Key = s 'text' sets the default value, and a following { opens the key's own body;
            // either part may be left out.
            if (peek() == L"=") {
                next();
                ScriptValue v;
                data(v);
                sub.defaultValue = std::move(v);
            }
            if (peek() == L"{") {
                next();
                body(sub);
            }
            key.subkeys.push_back(std::move(sub));
        }
    }

    // "s 'text'" or "d 'number'" (or d number).
    void data(ScriptValue& v) {
        const std::wstring type = next();
        const std::wstring content = word(next());
        if (type == L"s") {
            v.text = content;
        } else if (type == L"d") {
            v.isNumber = true;
            try {
                // Base 0 accepts decimal, 0x-prefixed hexadecimal and 0-prefixed octal, so 0x10
                // and 020 both store 16.
                v.number = static_cast<reg::DWORD>(std::stoul(content, nullptr, 0));
            } catch (const std::exception&) {
                throw ScriptError("bad number " + text::toUtf8(content));
            }
        } else {
            throw ScriptError("unsupported value type " + text::toUtf8(type));
        }
    }

    void expect(const wchar_t* what) {
        if (next() != what)
            throw ScriptError("expected " + text::toUtf8(what));
    }

    // A name or text token with its quotes removed and its placeholders replaced.
    std::wstring word(const std::wstring& token) {
        // The structural tokens can never be names, but a quoted '{' can, because next keeps the
        // quotes.
        if (token.empty() || token == L"{" || token == L"}" || token == L"=")
            throw ScriptError("expected a name");
        std::wstring raw = token;
        // A token that starts with a quote always ends with one, as next builds it, so both quotes
        // are stripped.
        if (raw.front() == L'\'')
            raw = raw.substr(1, raw.size() - 2);
        std::wstring out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out += raw[i];
                continue;
            }
            const std::size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos)
                throw ScriptError("unterminated %");
            const std::wstring name = raw.substr(i + 1, end - i - 1);
            // %% yields a literal percent, while %name% is looked up in replacements and an
            // unknown name fails the parse. Inserted text is not scanned again, so a replacement
            // may itself contain %.
            if (name.empty()) {
                out += L'%';
            } else {
                auto it = replacements_.find(name);
                if (it == replacements_.end())
                    throw ScriptError("no replacement for %" + text::toUtf8(name) + "%");
                out += it->second;
            }
            i = end;
        }
        return out;
    }

    std::wstring peek() {
        // Restores the position so the following next reads the same token again.
        const std::size_t saved = pos_;
        std::wstring token = next();
        pos_ = saved;
        return token;
    }

    // The next token: a quoted text ('' inside stands for ') or a run of non-blank characters;
    // "{", "}" and "=" are tokens of their own only when they stand alone, so that a bare GUID
    // such as {055DDB31-...} is a key name.
    std::wstring next() {
        while (pos_ < text_.size() && std::iswspace(text_[pos_]))
            ++pos_;
        if (pos_ >= text_.size())
            return {};
        if (text_[pos_] == L'\'') {
            std::wstring token = L"'";
            for (++pos_; pos_ < text_.size(); ++pos_) {
                if (text_[pos_] == L'\'') {
                    // Two quotes in a row stand for one: 'it''s' becomes the token 'it's', with
                    // its outer quotes kept for word.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {
                        token += L'\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    return token + L"'";
                }
                token += text_[pos_];
            }
            // Reaching the end inside quotes is an error rather than an implicit close.
            throw ScriptError("unterminated quoted text");
        }
        std::wstring token;
        // An unquoted run ends only at whitespace, so Key=s would be read as a single name; the =
        // must stand apart.
        while (pos_ < text_.size() && !std::iswspace(text_[pos_]))
            token += text_[pos_++];
        return token;
    }

    // The script and replacements are held by reference, so a Parser must not outlive them;
    // runRegistryScript uses it only as a temporary.
    const std::wstring& text_;
    const RegistrarReplacements& replacements_;
    std::size_t pos_ = 0;
};

HRESULT fromStatus(reg::LSTATUS status) {
    return status == reg::ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT setValue(const reg::HKEY& key, const ScriptValue& v) {
    return fromStatus(v.isNumber ? reg::setDword(key, v.name, v.number)
                                 : reg::setString(key, v.name, v.text));
}

HRESULT deleteTree(const reg::HKEY& parent, const std::wstring& name) {
    const reg::LSTATUS status = reg::RegDeleteTree(parent, name);
    // A tree that is already gone counts as removed, so unregistering twice or deleting an absent
    // key succeeds.
    return status == reg::ERROR_FILE_NOT_FOUND ? S_OK : fromStatus(status);
}

HRESULT registerKey(const reg::HKEY& parent, const ScriptKey& k) {
    if (k.mode == ScriptKey::Mode::Delete)
        return deleteTree(parent, k.name);
    if (k.mode == ScriptKey::Mode::ForceRemove) {
        const HRESULT hr = deleteTree(parent, k.name);
        if (FAILED(hr))
            return hr;
    }
    reg::HKEY key;
    HRESULT hr = fromStatus(reg::RegCreateKeyEx(parent, k.name, reg::KEY_ALL_ACCESS, key));
    // Sets the default value first, then the listed values, then the subkeys in script order. The
    // first failure skips everything after it and is returned.
    if (SUCCEEDED(hr) && k.defaultValue)
        hr = setValue(key, *k.defaultValue);
    for (const ScriptValue& v : k.values)
        if (SUCCEEDED(hr))
            hr = setValue(key, v);
    for (const ScriptKey& sub : k.subkeys)
        if (SUCCEEDED(hr))
            hr = registerKey(key, sub);
    return hr;
}

HRESULT unregisterKey(const reg::HKEY& parent, const ScriptKey& k) {
    if (k.mode != ScriptKey::Mode::NoRemove)
        return deleteTree(parent, k.name);
    reg::HKEY key;
    const reg::LSTATUS status = reg::RegOpenKeyEx(parent, k.name, reg::KEY_ALL_ACCESS, key);
    // A NoRemove key that does not exist has nothing to remove, so this succeeds.
    if (status == reg::ERROR_FILE_NOT_FOUND)
        return S_OK;
    HRESULT hr = fromStatus(status);
    for (const ScriptValue& v : k.values) {
        if (FAILED(hr))
            break;
        const reg::LSTATUS removed = reg::RegDeleteValue(key, v.name);
        // Values that are already missing are ignored; any other failure stops further removals.
        if (removed != reg::ERROR_FILE_NOT_FOUND)
            hr = fromStatus(removed);
    }
    for (const ScriptKey& sub : k.subkeys)
        if (SUCCEEDED(hr))
            hr = unregisterKey(key, sub);
    return hr;
}

}  // namespace

HRESULT runRegistryScript(const std::wstring& script, const RegistrarReplacements& replacements,
                          RegistrarDirection direction, std::string* error) {
    std::vector<std::pair<const reg::HKEY*, ScriptKey>> roots;
    try {
        roots = Parser(script, replacements).roots();
    } catch (const ScriptError& e) {
        if (error)
            *error = text::toUtf8(e.message());
        // The parse message goes to error when an error pointer was supplied; the returned code is
        // always DISP_E_EXCEPTION.
        return DISP_E_EXCEPTION;
    }
    for (const auto& [root, body] : roots) {
        for (const ScriptKey& k : body.subkeys) {
            const HRESULT hr = direction == RegistrarDirection::Register ? registerKey(*root, k)
                                                                         : unregisterKey(*root, k);
            // Keys processed before a failure keep their changes. The message names only the
            // top-level key under which the failure happened.
            if (FAILED(hr)) {
                if (error)
                    *error = "registry update of " + text::toUtf8(k.name) + " failed";
                return hr;
            }
        }
    }
    return S_OK;
}

}  // namespace ostrel::com
