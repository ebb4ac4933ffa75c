#include "ui/settings/UpdateManagerCard.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/BundleInfo.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/FakeUpdates.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

struct UpdateManagerCardTest : ::testing::Test {
    ManualScheduler main;
    SettingsStore defaults;
    FakeAlertPresenter alerts;
    FakeWorkspace workspace;
    BundleInfo bundle{std::nullopt, std::string("Talvora"), std::string("1.2.0"), std::nullopt, {}};
    testing::FakeReleaseSource source;
    testing::FakeNotesWindow notes;
    testing::FakeInstaller installer;
    UpdateManager updates{{main, defaults, alerts, workspace, bundle, source, notes, "Talvora", nullptr}};
    UpdateManagerCard card{updates};

    UpdateManagerCardTest() {
        alerts.defaultAnswer = -1;
        updates.setInstaller(&installer);
        source.releases = {Release{"v1.5.0", std::nullopt, std::string("Notes"), "https://example.com/v1.5.0",
                                   "2020-01-01T00:00:00Z", {{"talvora.tar.gz", "https://example.com/t.tar.gz", 9}}}};
    }
};

TEST_F(UpdateManagerCardTest, StateFollowsTheUpdaterAndEveryChangeIsAnnounced) {
    int changes = 0;
    auto connection = card.observe([&changes] { ++changes; });
    auto state = card.state();
    EXPECT_TRUE(state.autoCheckEnabled);
    EXPECT_FALSE(state.hasLatestRelease);
    EXPECT_EQ(state.phase, UpdatesCardService::Phase::idle);

    card.setAutoCheckEnabled(false);
    EXPECT_FALSE(card.state().autoCheckEnabled);
    EXPECT_EQ(defaults.boolValue(UpdateManager::kAutoCheckEnabledKey), false);

    alerts.answers = {2};
    card.checkForUpdates();
    state = card.state();
    EXPECT_TRUE(state.updateAvailable);
    EXPECT_TRUE(state.hasLatestRelease);
    EXPECT_EQ(state.latestReleaseVersion, "1.5.0");
    EXPECT_EQ(state.lastCheckDate, main.wallNow());
    EXPECT_FALSE(state.isChecking);
    EXPECT_GT(changes, 0);

    const int before = changes;
    card.downloadAndInstall();
    ASSERT_EQ(installer.requests.size(), 1u);
    installer.report(UpdateStatus::downloading(), 0.4);
    EXPECT_EQ(card.state().phase, UpdatesCardService::Phase::downloading);
    EXPECT_EQ(card.state().downloadProgress, 0.4);
    installer.report(UpdateStatus::error("The archive's signature is not valid."), std::nullopt);
    EXPECT_EQ(card.state().phase, UpdatesCardService::Phase::error);
    EXPECT_EQ(card.state().errorMessage, "The archive's signature is not valid.");
    EXPECT_GT(changes, before);

    updates_card::retry(card);
    EXPECT_EQ(installer.requests.size(), 2u);
    card.cancelDownload();
    EXPECT_EQ(card.state().phase, UpdatesCardService::Phase::idle);
    EXPECT_EQ(card.state().downloadProgress, std::nullopt);

    card.showReleaseNotes();
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].title, "What's New in Talvora v1.5.0");
}

} // namespace
} // namespace talvora
