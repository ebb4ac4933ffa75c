#include "KeldrinCore/BpeTokenizer.h"

#include "KeldrinCore/TokenizerError.h"
#include "Murmant/Core/WhisperTokenizerWrapper.h"

#include "support/TestSupport.h"
#include "support/TokenizerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace talvora::keldrin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The English Whisper vocabulary, built once for all tests (it takes a moment).
class WhisperVocabularyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto vocabulary = talvora::testing::whisperEnglishVocabulary();
        if (!vocabulary) return;
        auto built = BpeTokenizer::make(vocabulary->tokenizer, vocabulary->config, true);
        ASSERT_TRUE(built) << built.error().message;
        tokenizer_ = built.value();
        auto templated = talvora::testing::whisperEnglishVocabulary(true);
        auto withTemplate = BpeTokenizer::make(templated->tokenizer, templated->config, true);
        ASSERT_TRUE(withTemplate) << withTemplate.error().message;
        templated_ = withTemplate.value();
    }
    static void TearDownTestSuite() {
        tokenizer_.reset();
        templated_.reset();
    }
    void SetUp() override {
        if (!tokenizer_)
            GTEST_SKIP() << "GPT-2 vocabulary not found at " << talvora::testing::gpt2DataFolder();
    }
    int byteToken(std::uint8_t byte) const {
        return *tokenizer_->convertTokenToId(BpeTokenizer::byteLevelCharacter(byte));
    }

    static inline std::shared_ptr<const BpeTokenizer> tokenizer_;
    static inline std::shared_ptr<const BpeTokenizer> templated_;
};

TEST_F(WhisperVocabularyTest, EncodesKnownTexts) {
    struct Case {
        std::string text;
        std::vector<int> ids;
    };
    for (const Case& c : std::vector<Case>{
             {"Hello world", {15496, 995}},
             {" Hello", {18435}},
             {"hello", {31373}},
             {"The quick brown fox", {464, 2068, 7586, 21831}},
             {"", {}},
         }) {
        EXPECT_EQ(tokenizer_->encode(c.text), c.ids) << c.text;
    }
}

TEST_F(WhisperVocabularyTest, PreTokenizationKeepsContractionsNumbersAndSpaceRuns) {
    // "'s" and "'ll" are pieces of their own; digits never merge with letters; a run of spaces before a
    // word leaves its last space to the word.
    EXPECT_THAT(tokenizer_->tokenize("it's"), ElementsAre("it", "'s"));
    EXPECT_THAT(tokenizer_->tokenize("we'll"), ElementsAre("we", "'ll"));
    auto pieces = tokenizer_->tokenize("abc123");
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.front(), "abc");
    // (GPT-2 has no token for two spaces, so that piece stays two tokens.)
    EXPECT_THAT(tokenizer_->tokenize("a   b"), ElementsAre("a", "\xC4\xA0", "\xC4\xA0",
                                                           "\xC4\xA0"
                                                           "b"));
}

TEST_F(WhisperVocabularyTest, RoundTripsMultilingualTextAndEmoji) {
    for (const std::string text : {
             "Hello world",
             "Grüße aus Köln, naïve café",
             "日本語のテキスト",
             "Привет, мир!",
             "مرحبا بالعالم",
             "emoji 🙂👍🏽 and flags 🇩🇪",
             "tabs\tand\nnew lines  and  spaces ",
             "mixed 123 numbers 4.56",
             "a\u00A0non-breaking space",
             "<|endoftext|> inside text",
         }) {
        auto ids = tokenizer_->encode(text);
        EXPECT_EQ(tokenizer_->decode(ids), text) << text;
        for (int id : ids) EXPECT_TRUE(tokenizer_->convertIdToToken(id)) << id;
    }
}

TEST_F(WhisperVocabularyTest, SplitMultiByteCharactersDecodeToReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    // U+65E5 is E6 97 A5: its first two bytes form one incomplete sequence, so one replacement.
    EXPECT_EQ(tokenizer_->decode({byteToken(0xE6), byteToken(0x97)}), replacement);
    EXPECT_EQ(tokenizer_->decode({byteToken(0xE6), byteToken(0x97), byteToken(0xA5)}), "\xE6\x97\xA5");
    EXPECT_EQ(tokenizer_->decode({byteToken(0xE6), tokenizer_->encode("a")[0]}), replacement + "a");
    EXPECT_EQ(tokenizer_->decode({byteToken(0xFF)}), replacement);
    EXPECT_EQ(tokenizer_->decode({byteToken(0x80), byteToken(0x80)}), replacement + replacement);

    // An emoji spread over several tokens: every prefix that ends inside it shows a replacement, the
    // whole sequence shows the emoji.
    auto ids = tokenizer_->encode("🙂");
    ASSERT_GT(ids.size(), 1u);
    std::vector<int> partial(ids.begin(), ids.end() - 1);
    EXPECT_EQ(tokenizer_->decode(partial), replacement);
    EXPECT_EQ(tokenizer_->decode(ids), "🙂");
}

TEST_F(WhisperVocabularyTest, IncompleteBytesBeforeASpecialTokenEndAtIt) {
    int end = *tokenizer_->convertTokenToId("<|endoftext|>");
    EXPECT_EQ(tokenizer_->decode({byteToken(0xE6), end, byteToken(0x97)}),
              "\xEF\xBF\xBD<|endoftext|>\xEF\xBF\xBD");
}

TEST_F(WhisperVocabularyTest, SpecialAndAddedTokens) {
    EXPECT_EQ(tokenizer_->convertTokenToId("<|endoftext|>"), 50256);
    EXPECT_EQ(tokenizer_->convertTokenToId("<|startoftranscript|>"), 50257);
    EXPECT_EQ(tokenizer_->convertTokenToId("<|en|>"), 50258);
    EXPECT_EQ(tokenizer_->convertTokenToId("<|0.00|>"), 50363);
    EXPECT_EQ(tokenizer_->convertIdToToken(51863), "<|30.00|>");
    EXPECT_EQ(tokenizer_->convertIdToToken(51864), std::nullopt);
    EXPECT_EQ(tokenizer_->convertIdToToken(-1), std::nullopt);
    // No unknown token in this vocabulary: unknown texts have no id.
    EXPECT_EQ(tokenizer_->convertTokenToId("<|nospeech|>"), std::nullopt);
    EXPECT_EQ(tokenizer_->convertTokenToId(" "), std::nullopt);
    EXPECT_EQ(tokenizer_->convertIdToToken(995), "\xC4\xA0world"); // "Ġworld"

    // Special tokens in the text are recognised whole, with the text around them encoded as usual.
    EXPECT_THAT(tokenizer_->encode("<|startoftranscript|><|en|>Hello world<|endoftext|>"),
                ElementsAre(50257, 50258, 15496, 995, 50256));
    EXPECT_EQ(tokenizer_->decode({50257, 50258, 15496, 995, 50363}),
              "<|startoftranscript|><|en|>Hello world<|0.00|>");
    EXPECT_EQ(tokenizer_->decode({50257, 15496, 995, 50256}, /*skipSpecialTokens=*/true), "Hello world");
    EXPECT_EQ(tokenizer_->eosTokenId(), 50256);
    EXPECT_EQ(tokenizer_->vocabularySize(), 51864u);
}

TEST_F(WhisperVocabularyTest, TemplateAddsSpecialTokensOnlyWhenAsked) {
    EXPECT_THAT(templated_->encode("Hello world"), ElementsAre(50257, 50362, 15496, 995, 50256));
    EXPECT_THAT(templated_->encode("Hello world", false), ElementsAre(15496, 995));
}

TEST_F(WhisperVocabularyTest, WhisperFacadeFindsItsControlTokens) {
    murmant::WhisperTokenizerWrapper whisper(tokenizer_, std::nullopt);
    const auto& special = whisper.specialTokens();
    EXPECT_EQ(special.endToken, 50256);
    EXPECT_EQ(special.specialTokenBegin, 50256);
    EXPECT_EQ(special.startOfTranscriptToken, 50257);
    EXPECT_EQ(special.englishToken, 50258);
    EXPECT_EQ(special.transcribeToken, 50358);
    EXPECT_EQ(special.startOfPreviousToken, 50360);
    EXPECT_EQ(special.noTimestampsToken, 50362);
    EXPECT_EQ(special.timeTokenBegin, 50363);
    EXPECT_EQ(whisper.allLanguageTokens().count(50258), 1u);

    // Word splitting relies on the replacement character for incomplete characters.
    auto words = whisper.splitToWordTokens(tokenizer_->encode(" Hello world, 日本"));
    ASSERT_FALSE(words.words.empty());
    EXPECT_EQ(words.words.front(), " Hello");
}

TEST_F(WhisperVocabularyTest, SplitPatternFromTheFileWorksOnLongText) {
    // The same split as the built-in byte-level one, but given as a pattern in the file: the work bound on
    // outside patterns must leave a real pattern alone however long the text is.
    auto vocabulary = talvora::testing::whisperEnglishVocabulary();
    ASSERT_TRUE(vocabulary);
    Json data = vocabulary->tokenizer;
    data["pre_tokenizer"] = {
        {"type", "Sequence"},
        {"pretokenizers",
         Json::array(
             {{{"type", "Split"},
               {"pattern",
                {{"Regex", R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)"}}},
               {"behavior", "Isolated"}},
              {{"type", "ByteLevel"}, {"use_regex", false}}})}};
    auto fromFile = BpeTokenizer::make(data, vocabulary->config, true);
    ASSERT_TRUE(fromFile) << fromFile.error().message;
    std::string text;
    while (text.size() < 400'000) text += "It's 42 degrees   outside, isn't it?\n\tWe'll see\u00e9 ";
    auto ids = (*fromFile)->encodeChecked(text, false);
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(ids.value(), tokenizer_->encode(text));
}

TEST(BpeTokenizerTest, SplitPatternThatBacktracksWithoutEndFailsTheEncoding) {
    Json data = {{"model", {{"type", "BPE"}, {"vocab", {{"a", 0}, {"!", 1}}}, {"merges", Json::array()}}},
                 {"pre_tokenizer", {{"type", "Split"}, {"pattern", {{"Regex", "(a|aa)+$"}}}}}};
    auto tokenizer = BpeTokenizer::make(data, Json::object(), true);
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    // The pattern itself is fine on short text.
    EXPECT_THAT((*tokenizer)->encode("aa!"), ElementsAre(0, 0, 1));
    // Unbounded, this takes longer than anyone waits (the time doubles with every 1.5 letters).
    const std::string hostile = std::string(60, 'a') + "!";
    auto encoded = (*tokenizer)->encodeChecked(hostile, true);
    ASSERT_FALSE(encoded);
    EXPECT_TRUE(TokenizerError::is(encoded.error(), TokenizerError::MalformedData))
        << encoded.error().message;
    EXPECT_THAT(encoded.error().message, ::testing::HasSubstr("takes too long"));
    EXPECT_TRUE((*tokenizer)->encode(hostile).empty());
    EXPECT_TRUE((*tokenizer)->tokenize(hostile).empty());
}

TEST(BpeTokenizerTest, DeeplyNestedStepsAreRefusedBeforeLoading) {
    // Nested sequences of pre-tokenizers: a little deeper than any real file, and deep enough to overflow
    // the stack of a recursive loader.
    auto nested = [](int depth) {
        std::string text = R"({"model": {"type": "BPE", "vocab": {"a": 0}}, "pre_tokenizer": )";
        for (int i = 0; i < depth; ++i) text += R"({"type": "Sequence", "pretokenizers": [)";
        text += R"({"type": "ByteLevel"})";
        for (int i = 0; i < depth; ++i) text += "]}";
        return text + "}";
    };
    auto data = json::parse(nested(40));
    ASSERT_TRUE(data);
    auto built = BpeTokenizer::make(*data, Json::object(), true);
    ASSERT_FALSE(built);
    EXPECT_TRUE(TokenizerError::is(built.error(), TokenizerError::MalformedData)) << built.error().message;
    // Deep enough to overflow a recursive loader's stack: the JSON reader refuses it while parsing.
    EXPECT_FALSE(json::parse(nested(200'000)));
    // Nesting of a real file loads.
    auto shallow = json::parse(nested(3));
    EXPECT_TRUE(BpeTokenizer::make(*shallow, Json::object(), true));
}

TEST(BpeTokenizerTest, MergesByRankAndHandlesLongRuns) {
    // A tiny byte-level vocabulary: "a", "b", "aa", "ab", "aab" with merges in rank order.
    Json data = {{"model",
                  {{"type", "BPE"},
                   {"vocab", {{"a", 0}, {"b", 1}, {"aa", 2}, {"ab", 3}, {"aab", 4}}},
                   {"merges", Json::array({"a b", "a a", Json::array({"a", "ab"})})}}},
                 {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}}},
                 {"decoder", {{"type", "ByteLevel"}}}};
    auto tokenizer = BpeTokenizer::make(data, Json::object(), true);
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    // "ab" outranks "aa", then "a"+"ab" merges: aab.
    EXPECT_THAT((*tokenizer)->encode("aab"), ElementsAre(4));
    // Equal ranks merge from the left.
    EXPECT_THAT((*tokenizer)->encode("aaa"), ElementsAre(2, 0));
    // A very long word stays fast (no quadratic merge loop) and round-trips.
    std::string longWord(200'000, 'a');
    auto ids = (*tokenizer)->encode(longWord);
    EXPECT_EQ(ids.size(), 100'000u);
    EXPECT_EQ((*tokenizer)->decode(ids), longWord);
}

TEST(BpeTokenizerTest, AddedTokenOptions) {
    Json data = {
        {"model", {{"type", "BPE"}, {"vocab", {{"a", 0}, {"\xC4\xA0", 1}}}, {"merges", Json::array()}}},
        {"added_tokens",
         Json::array({{{"id", 10}, {"content", "<x>"}, {"lstrip", true}, {"rstrip", true}, {"special", true}},
                      {{"id", 11}, {"content", "aa"}, {"single_word", true}, {"special", false}}})},
        {"pre_tokenizer", {{"type", "ByteLevel"}}},
        {"decoder", {{"type", "ByteLevel"}}}};
    Json config = {{"added_tokens_decoder", {{"12", {{"content", "<y>"}, {"special", true}}}}}};
    auto tokenizer = BpeTokenizer::make(data, config, true);
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    // The spaces around "<x>" are taken into it.
    EXPECT_THAT((*tokenizer)->encode("a <x> a"), ElementsAre(0, 10, 0));
    // "aa" stands alone only as a word of its own.
    EXPECT_THAT((*tokenizer)->encode("aa"), ElementsAre(11));
    EXPECT_THAT((*tokenizer)->encode("aaa"), ElementsAre(0, 0, 0));
    // Tokens named only by the configuration are known too.
    EXPECT_EQ((*tokenizer)->convertTokenToId("<y>"), 12);
    EXPECT_EQ((*tokenizer)->convertIdToToken(12), "<y>");
}

TEST(BpeTokenizerTest, UnknownTokenAndMalformedOrUnsupportedData) {
    Json withUnknown = {
        {"model", {{"type", "BPE"}, {"vocab", {{"a", 0}, {"<unk>", 1}}}, {"unk_token", "<unk>"}}}};
    auto tokenizer = BpeTokenizer::make(withUnknown, Json::object(), true);
    ASSERT_TRUE(tokenizer);
    EXPECT_EQ((*tokenizer)->convertTokenToId("zzz"), 1);
    EXPECT_THAT((*tokenizer)->encode("ab"), ElementsAre(0, 1)); // "b" is not in the vocabulary

    struct Case {
        const char* name;
        Json data;
        bool strict;
        int code; // 0: builds
    };
    Json vocab = {{"a", 0}};
    for (const Case& c : std::vector<Case>{
             {"no model", Json::object(), true, TokenizerError::MalformedData},
             {"word-piece model",
              {{"model", {{"type", "WordPiece"}, {"vocab", vocab}}}},
              false,
              TokenizerError::Unsupported},
             {"vocabulary id not a number",
              {{"model", {{"type", "BPE"}, {"vocab", {{"a", "x"}}}}}},
              true,
              TokenizerError::MalformedData},
             {"merge not a pair",
              {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", {"ab"}}}}},
              true,
              TokenizerError::MalformedData},
             {"unknown pre-tokenizer, strict",
              {{"model", {{"type", "BPE"}, {"vocab", vocab}}}, {"pre_tokenizer", {{"type", "Metaspace"}}}},
              true,
              TokenizerError::Unsupported},
             {"unknown pre-tokenizer, lenient",
              {{"model", {{"type", "BPE"}, {"vocab", vocab}}}, {"pre_tokenizer", {{"type", "Metaspace"}}}},
              false,
              0},
             {"bad split pattern",
              {{"model", {{"type", "BPE"}, {"vocab", vocab}}},
               {"pre_tokenizer", {{"type", "Split"}, {"pattern", {{"Regex", "("}}}}}},
              true,
              TokenizerError::MalformedData},
         }) {
        auto built = BpeTokenizer::make(c.data, Json::object(), c.strict);
        if (c.code == 0) {
            EXPECT_TRUE(built) << c.name;
        } else {
            ASSERT_FALSE(built) << c.name;
            EXPECT_TRUE(TokenizerError::is(built.error(), static_cast<TokenizerError::Code>(c.code)))
                << c.name << ": " << built.error().message;
        }
    }
}

TEST(BpeTokenizerTest, FolderNeedsConfigurationAndReadableData) {
    talvora::testing::TempDir folder;
    auto missing = BpeTokenizer::fromFolder(folder.path(), true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Tokenizer configuration is missing.");

    talvora::testing::writeFile(folder / "tokenizer_config.json", "{}");
    talvora::testing::writeFile(folder / "tokenizer.json", "{\"model\": ");
    auto truncated = BpeTokenizer::fromFolder(folder.path(), true);
    ASSERT_FALSE(truncated);
    EXPECT_TRUE(TokenizerError::is(truncated.error(), TokenizerError::MalformedData));
}

TEST(BpeTokenizerTest, ALargeLanguageModelsTokenizerLoadsFromItsFolder) {
    // The Whisper vocabulary grown to a large language model's: 150,000 tokens and as many merges, each
    // merge a pair of texts, written without spaces (the form that takes the most memory for its length).
    auto vocabulary = talvora::testing::whisperEnglishVocabulary();
    if (!vocabulary) GTEST_SKIP() << "GPT-2 vocabulary not found at " << talvora::testing::gpt2DataFolder();
    Json& model = vocabulary->tokenizer["model"];
    Json pairs = Json::array();
    for (const auto& merge : model["merges"]) {
        const std::string line = merge.get<std::string>();
        pairs.push_back(Json::array({line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1)}));
    }
    for (int id = 60'000; model["vocab"].size() < 150'000; ++id) {
        model["vocab"]["\u0120word" + std::to_string(id)] = id;
        pairs.push_back(Json::array({"\u0120word", std::to_string(id)}));
    }
    model["merges"] = std::move(pairs);
    talvora::testing::TempDir folder;
    talvora::testing::writeFile(folder / "tokenizer.json", vocabulary->tokenizer.dump());
    talvora::testing::writeFile(folder / "tokenizer_config.json", vocabulary->config.dump());

    auto tokenizer = BpeTokenizer::fromFolder(folder.path(), true);
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    EXPECT_GE((*tokenizer)->vocabularySize(), 150'000u);
    EXPECT_EQ((*tokenizer)->decode((*tokenizer)->encode("Hello world")), "Hello world");
}

TEST(BpeTokenizerTest, LossyUtf8DecodingReplacesMaximalSubparts) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"abc", "abc"},
             {"\xC3\xA9", "\xC3\xA9"},
             {"\xC3", r},
             {"\xF0\x9F\x99", r}, // three of four bytes: one replacement
             {"\xF0\x9F\x99x", r + "x"},
             {"\xED\xA0\x80", r + r + r},         // a surrogate is not a valid prefix
             {"\xC0\xAF", r + r},                 // overlong
             {"\xF4\x90\x80\x80", r + r + r + r}, // beyond U+10FFFF
         }) {
        EXPECT_EQ(BpeTokenizer::decodeUtf8Lossy(c.bytes), c.text);
    }
}

} // namespace
} // namespace talvora::keldrin
