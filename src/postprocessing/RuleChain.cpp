#include "postprocessing/RuleChain.h"

#include "foundation/Text.h"
#include "postprocessing/SelfCorrectionResolver.h"
#include "postprocessing/SpokenEmojiResolver.h"
#include "postprocessing/SpokenStructureDetector.h"

#include <unicode/uchar.h>

namespace talvora {

namespace {

bool hasLetterOrNumber(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = text::decodeUtf8(text, pos);
        if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) return true;
    }
    return false;
}

// The tidied text without the words of any correction: the spoken side is what the user said is wrong,
// the written side is their own spelling already.
std::string tidiedWithoutCorrections(const std::string& text,
                                     const std::vector<TranscriptTidier::CorrectionMapping>& corrections) {
    std::vector<TranscriptTidier::CorrectionMapping> removed;
    for (const auto& correction : corrections) removed.push_back({correction.spoken, " "});
    return TranscriptTidier::tidy(text, removed);
}

} // namespace

RuleChain::Outcome RuleChain::run(std::string_view transcript, EmojiPolicy emojiPolicy,
                                  const std::vector<TranscriptTidier::CorrectionMapping>& corrections) {
    Outcome out;
    std::string text(transcript);
    SelfCorrectionResolver::Resolution corrected = SelfCorrectionResolver::resolution(text);
    if (corrected.cancelled) {
        out.cancelled = true;
        return out;
    }
    // A correction that leaves nothing keeps the words it was given.
    if (!corrected.text.empty()) text = std::move(corrected.text);
    out.steps.push_back({"self-correction", text});
    text = SpokenEmojiResolver::resolve(text, emojiPolicy);
    out.steps.push_back({"spoken emoji", text});
    out.structure = SpokenStructureDetector::detect(text);

    std::string tidy = TranscriptTidier::tidy(text, corrections);
    if (!hasLetterOrNumber(tidy) && hasLetterOrNumber(text)) {
        // Every word was a filler: what is left is at most a stray mark.
        out.onlyFillers = true;
        out.steps.push_back({"tidy", ""});
        return out;
    }
    out.basicText = tidy.empty() ? text : std::move(tidy);
    out.steps.push_back({"tidy", out.basicText});
    out.spokenText = corrections.empty() ? out.basicText : tidiedWithoutCorrections(text, corrections);
    // A count of things or a named shape that asks for no shape is part of the sentence: the model gets
    // every word and no shape to make of them.
    if (out.structure && !out.structure->asksForShape) out.structure.reset();
    out.smartInput = out.structure && !out.structure->strippedTranscript.empty()
                         ? out.structure->strippedTranscript
                         : text;
    return out;
}

} // namespace talvora
