#include "Transcription/EngineLanguageCode.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(EngineLanguageCodeTest, TurnsPreferencesIntoTwoLetterCodes) {
    struct Case {
        const char* preference;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"en", "en"},
        {"  EN-gb \n", "en"},
        {"zh-Hans", "zh"},
        {"-de", "de"},
        {"Hinglish", "en"},
        {"gujlish", "en"},
        {"Auto", std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"-", std::nullopt},
        {"haw", std::nullopt}, // a Whisper language, but not two letters
        {"en_us", std::nullopt},
        {"english", std::nullopt},
        {"\u00C9S", "\u00E9s"},   // two characters, lower-cased beyond ASCII
        {"e\u0301s", "e\u0301s"}, // two characters, three code points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference);
        EXPECT_EQ(EngineLanguageCode::code(c.preference), c.code);
    }
}

} // namespace
} // namespace talvora
