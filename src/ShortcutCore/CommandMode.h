#pragma once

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

} // namespace talvora
