/*
 * Tests the page-building layer without a browser. ChooseTemplates maps a category and node to a
 * pair of template numbers, and LoadTemplate must find each one. IsPaneAddress decides which
 * addresses the pane may show, and ComposePageText fills the outer page. CollectValues reads a
 * seeded database into the element texts a page receives. Only CollectValuesTest touches the
 * database: it opens the shared instance once per suite and seeds values through Seed.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "homepane/com/plugin_interfaces.h"
#include "homepane/pane/page_composer.h"
#include "homepane/pane/profile_database.h"
#include "tests/homepane_pane/test_env.h"

namespace {

using namespace homepane;

// Default CommunityInfo means no community data. Passing kCommunity switches the general program
// page to its other information template while keeping the same tasks template.
const CommunityInfo kNoCommunity;
const CommunityInfo kCommunity{42, 7, L"Jo", L"jo@acct", L"rev"};

// For general nodes, only an exact type="shared" or type="standalone" counts. An unquoted,
// differently cased or unknown type, a component without a type, an unknown element or an empty
// node each give {0, 0}. The other categories listed with {0, 0}, and the numbers 15 and -1, give
// no templates either.
TEST(ChooseTemplates, WholeTable) {
    struct Case {
        int category;
        const wchar_t* app;
        const CommunityInfo* info;
        TemplatePair pair;
    };
    const Case cases[] = {
        {PDP_CAT_POLICIES, L"<application/>", &kNoCommunity, {18241, 18240}},
        {PDP_CAT_GENERAL, L"<application/>", &kNoCommunity, {18207, 18206}},
        {PDP_CAT_GENERAL, L"<application/>", &kCommunity, {18258, 18206}},
        {PDP_CAT_GENERAL, L"<platform/>", &kNoCommunity, {18238, 18239}},
        {PDP_CAT_GENERAL, LR"(<component type="shared"/>)", &kNoCommunity, {18249, 18248}},
        {PDP_CAT_GENERAL, LR"(<component type="standalone"/>)", &kNoCommunity, {18251, 18250}},
        {PDP_CAT_GENERAL, LR"(<component type="other"/>)", &kNoCommunity, {0, 0}},
        {PDP_CAT_GENERAL, LR"(<component type="Shared"/>)", &kNoCommunity, {0, 0}},
        {PDP_CAT_GENERAL, LR"(<component type=shared/>)", &kNoCommunity, {0, 0}},
        {PDP_CAT_GENERAL, L"<component/>", &kNoCommunity, {0, 0}},
        {PDP_CAT_GENERAL, L"<helper/>", &kNoCommunity, {0, 0}},
        {PDP_CAT_GENERAL, L"", &kNoCommunity, {0, 0}},
        {PDP_CAT_ASSIGNED_COMPONENTS, L"", &kNoCommunity, {18215, 18214}},
        {PDP_CAT_ASSIGNED_COMPONENT, L"", &kNoCommunity, {18242, 18243}},
        {PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY, L"", &kNoCommunity, {18252, 18253}},
        {PDP_CAT_APPLICATIONS, L"", &kNoCommunity, {18245, 18244}},
        {PDP_CAT_COMPONENTS, L"", &kNoCommunity, {18247, 18246}},
        {PDP_CAT_SECURITY_LEVELS, L"", &kNoCommunity, {18255, 18254}},
        {PDP_CAT_SECURITY_LEVEL, L"", &kNoCommunity, {18257, 18256}},
        {PDP_CAT_START, L"<start/>", &kNoCommunity, {18260, 18259}},
        {PDP_CAT_EXEC, L"<application/>", &kNoCommunity, {0, 0}},
        {PDP_CAT_PERMISSION, L"<application/>", &kNoCommunity, {0, 0}},
        {PDP_CAT_OPTIONS, L"", &kNoCommunity, {0, 0}},
        {PDP_CAT_ALIASES, L"", &kNoCommunity, {0, 0}},
        {PDP_CAT_LOG_VIEWER, L"", &kNoCommunity, {0, 0}},
        {15, L"", &kNoCommunity, {0, 0}},
        {-1, L"", &kNoCommunity, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = ChooseTemplates(c.category, c.app, *c.info);
        // Both halves are checked separately and tagged with the category, so a failure shows
        // which template was wrong.
        EXPECT_EQ(got.information, c.pair.information) << c.category;
        EXPECT_EQ(got.tasks, c.pair.tasks) << c.category;
    }
}

// Every number the table above returns, plus 18204, must load non-empty text. Zero and 18205,
// which the table never returns, must load empty.
TEST(Templates, EveryNumberOfTheTableIsThere) {
    for (int n : {18204, 18206, 18207, 18214, 18215, 18238, 18239, 18240, 18241, 18242,
                  18243, 18244, 18245, 18246, 18247, 18248, 18249, 18250, 18251, 18252,
                  18253, 18254, 18255, 18256, 18257, 18258, 18259, 18260}) {
        EXPECT_FALSE(LoadTemplate(n).empty()) << n;
    }
    EXPECT_TRUE(LoadTemplate(0).empty());
    EXPECT_TRUE(LoadTemplate(18205).empty());
}

// Only about:blank and hostless qrc:/homepane/ addresses pass, and a path that climbs out with ..
// is refused. Every other scheme, the command-link prefix and the empty string are refused too.
TEST(IsPaneAddress, OnlyBlankAndTheModulesResources) {
    const struct {
        const wchar_t* address;
        bool shown;
    } cases[] = {
        {L"about:blank", true},
        {L"qrc:/homepane/23/18204", true},
        {L"qrc:/homepane/2/18254", true},
        {L"qrc:/homepane/../other/page.html", false},
        {L"qrc:/other/page.html", false},
        {L"qrc://host/homepane/23/18204", false},
        {L"about:srcdoc", false},
        {L"file:///etc/passwd", false},
        {L"data:text/html,<b>x</b>", false},
        {L"http://127.0.0.1/", false},
        {L"https://example.com/homepane/23/18204", false},
        {L"gpnl:execute_command:1", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPaneAddress(c.address), c.shown)
            << std::string(c.address, c.address + wcslen(c.address));
    }
    // The addresses the composer itself hands out must pass its own check, or the pane would block
    // its own page and background.
    EXPECT_TRUE(IsPaneAddress(OuterPageAddress()));
    EXPECT_TRUE(IsPaneAddress(BackgroundAddress()));
}

TEST(ComposePageText, PutsTheFragmentsAndBackgroundIn) {
    const std::wstring page = ComposePageText(PDP_CAT_START, L"<start/>", kNoCommunity);
    // No placeholder with the searched prefix may survive composition, and the background resource
    // must appear as a CSS url().
    EXPECT_EQ(page.find(L"OSTREL_"), std::wstring::npos);
    EXPECT_NE(page.find(L"url(qrc:/homepane/2/18254)"), std::wstring::npos);
    EXPECT_NE(page.find(L"Read the User's Guide"), std::wstring::npos);
    EXPECT_NE(page.find(LR"(<a id="STATUS" href="gpnl:execute_command:0">Deactivate OSTREL</a>)"),
              std::wstring::npos);

    // No templates: the outer page with its two titles and nothing under them.
    const std::wstring empty =
        ComposePageText(PDP_CAT_GENERAL, LR"(<component type="x"/>)", kNoCommunity);
    EXPECT_NE(
        empty.find(L"<p class=\"clsTitleText\">Information</p>\n<p class=\"clsContentText\"></p>"),
        std::wstring::npos);
    EXPECT_EQ(empty.find(L"DESCRIPTION"), std::wstring::npos);
}

// The values each category's page receives, read from a seeded database.
class CollectValuesTest : public ::testing::Test {
  protected:
    // Opens the process-wide database once before any test in the suite, so that Seed has
    // something to write into.
    static void SetUpTestSuite() { ProfileDatabase::Instance().Open(); }
    ElementTexts Collect(int category, const std::wstring& app,
                         const CommunityInfo& info = kNoCommunity) {
        // loaded_ persists across calls within a test, so a test can check what the collector
        // records as the loaded description.
        return CollectValues(category, app, info, loaded_);
    }
    std::optional<std::wstring> loaded_;
    Seed seed_;
};

TEST_F(CollectValuesTest, ProgramPage) {
    const std::wstring app = L"<application id=\"cv1\"/>";
    // Quotes and a closing script tag must come back exactly as stored. The collected values are
    // not escaped.
    seed_.Text(app, 910, u"Docs \"quoted\" </script>").Flags(app, 0x01 | 0x18);
    EXPECT_EQ(Collect(PDP_CAT_GENERAL, app),
              (ElementTexts{{L"DESCRIPTION", L"Docs \"quoted\" </script>"},
                            {L"STATUS", L"Enabled"},
                            {L"SECURITY_LEVEL", L"Medium"}}));
    // The description just read is also recorded in loaded_.
    EXPECT_EQ(loaded_, L"Docs \"quoted\" </script>");
    // With community data, the contributor name and revision number are appended after the stored
    // values, in that order.
    EXPECT_EQ(Collect(PDP_CAT_GENERAL, app, kCommunity),
              (ElementTexts{{L"DESCRIPTION", L"Docs \"quoted\" </script>"},
                            {L"STATUS", L"Enabled"},
                            {L"SECURITY_LEVEL", L"Medium"},
                            {L"CONTRIBUTOR", L"Jo"},
                            {L"REVISIONNUMBER", L"7"}}));
}

TEST_F(CollectValuesTest, StatusAndSecurityLevels) {
    struct Case {
        std::uint32_t flags;
        const wchar_t* status;
        const wchar_t* level;
    };
    // Every case with bit 0x01 set reads Enabled and the rest read Disabled. The level follows the
    // 0x38 bits, where 0x00, 0x30 and 0x38 give an empty level. For example, 0x29 has 0x28 in
    // those bits and reads Low.
    const Case cases[] = {
        {0x00, L"Disabled", L""},       {0x01, L"Enabled", L""},
        {0x08, L"Disabled", L"Custom"}, {0x11, L"Enabled", L"High"},
        {0x18, L"Disabled", L"Medium"}, {0x20, L"Disabled", L"Medium-Low"},
        {0x29, L"Enabled", L"Low"},     {0x30, L"Disabled", L""},
        {0x38, L"Disabled", L""},       {0xFFFFFFC6, L"Disabled", L""},
    };
    const std::wstring app = L"<application id=\"levels\"/>";
    for (const auto& c : cases) {
        seed_.Flags(app, c.flags);
        EXPECT_EQ(Collect(PDP_CAT_GENERAL, app),
                  (ElementTexts{{L"STATUS", c.status}, {L"SECURITY_LEVEL", c.level}}))
            << c.flags;
    }
    // No flags stored: status reads "Enabled", the level keeps its template text.
    EXPECT_EQ(Collect(PDP_CAT_GENERAL, L"<application id=\"noflags\"/>"),
              (ElementTexts{{L"STATUS", L"Enabled"}}));
}

TEST_F(CollectValuesTest, OtherCategories) {
    const std::wstring platform = L"<platform id=\"p\"/>";
    // A platform node yields a description and a level but no status, even though flags are
    // stored.
    seed_.Text(platform, 910, u"Sys").Flags(platform, 0x28);
    EXPECT_EQ(Collect(PDP_CAT_GENERAL, platform),
              (ElementTexts{{L"DESCRIPTION", L"Sys"}, {L"SECURITY_LEVEL", L"Low"}}));

    const std::wstring shared = LR"(<component type="shared" id="s"/>)";
    seed_.Text(shared, 910, u"Shared doc");
    // A shared component yields only its description, and the same value comes back under two
    // other categories.
    EXPECT_EQ(Collect(PDP_CAT_GENERAL, shared), (ElementTexts{{L"DESCRIPTION", L"Shared doc"}}));
    EXPECT_EQ(Collect(PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY, shared),
              (ElementTexts{{L"DESCRIPTION", L"Shared doc"}}));
    EXPECT_EQ(Collect(PDP_CAT_SECURITY_LEVEL, shared),
              (ElementTexts{{L"DESCRIPTION", L"Shared doc"}}));

    // An assigned component: status of itself, documentation of what it refers to.
    const std::wstring assigned =
        LR"(<component id="a" reference="<component type=\"shared\" id=\"s\"/>"/>)";
    // The component's own documentation is seeded but not shown. The description is read through
    // the node in its reference attribute, while the status comes from the component's own flags.
    seed_.Flags(assigned, 0x00).Text(assigned, 910, u"own");
    EXPECT_EQ(Collect(PDP_CAT_ASSIGNED_COMPONENT, assigned),
              (ElementTexts{{L"STATUS", L"Disabled"}, {L"DESCRIPTION", L"Shared doc"}}));
    // An empty reference is still the key; without one the identifier itself is.
    EXPECT_EQ(Collect(PDP_CAT_ASSIGNED_COMPONENT, LR"(<component id="a2" reference=""/>)"),
              (ElementTexts{{L"STATUS", L"Enabled"}}));
    const std::wstring plain = L"<component id=\"plain\"/>";
    seed_.Text(plain, 910, u"plain doc");
    EXPECT_EQ(Collect(PDP_CAT_ASSIGNED_COMPONENT, plain),
              (ElementTexts{{L"STATUS", L"Enabled"}, {L"DESCRIPTION", L"plain doc"}}));

    // Each of these categories collects nothing, even for a node that has stored documentation.
    for (int category : {PDP_CAT_POLICIES, PDP_CAT_APPLICATIONS, PDP_CAT_COMPONENTS,
                         PDP_CAT_SECURITY_LEVELS, PDP_CAT_ASSIGNED_COMPONENTS, PDP_CAT_EXEC}) {
        EXPECT_TRUE(Collect(category, shared).empty()) << category;
    }
}

TEST_F(CollectValuesTest, StartPageActivation) {
    seed_.Active(true);
    // The start page's single value follows the activation flag.
    EXPECT_EQ(Collect(PDP_CAT_START, L"<start/>"),
              (ElementTexts{{L"STATUS", L"Deactivate OSTREL"}}));
    seed_.Active(false);
    EXPECT_EQ(Collect(PDP_CAT_START, L"<start/>"), (ElementTexts{{L"STATUS", L"Activate OSTREL"}}));
}

TEST_F(CollectValuesTest, BadDocumentationKeepsTemplateTextAndLoadedText) {
    const std::wstring app = L"<component type=\"shared\" id=\"bad\"/>";
    loaded_ = L"earlier";
    // Each malformed payload leaves the template text in place and leaves loaded_ at its earlier
    // value instead of clearing it.
    for (std::vector<std::uint8_t> bad :
         {std::vector<std::uint8_t>{'a', 0, 'b'}, std::vector<std::uint8_t>{'a', 0, 7, 0, 0, 0}}) {
        seed_.Bytes(app, 910, bad);
        EXPECT_TRUE(Collect(PDP_CAT_GENERAL, app).empty());
        EXPECT_EQ(loaded_, L"earlier");
    }
}

TEST_F(CollectValuesTest, LargeRevisionNumberStaysPositive) {
    CommunityInfo info = kCommunity;
    // A revision number above INT_MAX must print as its unsigned value. Read as a 32-bit signed
    // int, 3000000000 would show as -1294967296.
    info.revisionNumber = 3000000000u;
    const auto values = Collect(PDP_CAT_GENERAL, L"<application id=\"rev\"/>", info);
    // back() is the revision number because it is collected last.
    EXPECT_EQ(values.back(),
              (std::pair<std::wstring, std::wstring>{L"REVISIONNUMBER", L"3000000000"}));
}

}  // namespace
