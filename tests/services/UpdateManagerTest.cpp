#include "services/UpdateManager.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/BundleInfo.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/FakeUpdates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <vector>

namespace talvora {
namespace {

using ::testing::HasSubstr;
using testing::FakeInstaller;
using testing::FakeNotesWindow;
using testing::FakeReleaseSource;

std::string stamp(Date date) {
    const std::time_t seconds = static_cast<std::time_t>(date.secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

struct UpdateManagerTest : ::testing::Test {
    ManualScheduler main;
    SettingsStore defaults;
    FakeAlertPresenter alerts;
    FakeWorkspace workspace;
    BundleInfo bundle{std::nullopt, std::string("Talvora"), std::string("1.2.0"), std::string("v1.2.0"), {}};
    FakeReleaseSource source;
    FakeNotesWindow notes;
    FakeInstaller installer;
    std::unique_ptr<UpdateManager> updates = make();

    UpdateManagerTest() { alerts.defaultAnswer = -1; } // closed without a choice unless scripted

    std::unique_ptr<UpdateManager> make() {
        return std::make_unique<UpdateManager>(UpdateManager::Services{
            main, defaults, alerts, workspace, bundle, source, notes, "Talvora",
            [](Date date) { return "day " + std::to_string(static_cast<long long>(date.secondsSince1970 / 86400)); }});
    }

    // A release published `daysAgo` days before now, with an archive.
    Release release(const std::string& tag, double daysAgo, std::optional<std::string> body = std::nullopt) {
        return Release{tag,
                       std::nullopt,
                       std::move(body),
                       "https://example.com/releases/" + tag,
                       stamp(main.wallNow().addingSeconds(-daysAgo * 86400)),
                       {{"notes.txt", "https://example.com/notes.txt", 10},
                        {"talvora-" + tag + ".tar.gz", "https://example.com/" + tag + ".tar.gz", 1234}}};
    }

    void check(bool userInitiated) {
        bool done = false;
        updates->checkForUpdates(userInitiated, [&done] { done = true; });
        EXPECT_TRUE(done);
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : alerts.shown) titles.push_back(alert.message);
        return titles;
    }
};

// ---- Schedule ----

struct UpdateScheduleTest : UpdateManagerTest {
    std::vector<double> fetchTimes;
    UpdateScheduleTest() {
        // A failing lookup leaves the last check date alone, so every attempt goes to the network.
        source.failure = Error("test", 1, "offline");
        source.hold = true;
    }
    void advance(double seconds) {
        for (double end = main.now() + seconds; main.now() < end;) {
            main.advance(1);
            while (!source.waiting.empty()) {
                fetchTimes.push_back(main.now());
                source.answer(source.waiting.front());
                source.waiting.pop_front();
            }
        }
    }
};

TEST_F(UpdateScheduleTest, FirstCheckAfterFiveSecondsThenHourlyTicks) {
    EXPECT_FALSE(updates->isCheckingPeriodically());
    updates->startPeriodicChecks();
    EXPECT_TRUE(updates->isCheckingPeriodically());
    EXPECT_EQ(source.fetches, 0);
    advance(7201);
    EXPECT_EQ(fetchTimes, (std::vector<double>{5, 3600, 7200}));
    EXPECT_TRUE(alerts.shown.empty()); // automatic failures are dropped silently
}

TEST_F(UpdateScheduleTest, StartingAgainReplacesTheScheduleInsteadOfAddingOne) {
    updates->startPeriodicChecks();
    advance(10);
    updates->startPeriodicChecks();
    advance(3600);
    EXPECT_EQ(fetchTimes, (std::vector<double>{5, 15, 3610}));
}

TEST_F(UpdateScheduleTest, NothingRunsAfterTheManagerIsGone) {
    updates->startPeriodicChecks();
    updates.reset();
    advance(4000);
    EXPECT_TRUE(fetchTimes.empty());
}

TEST_F(UpdateScheduleTest, AutomaticAttemptsNeedABuildTagTheSwitchAndAWeekSinceTheLastCheck) {
    struct Case {
        const char* name;
        bool tagged;
        std::optional<bool> autoCheck;
        std::optional<double> lastCheckAgo; // seconds
        int fetches;                        // at 5 s
    };
    for (const Case& c : {Case{"untagged", false, std::nullopt, std::nullopt, 0},
                          Case{"switched off", true, false, std::nullopt, 0},
                          Case{"never checked", true, std::nullopt, std::nullopt, 1},
                          Case{"switched on", true, true, std::nullopt, 1},
                          Case{"checked 6 days ago", true, std::nullopt, 6 * 86400.0, 0},
                          Case{"checked a week and a second ago", true, std::nullopt, 7 * 86400.0 + 1, 1}}) {
        SCOPED_TRACE(c.name);
        bundle.buildTag = c.tagged ? std::optional<std::string>("v1.2.0") : std::nullopt;
        defaults.remove(UpdateManager::kAutoCheckEnabledKey);
        defaults.remove(UpdateManager::kLastCheckDateKey);
        if (c.autoCheck) defaults.set(UpdateManager::kAutoCheckEnabledKey, *c.autoCheck);
        if (c.lastCheckAgo) defaults.set(UpdateManager::kLastCheckDateKey, main.wallNow().addingSeconds(-*c.lastCheckAgo));
        updates = make();
        source.fetches = 0;
        updates->startPeriodicChecks();
        advance(5);
        EXPECT_EQ(source.fetches, c.fetches);
        EXPECT_FALSE(updates->isChecking());
    }
    // A build without a tag still checks when the user asks.
    bundle.buildTag.reset();
    updates = make();
    source.fetches = 0;
    updates->checkForUpdates(true);
    advance(1);
    EXPECT_EQ(source.fetches, 1);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Update Check Failed"});
}

// ---- Checks ----

TEST_F(UpdateManagerTest, ReleasesYoungerThanThreeDaysAreHeldFromAutomaticOffers) {
    source.releases = {release("v1.3.0", 2)};
    check(false);
    EXPECT_FALSE(updates->updateAvailable());
    EXPECT_EQ(updates->latestReleaseVersion(), "1.3.0");
    EXPECT_TRUE(alerts.shown.empty());

    bool offeredDuringAlert = false;
    alerts.onShow = [&](const Alert&) { offeredDuringAlert = updates->updateAvailable(); };
    check(true);
    EXPECT_TRUE(offeredDuringAlert);
    EXPECT_FALSE(updates->updateAvailable()); // closed: as "Wait"
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"New Release Available"});
    EXPECT_EQ(alerts.shown[0].informativeText,
              "Talvora v1.3.0 was released 2 days ago. It's very recent \u2014 you can download it now or wait a "
              "few days for stability.\n\nWould you like to download it?");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Download Now", "What's New", "Wait"}));
}

TEST_F(UpdateManagerTest, ReleasesThreeDaysOldAreOfferedQuietlyOrWithTheUpdateAlert) {
    source.releases = {release("v1.3.0", 3 + 60.0 / 86400)};
    check(false);
    EXPECT_TRUE(updates->updateAvailable());
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(updates->latestReleaseDate(), "day " + std::to_string(static_cast<long long>(
                                                          (main.wallNow().secondsSince1970 - (3 * 86400 + 60)) / 86400)));

    alerts.answers = {2}; // Remind Me Later
    check(true);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"A New Version is Available"});
    EXPECT_EQ(alerts.shown[0].informativeText,
              "Talvora v1.3.0 was released " + updates->latestReleaseDate() +
                  ".\n\nWould you like to download the update?");
    EXPECT_EQ(alerts.shown[0].buttons,
              (std::vector<std::string>{"Download Update", "What's New", "Remind Me Later", "Skip This Version"}));
    EXPECT_TRUE(updates->updateAvailable());
    EXPECT_EQ(defaults.stringValue(UpdateManager::kReminderVersionKey), "v1.3.0");
    EXPECT_EQ(defaults.dateValue(UpdateManager::kReminderDateKey), main.wallNow());
}

TEST_F(UpdateManagerTest, SkippedVersionStaysQuietUntilANewerOneOrTheUserAsks) {
    source.releases = {release("v1.3.0", 5)};
    alerts.answers = {3}; // Skip This Version
    check(true);
    EXPECT_EQ(defaults.stringValue(UpdateManager::kSkippedVersionKey), "v1.3.0");
    EXPECT_FALSE(updates->updateAvailable());
    EXPECT_FALSE(updates->latestRelease());
    EXPECT_EQ(updates->latestReleaseVersion(), "");

    check(false);
    EXPECT_FALSE(updates->updateAvailable());
    EXPECT_EQ(updates->latestReleaseVersion(), "1.3.0"); // known, not offered

    alerts.answers = {2};
    check(true); // the user asked: offered again
    EXPECT_TRUE(updates->updateAvailable());
    EXPECT_EQ(alertTitles().back(), "A New Version is Available");

    source.releases.push_back(release("v1.3.1", 4));
    check(false);
    EXPECT_TRUE(updates->updateAvailable());
    EXPECT_EQ(updates->latestReleaseVersion(), "1.3.1");
}

TEST_F(UpdateManagerTest, RunningBuildOrNewerIsUpToDate) {
    struct Case {
        const char* name;
        std::string running;
        std::optional<std::string> tag;
        std::vector<std::string> releases;
    };
    for (const Case& c : {Case{"tagged as the newest release", "1.2.9", "v1.3.0", {"v1.3.0"}},
                          Case{"release candidate of the running version", "1.3.0", std::nullopt, {"v1.3.0-rc.2"}},
                          Case{"same version", "1.3.0", std::nullopt, {"v1.2.0", "v1.3.0"}},
                          Case{"newer than every release", "2.0.0", "v2.0.0", {"v1.3.0"}}}) {
        SCOPED_TRACE(c.name);
        bundle.shortVersion = c.running;
        bundle.buildTag = c.tag;
        source.releases.clear();
        for (const auto& tag : c.releases) source.releases.push_back(release(tag, 10));
        alerts.shown.clear();
        check(false);
        EXPECT_FALSE(updates->updateAvailable());
        EXPECT_TRUE(alerts.shown.empty());
        check(true);
        EXPECT_FALSE(updates->updateAvailable());
        ASSERT_EQ(alertTitles(), std::vector<std::string>{"You're Up to Date"});
        EXPECT_EQ(alerts.shown[0].informativeText, "You're running the latest version of Talvora.");
    }
}

TEST_F(UpdateManagerTest, FailuresEndUserChecksWithAnErrorAlertAndAutomaticOnesSilently) {
    const Date before = main.wallNow().addingSeconds(-100);
    defaults.set(UpdateManager::kLastCheckDateKey, before);
    updates = make();
    source.failure = ReleaseLookupError::httpStatus(500).toError();
    check(false);
    EXPECT_TRUE(alerts.shown.empty());
    check(true);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Update Check Failed"});
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::Warning);
    // Under the title "Update Check Failed", the reason alone: the failure is not said twice.
    EXPECT_EQ(alerts.shown[0].informativeText, "The update server returned status 500.");
    EXPECT_EQ(updates->lastCheckDate(), before);
    EXPECT_FALSE(updates->isChecking());

    // A running version that is no version: after the list was fetched.
    source.failure.reset();
    source.releases = {release("v1.3.0", 10)};
    bundle.shortVersion = "dev";
    alerts.shown.clear();
    check(true);
    EXPECT_EQ(alerts.shown.back().informativeText, "The current app version does not use semantic versioning.");
    EXPECT_EQ(updates->lastCheckDate(), main.wallNow());
    EXPECT_EQ(defaults.dateValue(UpdateManager::kLastCheckDateKey), main.wallNow());

    // No release with a version: the offer is cleared.
    bundle.shortVersion = "1.2.0";
    alerts.answers = {2};
    check(true);
    EXPECT_TRUE(updates->updateAvailable());
    source.releases = {release("nightly", 10), release("v2.0.0", 0)};
    source.releases[1].publishedAt = "2025-03-05";
    check(true);
    EXPECT_EQ(alerts.shown.back().informativeText, "No semantic version release was found.");
    EXPECT_FALSE(updates->updateAvailable());
    EXPECT_FALSE(updates->latestRelease());
    EXPECT_EQ(updates->latestReleaseDate(), "");
}

TEST_F(UpdateManagerTest, AlertComesWhileTheCheckIsStillRunning) {
    source.hold = true;
    source.releases = {release("v1.3.0", 10)};
    updates->checkForUpdates(true);
    EXPECT_TRUE(updates->isChecking());
    bool checkingDuringAlert = false;
    alerts.onShow = [&](const Alert&) { checkingDuringAlert = updates->isChecking(); };
    alerts.answers = {2};
    source.answer(source.waiting.front());
    EXPECT_TRUE(checkingDuringAlert);
    EXPECT_FALSE(updates->isChecking());
}

TEST_F(UpdateManagerTest, OfferedReleaseCarriesTheNotesOfEveryReleaseSinceTheRunningOne) {
    source.releases = {release("v1.3.0", 10, "C"), release("v1.2.1", 30, "A"), release("v1.2.2", 20, "B"),
                       release("v1.1.0", 40, "old")};
    check(false);
    ASSERT_TRUE(updates->latestRelease());
    EXPECT_EQ(updates->latestRelease()->body, "C\n\nB\n\nA");
    EXPECT_EQ(updates->latestRelease()->tagName, "v1.3.0");

    bundle.shortVersion = "1.2.2";
    check(false);
    EXPECT_EQ(updates->latestRelease()->body, "C");

    source.releases = {release("v1.3.0", 10), release("v1.2.2", 20)};
    bundle.shortVersion = "1.2.0";
    check(false);
    EXPECT_EQ(updates->latestRelease()->body, std::nullopt);
}

// ---- Reminder ----

TEST_F(UpdateManagerTest, PostDictationReminderComesOncePerDayForAStandingOfferOnly) {
    EXPECT_FALSE(updates->shouldShowPostTranscriptionReminder());
    updates->markPostTranscriptionReminderShown(); // nothing known: nothing stored
    EXPECT_FALSE(defaults.contains(UpdateManager::kReminderVersionKey));

    source.releases = {release("v1.3.0", 10)};
    check(false);
    EXPECT_TRUE(updates->shouldShowPostTranscriptionReminder());
    updates->markPostTranscriptionReminderShown();
    EXPECT_FALSE(updates->shouldShowPostTranscriptionReminder());
    main.advance(86400);
    EXPECT_FALSE(updates->shouldShowPostTranscriptionReminder());
    main.advance(1);
    EXPECT_TRUE(updates->shouldShowPostTranscriptionReminder());

    updates->updateStatus.set(UpdateStatus::downloading());
    EXPECT_FALSE(updates->shouldShowPostTranscriptionReminder());
    updates->updateStatus.set(UpdateStatus::error("broken"));
    EXPECT_FALSE(updates->shouldShowPostTranscriptionReminder());
    updates->resetStatusToIdle();
    EXPECT_TRUE(updates->shouldShowPostTranscriptionReminder());

    defaults.set(UpdateManager::kReminderDateKey, std::string("not a date"));
    EXPECT_TRUE(updates->shouldShowPostTranscriptionReminder());
    defaults.set(UpdateManager::kSkippedVersionKey, std::string("v1.3.0"));
    EXPECT_FALSE(updates->shouldShowPostTranscriptionReminder());
}

// ---- Buttons ----

TEST_F(UpdateManagerTest, WhatsNewShowsTheNotesThenTheSameAlertAgain) {
    source.releases = {release("v1.3.0", 10, "## New\n- **Fast**\n## Download\nlinks")};
    alerts.answers = {1, 1, 2};
    notes.answer = ReleaseNotesPresenter::kOpenWebPage;
    check(true);
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"A New Version is Available", "A New Version is Available",
                                                       "A New Version is Available"}));
    ASSERT_EQ(notes.shown.size(), 2u);
    EXPECT_EQ(notes.shown[0].title, "What's New in Talvora v1.3.0");
    EXPECT_EQ(notes.shown[0].informativeText, "Release notes from the release page.");
    EXPECT_TRUE(notes.shown[0].offersWebPage);
    EXPECT_EQ(notes.shown[0].paragraphs, release_notes::render("## New\n- **Fast**"));
    EXPECT_EQ(workspace.openedURLs,
              (std::vector<std::string>{"https://example.com/releases/v1.3.0", "https://example.com/releases/v1.3.0"}));

    // The recent-release alert comes back with the same age; closing it is "Wait".
    source.releases = {release("v1.4.0", 0.5)};
    alerts.shown.clear();
    alerts.answers = {1, -1};
    notes.shown.clear();
    check(true);
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_THAT(alerts.shown[1].informativeText, HasSubstr("was released 12 hours ago."));
    EXPECT_EQ(notes.shown[0].paragraphs, release_notes::render(release_notes::kNoNotesText));
    EXPECT_FALSE(updates->updateAvailable());
    EXPECT_EQ(defaults.stringValue(UpdateManager::kReminderVersionKey), "v1.4.0");
}

TEST_F(UpdateManagerTest, DownloadStartsTheInstallerOnTheArchiveOrOpensTheReleasePage) {
    updates->setInstaller(&installer);
    Release withArchive = release("v1.3.0", 10);
    updates->downloadAndInstall(withArchive);
    ASSERT_EQ(installer.requests.size(), 1u);
    EXPECT_EQ(installer.requests[0].asset.name, "talvora-v1.3.0.tar.gz");
    EXPECT_EQ(installer.requests[0].release.tagName, "v1.3.0");

    installer.report(UpdateStatus::downloading(), 0.25);
    EXPECT_EQ(updates->updateStatus(), UpdateStatus::downloading());
    EXPECT_EQ(updates->downloadProgress(), 0.25);

    Release noArchive = withArchive;
    noArchive.assets = {{"talvora.zip", "https://example.com/a.zip", 1}, {"talvora.TAR.GZ", "https://example.com/b", 1}};
    updates->downloadAndInstall(noArchive);
    EXPECT_EQ(installer.requests.size(), 1u);
    EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"https://example.com/releases/v1.3.0"});

    // Addresses that are not https are neither fetched nor opened.
    Release plainArchive = withArchive;
    plainArchive.assets[1].browserDownloadUrl = "http://example.com/v1.3.0.tar.gz";
    updates->downloadAndInstall(plainArchive);
    Release plainPage = noArchive;
    plainPage.htmlUrl = "http://example.com/releases/v1.3.0";
    updates->downloadAndInstall(plainPage);
    EXPECT_EQ(installer.requests.size(), 1u);
    EXPECT_EQ(workspace.openedURLs.size(), 1u);

    // Without an installer the page is where the archive can be had.
    updates->setInstaller(nullptr);
    updates->downloadAndInstall(withArchive);
    EXPECT_EQ(workspace.openedURLs.size(), 2u);
}

TEST_F(UpdateManagerTest, DownloadButtonsOfTheAlertsInstallTheOfferedRelease) {
    updates->setInstaller(&installer);
    source.releases = {release("v1.3.0", 10)};
    alerts.answers = {0};
    check(true);
    ASSERT_EQ(installer.requests.size(), 1u);
    EXPECT_EQ(installer.requests[0].release.tagName, "v1.3.0");
    source.releases = {release("v1.4.0", 1)};
    alerts.answers = {0};
    check(true);
    ASSERT_EQ(installer.requests.size(), 2u);
    EXPECT_EQ(installer.requests[1].release.tagName, "v1.4.0");
}

TEST_F(UpdateManagerTest, CancelReportsTheRealState) {
    updates->cancelDownload(); // nothing running
    EXPECT_EQ(updates->updateStatus(), UpdateStatus::idle());

    updates->setInstaller(&installer);
    updates->downloadAndInstall(release("v1.3.0", 10));
    installer.report(UpdateStatus::downloading(), 0.5);
    updates->cancelDownload();
    EXPECT_EQ(updates->updateStatus(), UpdateStatus::idle());
    EXPECT_EQ(updates->downloadProgress(), std::nullopt);

    updates->downloadAndInstall(release("v1.3.0", 10));
    installer.report(UpdateStatus::installing(), 1.0);
    installer.canCancel = false;
    updates->cancelDownload();
    EXPECT_EQ(updates->updateStatus(), UpdateStatus::installing());
    EXPECT_EQ(installer.cancels, 2);
}

TEST(UpdateAgeTextTest, AgeReadsInWholeHoursOrDays) {
    for (auto [days, text] : {std::pair{0.5, "12 hours ago"}, std::pair{0.03, "less than an hour ago"},
                              std::pair{-1.0, "less than an hour ago"}, std::pair{1.0 / 24, "1 hour ago"},
                              std::pair{23.9 / 24, "23 hours ago"}, std::pair{1.0, "1 day ago"},
                              std::pair{2.99, "2 days ago"}}) {
        EXPECT_EQ(UpdateManager::ageText(days), text) << days;
    }
}

} // namespace
} // namespace talvora
