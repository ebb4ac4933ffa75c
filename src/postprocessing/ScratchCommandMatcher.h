#pragma once

#include <array>
#include <string>
#include <string_view>

namespace talvora {

// Recognises a dictation that is nothing but a scratch command ("Scratch that.", "delete this"), which
// takes back the previous insertion. A scratch phrase inside longer text is not a command. Pure.
class ScratchCommandMatcher {
public:
    ScratchCommandMatcher() = delete;

    static constexpr std::array<std::string_view, 4> phrases{"scratch that", "scratch this", "delete that",
                                                             "delete this"};

    // The command form: lower-cased, white space, punctuation and symbols acting as single spaces.
    static std::string normalize(std::string_view transcript);
    static bool isScratchCommand(std::string_view transcript);
};

} // namespace talvora
