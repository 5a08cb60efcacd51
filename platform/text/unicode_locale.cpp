/*
 * Creates the C.UTF-8 LC_CTYPE locale on the first call of unicodeLocale and frees it with the
 * static owner; a null result from newlocale is returned as it is and never freed.
 */
#include "platform/text/unicode_locale.h"

namespace ostrel::text {
namespace {

struct LocaleOwner {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    LocaleOwner() = default;
    LocaleOwner(const LocaleOwner&) = delete;
    LocaleOwner& operator=(const LocaleOwner&) = delete;
    ~LocaleOwner() {
        if (loc != static_cast<locale_t>(nullptr))
            freelocale(loc);
    }
};

}  // namespace

locale_t unicodeLocale() {
    static const LocaleOwner owner;
    return owner.loc;
}

}  // namespace ostrel::text
