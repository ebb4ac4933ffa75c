#pragma once

#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The user's writing style per application: a free-text instruction keyed by bundle identifier (exact,
// case-sensitive), stored as one JSON object in the user defaults.
//
// instruction(forBundleID:) may be called from any thread (the dictation controller reads it during
// post-processing); it reads a copy of the map guarded by a lock, so a reader sees either the whole old
// map or the whole new one. Everything else runs on the main thread.
//
// A stored object with some members that are not strings keeps its readable members, and the stored
// value is first copied aside (unreadableValueKeptAs()), so the next write cannot lose it.
class WritingStyleStore {
public:
    static constexpr const char* kStorageKey = "writing_styles_by_bundle_v1";
    using Styles = std::map<std::string, std::string>;

    WritingStyleStore(SettingsStore& defaults, Scheduler& main, std::string storageKey = kStorageKey);
    WritingStyleStore(const WritingStyleStore&) = delete;
    WritingStyleStore& operator=(const WritingStyleStore&) = delete;

    // The trimmed instruction for the application; nothing for a missing or empty identifier, no entry
    // or a blank one. Any thread.
    std::optional<std::string> instruction(const std::optional<std::string>& bundleID) const;
    // Stores the trimmed instruction, or removes the entry when it is missing or blank. Main thread.
    void setInstruction(const std::optional<std::string>& instruction, const std::string& bundleID);

    // The published map (main thread).
    const Styles& stylesByBundleID() const { return stylesByBundleID_.get(); }
    [[nodiscard]] Connection observeStyles(std::function<void(const Styles&)> slot, bool fireNow = false);

    // An example instruction for the application, shown when the user adds it.
    static std::string suggestedPlaceholder(std::string_view bundleID);

    const std::optional<std::string>& unreadableValueKeptAs() const { return unreadableKeptAs_; }

private:
    void persist(const Styles& styles);

    SettingsStore& defaults_;
    std::string storageKey_;
    Logger log_{"WritingStyles"};
    Published<Styles> stylesByBundleID_;
    mutable std::mutex lock_;
    Styles lockedStyles_;
    std::optional<std::string> unreadableKeptAs_;
};

} // namespace talvora
