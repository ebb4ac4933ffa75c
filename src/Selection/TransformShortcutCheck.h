#pragma once

#include "Selection/TransformKeybindingStore.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "foundation/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A dictation shortcut a transform's shortcut must stay clear of, with the name the user knows it by.
struct NamedDictationShortcut {
    std::string label; // "Hold to Talk", "Tap to Toggle", "Paste Again", "Cancel"
    ShortcutBinding binding;
};

// Checks the shortcut just recorded for (or cleared from) a transform. A shortcut made only of modifier
// keys, one that fires together with a dictation shortcut (the first in the given order decides) or
// with another transform's shortcut is taken off the transform again; the result is the warning to
// show. Nothing: no warning (the shortcut stays, or there is none).
std::optional<std::string> checkTransformShortcut(const std::optional<ShortcutBinding>& binding,
                                                  const Uuid& transformID,
                                                  const std::vector<NamedDictationShortcut>& dictationShortcuts,
                                                  TransformKeybindingStore& store);

} // namespace talvora
