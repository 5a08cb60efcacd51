#include "homepane/pane/xport.h"

#include <exception>

#include "homepane/pane/profile_database.h"
#include "homepane/pane/profile_values.h"
#include "platform/text/utf.h"

namespace homepane {

void CopyDocumentation(const std::u16string& sourceProfile, const std::u16string& targetProfile) {
    try {
        ProfileDatabase::Instance().Open();  // first use in the process only
    } catch (const transaction_exception&) {
        // IPDXport has no way to report a failure and the console's export or import goes on
        // without the documentation: with no database there is nothing to copy.
        return;
    }
    try {
        const std::wstring source = ostrel::text::fromUtf16(sourceProfile);
        const std::wstring target = ostrel::text::fromUtf16(targetProfile);
        if (const auto text = ReadTextProperty(source, PublicDocumentation())) {
            WriteTextProperty(target, PublicDocumentation(), *text);
        }
    } catch (const std::exception&) {
        // No documentation, a bad format or a failed write: the target keeps what it held.
    }
}

void ReleaseProfileConnection() {
    ProfileDatabase::Instance().Release();
}

}  // namespace homepane
