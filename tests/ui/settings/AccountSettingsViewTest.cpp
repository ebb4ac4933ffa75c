#include "platform/fake/FakeSecretStore.h"
#include "services/Activation/ActivationManager.h"
#include "ui/settings/AccountSettingsTestSupport.h"
#include "ui/settings/SettingsPageTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::SettingsPage;

class AccountSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        secrets.items[{"com.talvora.tests.activation", "session-token"}] = "tok";
        f_.app.defaults.set(ActivationManager::kEmailKey, Value("ada@example.com"));
        manager = std::make_unique<ActivationManager>(
            KeychainTokenStore(secrets, "com.talvora.tests"), f_.app.defaults,
            ActivationClient(
                "https://account.example",
                [](const keldrin::HttpRequest&, std::stop_token) -> Result<keldrin::HttpResponse, Error> {
                    return fail(Error("HttpTransfer", 7, "offline"));
                }),
            background);
    }
    WindowServices services() {
        WindowServices services = f_.services();
        services.activation = manager.get();
        services.accountSync = &sync;
        return services;
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;
    FakeSecretStore secrets;
    SerialQueue background{"test.account.view"};
    std::unique_ptr<ActivationManager> manager;
    testing::FakeAccountSync sync;
};

TEST_F(AccountSettingsViewTest, SignedInShowsTheSyncAndSignOutAndFollowsBothButtons) {
    sync.succeedInBackground(Date{1797171900});
    SettingsPage page(services(), "AccountSettingsView.qml", QSize(640, 420));
    for (const char* shown :
         {"Sync", "Last sync", "Sync Now", "Sign Out", "Your local history and stats stay put."})
        EXPECT_TRUE(SettingsPage::shown(page.withText(QString::fromUtf8(shown)))) << shown;
    EXPECT_TRUE(page.item("lastSyncValue")->property("text").toString().startsWith("Dec 13, 2026"));
    EXPECT_FALSE(SettingsPage::shown(page.item("signedOutCard")));
    page.picture("settings-account-signed-in.png");

    page.click(page.item("syncNowButton"));
    EXPECT_EQ(sync.passes, 1);
    EXPECT_EQ(page.item("syncNowButton")->property("text").toString(), QString::fromUtf8("Syncing\u2026"));
    EXPECT_FALSE(page.item("syncNowButton")->property("enabled").toBool());
    page.picture("settings-account-syncing.png");
    page.click(page.item("syncNowButton"));
    EXPECT_EQ(sync.passes, 1) << "a disabled button starts nothing";
    sync.finishPass(std::nullopt);
    EXPECT_TRUE(page.item("syncNowButton")->property("enabled").toBool());

    page.click(page.item("signOutButton"));
    EXPECT_FALSE(manager->signedIn.get());
    EXPECT_TRUE(SettingsPage::shown(page.item("signedOutTitle")));
    for (const char* absent : {"Sync Now", "Sign Out", "Last sync"})
        EXPECT_FALSE(SettingsPage::shown(page.withText(QString::fromUtf8(absent)))) << absent;
    page.picture("settings-account-signed-out.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
