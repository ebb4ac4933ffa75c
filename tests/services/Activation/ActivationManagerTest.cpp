#include "services/Activation/ActivationManager.h"

#include "platform/fake/FakeSecretStore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace talvora {
namespace {

using keldrin::HttpRequest;
using keldrin::HttpResponse;

const std::string kAppId = "com.talvora.Talvora.test";
const std::pair<std::string, std::string> kItem{"com.talvora.Talvora.test.activation", "session-token"};

// The account service as the sign-out sees it: requests recorded, answers scripted, and a gate that
// holds a request until the test opens it.
struct ScriptedService {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HttpRequest> requests;
    bool networkDown = false;
    bool gateOpen = true;
    bool waitForStop = false;

    ActivationClient::Transport transport() {
        return [this](const HttpRequest& request, std::stop_token stop) -> Result<HttpResponse, Error> {
            std::unique_lock lock(mutex);
            requests.push_back(request);
            changed.notify_all();
            if (waitForStop) {
                lock.unlock();
                std::stop_callback wake(stop, [this] {
                    std::lock_guard inner(mutex);
                    changed.notify_all();
                });
                lock.lock();
                changed.wait(lock, [&] { return stop.stop_requested(); });
                return fail(Error::cancelled());
            }
            changed.wait(lock, [this] { return gateOpen; });
            if (networkDown) return fail(Error("HttpTransfer", 7, "Couldn't connect to server"));
            HttpResponse response;
            response.status = 200;
            response.body = R"({"ok":true})";
            return response;
        };
    }
    void open() {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    std::vector<HttpRequest> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
};

class ActivationManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<ActivationManager> makeManager() {
        auto manager = std::make_unique<ActivationManager>(
            KeychainTokenStore(secrets, kAppId), defaults,
            ActivationClient("https://account.example", service.transport()), background);
        manager->startSync = [this] { calls.push_back("start"); };
        manager->stopSync = [this] { calls.push_back("stop"); };
        manager->clearSyncAccountState = [this] { calls.push_back("clear"); };
        return manager;
    }

    FakeSecretStore secrets;
    SettingsStore defaults;
    ScriptedService service;
    SerialQueue background{"test.activation"};
    std::vector<std::string> calls;
};

TEST_F(ActivationManagerTest, StartsSignedInExactlyWhenATokenIsStored) {
    struct Case {
        std::optional<std::string> token;
        std::optional<std::string> email;
        bool storeAvailable;
        bool signedIn;
    };
    const std::vector<Case> cases = {
        {"tok", "ada@example.com", true, true},
        {"tok", std::nullopt, true, true}, // signed in, with no address to show
        {std::nullopt, "ada@example.com", true, false},
        {"tok", "ada@example.com", false, false}, // no secret service: signed out
    };
    for (const auto& c : cases) {
        secrets.items.clear();
        secrets.available = c.storeAvailable;
        if (c.token) secrets.items[kItem] = *c.token;
        if (c.email)
            defaults.set(ActivationManager::kEmailKey, Value(*c.email));
        else
            defaults.remove(ActivationManager::kEmailKey);
        auto manager = makeManager();
        EXPECT_EQ(manager->signedIn.get(), c.signedIn);
        EXPECT_EQ(manager->token().has_value(), c.signedIn);
        EXPECT_EQ(manager->accountEmail.get(), c.email);
    }
}

TEST_F(ActivationManagerTest, SignInKeepsTheTokenInTheSecretStoreFirst) {
    auto manager = makeManager();
    std::vector<bool> signedInSeen;
    auto watch = manager->signedIn.observe([&](bool value) { signedInSeen.push_back(value); });

    ASSERT_TRUE(manager->completeSignIn("t\xc3\xb6ken", "ada@example.com"));
    EXPECT_EQ(secrets.items.at(kItem), "t\xc3\xb6ken");
    EXPECT_EQ(manager->token(), "t\xc3\xb6ken");
    EXPECT_EQ(defaults.stringValue("activation_email"), "ada@example.com");
    EXPECT_EQ(manager->accountEmail.get(), "ada@example.com");
    EXPECT_EQ(signedInSeen, std::vector<bool>{true});
    EXPECT_EQ(calls, std::vector<std::string>{"start"});

    // The next launch finds the session again.
    manager.reset();
    EXPECT_EQ(makeManager()->token(), "t\xc3\xb6ken");
}

TEST_F(ActivationManagerTest, SignInFailsWithTheKeychainErrorWhenTheTokenCannotBeKept) {
    secrets.items[kItem] = "old";
    defaults.set(ActivationManager::kEmailKey, Value("old@example.com"));
    auto manager = makeManager();
    secrets.available = false;

    auto result = manager->completeSignIn("new", "new@example.com");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ActivationClient::APIError::keychainUnavailable());
    EXPECT_EQ(
        result.error().message(),
        "Couldn't save your sign-in to the keyring. Check that your keyring is unlocked and try again.");
    EXPECT_EQ(manager->token(), "old");
    EXPECT_EQ(manager->accountEmail.get(), "old@example.com");
    EXPECT_EQ(defaults.stringValue("activation_email"), "old@example.com");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ActivationManagerTest, SignOutEndsTheSessionWithoutWaitingForTheService) {
    secrets.items[kItem] = "tok-old";
    defaults.set(ActivationManager::kEmailKey, Value("ada@example.com"));
    auto manager = makeManager();
    std::vector<std::optional<std::string>> emailsSeen;
    auto watch = manager->accountEmail.observe([&](const auto& value) { emailsSeen.push_back(value); });
    service.gateOpen = false; // the service takes its time

    manager->signOut();
    EXPECT_FALSE(manager->token());
    EXPECT_FALSE(manager->signedIn.get());
    EXPECT_FALSE(secrets.items.contains(kItem));
    EXPECT_FALSE(defaults.contains("activation_email"));
    EXPECT_EQ(emailsSeen, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "clear"}));

    // A sign-in right away: the logout still carries the old token.
    ASSERT_TRUE(manager->completeSignIn("tok-new", std::nullopt));
    service.open();
    background.drain();
    auto requests = service.seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://account.example/v1/auth/logout");
    EXPECT_EQ(requests[0].body, "{}");
    bool oldToken = false;
    for (const auto& [name, value] : requests[0].headers)
        oldToken |= name == "Authorization" && value == "Bearer tok-old";
    EXPECT_TRUE(oldToken);
    EXPECT_EQ(manager->token(), "tok-new");
}

TEST_F(ActivationManagerTest, SignOutWhileSignedOutStillClearsEverythingButSendsNothing) {
    defaults.set(ActivationManager::kEmailKey, Value("stale@example.com"));
    auto manager = makeManager();
    manager->signOut();
    background.drain();
    EXPECT_TRUE(service.seen().empty());
    EXPECT_EQ(secrets.removals, 1);
    EXPECT_FALSE(defaults.contains("activation_email"));
    EXPECT_FALSE(manager->accountEmail.get());
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "clear"}));
}

TEST_F(ActivationManagerTest, FailedLogoutLeavesTheUserSignedOut) {
    secrets.items[kItem] = "tok";
    service.networkDown = true;
    auto manager = makeManager();
    manager->signOut();
    background.drain();
    EXPECT_EQ(service.seen().size(), 1u);
    EXPECT_FALSE(manager->signedIn.get());
    manager.reset();
    EXPECT_FALSE(makeManager()->signedIn.get()) << "the next launch begins signed out";
}

TEST_F(ActivationManagerTest, QuittingStopsALogoutStillOnItsWay) {
    secrets.items[kItem] = "tok";
    service.waitForStop = true;
    auto manager = makeManager();
    manager->signOut();
    {
        std::unique_lock lock(service.mutex);
        service.changed.wait(lock, [&] { return !service.requests.empty(); });
    }
    manager.reset();
    background.drain(); // returns only because the request was stopped
    EXPECT_EQ(service.seen().size(), 1u);
}

} // namespace
} // namespace talvora
