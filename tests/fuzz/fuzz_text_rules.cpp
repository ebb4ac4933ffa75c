// The rule-based text steps a dictation goes through (tidying, word corrections, self-corrections,
// spoken structure, emoji, literal tokens, continuation, scratch commands, the learned-correction diff),
// each called on its own as well as through tidy(). The input up to its first NUL byte is the
// transcript; the rest is the user's word-correction list (and the text the user left after an edit).

#include "fuzz/FuzzSupport.h"

#include "postprocessing/ContinuationFormatter.h"
#include "postprocessing/InsertedTextDiff.h"
#include "postprocessing/LiteralTokenFormatter.h"
#include "postprocessing/ScratchCommandMatcher.h"
#include "postprocessing/SelfCorrectionResolver.h"
#include "postprocessing/SpokenEmojiResolver.h"
#include "postprocessing/SpokenStructureDetector.h"
#include "postprocessing/TranscriptTidier.h"

using namespace talvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [transcript, rest] = fuzz::splitAtNul(input);

    const auto corrections = TranscriptTidier::CorrectionMapping::parse(rest);
    for (const auto& mapping : corrections) {
        fuzz::check(!mapping.spoken.empty(), "a word correction with nothing spoken was accepted");
    }
    (void)TranscriptTidier::tidy(transcript, corrections);
    (void)TranscriptTidier::apply(corrections, transcript);
    (void)TranscriptTidier::normalizeWhitespace(transcript);
    (void)TranscriptTidier::removeFillers(transcript);
    (void)TranscriptTidier::collapseSafeRepeatedWords(transcript);
    (void)TranscriptTidier::repairStutters(transcript);
    (void)TranscriptTidier::normalizePunctuationSpacing(transcript);

    (void)SelfCorrectionResolver::resolve(transcript);
    (void)SpokenStructureDetector::detect(transcript);
    for (auto policy : kEmojiPolicies) (void)SpokenEmojiResolver::resolve(transcript, policy);
    for (auto context :
         {AppWritingContext::Email, AppWritingContext::WorkChat, AppWritingContext::CasualChat,
          AppWritingContext::Document, AppWritingContext::CodeOrTerminal, AppWritingContext::Neutral}) {
        (void)LiteralTokenFormatter::format(transcript, context);
    }
    (void)ContinuationFormatter::format(transcript, rest, false);
    (void)ContinuationFormatter::format(transcript, std::nullopt, true);
    (void)ScratchCommandMatcher::isScratchCommand(transcript);
    (void)InsertedTextDiff::correction(transcript, rest);
    return 0;
}
