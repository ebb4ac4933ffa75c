#include "services/Activation/ActivationManager.h"

#include "foundation/Log.h"

namespace talvora {

namespace {
const Logger kLog("Activation");
}

ActivationManager::ActivationManager(KeychainTokenStore tokens, SettingsStore& defaults,
                                     ActivationClient client, SerialQueue& background)
    : tokens_(std::move(tokens)), defaults_(defaults), client_(std::move(client)), background_(background) {
    token_ = tokens_.load();
    signedIn.setSilently(token_.has_value());
    accountEmail.setSilently(defaults_.stringValue(kEmailKey));
}

ActivationManager::~ActivationManager() { shutdown_.request_stop(); }

Result<void, ActivationClient::APIError>
ActivationManager::completeSignIn(const std::string& token, const std::optional<std::string>& email) {
    if (!tokens_.save(token)) {
        kLog.error("The session token could not be kept in the secret store");
        return fail(ActivationClient::APIError::keychainUnavailable());
    }
    token_ = token;
    if (email)
        defaults_.set(kEmailKey, Value(*email));
    else
        defaults_.remove(kEmailKey);
    accountEmail.set(email);
    signedIn.set(true);
    if (startSync) startSync();
    return {};
}

void ActivationManager::signOut() {
    if (token_) {
        // The token is captured now, so a sign-in right after this never sends its new token here.
        background_.async([client = client_, token = *token_, stop = shutdown_.get_token()] {
            auto result = client.logout(token, stop);
            if (!result)
                kLog.info("The service was not told of the sign-out (%s)",
                          ActivationClient::describe(result.error()).c_str());
        });
    }
    token_.reset();
    tokens_.remove();
    defaults_.remove(kEmailKey);
    accountEmail.set(std::nullopt);
    signedIn.set(false);
    if (stopSync) stopSync();
    if (clearSyncAccountState) clearSyncAccountState();
}

} // namespace talvora
