#include "Murmant/Core/TokenizerLoader.h"

#include "KeldrinCore/HubClientError.h"

#include "support/FakeModelHub.h"
#include "support/TestSupport.h"
#include "support/TokenizerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

namespace fs = std::filesystem;
using talvora::testing::FakeModelHub;
using ::testing::ElementsAre;

TEST(TokenizerLoaderNamesTest, RepositoryPerVariantAndSearchPaths) {
    EXPECT_EQ(TokenizerLoader::tokenizerNameForVariant(ModelVariant::largev3), "openai/whisper-large-v3");
    EXPECT_EQ(TokenizerLoader::tokenizerNameForVariant(ModelVariant::tinyEn), "openai/whisper-tiny.en");
    EXPECT_EQ(TokenizerLoader::tokenizerNameForVariant(ModelVariant::largev2), "openai/whisper-large-v2");
    EXPECT_THAT(TokenizerLoader::tokenizerSearchPaths(ModelVariant::base, fs::path("/m/variant")),
                ElementsAre(fs::path("/m/variant"), fs::path("/m/variant/models/openai/whisper-base")));
    EXPECT_TRUE(TokenizerLoader::tokenizerSearchPaths(ModelVariant::base, std::nullopt).empty());
}

class TokenizerLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        vocabulary = talvora::testing::whisperEnglishVocabulary();
        if (!vocabulary)
            GTEST_SKIP() << "GPT-2 vocabulary not found at " << talvora::testing::gpt2DataFolder();
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        hub.addFile("openai/whisper-base.en", "tokenizer.json", vocabulary->tokenizer.dump(), true);
        hub.addFile("openai/whisper-base.en", "tokenizer_config.json", vocabulary->config.dump());
        hub.addFile("openai/whisper-base.en", "README.md", "not a tokenizer file");
    }
    Result<std::shared_ptr<WhisperTokenizerWrapper>, Error> load(std::vector<fs::path> extra = {},
                                                                 std::string endpoint = "") {
        return TokenizerLoader::loadTokenizer(ModelVariant::baseEn, tokenizerFolder.path(), extra, false,
                                              endpoint.empty() ? hub.endpoint() : endpoint);
    }
    fs::path mirror() const { return tokenizerFolder.path() / "models" / "openai" / "whisper-base.en"; }

    std::optional<talvora::testing::WhisperVocabulary> vocabulary;
    FakeModelHub hub;
    talvora::testing::TempDir tokenizerFolder;
    talvora::testing::TempDir modelFolder;
};

TEST_F(TokenizerLoaderTest, LocalFilesAreUsedWithoutTheHub) {
    // Directly in the tokenizer folder, while the mirror below it is empty.
    ASSERT_TRUE(talvora::testing::writeWhisperEnglishTokenizer(tokenizerFolder.path()));
    auto tokenizer = load();
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    EXPECT_EQ((*tokenizer)->tokenizerFolder(), tokenizerFolder.path());
    EXPECT_EQ((*tokenizer)->encode("Hello world"), (std::vector<int>{15496, 995}));
    EXPECT_EQ((*tokenizer)->specialTokens().endToken, 50256);
    EXPECT_TRUE(hub.hub().requests().empty());

    // In an extra folder only (the model folder), when the tokenizer folder holds nothing.
    talvora::testing::TempDir empty;
    ASSERT_TRUE(talvora::testing::writeWhisperEnglishTokenizer(modelFolder.path()));
    auto fromModelFolder = TokenizerLoader::loadTokenizer(ModelVariant::baseEn, empty.path(),
                                                          {modelFolder.path()}, false, hub.endpoint());
    ASSERT_TRUE(fromModelFolder);
    EXPECT_EQ((*fromModelFolder)->tokenizerFolder(), modelFolder.path());
    EXPECT_TRUE(hub.hub().requests().empty());
}

TEST_F(TokenizerLoaderTest, UnusableLocalFilesAreReplacedFromTheHubAndFoundNextTime) {
    // tokenizer.json without its configuration: cannot be built, so the hub is asked.
    ASSERT_TRUE(talvora::testing::writeWhisperEnglishTokenizer(tokenizerFolder.path(), /*withConfig=*/false));
    auto tokenizer = load();
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    EXPECT_EQ((*tokenizer)->tokenizerFolder(), mirror());
    EXPECT_TRUE(fs::exists(mirror() / "tokenizer.json"));
    EXPECT_TRUE(fs::exists(mirror() / "tokenizer_config.json"));
    EXPECT_FALSE(fs::exists(mirror() / "README.md")); // only the tokenizer's own files
    EXPECT_EQ((*tokenizer)->convertTokenToId("<|endoftext|>"), 50256);

    hub.hub().clearRequests();
    auto again = load();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->tokenizerFolder(), mirror());
    EXPECT_TRUE(hub.hub().requests().empty());
}

TEST_F(TokenizerLoaderTest, NoLocalCopyAndNoHubFails) {
    auto tokenizer = load({}, "http://127.0.0.1:1");
    ASSERT_FALSE(tokenizer);
    EXPECT_TRUE(keldrin::HubClientError::is(tokenizer.error(), keldrin::HubClientError::NetworkError))
        << tokenizer.error().message;
    hub.change("openai/whisper-base.en", [](FakeModelHub::RepoData& data) {
        data.files.erase("tokenizer_config.json");
        data.order.erase(std::find(data.order.begin(), data.order.end(), "tokenizer_config.json"));
    });
    auto noConfig = load();
    ASSERT_FALSE(noConfig);
    EXPECT_EQ(noConfig.error().message, "Tokenizer configuration is missing.");
}

} // namespace
} // namespace talvora::murmant
