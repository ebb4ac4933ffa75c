#pragma once

#include "platform/KeyInjector.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Records the chords posted instead of typing them; the held keys and failures are scripted.
class FakeKeyInjector : public KeyInjector {
public:
    struct Posted {
        KeyChord chord;
        int count = 1;
        bool operator==(const Posted&) const = default;
    };

    std::vector<Posted> posted;
    std::optional<std::string> failPostWith;
    std::set<std::uint16_t> pressedKeys;
    std::optional<std::string> failPressedKeysWith;
    // How many times the application was said to have taken the last chord.
    int chordsTaken = 0;

    Result<void, std::string> post(const KeyChord& chord, int count = 1) override {
        if (failPostWith) return fail(*failPostWith);
        if (count > 0) posted.push_back({chord, count});
        return {};
    }
    Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() override {
        if (failPressedKeysWith) return fail(*failPressedKeysWith);
        return pressedKeys;
    }
    void lastChordTaken() override { ++chordsTaken; }
};

} // namespace talvora
