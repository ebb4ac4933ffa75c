#include "Selection/TranslationLanguage.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

std::optional<TranslationLanguage> decode(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return std::nullopt;
    return TranslationLanguage::fromJson(*document);
}

TEST(TranslationLanguageTest, TheStoredFormHasBothStringsAndNothingElse) {
    const TranslationLanguage brazilian{"pt-BR", "Portuguese (Brazil)"};
    EXPECT_EQ(decode(R"j({"id":"pt-BR","displayName":"Portuguese (Brazil)"})j"), brazilian);
    EXPECT_EQ(json::encodeCompact(brazilian.toJson()),
              R"j({"id":"pt-BR","displayName":"Portuguese (Brazil)"})j");
    EXPECT_EQ(decode(json::encodeCompact(brazilian.toJson())), brazilian);

    struct Case {
        const char* text;
        std::optional<TranslationLanguage> expected;
    };
    const Case cases[] = {
        {R"j({"displayName":"French","id":"fr","flag":"🇫🇷"})j", TranslationLanguage{"fr", "French"}},
        {R"j({"id":"fr"})j", std::nullopt},
        {R"j({"displayName":"French"})j", std::nullopt},
        {R"j({"id":"fr","displayName":null})j", std::nullopt},
        {R"j({"id":7,"displayName":"French"})j", std::nullopt},
        {R"j(["fr","French"])j", std::nullopt},
        {R"j("fr")j", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.expected) << c.text;
}

TEST(TranslationLanguageTest, EqualityTakesBothFieldsExactly) {
    EXPECT_NE((TranslationLanguage{"fr", "French"}), (TranslationLanguage{"fr", "Français"}));
    EXPECT_NE((TranslationLanguage{"pt-BR", "Portuguese"}), (TranslationLanguage{"pt-br", "Portuguese"}));
    EXPECT_EQ((TranslationLanguage{"fr", "French"}), (TranslationLanguage{"fr", "French"}));
}

} // namespace
} // namespace talvora
