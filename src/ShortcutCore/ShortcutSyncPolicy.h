#pragma once

#include "foundation/Value.h"

#include <array>
#include <map>
#include <string>

namespace talvora {

// Decides whether shortcut bindings pulled from the account's settings sync may be written over the
// ones stored on this machine: only when the bindings the controller would then run keep the same
// rules its own validation keeps.
struct ShortcutSyncPolicy {
    // The user-defaults keys of the four dictation bindings, each holding a binding's JSON bytes.
    static constexpr std::array<const char*, 4> bindingKeys{"hold_shortcut", "toggle_shortcut",
                                                            "cancel_shortcut", "copy_again_shortcut"};

    // `pulled`: the binding values received from the service; `local`: the values stored here. Each
    // role takes the pulled value when there is one, else the local one. False when a pulled value
    // cannot be read, or when two of the resulting bindings compete for the same input (hold, toggle,
    // paste again and cancel, pairwise; a cancel binding that is not a key counts as Esc, as the
    // controller loads it). The caller then keeps all four local values.
    static bool canApplyPulledBindings(const std::map<std::string, Data>& pulled,
                                       const std::map<std::string, Data>& local);
};

} // namespace talvora
