#pragma once

namespace talvora::murmant {

// Ids of the Whisper control tokens. Ids at or above specialTokenBegin are not text; ids from
// timeTokenBegin up are timestamps.
struct SpecialTokens {
    int endToken = 50257;
    int englishToken = 50259;
    int noSpeechToken = 50362;
    int noTimestampsToken = 50363;
    int specialTokenBegin = 50257;
    int startOfPreviousToken = 50361;
    int startOfTranscriptToken = 50258;
    int timeTokenBegin = 50364;
    int transcribeToken = 50359;
    int translateToken = 50358;
    int whitespaceToken = 220;

    bool operator==(const SpecialTokens&) const = default;
};

} // namespace talvora::murmant
