#pragma once

#include "ShortcutCore/ShortcutBinding.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "foundation/Uuid.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

// The global shortcut of each transform, keyed by transform id, kept in the user defaults under
// "transform_keybindings" as one JSON object (member names: upper-case UUID strings; values: stored
// shortcut bindings). It knows nothing about which transforms exist. No entry is ever disabled:
// setting a disabled binding removes the entry. Main thread.
//
// Bindings may still fire together with each other; callers check with idOfTransform(conflictingWith:)
// before they keep one.
//
// A stored value that is not all readable keeps its readable members, and is first copied aside
// (unreadableValueKeptAs()), so the next write cannot lose it.
class TransformKeybindingStore {
public:
    static constexpr const char* kStorageKey = "transform_keybindings";
    using Bindings = std::map<Uuid, ShortcutBinding>;

    TransformKeybindingStore(SettingsStore& defaults, Scheduler& main, std::string storageKey = kStorageKey);
    TransformKeybindingStore(const TransformKeybindingStore&) = delete;
    TransformKeybindingStore& operator=(const TransformKeybindingStore&) = delete;

    const Bindings& bindings() const { return bindings_.get(); }
    [[nodiscard]] Connection observeBindings(std::function<void(const Bindings&)> slot, bool fireNow = false);

    std::optional<ShortcutBinding> binding(const Uuid& transformID) const;
    // A disabled binding clears the entry.
    void setBinding(const ShortcutBinding& binding, const Uuid& transformID);
    // Writes nothing and publishes nothing when the transform has no entry.
    void clearBinding(const Uuid& transformID);
    std::vector<std::pair<Uuid, ShortcutBinding>> allBindings() const;
    // The first other transform (in id order) whose binding one input would fire together with
    // `candidate`; `excluding` is the transform being edited.
    std::optional<Uuid> idOfTransform(const ShortcutBinding& candidate,
                                      const std::optional<Uuid>& excluding = std::nullopt) const;

    const std::optional<std::string>& unreadableValueKeptAs() const { return unreadableKeptAs_; }

private:
    void persist(const Bindings& bindings);

    SettingsStore& defaults_;
    std::string storageKey_;
    Logger log_{"TransformKeybindings"};
    Published<Bindings> bindings_;
    std::optional<std::string> unreadableKeptAs_;
};

} // namespace talvora
