#include "context/UserTextInputAppStore.h"

#include "foundation/Text.h"

namespace talvora {

UserTextInputAppStore::UserTextInputAppStore(SettingsStore& defaults, std::string storageKey)
    : defaults_(defaults), storageKey_(std::move(storageKey)) {
    bundleIDs_ = usertextinputapplist::sanitized(
        defaults_.stringArrayValue(storageKey_).value_or(std::vector<std::string>{}));
}

bool UserTextInputAppStore::add(std::optional<std::string_view> bundleID) {
    auto updated = usertextinputapplist::adding(bundleID, bundleIDs_);
    if (updated == bundleIDs_) return false;
    publish(std::move(updated));
    return true;
}

void UserTextInputAppStore::remove(std::optional<std::string_view> bundleID) {
    auto updated = usertextinputapplist::removing(bundleID, bundleIDs_);
    if (updated == bundleIDs_) return;
    publish(std::move(updated));
}

void UserTextInputAppStore::publish(std::vector<std::string> list) {
    bundleIDs_ = std::move(list);
    persist();
    bundleIDsChanged.emit(bundleIDs_);
}

void UserTextInputAppStore::persist() { defaults_.set(storageKey_, Value::stringArray(bundleIDs_)); }

bool UserTextInputAppStore::alwaysPastes(std::optional<std::string_view> bundleID,
                                         const SettingsStore& defaults) {
    if (!bundleID || text::trimmed(*bundleID).empty()) return false;
    auto stored = defaults.stringArrayValue(std::string(kStorageKey));
    return usertextinputapplist::contains(bundleID, stored.value_or(std::vector<std::string>{}));
}

} // namespace talvora
