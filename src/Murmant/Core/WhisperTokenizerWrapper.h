#pragma once

#include "Murmant/Core/WhisperTokenizer.h"

#include "KeldrinCore/TokenizerWrapper.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace talvora::murmant {

// The Whisper tokenizer over a general tokenizer: reads the control-token ids and the language-token
// ids once, and cuts token sequences into words for word timings.
class WhisperTokenizerWrapper : public WhisperTokenizer {
public:
    WhisperTokenizerWrapper(std::shared_ptr<const keldrin::TokenizerWrapper> tokenizer,
                            std::optional<std::filesystem::path> tokenizerFolder);

    std::vector<int> encode(const std::string& text) const override;
    std::string decode(const std::vector<int>& tokens) const override;
    std::optional<int> convertTokenToId(const std::string& token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    const SpecialTokens& specialTokens() const override { return specialTokens_; }
    const std::set<int>& allLanguageTokens() const override { return allLanguageTokens_; }
    // By characters for languages written without spaces (dominant language zh, ja, th, lo, my, yue),
    // by spaces otherwise.
    WordTokens splitToWordTokens(const std::vector<int>& tokenIds) const override;

    const std::optional<std::filesystem::path>& tokenizerFolder() const { return tokenizerFolder_; }

    // The two splits, open for tests.
    WordTokens splitTokensOnUnicode(const std::vector<int>& tokens) const;
    WordTokens splitTokensOnSpaces(const std::vector<int>& tokens) const;

private:
    std::shared_ptr<const keldrin::TokenizerWrapper> tokenizer_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    SpecialTokens specialTokens_;
    std::set<int> allLanguageTokens_;
};

} // namespace talvora::murmant
