/*
 * Builds the details dialog's strings from plain values, with CR LF line ends throughout. The
 * contents text lists only dump files and XML files with "dllmap" in their path, each as a
 * description line followed by the indented full path.
 */
#include "faultpost/ui/more_info_text.h"

namespace faultpost {
namespace {

const std::wstring kProduct = L"OSTREL";

std::wstring versionText(const std::wstring& version) {
    const auto dot = version.rfind(L'.');
    if (dot == std::wstring::npos) {
        return version;
    }
    // Example: "0.91.135" gives "0.91 #135"; a version without a dot comes back unchanged.
    return version.substr(0, dot) + L" #" + version.substr(dot + 1);
}

std::wstring baseName(const std::wstring& path) {
    const auto slash = path.rfind(L'/');
    // Only '/' counts as a separator: "out/r/pack.bin" gives "pack.bin".
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// From the last "." to the end; none when there is no "." or it is the first character.
std::wstring extension(const std::wstring& path) {
    const auto dot = path.rfind(L'.');
    // Example: "/tmp/x.dmp" gives ".dmp", and ".dmp" alone gives nothing.
    if (dot == std::wstring::npos || dot == 0) {
        return {};
    }
    return path.substr(dot);
}

std::wstring contentsText(const FileList& files) {
    std::wstring text =
        L"The information will be sent in a encrypted package to ensure data privacy.\r\n"
        L"The package includes the following files:\r\n";
    for (const auto& [path, digest] : files) {
        const std::wstring ext = extension(path);
        // Exact, case-sensitive match: a file ending in ".DMP" is not listed.
        if (ext == L".dmp") {
            text += L"- " + kProduct + L" process dump file at time the problem occured\r\n";
        } else if (ext == L".xml" && path.find(L"dllmap") != std::wstring::npos) {
            text += L"- List and version information of Dynamic Linked Libraries (DLLs) used by " +
                    kProduct + L" at the time the problem occurred\r\n";
        } else {
            // Any other file adds no line at all.
            continue;
        }
        text += L"  " + path + L"\r\n";
    }
    return text;
}

}  // namespace

MoreInfoTexts moreInfoTexts(const FileList& files, const std::wstring& zipPath,
                            const std::wstring& packPath, const std::wstring& supportEmail,
                            const std::wstring& version) {
    MoreInfoTexts texts;
    texts.version = versionText(version);
    texts.package =
        L"Quality report files have been collected, packaged and encrypted in \"" +
        baseName(packPath) +
        L"\". This file will be sent to Calvex.\r\n Alternatively you can email the file to " +
        supportEmail;
    texts.contents = contentsText(files);
    texts.inspection =
        L"If you want to inspect the contents of the quality report package to be sent,\r\n"
        L"the unencrypted package is available at:\r\n" +
        zipPath;
    return texts;
}

}  // namespace faultpost
