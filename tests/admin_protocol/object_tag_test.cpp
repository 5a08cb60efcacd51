#include <gtest/gtest.h>

#include <map>
#include <random>

#include "admin_protocol/object_tag.h"

namespace {

using ostrel::profiles::ParseObjectTag;
using Attrs = std::map<std::wstring, std::wstring>;

struct Case {
    const wchar_t* input;
    const wchar_t* name;
    Attrs attributes;
    bool valid;
};

TEST(ParseObjectTag, Table) {
    const Case cases[] = {
        // The console's identifiers.
        {LR"(<component type="shared"/>)", L"component", {{L"type", L"shared"}}, true},
        {LR"(<component type=shared/>)", L"component", {}, false},
        {LR"(<application/>)", L"application", {}, true},
        {LR"(<platform id="7" name="Windows XP"/>)",
         L"platform",
         {{L"id", L"7"}, {L"name", L"Windows XP"}},
         true},
        {LR"(<component reference="" type="x"/>)",
         L"component",
         {{L"reference", L""}, {L"type", L"x"}},
         true},
        // Separators inside a value are data.
        {LR"(<a v="x/y=z >w"/>)", L"a", {{L"v", L"x/y=z >w"}}, true},
        // Escapes: a quote or backslash is kept, any other escaped character loses the backslash.
        {LR"(<a v="say \"hi\""/>)", L"a", {{L"v", L"say \"hi\""}}, true},
        {LR"(<a v="c:\\dir"/>)", L"a", {{L"v", L"c:\\dir"}}, true},
        {LR"(<a v="\n\x"/>)", L"a", {{L"v", L"nx"}}, true},
        {LR"(<a\ b/>)", L"a", {}, false},
        // A repeated attribute keeps the later value.
        {LR"(<a t="1" t="2"/>)", L"a", {{L"t", L"2"}}, true},
        // Stops: no "=", "=" without a quote; what came before remains.
        {LR"(<a x="1" flag/>)", L"a", {{L"x", L"1"}}, false},
        {LR"(<a x="1" y= "2"/>)", L"a", {{L"x", L"1"}}, false},
        {LR"(<a x=/>)", L"a", {}, false},
        // Spaces and empty tokens are skipped.
        {LR"(<   a    x="1"   />)", L"a", {{L"x", L"1"}}, true},
        // An unclosed value is dropped.
        {LR"(<a x="1/>)", L"a", {}, true},
        // Not a tag at all: nothing is parsed.
        {L"", L"", {}, false},
        {L"<a>", L"", {}, false},
        {L"</>", L"", {}, false},
        {L"<a/", L"", {}, false},
        {L"a/>", L"", {}, false},
        {L"application", L"", {}, false},
        {L"<//>", L"", {}, true},
        // Case is kept as written.
        {LR"(<Component TYPE="Shared"/>)", L"Component", {{L"TYPE", L"Shared"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.input, c.input + wcslen(c.input)));
        const auto tag = ParseObjectTag(c.input);
        EXPECT_EQ(tag.name, c.name);
        EXPECT_EQ(tag.attributes, c.attributes);
        EXPECT_EQ(tag.valid, c.valid);
    }
}

TEST(ParseObjectTag, MissingAttributeReadsEmpty) {
    const auto tag = ParseObjectTag(LR"(<component type="shared"/>)");
    EXPECT_EQ(tag.Attribute(L"reference"), L"");
    EXPECT_FALSE(tag.HasAttribute(L"reference"));
    EXPECT_TRUE(tag.HasAttribute(L"type"));
}

// Bounded random inputs over the characters that steer the parser: it must always return.
TEST(ParseObjectTag, RandomInputsNeverCrash) {
    const wchar_t alphabet[] = L"<>/=\"\\ ab\x00e9\x4e2d";
    std::mt19937 rng(1765);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 2);
    for (int i = 0; i < 20000; ++i) {
        std::wstring s = L"<";
        for (std::size_t n = length(rng); n > 0; --n) {
            s += alphabet[pick(rng)];
        }
        if (i % 2 == 0) {
            s += L"/>";
        }
        const auto tag = ParseObjectTag(s);
        EXPECT_LE(tag.name.size(), s.size());
    }
}

}  // namespace
