#pragma once

#include <optional>
#include <string>

namespace talvora {

// The desktop's store of secrets (the keyring): one secret per service and account name, kept
// encrypted by the desktop, never in a file of ours. Calls are synchronous on the caller's thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under the two names, or nothing: none stored, the store locked or unreachable,
    // or bytes that are not UTF-8. Never asks the user anything.
    virtual std::optional<std::string> load(const std::string& service, const std::string& account) = 0;
    // Stores the secret (UTF-8 bytes) under the two names, replacing the one there; true when the store
    // now holds it.
    virtual bool save(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Removes what is stored under the two names; a missing item is no failure.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

} // namespace talvora
