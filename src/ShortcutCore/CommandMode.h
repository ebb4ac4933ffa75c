#pragma once

#include "ShortcutCore/ShortcutModifiers.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// How Edit Mode is entered: automatically when text is selected, or manually with a held modifier.
enum class CommandModeStyle { Automatic, Manual };
// The modifier held for manual Edit Mode.
enum class CommandModeManualModifier { Command, Control, Option, Shift };

inline constexpr std::array kCommandModeStyles{CommandModeStyle::Automatic, CommandModeStyle::Manual};
inline constexpr std::array kCommandModeManualModifiers{
    CommandModeManualModifier::Command, CommandModeManualModifier::Control, CommandModeManualModifier::Option,
    CommandModeManualModifier::Shift};

inline std::string_view rawValue(CommandModeStyle style) {
    return style == CommandModeStyle::Manual ? "manual" : "automatic";
}

inline std::string_view rawValue(CommandModeManualModifier modifier) {
    switch (modifier) {
    case CommandModeManualModifier::Command: return "command";
    case CommandModeManualModifier::Control: return "control";
    case CommandModeManualModifier::Option: return "option";
    case CommandModeManualModifier::Shift: return "shift";
    }
    return "option";
}

inline std::optional<CommandModeStyle> commandModeStyleFromRaw(std::string_view raw) {
    for (auto s : kCommandModeStyles)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

inline std::optional<CommandModeManualModifier> commandModeManualModifierFromRaw(std::string_view raw) {
    for (auto m : kCommandModeManualModifiers)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

// The logical modifier of the manual Edit Mode key: the bit the collision checks look for and the
// one the matcher permits on top of bindings with exact modifier keys.
inline constexpr ShortcutModifiers shortcutModifiers(CommandModeManualModifier modifier) {
    switch (modifier) {
    case CommandModeManualModifier::Command: return ShortcutModifiers::command();
    case CommandModeManualModifier::Control: return ShortcutModifiers::control();
    case CommandModeManualModifier::Option: return ShortcutModifiers::option();
    case CommandModeManualModifier::Shift: return ShortcutModifiers::shift();
    }
    return ShortcutModifiers::option();
}

} // namespace talvora
