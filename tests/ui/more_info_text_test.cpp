#include <gtest/gtest.h>

#include "faultpost/ui/more_info_text.h"

namespace {

using faultpost::FileList;
using faultpost::moreInfoTexts;

const std::wstring kHeader =
    L"The information will be sent in a encrypted package to ensure data privacy.\r\n"
    L"The package includes the following files:\r\n";
const std::wstring kDumpLine = L"- OSTREL process dump file at time the problem occured\r\n";
const std::wstring kDllLine =
    L"- List and version information of Dynamic Linked Libraries (DLLs) used by OSTREL at the "
    L"time the problem occurred\r\n";

std::wstring contentsFor(const FileList& files) {
    return moreInfoTexts(files, L"", L"", L"", L"0.91.135").contents;
}

struct ContentsCase {
    const char* what;
    std::wstring path;
    std::wstring expectedEntry;  // empty: not listed
};

class ContentsTest : public ::testing::TestWithParam<ContentsCase> {};

TEST_P(ContentsTest, ListsOnlyDumpsAndDllMaps) {
    const ContentsCase& c = GetParam();
    EXPECT_EQ(contentsFor({{c.path, L"digest"}}), kHeader + c.expectedEntry) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ContentsTest,
    ::testing::Values(ContentsCase{"dump", L"/var/crash/ostrel.dmp",
                                   kDumpLine + L"  /var/crash/ostrel.dmp\r\n"},
                      ContentsCase{"upper-case dump extension", L"/var/crash/ostrel.DMP", L""},
                      ContentsCase{"dll map", L"/var/crash/dllmap.xml",
                                   kDllLine + L"  /var/crash/dllmap.xml\r\n"},
                      ContentsCase{"xml without dllmap", L"/var/crash/modules.xml", L""},
                      ContentsCase{"dllmap only in the folder", L"/var/dllmap-2/modules.xml",
                                   kDllLine + L"  /var/dllmap-2/modules.xml\r\n"},
                      ContentsCase{"dllmap with other case", L"/var/crash/DllMap.xml", L""},
                      ContentsCase{"dllmap but not xml", L"/var/crash/dllmap.txt", L""},
                      ContentsCase{"no extension", L"/var/crash/core", L""},
                      ContentsCase{"dot only at the start", L".dmp", L""},
                      ContentsCase{"dot in the folder only", L"/var/crash.dmp/core", L""}));

TEST(MoreInfoTextTest, KeepsListOrderAndTwoLinesPerFile) {
    const FileList files{{L"/a/dllmap.xml", L"1"}, {L"/a/x.txt", L"2"}, {L"/a/p.dmp", L"3"}};
    EXPECT_EQ(contentsFor(files),
              kHeader + kDllLine + L"  /a/dllmap.xml\r\n" + kDumpLine + L"  /a/p.dmp\r\n");
    EXPECT_EQ(contentsFor({}), kHeader);
}

TEST(MoreInfoTextTest, PackageNamesOnlyThePackFileAndInspectionTheWholeZipPath) {
    const auto texts = moreInfoTexts({}, L"/out/faultpost-ostrel-20240101-1200-1a.zip",
                                     L"/out/faultpost-ostrel-20240101-1200-1a.zip.pack",
                                     L"help@example.org", L"0.91.135");
    EXPECT_EQ(texts.package,
              L"Quality report files have been collected, packaged and encrypted in "
              L"\"faultpost-ostrel-20240101-1200-1a.zip.pack\". This file will be sent to "
              L"Calvex.\r\n Alternatively you can email the file to help@example.org");
    EXPECT_EQ(texts.inspection,
              L"If you want to inspect the contents of the quality report package to be sent,\r\n"
              L"the unencrypted package is available at:\r\n"
              L"/out/faultpost-ostrel-20240101-1200-1a.zip");
    EXPECT_EQ(texts.version, L"0.91 #135");
}

TEST(MoreInfoTextTest, PackPathWithoutFolderIsNamedWhole) {
    const auto texts = moreInfoTexts({}, L"", L"x.zip.pack", L"", L"0.91.135");
    EXPECT_NE(texts.package.find(L"\"x.zip.pack\". "), std::wstring::npos);
}

}  // namespace
