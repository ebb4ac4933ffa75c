#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

// The shape the user asked the result to take; auto stands for no particular shape.
enum class WritingMode { Auto, Prose, Bullets, Numbered, Email, Notes };

inline constexpr std::array kWritingModes{WritingMode::Auto,     WritingMode::Prose, WritingMode::Bullets,
                                          WritingMode::Numbered, WritingMode::Email, WritingMode::Notes};

inline std::string_view rawValue(WritingMode mode) {
    switch (mode) {
    case WritingMode::Auto: return "auto";
    case WritingMode::Prose: return "prose";
    case WritingMode::Bullets: return "bullets";
    case WritingMode::Numbered: return "numbered";
    case WritingMode::Email: return "email";
    case WritingMode::Notes: return "notes";
    }
    return "auto";
}

inline std::optional<WritingMode> writingModeFromRaw(std::string_view raw) {
    for (auto mode : kWritingModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

} // namespace talvora
