#include "Selection/TransformShortcutCheck.h"

namespace talvora {

std::optional<std::string> checkTransformShortcut(const std::optional<ShortcutBinding>& binding,
                                                  const Uuid& transformID,
                                                  const std::vector<NamedDictationShortcut>& dictationShortcuts,
                                                  TransformKeybindingStore& store) {
    if (!binding || !binding->isEnabled()) return std::nullopt;
    if (binding->kind == ShortcutBindingKind::ModifierKey) {
        store.clearBinding(transformID);
        return "Choose a shortcut that includes a regular key \u2014 bare modifier keys clash with dictation.";
    }
    for (const NamedDictationShortcut& dictation : dictationShortcuts) {
        if (dictation.binding.firesTogetherWith(*binding)) {
            store.clearBinding(transformID);
            return "That shortcut is already your " + dictation.label + " dictation shortcut.";
        }
    }
    if (store.idOfTransform(*binding, transformID)) {
        store.clearBinding(transformID);
        return std::string("That shortcut is already assigned to another transform.");
    }
    return std::nullopt;
}

} // namespace talvora
