// The texts of the details dialog, worked out from the report's values alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace faultpost {

struct MoreInfoTexts {
    std::wstring version;     // "0.91 #135"
    std::wstring package;     // where the encrypted package lies, and the support address
    std::wstring contents;    // the header lines and two lines per listed file
    std::wstring inspection;  // where the unencrypted package lies
};

using FileList = std::vector<std::pair<std::wstring, std::wstring>>;  // (path, digest)

// `version` is the program's "major.minor.build" (the text after the last "." is the build).
MoreInfoTexts moreInfoTexts(const FileList& files, const std::wstring& zipPath,
                            const std::wstring& packPath, const std::wstring& supportEmail,
                            const std::wstring& version);

}  // namespace faultpost
