#include "platform/linux/Cld2LanguageRecognizer.h"

#include "Transcription/TranscriptLanguage.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

TEST(Cld2LanguageRecognizerTest, NamesTheDominantLanguage) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"English", "The quick brown fox jumps over the lazy dog while the children play in the garden.",
         "en"},
        {"German",
         "Der schnelle braune Fuchs springt \u00FCber den faulen Hund, w\u00E4hrend die Kinder spielen.",
         "de"},
        {"Hindi in Devanagari",
         "\u092E\u0948\u0902 \u0906\u091C \u092C\u093E\u091C\u093C\u093E\u0930 \u091C\u093E "
         "\u0930\u0939\u093E "
         "\u0939\u0942\u0901 \u0914\u0930 \u0936\u093E\u092E \u0915\u094B \u0935\u093E\u092A\u0938 "
         "\u0906\u090A\u0901\u0917\u093E\u0964",
         "hi"},
        {"Japanese",
         "\u4ECA\u65E5\u306F\u3068\u3066\u3082\u826F\u3044\u5929\u6C17\u3067\u3059\u306D\u3002\u516C\u5712"
         "\u306B"
         "\u6563\u6B69\u306B\u884C\u304D\u307E\u3057\u3087\u3046\u3002",
         "ja"},
        {"Hebrew, under its current code",
         "\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DC\u05DD, \u05DE\u05D4 "
         "\u05E9\u05DC\u05D5\u05DE\u05DB\u05DD \u05D4\u05D9\u05D5\u05DD?",
         "he"},
        {"a short word in a one-language script", "\u3053\u3093\u306B\u3061\u306F", "ja"},
        {"digits only", "12345 678", std::nullopt},
        {"empty", "", std::nullopt},
        {"an invalid byte does not hide the language",
         "The quick brown fox jumps over the lazy dog \xFF while the children play in the garden.", "en"},
    };
    Cld2LanguageRecognizer recognizer;
    for (const auto& c : cases) EXPECT_EQ(recognizer.dominantLanguage(c.text), c.expected) << c.name;
}

TEST(Cld2LanguageRecognizerTest, HostileInputIsHandled) {
    Cld2LanguageRecognizer recognizer;
    std::string junk;
    for (int i = 0; i < 70000; ++i) junk += static_cast<char>(i * 37 % 256);
    (void)recognizer.dominantLanguage(junk); // any answer; no crash
    std::string huge(3u << 20, 'a');
    (void)recognizer.dominantLanguage(huge);
    EXPECT_EQ(recognizer.dominantLanguage(std::string("\0\0\0", 3)), std::nullopt);
}

TEST(Cld2LanguageRecognizerTest, TranscriptChecksOnRealText) {
    Cld2LanguageRecognizer recognizer;
    const std::string hindi =
        "\u092F\u0939 \u090F\u0915 \u091B\u094B\u091F\u093E \u0938\u093E \u0935\u093E\u0915"
        "\u094D\u092F \u0939\u0948 \u091C\u094B \u0939\u093F\u0902\u0926\u0940 \u092E\u0947"
        "\u0902 \u0932\u093F\u0916\u093E \u0917\u092F\u093E \u0939\u0948\u0964";
    EXPECT_EQ(TranscriptLanguage::detectLanguageIdentifier(hindi, recognizer), "hi");
    EXPECT_EQ(TranscriptLanguage::dominantScript(hindi), TranscriptScript::Devanagari);
    EXPECT_TRUE(TranscriptLanguage::driftsFromSource("yah ek chhota sa vakya hai", hindi));
}

} // namespace
} // namespace talvora
