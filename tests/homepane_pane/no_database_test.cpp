// A process whose profile database cannot be opened: nothing throws out, pages keep their
// template texts, the copy writes nothing.
#include <gtest/gtest.h>

#include "homepane/com/plugin_interfaces.h"
#include "homepane/pane/page_composer.h"
#include "homepane/pane/profile_database.h"
#include "homepane/pane/profile_values.h"
#include "homepane/pane/xport.h"

namespace {

using namespace homepane;

// The environment points the database at a missing folder. The first Open throws code 19, and
// later Opens stay silent without retrying. Direct database calls then throw code 8, while the
// higher-level helpers fall back: reading gives no value, writing throws, copying is silent, and
// collected values keep their defaults.
TEST(NoDatabase, OpenFailsOnceThenOperationsFail) {
    auto& db = ProfileDatabase::Instance();
    try {
        db.Open();
        FAIL() << "open should fail";
    } catch (const transaction_exception& e) {
        EXPECT_EQ(e.code, 19);
    }
    EXPECT_NO_THROW(db.Open()) << "not tried again";
    try {
        db.GetFlags(L"<a/>");
        FAIL();
    } catch (const transaction_exception& e) {
        EXPECT_EQ(e.code, 8);
    }
    EXPECT_EQ(ReadTextProperty(L"<a/>", PublicDocumentation()), std::nullopt);
    EXPECT_THROW(WriteTextProperty(L"<a/>", PublicDocumentation(), L"x"), transaction_exception);
    EXPECT_NO_THROW(CopyDocumentation(u"<a/>", u"<b/>"));

    std::optional<std::wstring> loaded;
    EXPECT_EQ(CollectValues(PDP_CAT_GENERAL, L"<application/>", {}, loaded),
              (ElementTexts{{L"STATUS", L"Enabled"}}));
    EXPECT_EQ(CollectValues(PDP_CAT_START, L"<start/>", {}, loaded),
              (ElementTexts{{L"STATUS", L"Activate OSTREL"}}));
    ReleaseProfileConnection();
}

}  // namespace
