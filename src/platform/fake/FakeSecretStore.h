#pragma once

#include "platform/SecretStore.h"

#include <map>
#include <utility>

namespace talvora {

// Secrets in memory. `available` false plays a desktop without a secret service: saves fail and
// nothing loads.
class FakeSecretStore : public SecretStore {
public:
    bool available = true;
    std::map<std::pair<std::string, std::string>, std::string> items;
    int saves = 0;
    int removals = 0;

    std::optional<std::string> load(const std::string& service, const std::string& account) override {
        if (!available) return std::nullopt;
        auto it = items.find({service, account});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    bool save(const std::string& service, const std::string& account, const std::string& secret) override {
        ++saves;
        if (!available) return false;
        items[{service, account}] = secret;
        return true;
    }
    void remove(const std::string& service, const std::string& account) override {
        ++removals;
        if (available) items.erase({service, account});
    }
};

} // namespace talvora
