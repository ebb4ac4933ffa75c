#pragma once

#include "platform/SecretStore.h"

namespace talvora {

// Secrets in the desktop's Secret Service (the keyring) through libsecret. Items carry the attributes
// "service" and "account"; their secret is the UTF-8 text. Without a running Secret Service every save
// fails and nothing loads. Loading and removing never unlock a locked keyring (no prompt); saving may
// ask the desktop to unlock it, as storing a new secret must.
class LibsecretSecretStore : public SecretStore {
public:
    std::optional<std::string> load(const std::string& service, const std::string& account) override;
    bool save(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;
};

} // namespace talvora
