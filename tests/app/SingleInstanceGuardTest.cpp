#include "app/SingleInstanceGuard.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeInstanceChannel.h"
#include "platform/fake/FakeRunningApplications.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Calls = std::vector<std::pair<std::string, int>>;

constexpr const char* kIdentifier = "org.talvora.Talvora";

struct SingleInstanceGuardTest : ::testing::Test {
    testing::TempDir dir;
    testing::LogCapture log;
    ManualScheduler clock;
    FakeRunningApplications apps;
    BundleInfo bundle;

    SingleInstanceGuardTest() {
        bundle.bundleIdentifier = kIdentifier;
        apps.clock = &clock;
        testing::writeFile(dir / "talvora", "program");
    }

    // Another copy of the application; by default its program is still on disk and it quits as soon
    // as it is asked.
    FakeRunningApplications::Copy& addCopy(int pid) {
        FakeRunningApplications::Copy copy;
        copy.app.processIdentifier = pid;
        copy.app.bundleIdentifier = kIdentifier;
        copy.app.bundleLocation = dir / "talvora";
        apps.copies.push_back(copy);
        return apps.copies.back();
    }

    // Returns how long start-up was held up.
    double enforce() {
        double start = clock.now();
        SingleInstanceGuard::enforce(bundle, apps, clock);
        return clock.now() - start;
    }

    std::vector<std::string> lines() const { return log.messages("SingleInstance"); }
};

TEST_F(SingleInstanceGuardTest, NoOtherCopyMeansNoDelayAndNoRequest) {
    addCopy(apps.ownPid);
    EXPECT_DOUBLE_EQ(enforce(), 0);
    EXPECT_THAT(apps.calls, IsEmpty());
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(SingleInstanceGuardTest, CopyThatQuitsAtOnceIsNotWaitedFor) {
    addCopy(200);
    EXPECT_DOUBLE_EQ(enforce(), 0);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}}));
    EXPECT_THAT(lines(),
                ElementsAre("another org.talvora.Talvora is running (pid 200, bundle on disk: yes) — "
                            "asking it to quit"));
}

TEST_F(SingleInstanceGuardTest, CopyThatQuitsAfterAFewPollsIsWaitedForOnlyThatLong) {
    // The first look right after the request and three more polls 50 ms apart see it running.
    addCopy(200).pollsUntilQuit = 4;
    EXPECT_NEAR(enforce(), 4 * SingleInstanceGuard::kPollInterval, 1e-9);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}}));
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(SingleInstanceGuardTest, CopyIgnoringTheRequestIsForcedAfterFourSecondsThenGetsHalfASecond) {
    auto& copy = addCopy(200);
    copy.quitsOnTerminate = false;
    copy.survivesForce = true;
    EXPECT_NEAR(enforce(), 4.5, 1e-9);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}, {"force", 200}}));
    ASSERT_EQ(apps.callTimes.size(), 2u);
    EXPECT_NEAR(apps.callTimes[0], 0, 1e-9);
    EXPECT_NEAR(apps.callTimes[1], 4.0, 1e-9);
    EXPECT_THAT(
        lines(),
        ElementsAre(
            "another org.talvora.Talvora is running (pid 200, bundle on disk: yes) — asking it to quit",
            "pid 200 did not quit within 4.0s — forcing"));
    auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[1].level, LogLevel::Error);
}

TEST_F(SingleInstanceGuardTest, ForcedCopyThatDiesIsNotWaitedForTheHalfSecond) {
    addCopy(200).quitsOnTerminate = false;
    EXPECT_NEAR(enforce(), 4.0, 1e-9);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}, {"force", 200}}));
}

TEST_F(SingleInstanceGuardTest, CopyWhoseProgramIsGoneGetsOneAndAHalfSeconds) {
    auto& copy = addCopy(200);
    copy.app.bundleLocation = dir / "deleted-talvora";
    copy.quitsOnTerminate = false;
    EXPECT_NEAR(enforce(), 1.5, 1e-9);
    ASSERT_EQ(apps.callTimes.size(), 2u);
    EXPECT_NEAR(apps.callTimes[1], 1.5, 1e-9);
    EXPECT_THAT(
        lines(),
        ElementsAre(
            "another org.talvora.Talvora is running (pid 200, bundle on disk: no) — asking it to quit",
            "pid 200 did not quit within 1.5s — forcing"));
}

TEST_F(SingleInstanceGuardTest, CopyWithoutAKnownLocationCountsAsGone) {
    auto& copy = addCopy(200);
    copy.app.bundleLocation.reset();
    copy.quitsOnTerminate = false;
    EXPECT_NEAR(enforce(), 1.5, 1e-9);
    EXPECT_THAT(lines().front(), ::testing::HasSubstr("bundle on disk: no"));
}

TEST_F(SingleInstanceGuardTest, OwnProcessAndTerminatedCopiesAreNeverAsked) {
    addCopy(apps.ownPid);
    addCopy(201).app.isTerminated = true;
    addCopy(202);
    enforce();
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 202}}));
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_THAT(lines().front(), ::testing::HasSubstr("pid 202"));
}

TEST_F(SingleInstanceGuardTest, CopiesAreHandledOneAfterAnotherInListOrder) {
    auto& stubborn = addCopy(300);
    stubborn.quitsOnTerminate = false;
    addCopy(301).pollsUntilQuit = 2;
    EXPECT_NEAR(enforce(), 4.0 + 2 * SingleInstanceGuard::kPollInterval, 1e-9);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 300}, {"force", 300}, {"terminate", 301}}));
    ASSERT_EQ(apps.callTimes.size(), 3u);
    EXPECT_NEAR(apps.callTimes[2], 4.0, 1e-9);
}

TEST_F(SingleInstanceGuardTest, WithoutABundleIdentifierNothingIsChecked) {
    addCopy(200);
    bundle.bundleIdentifier.reset();
    EXPECT_DOUBLE_EQ(enforce(), 0);
    EXPECT_EQ(apps.listings, 0);
    EXPECT_THAT(apps.calls, IsEmpty());
    EXPECT_THAT(log.records(), IsEmpty());
}

// ---- Launch: hand over to the running copy, or replace it ----

struct LaunchTest : SingleInstanceGuardTest {
    FakeInstanceChannel channel;
    static constexpr const char* kVersion = "2.1+abc";

    LaunchTest() {
        addCopy(200);
        channel.heldByAnother = true;
        channel.runningVersion = kVersion;
        channel.holderGone = [this] { return !apps.calls.empty(); }; // it quits when asked
    }
    SingleInstanceGuard::Outcome launch(LaunchRequest request = LaunchRequest::Reopen,
                                        const std::string& activationToken = {}) {
        return SingleInstanceGuard::launch(bundle, kVersion, request, channel, apps, clock, activationToken);
    }
};

TEST_F(LaunchTest, TheSameVersionRunningGetsTheRequestAndNothingIsAskedToQuit) {
    for (LaunchRequest request : {LaunchRequest::Reopen, LaunchRequest::ToggleDictation}) {
        channel.handedOver.clear();
        channel.handedOverTokens.clear();
        EXPECT_EQ(launch(request, "launch-token"), SingleInstanceGuard::Outcome::HandedOver);
        EXPECT_EQ(channel.handedOver, std::vector<LaunchRequest>{request});
        // The launch's activation token goes with it.
        EXPECT_EQ(channel.handedOverTokens, std::vector<std::string>{"launch-token"});
    }
    EXPECT_THAT(apps.calls, IsEmpty());
    EXPECT_FALSE(channel.serving);
    EXPECT_DOUBLE_EQ(clock.now(), 0);
    EXPECT_THAT(lines().back(),
                ::testing::HasSubstr("already running — handed it the request \"toggle-dictation\""));
}

struct ReplaceCase {
    const char* name;
    std::optional<std::string> runningVersion; // nothing: the holder does not answer
    bool holderAccepts;
    const char* logged;
};

class LaunchReplaceTest : public LaunchTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(LaunchReplaceTest, AnotherVersionOrACopyThatDoesNotAnswerIsReplacedAndItsNameTaken) {
    channel.runningVersion = GetParam().runningVersion;
    channel.holderAccepts = GetParam().holderAccepts;
    // The name comes free a few polls after the copy quit.
    channel.claimsUntilReleased = 3;
    EXPECT_EQ(launch(LaunchRequest::ToggleDictation), SingleInstanceGuard::Outcome::Run);
    EXPECT_THAT(channel.handedOver, IsEmpty());
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}}));
    EXPECT_FALSE(channel.heldByAnother) << "the name was not taken over";
    EXPECT_LT(clock.now(), SingleInstanceGuard::kNameReleaseWait);
    EXPECT_THAT(lines().front(), ::testing::HasSubstr(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchReplaceTest,
    ::testing::Values(ReplaceCase{"AnUpdatesRelaunch", std::string("2.2"), true,
                                  "the running copy is version 2.2, this is 2.1+abc — replacing it"},
                      ReplaceCase{"SilentHolder", std::nullopt, true, "the running copy does not answer"},
                      ReplaceCase{"HolderRefusesTheRequest", std::string(LaunchTest::kVersion), false,
                                  "the running copy did not take the request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, FreeNameIsTakenAndOlderCopiesWithoutItAreStillReplaced) {
    channel.heldByAnother = false; // a copy from before the handover, or one that lost its bus
    EXPECT_EQ(launch(), SingleInstanceGuard::Outcome::Run);
    EXPECT_EQ(channel.claims, 1);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}}));
}

TEST_F(LaunchTest, WithoutASessionBusTheCopiesAreReplacedAsBefore) {
    channel.busAvailable = false;
    EXPECT_EQ(launch(), SingleInstanceGuard::Outcome::Run);
    EXPECT_EQ(apps.calls, (Calls{{"terminate", 200}}));
    EXPECT_THAT(channel.handedOver, IsEmpty());
}

TEST_F(LaunchTest, ANameThatNeverComesFreeHoldsUpStartOnlyBrieflyAndIsReported) {
    channel.runningVersion = "1.0";
    channel.holderGone = nullptr;
    EXPECT_EQ(launch(), SingleInstanceGuard::Outcome::Run);
    EXPECT_NEAR(clock.now(), SingleInstanceGuard::kNameReleaseWait,
                SingleInstanceGuard::kPollInterval + 1e-9);
    EXPECT_THAT(lines().back(), ::testing::HasSubstr("keeps this application's name on the session bus"));
}

// ./run.sh's first question: does a running copy take this launch? Only a copy of this version does,
// and nothing is replaced either way.
TEST_F(LaunchTest, HandingOverOnlyReachesARunningCopyOfThisVersionAndReplacesNothing) {
    struct Case {
        const char* name;
        bool heldByAnother;
        std::optional<std::string> runningVersion;
        bool busAvailable;
        bool handed;
    };
    const Case cases[] = {
        {"the same version runs", true, std::string(kVersion), true, true},
        {"nothing runs", false, std::string(kVersion), true, false},
        {"another version runs", true, std::string("2.2"), true, false},
        {"the running copy does not answer", true, std::nullopt, true, false},
        {"no session bus", true, std::string(kVersion), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.handedOver.clear();
        channel.heldByAnother = c.heldByAnother;
        channel.runningVersion = c.runningVersion;
        channel.busAvailable = c.busAvailable;
        EXPECT_EQ(
            SingleInstanceGuard::handOverOnly(bundle, kVersion, LaunchRequest::ToggleDictation, channel, "t"),
            c.handed);
        EXPECT_EQ(channel.handedOver.size(), c.handed ? 1u : 0u);
        if (c.handed) {
            EXPECT_EQ(channel.handedOverTokens.back(), "t");
        }
        EXPECT_FALSE(channel.serving);
    }
    EXPECT_THAT(apps.calls, IsEmpty());
    EXPECT_DOUBLE_EQ(clock.now(), 0);
}

TEST_F(LaunchTest, WithoutABundleIdentifierNothingIsAskedOrHandedOver) {
    bundle.bundleIdentifier.reset();
    EXPECT_EQ(launch(), SingleInstanceGuard::Outcome::Run);
    EXPECT_EQ(channel.claims, 0);
    EXPECT_THAT(apps.calls, IsEmpty());
}

} // namespace
} // namespace talvora
