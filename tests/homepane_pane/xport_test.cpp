// The documentation copy behind IPDXport::Export and ::Import.
#include <gtest/gtest.h>

#include "homepane/pane/xport.h"
#include "tests/homepane_pane/test_env.h"

namespace {

using homepane::CopyDocumentation;

TEST(CopyDocumentation, EdgeCases) {
    Seed seed;
    const std::vector<std::uint8_t> old = {'o', 0, 'l', 0, 'd', 0, 0, 0};

    // A source without documentation leaves the target alone.
    seed.Bytes(L"<t1/>", 910, old);
    CopyDocumentation(u"<s1/>", u"<t1/>");
    EXPECT_EQ(seed.Get(L"<t1/>", 910), old);

    // An empty documentation empties the target (a zero-length value).
    seed.Bytes(L"<s2/>", 910, {}).Bytes(L"<t2/>", 910, old);
    CopyDocumentation(u"<s2/>", u"<t2/>");
    EXPECT_TRUE(seed.Has(L"<t2/>", 910));
    EXPECT_TRUE(seed.Get(L"<t2/>", 910).empty());

    // An existing target documentation is overwritten (whatever the import method).
    seed.Text(L"<s3/>", 910, u"new").Bytes(L"<t3/>", 910, old);
    CopyDocumentation(u"<s3/>", u"<t3/>");
    EXPECT_EQ(seed.Get(L"<t3/>", 910), (std::vector<std::uint8_t>{'n', 0, 'e', 0, 'w', 0, 0, 0}));

    // Source and target the same: read and written back unchanged.
    CopyDocumentation(u"<s3/>", u"<s3/>");
    EXPECT_EQ(seed.Get(L"<s3/>", 910), (std::vector<std::uint8_t>{'n', 0, 'e', 0, 'w', 0, 0, 0}));

    // A bad-format source writes nothing; a stored text without its NUL is copied with one.
    seed.Bytes(L"<s4/>", 910, {'x', 0, 1, 0}).Bytes(L"<t4/>", 910, old);
    CopyDocumentation(u"<s4/>", u"<t4/>");
    EXPECT_EQ(seed.Get(L"<t4/>", 910), old);
    seed.Bytes(L"<s5/>", 910, {'h', 0, 'i', 0});
    CopyDocumentation(u"<s5/>", u"<t5/>");
    EXPECT_EQ(seed.Get(L"<t5/>", 910), (std::vector<std::uint8_t>{'h', 0, 'i', 0, 0, 0}));
}

}  // namespace
