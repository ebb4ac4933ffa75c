#include "ui/settings/AccountSettings.h"

#include "platform/fake/FakeSecretStore.h"
#include "services/Activation/ActivationManager.h"
#include "ui/settings/AccountSettingsTestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::FakeAccountSync;

class AccountPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        secrets.items[{"com.talvora.tests.activation", "session-token"}] = "tok";
        manager = std::make_unique<ActivationManager>(
            KeychainTokenStore(secrets, "com.talvora.tests"), defaults,
            ActivationClient(
                "https://account.example",
                [](const keldrin::HttpRequest&, std::stop_token) -> Result<keldrin::HttpResponse, Error> {
                    return fail(Error("HttpTransfer", 7, "offline"));
                }),
            background);
        manager->stopSync = [this] { calls.push_back("session stops sync"); };
        manager->clearSyncAccountState = [this] { calls.push_back("session clears sync"); };
        sync.onStop = [this] { calls.push_back("pane stops sync"); };
        pane = std::make_unique<AccountPane>(
            manager.get(), &sync, [] { return std::string("en-US"); }, "UTC");
        watch = pane->changed.connect([this] { ++changes; });
    }

    FakeSecretStore secrets;
    SettingsStore defaults;
    SerialQueue background{"test.account"};
    std::unique_ptr<ActivationManager> manager;
    FakeAccountSync sync;
    std::unique_ptr<AccountPane> pane;
    Connection watch;
    std::vector<std::string> calls;
    int changes = 0;
};

TEST(AccountPaneTextTest, LastSyncReadsNotYetOrTheLocaleDateAndTime) {
    const Date moment{1797171900}; // 2026-12-13 14:25 UTC
    EXPECT_EQ(AccountPane::lastSyncText(std::nullopt, "en-US", "UTC"), "Not yet");
    const std::string english = AccountPane::lastSyncText(moment, "en-US", "UTC");
    EXPECT_EQ(english.rfind("Dec 13, 2026", 0), 0u) << english;
    EXPECT_NE(english.find("2:25"), std::string::npos) << english;
    EXPECT_NE(english.find("PM"), std::string::npos) << english;
    const std::string german = AccountPane::lastSyncText(moment, "de-DE", "UTC");
    EXPECT_NE(german.find("13.12.2026"), std::string::npos) << german;
    EXPECT_NE(german.find("14:25"), std::string::npos) << german;
}

TEST_F(AccountPaneTest, RightAfterLaunchTheSignedInPaneReadsNotYet) {
    EXPECT_TRUE(pane->signedIn());
    EXPECT_EQ(pane->lastSyncText(), "Not yet");
    EXPECT_EQ(pane->syncButtonTitle(), "Sync Now");
    EXPECT_TRUE(pane->syncButtonEnabled());
}

TEST_F(AccountPaneTest, SyncNowStartsOnePassAndTheTimeMovesOnlyOnSuccess) {
    pane->syncNow();
    pane->syncNow(); // pressed twice quickly
    EXPECT_EQ(sync.passes, 1);
    EXPECT_EQ(pane->syncButtonTitle(), "Syncing\u2026");
    EXPECT_FALSE(pane->syncButtonEnabled());
    EXPECT_GE(changes, 1);

    sync.finishPass(std::nullopt); // failed: no time, no message
    EXPECT_EQ(pane->lastSyncText(), "Not yet");
    EXPECT_TRUE(pane->syncButtonEnabled());

    pane->syncNow();
    sync.finishPass(Date{1797171900});
    EXPECT_EQ(sync.passes, 2);
    EXPECT_NE(pane->lastSyncText(), "Not yet");
    const std::string afterSuccess = pane->lastSyncText();

    pane->syncNow();
    sync.finishPass(std::nullopt);
    EXPECT_EQ(pane->lastSyncText(), afterSuccess) << "a failed pass leaves the last time";
}

TEST_F(AccountPaneTest, AnySuccessfulRequestMovesLastSyncWithoutThePress) {
    const int before = changes;
    sync.succeedInBackground(Date{1797171900});
    EXPECT_GT(changes, before);
    EXPECT_NE(pane->lastSyncText(), "Not yet");
}

TEST_F(AccountPaneTest, SignOutStopsTheSyncThenEndsTheSessionAtOnce) {
    sync.succeedInBackground(Date{1797171900});
    const int before = changes;
    pane->signOut();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"pane stops sync", "session stops sync", "session clears sync"}));
    EXPECT_FALSE(pane->signedIn());
    EXPECT_FALSE(pane->syncButtonEnabled());
    EXPECT_GT(changes, before);
    EXPECT_TRUE(secrets.items.empty());

    // Signed in again: no time until the next successful request.
    ASSERT_TRUE(manager->completeSignIn("tok-2", std::nullopt));
    EXPECT_TRUE(pane->signedIn());
    EXPECT_EQ(pane->lastSyncText(), "Not yet");
}

TEST(AccountPaneWithoutServicesTest, NoSessionMeansSignedOutAndNothingToSync) {
    FakeAccountSync sync;
    AccountPane pane(nullptr, &sync, [] { return std::string("en-US"); });
    EXPECT_FALSE(pane.signedIn());
    pane.syncNow();
    EXPECT_EQ(sync.passes, 0);
    AccountPane bare(nullptr, nullptr, nullptr);
    EXPECT_EQ(bare.lastSyncText(), "Not yet");
    bare.signOut(); // nothing to end, nothing breaks
}

} // namespace
} // namespace talvora
