#pragma once

#include "platform/AlertSounds.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

// Records every sound started instead of playing it.
class FakeAlertSoundPlayer : public AlertSoundPlayer {
public:
    struct Played {
        std::string name;
        float volume = 0;
        bool operator==(const Played&) const = default;
    };
    std::vector<std::string> names{"Basso", "Blow", "Bottle", "Frog", "Funk",   "Glass",     "Hero",
                                   "Morse", "Ping", "Pop",    "Purr", "Sosumi", "Submarine", "Tink"};
    std::vector<Played> played;

    std::vector<std::string> soundNames() const override { return names; }
    bool play(const std::string& name, float volume) override {
        if (std::find(names.begin(), names.end(), name) == names.end()) return false;
        played.push_back({name, volume});
        return true;
    }
    std::vector<std::string> playedNames() const {
        std::vector<std::string> out;
        for (const auto& p : played) out.push_back(p.name);
        return out;
    }
};

} // namespace talvora
