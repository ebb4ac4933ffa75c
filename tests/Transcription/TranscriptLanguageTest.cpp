#include "Transcription/TranscriptLanguage.h"

#include "platform/fake/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using S = TranscriptScript;

TEST(TranscriptLanguageTest, DominantScript) {
    struct Case {
        const char* name;
        const char* text;
        S expected;
    };
    const Case cases[] = {
        {"one five-letter word", "hello", S::Undetermined},
        {"a number and two short words", "12345 is it", S::Undetermined},
        {"two five-letter words", "hello world", S::Latin},
        {"punctuation and digits do not count", "hello, world! 1234567890 ...", S::Latin},
        {"accented Latin below U+0250", "\u00E9t\u00E9 \u00E0 Z\u00FCrich", S::Latin},
        {"Latin Extended Additional", "\u1EA1\u1EA1\u1EA1\u1EA1\u1EA1\u1EA1\u1EA1\u1EA1", S::Latin},
        {"IPA letters are no script", "\u0250\u0251\u0252\u0253\u0254\u0255\u0256\u0257\u0258",
         S::Undetermined},
        {"five kana and five ideographs", "\u3072\u3089\u304C\u306A\u30AB\u6F22\u5B57\u6587\u5B57\u5217",
         S::Japanese},
        {"eight ideographs", "\u6F22\u5B57\u6587\u5B57\u5217\u4E2D\u6587\u5B57", S::Han},
        {"five Latin, six Cyrillic letters", "hello \u043F\u0440\u0438\u0432\u0435\u0442", S::Undetermined},
        {"Cyrillic", "\u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", S::Cyrillic},
        {"Hindi in Devanagari",
         "\u092E\u0948\u0902 \u0906\u091C \u092C\u093E\u091C\u093C\u093E\u0930 \u091C\u093E "
         "\u0930\u0939\u093E "
         "\u0939\u0942\u0901",
         S::Devanagari},
        {"Thai digits are Thai", "\u0E51\u0E52\u0E53\u0E54\u0E55\u0E56\u0E57\u0E58", S::Thai},
        {"Arabic-Indic digits are Arabic", "\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", S::Arabic},
        {"Hangul", "\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4\uC5EC", S::Hangul},
        {"Greek", "\u03BA\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", S::Greek},
        {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", S::Hebrew},
        {"70% exactly", "abcdefg \u0430\u0431\u0432", S::Latin},
        {"invalid bytes are skipped", "hello\xFF\xFEworld", S::Latin},
        {"empty", "", S::Undetermined},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptLanguage::dominantScript(c.text), c.expected) << c.name;
}

TEST(TranscriptLanguageTest, DriftsFromSource) {
    struct Case {
        const char* name;
        const char* text;
        const char* source;
        bool drifts;
    };
    const Case cases[] = {
        {"Japanese output for a Chinese source",
         "\u3072\u3089\u304C\u306A\u30AB\u6F22\u5B57\u6587\u5B57\u5217",
         "\u6F22\u5B57\u6587\u5B57\u5217\u4E2D\u6587\u5B57", false},
        {"Latin output for a Cyrillic source", "hello world",
         "\u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", true},
        {"short output", "ok", "\u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", false},
        {"short source", "hello world", "\u043F\u0440\u0438", false},
        {"same script", "goodbye world", "hello world", false},
        {"Devanagari source turned into Latin", "main aaj bazaar ja raha hoon",
         "\u092E\u0948\u0902 \u0906\u091C \u092C\u093E\u091C\u093C\u093E\u0930 \u091C\u093E", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptLanguage::driftsFromSource(c.text, c.source), c.drifts) << c.name;
}

TEST(TranscriptLanguageTest, DetectLanguageIdentifierAsksTheRecognizerAndDropsUndetermined) {
    FakeLanguageRecognizer recognizer;
    recognizer.answers["Guten Morgen zusammen"] = "de";
    recognizer.answers["12345"] = "und";
    recognizer.answers[""] = std::nullopt;
    EXPECT_EQ(TranscriptLanguage::detectLanguageIdentifier("Guten Morgen zusammen", recognizer), "de");
    EXPECT_EQ(TranscriptLanguage::detectLanguageIdentifier("12345", recognizer), std::nullopt);
    EXPECT_EQ(TranscriptLanguage::detectLanguageIdentifier("", recognizer), std::nullopt);
    EXPECT_EQ(recognizer.asked(), (std::vector<std::string>{"Guten Morgen zusammen", "12345", ""}));
}

TEST(TranscriptLanguageTest, MentionsTranslation) {
    struct Case {
        const char* request;
        bool mentions;
    };
    const Case cases[] = {
        {"TRANSLATE this", true},
        {"make a translation", true},
        {"retranslated", true},
        {"say it in spanish", true},
        {"Spanish-style greeting", true},
        {"(spanish)", true},
        {"en fran\u00E7ais, in French.", true},
        {"englishman in new york", false},
        {"make it shorter", false},
        {"thailand", false},
        {"", false},
        {"spanish\u0301", false}, // the combining mark belongs to the word
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptLanguage::mentionsTranslation(c.request), c.mentions) << c.request;
}

TEST(TranscriptLanguageTest, ScriptRawValues) {
    EXPECT_EQ(rawValue(S::Devanagari), "devanagari");
    EXPECT_EQ(rawValue(S::Undetermined), "undetermined");
    EXPECT_EQ(transcriptScriptFromRaw("japanese"), S::Japanese);
    EXPECT_EQ(transcriptScriptFromRaw("Japanese"), std::nullopt);
}

} // namespace
} // namespace talvora
