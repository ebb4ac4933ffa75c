#pragma once

#include "postprocessing/EmojiPolicy.h"
#include "postprocessing/SpokenStructureRequest.h"
#include "postprocessing/TranscriptTidier.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The rule-based steps every dictation that keeps no exact wording passes through, in order:
// self-corrections, spoken emoji, a spoken request for a list or format, and the tidier with the user's
// word corrections. Basic cleanup delivers the result; smart cleanup hands it to the on-device model.
// Pure.
struct RuleChain {
    // The text after one rule.
    struct Step {
        std::string_view rule; // "self-correction", "spoken emoji", "tidy"
        std::string text;
    };
    struct Outcome {
        // The speaker withdrew the dictation with a cue and "never mind": nothing is delivered.
        bool cancelled = false;
        // Nothing but filler words was said ("Uh."): nothing is delivered.
        bool onlyFillers = false;
        // What basic cleanup delivers. A spoken list request keeps its words here: nothing would act
        // on it, and they are the user's dictation.
        std::string basicText;
        // What the on-device cleanup receives: the text before tidying, without a list request's words
        // (the model is told to act on the request instead).
        std::string smartInput;
        std::optional<SpokenStructureRequest> structure;
        // The words as the user said them, for learning vocabulary: tidied, and without the words of
        // any word correction: its spoken side is the spelling the user said is wrong, its written side
        // the user's own already.
        std::string spokenText;
        // The text after each rule, in order (empty when the speaker cancelled).
        std::vector<Step> steps;
    };

    static Outcome run(std::string_view transcript, EmojiPolicy emojiPolicy,
                       const std::vector<TranscriptTidier::CorrectionMapping>& corrections);
};

} // namespace talvora
