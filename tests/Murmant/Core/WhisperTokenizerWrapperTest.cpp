#include "Murmant/Core/WhisperTokenizerWrapper.h"

#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

using namespace murmant::testing;
namespace v = murmant::testing::vocab;

// A tokenizer that knows no token text at all.
class EmptyTokenizer : public keldrin::TokenizerWrapper {
public:
    std::vector<int> encode(const std::string&) const override { return {}; }
    std::string decode(const std::vector<int>&) const override { return {}; }
    std::optional<int> convertTokenToId(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> convertIdToToken(int) const override { return std::nullopt; }
};

TEST(WhisperTokenizerWrapperTest, SpecialTokensFallBackToTheStandardIds) {
    WhisperTokenizerWrapper wrapper(std::make_shared<EmptyTokenizer>(), std::nullopt);
    const SpecialTokens& s = wrapper.specialTokens();
    EXPECT_EQ(std::vector<int>({s.endToken, s.englishToken, s.noSpeechToken, s.noTimestampsToken,
                                s.specialTokenBegin, s.startOfPreviousToken, s.startOfTranscriptToken,
                                s.timeTokenBegin, s.transcribeToken, s.translateToken, s.whitespaceToken}),
              std::vector<int>({50257, 50259, 50362, 50363, 50257, 50361, 50258, 50364, 50359, 50358, 220}));
    EXPECT_TRUE(wrapper.allLanguageTokens().empty());
}

TEST(WhisperTokenizerWrapperTest, ReadsTheTokenizersOwnIds) {
    auto wrapper = makeTestTokenizer();
    const SpecialTokens& s = wrapper->specialTokens();
    EXPECT_EQ(s.endToken, v::kEnd);
    EXPECT_EQ(s.specialTokenBegin, s.endToken);
    EXPECT_EQ(s.timeTokenBegin, v::kTimeBegin);
    EXPECT_EQ(s.translateToken, v::kTranslate);
    EXPECT_EQ(s.whitespaceToken, v::kSpace);
    // "<|tlh|>" is no language of ours; the three others are.
    EXPECT_EQ(wrapper->allLanguageTokens(), std::set<int>({v::kEnglish, v::kGerman, v::kFrench}));
    EXPECT_EQ(wrapper->decode({v::kHello, v::kComma}), " hello,");
}

TEST(WhisperTokenizerWrapperTest, SpaceSplitJoinsPiecesUntilASpacePunctuationOrControlToken) {
    auto wrapper = makeTestTokenizer();
    WordTokens words = wrapper->splitToWordTokens(
        {v::kIng, v::kHello, v::kIng, v::kComma, v::kWorld, v::T(3), v::kIng, v::kEnd});
    EXPECT_EQ(words.words,
              std::vector<std::string>({"ing", " helloing", ",", " world", "<|0.06|>ing", "<|endoftext|>"}));
    EXPECT_EQ(
        words.wordTokens,
        std::vector<std::vector<int>>(
            {{v::kIng}, {v::kHello, v::kIng}, {v::kComma}, {v::kWorld}, {v::T(3), v::kIng}, {v::kEnd}}));
}

TEST(WhisperTokenizerWrapperTest, TextWithoutSpacesSplitsByWholeCharacters) {
    auto wrapper = makeTestTokenizer();
    // U+65E5 spread over two byte tokens, then U+672C.
    WordTokens words = wrapper->splitToWordTokens({v::kNiHalf, v::kNiTail, v::kHon});
    EXPECT_EQ(words.words, std::vector<std::string>({"\u65E5", "\u672C"}));
    EXPECT_EQ(words.wordTokens, std::vector<std::vector<int>>({{v::kNiHalf, v::kNiTail}, {v::kHon}}));
    EXPECT_TRUE(wrapper->splitToWordTokens({}).words.empty());
}

} // namespace
} // namespace talvora::murmant
