#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The choices of a row that picks one alert sound: "None", then the named sounds in their fixed order.
// A stored name outside that list follows as the last entry, so it stays shown and selected.
struct SoundPickerOptions {
    static constexpr const char* kNone = "None";
    static constexpr std::array<std::string_view, 14> kSoundNames{
        "Basso", "Blow", "Bottle", "Frog", "Funk",   "Glass",     "Hero",
        "Morse", "Ping", "Pop",    "Purr", "Sosumi", "Submarine", "Tink"};

    static std::vector<std::string> options(const std::string& selection);
};

} // namespace talvora
