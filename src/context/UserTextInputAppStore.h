#pragma once

#include "context/UserTextInputAppList.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The applications the user chose to always paste into, even where no editable text element can be
// found: their identifiers in the order they were added, stored whole under "user_text_input_apps" as an
// array of strings after every change. Lives on the main thread (the copy prompt's action and the
// settings window use it); alwaysPastes() reads the stored value and may be called from any thread.
class UserTextInputAppStore {
public:
    static constexpr std::string_view kStorageKey = "user_text_input_apps";

    // Reads the stored list once (a missing value, a value that is not an array of strings, gives an
    // empty list) and keeps it sanitised; nothing is written back.
    explicit UserTextInputAppStore(SettingsStore& defaults,
                                   std::string storageKey = std::string(kStorageKey));

    const std::vector<std::string>& bundleIDs() const { return bundleIDs_; }
    const std::string& storageKey() const { return storageKey_; }

    // True when the list changed (and was stored).
    bool add(std::optional<std::string_view> bundleID);
    void remove(std::optional<std::string_view> bundleID);

    // Whether the identifier is on the list stored under "user_text_input_apps" now (read as stored).
    static bool alwaysPastes(std::optional<std::string_view> bundleID, const SettingsStore& defaults);

    // The published list, after each change.
    Signal<const std::vector<std::string>&> bundleIDsChanged;

private:
    void publish(std::vector<std::string> list);
    void persist();

    SettingsStore& defaults_;
    std::string storageKey_;
    std::vector<std::string> bundleIDs_;
};

} // namespace talvora
