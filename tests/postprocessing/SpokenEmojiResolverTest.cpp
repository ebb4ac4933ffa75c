#include "postprocessing/SpokenEmojiResolver.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

struct EmojiCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(SpokenEmojiResolverTest, ReplacesSpokenNamesWhenEmojiAreWanted) {
    const EmojiCase cases[] = {
        {"unambiguous name", "great job thumbs up", "great job 👍"},
        {"announced, any case", "Thumbs Up emoji", "👍"},
        {"ordinary word stays", "this is fire", "this is fire"},
        {"announced ordinary word", "this is fire emoji", "this is 🔥"},
        {"two code points", "heart emoji", "\u2764\uFE0F"},
        {"announced unambiguous name that ends in emoji", "shrug emoji", "🤷"},
        {"and announced once more", "shrug emoji emoji", "🤷"},
        {"letter after the name", "thumbs upward and smiley faces", "thumbs upward and smiley faces"},
        {"letter before the name", "bigthumbs up", "bigthumbs up"},
        {"punctuation after the name", "thumbs up!", "👍!"},
        {"two spaces inside the name", "thumbs  up", "thumbs  up"},
        {"two-word name announced", "check mark emoji done", "✅ done"},
        {"one-word spelling not announced", "checkmark", "checkmark"},
        {"overlapping names", "rolling eyes emoji, eyes emoji", "🙄, 👀"},
        {"several in a row", "party popper party popper", "🎉 🎉"},
        {"underscore and mark are boundaries", "_thumbs up\u0301", "_👍\u0301"},
        {"number next to the name", "2thumbs up", "2thumbs up"},
        {"spaces around a name stay inside the text", "a  sad face  b", "a  🙁  b"},
        {"mixed scripts", "отлично thumbs up 好", "отлично 👍 好"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpokenEmojiResolver::resolve(c.input, EmojiPolicy::WhenSpoken), c.expected);
        EXPECT_EQ(SpokenEmojiResolver::resolve(c.input, EmojiPolicy::Expressive), c.expected);
    }
}

TEST(SpokenEmojiResolverTest, EveryNameBecomesItsEmoji) {
    for (const auto& entry : SpokenEmojiResolver::unambiguous) {
        SCOPED_TRACE(entry.spoken);
        EXPECT_EQ(SpokenEmojiResolver::resolve(std::string(entry.spoken), EmojiPolicy::WhenSpoken),
                  entry.emoji);
        EXPECT_EQ(SpokenEmojiResolver::resolve(std::string(entry.spoken) + " emoji", EmojiPolicy::WhenSpoken),
                  entry.emoji);
    }
    for (const auto& entry : SpokenEmojiResolver::requiresAnnouncement) {
        SCOPED_TRACE(entry.spoken);
        EXPECT_EQ(SpokenEmojiResolver::resolve(std::string(entry.spoken), EmojiPolicy::WhenSpoken),
                  entry.spoken);
        EXPECT_EQ(SpokenEmojiResolver::resolve(std::string(entry.spoken) + " emoji", EmojiPolicy::WhenSpoken),
                  entry.emoji);
    }
}

TEST(SpokenEmojiResolverTest, TrimsSpacesAndTabsButNotLineBreaks) {
    EXPECT_EQ(SpokenEmojiResolver::resolve(" \tthumbs up\u00A0 ", EmojiPolicy::WhenSpoken), "👍");
    EXPECT_EQ(SpokenEmojiResolver::resolve("\nhello\n", EmojiPolicy::WhenSpoken), "\nhello\n");
    EXPECT_EQ(SpokenEmojiResolver::resolve("   ", EmojiPolicy::WhenSpoken), "");
}

TEST(SpokenEmojiResolverTest, NeverLeavesTheTextExactlyAsItWas) {
    for (const char* input : {"thumbs up", "  fire emoji  ", "", "\t"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SpokenEmojiResolver::resolve(input, EmojiPolicy::Never), input);
    }
    EXPECT_EQ(SpokenEmojiResolver::resolve("", EmojiPolicy::Expressive), "");
}

TEST(SpokenEmojiResolverTest, ResolvesVeryLongTranscripts) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        input += "well done thumbs up and fire emoji ";
        expected += "well done 👍 and 🔥 ";
    }
    expected.pop_back();
    EXPECT_EQ(SpokenEmojiResolver::resolve(input, EmojiPolicy::WhenSpoken), expected);
}

TEST(EmojiPolicyTest, RawValuesRoundTrip) {
    EXPECT_EQ(rawValue(EmojiPolicy::Never), "never");
    EXPECT_EQ(rawValue(EmojiPolicy::WhenSpoken), "whenSpoken");
    EXPECT_EQ(rawValue(EmojiPolicy::Expressive), "expressive");
    for (auto policy : kEmojiPolicies) EXPECT_EQ(emojiPolicyFromRaw(rawValue(policy)), policy);
    EXPECT_EQ(emojiPolicyFromRaw("sometimes"), std::nullopt);
    EXPECT_EQ(emojiPolicyFromRaw("WhenSpoken"), std::nullopt);
}

TEST(EmojiPolicyTest, CurrentReadsTheSettingEachTimeAndDefaultsToNever) {
    SettingsStore settings;
    EXPECT_EQ(currentEmojiPolicy(settings), EmojiPolicy::Never);
    settings.set("emoji_policy", Value(std::string("whenSpoken")));
    EXPECT_EQ(currentEmojiPolicy(settings), EmojiPolicy::WhenSpoken);
    settings.set("emoji_policy", Value(std::string("expressive")));
    EXPECT_EQ(currentEmojiPolicy(settings), EmojiPolicy::Expressive);
    settings.set("emoji_policy", Value(std::string("sometimes")));
    EXPECT_EQ(currentEmojiPolicy(settings), EmojiPolicy::Never);
    settings.set("emoji_policy", Value(true)); // a value of another type reads as absent
    EXPECT_EQ(currentEmojiPolicy(settings), EmojiPolicy::Never);
}

} // namespace
} // namespace talvora
