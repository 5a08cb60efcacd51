// Which pending reports --offer-pending offers, decided without a display over real hives and a
// real crash folder: oldest first, at most three per call, never one another run holds or that
// was decided since the list was read, each into its own folder only.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "faultpost/pending/report_offer.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"
#include "platform/text/utf.h"
#include "tests/report/report_fixture.h"

namespace {

namespace reg = ostrel::registry;

// Each test seeds reports into the fixture's hives and crash folder, then asks an OfferQueue or
// ownFolder what would be offered.
class OfferWorld : public fptest::ReportWorld {
  protected:
    void SetUp() override {
        ReportWorld::SetUp();
        useCrashFolder();
        // Report ages below are counted back from this moment.
        now = std::time(nullptr);
    }

    // The names the queue hands out, checking what comes with each.
    std::vector<std::wstring> drain(faultpost::OfferQueue& queue) {
        std::vector<std::wstring> names;
        // At most ten offers are taken, so a queue that never ran dry would fail the comparison
        // instead of looping forever.
        for (int i = 0; i < 10; ++i) {
            std::optional<faultpost::ReportOffer> offer = queue.next();
            if (!offer)
                break;
            EXPECT_TRUE(offer->lock);
            EXPECT_EQ(offer->lock->state(), faultpost::ReportLock::State::Held);
            EXPECT_TRUE(offer->report);
            EXPECT_EQ(offer->report->status(), faultpost::ReportStatus::Pending);
            // The output folder is the report's own folder directly inside the crash folder.
            EXPECT_EQ(offer->outputDir, crashDir + "/" + ostrel::text::toUtf8(offer->name));
            names.push_back(offer->name);
        }
        return names;
    }

    std::time_t now = 0;
};

TEST_F(OfferWorld, AtMostThreeOldestFirstPassingOverHeldAndDecidedReports) {
    // Status 1 is a decided report, older than all the pending ones.
    seedCapturedReport("ostrel-agent", now - 9 * 3600, 1);  // decided: never offered
    std::vector<std::wstring> oldest;
    // Six pending reports, 6 hours down to 1 hour old, so oldest[0] is the oldest of them.
    for (int hoursAgo = 6; hoursAgo >= 1; --hoursAgo)
        oldest.push_back(seedCapturedReport("ostrel-agent", now - hoursAgo * 3600, 0));
    // The test itself holds the oldest report's lock, as another run would.
    faultpost::ReportLock otherRun(oldest[0]);
    ASSERT_EQ(otherRun.state(), faultpost::ReportLock::State::Held);

    // The queue reads the list here; the status change below happens afterwards, so next() must
    // check each report again.
    faultpost::OfferQueue queue;
    // Decided by another run after the list was read.
    ASSERT_EQ(reg::setDword(openReportKey(oldest[1]), L"status", 2), reg::ERROR_SUCCESS);
    // oldest[0] is held and oldest[1] was decided, so the next three oldest are offered, and
    // oldest[5] is left out by the limit of three.
    EXPECT_EQ(drain(queue), (std::vector<std::wstring>{oldest[2], oldest[3], oldest[4]}));
}

TEST_F(OfferWorld, ABrokenPendingReportIsOfferedForTheRunToShowWhy) {
    const std::wstring name = seedCapturedReport("ostrel-agent", now - 3600, 0);
    reg::HKEY report = openReportKey(name);
    // Deleting the Files subkey leaves a pending report whose record cannot be loaded.
    ASSERT_EQ(reg::RegDeleteTree(report, L"Files"), reg::ERROR_SUCCESS);
    faultpost::OfferQueue queue;
    std::optional<faultpost::ReportOffer> offer = queue.next();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->name, name);
    EXPECT_FALSE(offer->report) << "the run loads it again and shows the failure";
    // Only one report was seeded, so the queue is then empty.
    EXPECT_FALSE(queue.next());
}

TEST_F(OfferWorld, OnlyARealFolderRightInsideTheCrashFolderIsAReportsOwn) {
    const std::time_t made = now - 3600;
    const std::string own = ostrel::formats::reportName("agent", made, 1);
    std::filesystem::create_directory(crashDir + "/" + own);
    const std::string climbing = ostrel::formats::reportName("outside", made, 2);
    // The climbing and linked folders really exist, so their empty results come from where they
    // are, not from being missing.
    std::filesystem::create_directory(std::filesystem::path(crashDir).parent_path() / climbing);
    const std::string linked = ostrel::formats::reportName("victim", made, 3);
    std::filesystem::create_directories(dir.file("elsewhere/" + linked));
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), crashDir + "/lnk");
    const std::string missing = ostrel::formats::reportName("agent", made, 4);

    const struct {
        std::string name;
        std::string folder;
    } cases[] = {
        {own, crashDir + "/" + own},
        {"../" + climbing, ""},
        {"lnk/" + linked, ""},
        {missing, ""},
        {"not-a-capture-name", ""},
    };
    // Only `own` is a real folder directly in the crash folder. The folders reached through "..",
    // through the link, the missing folder and the name that is not a capture name all give an
    // empty path.
    for (const auto& c : cases)
        EXPECT_EQ(faultpost::ownFolder(fptest::wide(c.name)), c.folder) << c.name;
}

}  // namespace
