#include "ui/settings/UpdatesCard.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

using CardState = UpdatesCardService::State;
using CardPhase = UpdatesCardService::Phase;

// An updater that records what the card asked of it.
class RecordingUpdater : public UpdatesCardService {
public:
    CardState current;
    std::vector<std::string> calls;
    CardState state() const override { return current; }
    Connection observe(std::function<void()>) override { return {}; }
    void setAutoCheckEnabled(bool enabled) override { calls.push_back(enabled ? "auto on" : "auto off"); }
    void checkForUpdates() override { calls.push_back("check"); }
    void showReleaseNotes() override { calls.push_back("notes"); }
    void downloadAndInstall() override { calls.push_back("install"); }
    void cancelDownload() override { calls.push_back("cancel"); }
    void resetStatusToIdle() override {
        calls.push_back("idle");
        current.phase = CardPhase::idle;
    }
};

TEST(UpdatesCardTest, TheManualCheckWaitsForTheRunningCheckAndAnyUpdateUnderWay) {
    struct Case {
        bool checking;
        CardPhase phase;
        bool enabled;
    };
    for (const Case& c :
         {Case{false, CardPhase::idle, true}, Case{true, CardPhase::idle, false},
          Case{false, CardPhase::downloading, false}, Case{false, CardPhase::installing, false},
          Case{false, CardPhase::readyToRelaunch, false}, Case{false, CardPhase::error, false}}) {
        CardState state;
        state.isChecking = c.checking;
        state.phase = c.phase;
        EXPECT_EQ(updates_card::checkButtonEnabled(state), c.enabled)
            << "checking " << c.checking << ", phase " << static_cast<int>(c.phase);
    }
}

TEST(UpdatesCardTest, AvailabilityTitleNamesTheVersionWhenKnown) {
    EXPECT_EQ(updates_card::availabilityTitle("Talvora", "1.5.0"), "Talvora v1.5.0 is available!");
    EXPECT_EQ(updates_card::availabilityTitle("Talvora Dev", ""),
              "A new version of Talvora Dev is available!");
}

TEST(UpdatesCardTest, PercentageIsTruncatedWholePercent) {
    struct Case {
        std::optional<double> progress;
        std::optional<std::string> text;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt}, Case{0.0, "0%"}, Case{0.427, "42%"},
                          Case{0.999, "99%"}, Case{1.0, "100%"}, Case{0.29, "29%"}, Case{0.57, "57%"}})
        EXPECT_EQ(updates_card::percentText(c.progress), c.text) << (c.progress ? *c.progress : -1);
}

TEST(UpdatesCardTest, PanelButtonsActOnTheKnownRelease) {
    RecordingUpdater updater;
    updater.current.phase = CardPhase::error;
    updater.current.hasLatestRelease = true;
    updates_card::whatsNew(updater);
    updates_card::install(updater);
    updates_card::retry(updater);
    EXPECT_EQ(updater.calls, (std::vector<std::string>{"notes", "install", "idle", "install"}));
}

TEST(UpdatesCardTest, WithoutAKnownReleaseOnlyRetryDoesSomething) {
    RecordingUpdater updater;
    updater.current.phase = CardPhase::error;
    updates_card::whatsNew(updater);
    updates_card::install(updater);
    updates_card::retry(updater);
    EXPECT_EQ(updater.calls, std::vector<std::string>{"idle"});
    EXPECT_EQ(updater.current.phase, CardPhase::idle);
}

} // namespace
} // namespace talvora
