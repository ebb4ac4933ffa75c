#pragma once

#include "foundation/Result.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "services/Activation/ActivationClient.h"
#include "services/Activation/KeychainTokenStore.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace talvora {

// The account session: the session token (kept by the token store), the account's e-mail address (in
// the user defaults) and the sign-out. The user counts as signed in while a token is held. Main thread.
class ActivationManager {
public:
    static constexpr const char* kEmailKey = "activation_email";

    // Loads the stored token and e-mail address. `background` carries the sign-out's logout request,
    // which nobody waits for.
    ActivationManager(KeychainTokenStore tokens, SettingsStore& defaults, ActivationClient client,
                      SerialQueue& background);
    // A logout request still on its way is stopped.
    ~ActivationManager();
    ActivationManager(const ActivationManager&) = delete;
    ActivationManager& operator=(const ActivationManager&) = delete;

    const std::optional<std::string>& token() const { return token_; }
    const ActivationClient& client() const { return client_; }

    // Whether a token is held; follows every sign-in and sign-out.
    Published<bool> signedIn{false};
    // The signed-in account's e-mail address, for views that show the account.
    Published<std::optional<std::string>> accountEmail{std::nullopt};

    // The sync service's controls, connected by the application: started at sign-in, stopped and its
    // account state cleared at sign-out.
    std::function<void()> startSync;
    std::function<void()> stopSync;
    std::function<void()> clearSyncAccountState;

    // Keeps what a finished sign-in obtained: the token goes to the token store first; when it cannot be
    // kept there the sign-in fails with `keychainUnavailable` and the session stays as it was.
    Result<void, ActivationClient::APIError> completeSignIn(const std::string& token,
                                                            const std::optional<std::string>& email);

    // Ends the session here at once and tells the service in the background (its answer is not awaited
    // and its failures are dropped). Never fails.
    void signOut();

private:
    KeychainTokenStore tokens_;
    SettingsStore& defaults_;
    ActivationClient client_;
    SerialQueue& background_;
    std::stop_source shutdown_;
    std::optional<std::string> token_;
};

} // namespace talvora
