#pragma once

#include "postprocessing/SpokenStructureRequest.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace talvora {

// Finds a spoken request for the shape of the result in a transcript: a counted list ("give me
// three bullet points about the launch") or a named shape ("write this as an email", "turn it into
// a numbered list"). The shaping itself is left to the on-device cleanup. Pure functions.
class SpokenStructureDetector {
public:
    SpokenStructureDetector() = delete;

    static constexpr std::array<std::pair<std::string_view, int>, 13> spokenNumbers{{
        {"one", 1},
        {"two", 2},
        {"three", 3},
        {"four", 4},
        {"five", 5},
        {"six", 6},
        {"seven", 7},
        {"eight", 8},
        {"nine", 9},
        {"ten", 10},
        {"a couple of", 2},
        {"a couple", 2},
        {"a few", 3},
    }};
    static constexpr std::array<std::string_view, 10> itemNouns{
        "points", "point", "bullets", "bullet points", "bullet",
        "items",  "item",  "things",  "steps",         "reasons"};
    // Tried in this order; the first that matches decides.
    static constexpr std::array<std::pair<std::string_view, WritingMode>, 7> namedModes{{
        {"numbered list", WritingMode::Numbered},
        {"bulleted list", WritingMode::Bullets},
        {"bullet list", WritingMode::Bullets},
        {"email", WritingMode::Email},
        {"notes", WritingMode::Notes},
        {"prose", WritingMode::Prose},
        {"list", WritingMode::Bullets},
    }};

    // The request in the transcript, a counted list before a named shape; nothing when there is none.
    static std::optional<SpokenStructureRequest> detect(std::string_view transcript);
    static std::optional<SpokenStructureRequest> detectCountedList(std::string_view trimmedTranscript);
    static std::optional<SpokenStructureRequest> detectNamedMode(std::string_view trimmedTranscript);
};

} // namespace talvora
