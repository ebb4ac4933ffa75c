#pragma once

#include "platform/SecretStore.h"

#include <optional>
#include <string>

namespace talvora {

// The account's session token in the desktop's secret store: one item, named by the service (the
// application identifier followed by ".activation") and the account "session-token", holding the
// token's UTF-8 bytes. The token is never written anywhere else.
class KeychainTokenStore {
public:
    static constexpr const char* kAccount = "session-token";

    KeychainTokenStore(SecretStore& secrets, const std::string& applicationIdentifier)
        : secrets_(secrets), service_(applicationIdentifier + ".activation") {}

    const std::string& service() const { return service_; }

    // The stored token, or nothing (none stored, the store locked or unreachable).
    std::optional<std::string> load() const { return secrets_.load(service_, kAccount); }
    // True when the item now holds the token.
    bool save(const std::string& token) const { return secrets_.save(service_, kAccount, token); }
    // A missing item is no failure.
    void remove() const { secrets_.remove(service_, kAccount); }

private:
    SecretStore& secrets_;
    std::string service_;
};

} // namespace talvora
