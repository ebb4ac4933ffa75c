#include "ui/settings/UpdatesCard.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

using State = UpdatesCardService::State;
using Phase = UpdatesCardService::Phase;

// An updater that records what the card asked of it.
class RecordingUpdater : public UpdatesCardService {
public:
    State current;
    std::vector<std::string> calls;
    State state() const override { return current; }
    Connection observe(std::function<void()>) override { return {}; }
    void setAutoCheckEnabled(bool enabled) override { calls.push_back(enabled ? "auto on" : "auto off"); }
    void checkForUpdates() override { calls.push_back("check"); }
    void showReleaseNotes() override { calls.push_back("notes"); }
    void downloadAndInstall() override { calls.push_back("install"); }
    void cancelDownload() override { calls.push_back("cancel"); }
    void resetStatusToIdle() override {
        calls.push_back("idle");
        current.phase = Phase::idle;
    }
};

TEST(UpdatesCardTest, TheManualCheckWaitsForTheRunningCheckAndAnyUpdateUnderWay) {
    struct Case {
        bool checking;
        Phase phase;
        bool enabled;
    };
    for (const Case& c : {Case{false, Phase::idle, true}, Case{true, Phase::idle, false},
                          Case{false, Phase::downloading, false}, Case{false, Phase::installing, false},
                          Case{false, Phase::readyToRelaunch, false}, Case{false, Phase::error, false}}) {
        State state;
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
    updater.current.phase = Phase::error;
    updater.current.hasLatestRelease = true;
    updates_card::whatsNew(updater);
    updates_card::install(updater);
    updates_card::retry(updater);
    EXPECT_EQ(updater.calls, (std::vector<std::string>{"notes", "install", "idle", "install"}));
}

TEST(UpdatesCardTest, WithoutAKnownReleaseOnlyRetryDoesSomething) {
    RecordingUpdater updater;
    updater.current.phase = Phase::error;
    updates_card::whatsNew(updater);
    updates_card::install(updater);
    updates_card::retry(updater);
    EXPECT_EQ(updater.calls, std::vector<std::string>{"idle"});
    EXPECT_EQ(updater.current.phase, Phase::idle);
}

} // namespace
} // namespace talvora
