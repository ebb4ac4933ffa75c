#include "Murmant/Core/WhisperTokenizerWrapper.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Core/Text/ScriptLanguageRecognizer.h"
#include "Murmant/Core/Text/UnicodeProperties.h"

namespace talvora::murmant {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

WhisperTokenizerWrapper::WhisperTokenizerWrapper(std::shared_ptr<const keldrin::TokenizerWrapper> tokenizer,
                                                 std::optional<std::filesystem::path> tokenizerFolder)
    : tokenizer_(std::move(tokenizer)), tokenizerFolder_(std::move(tokenizerFolder)) {
    auto lookup = [&](const char* text, int fallback) {
        std::optional<int> id = tokenizer_ ? tokenizer_->convertTokenToId(text) : std::nullopt;
        return id.value_or(fallback);
    };
    specialTokens_.endToken = lookup("<|endoftext|>", 50257);
    specialTokens_.englishToken = lookup("<|en|>", 50259);
    specialTokens_.noSpeechToken = lookup("<|nospeech|>", 50362);
    specialTokens_.noTimestampsToken = lookup("<|notimestamps|>", 50363);
    specialTokens_.specialTokenBegin = lookup("<|endoftext|>", 50257);
    specialTokens_.startOfPreviousToken = lookup("<|startofprev|>", 50361);
    specialTokens_.startOfTranscriptToken = lookup("<|startoftranscript|>", 50258);
    specialTokens_.timeTokenBegin = lookup("<|0.00|>", 50364);
    specialTokens_.transcribeToken = lookup("<|transcribe|>", 50359);
    specialTokens_.translateToken = lookup("<|translate|>", 50358);
    specialTokens_.whitespaceToken = lookup(" ", 220);

    if (!tokenizer_) return;
    for (const auto& [name, code] : Constants::languages()) {
        std::optional<int> id = tokenizer_->convertTokenToId("<|" + code + "|>");
        if (id && *id > specialTokens_.specialTokenBegin) allLanguageTokens_.insert(*id);
    }
}

std::vector<int> WhisperTokenizerWrapper::encode(const std::string& text) const {
    return tokenizer_ ? tokenizer_->encode(text) : std::vector<int>{};
}

std::string WhisperTokenizerWrapper::decode(const std::vector<int>& tokens) const {
    return tokenizer_ ? tokenizer_->decode(tokens) : std::string();
}

std::optional<int> WhisperTokenizerWrapper::convertTokenToId(const std::string& token) const {
    return tokenizer_ ? tokenizer_->convertTokenToId(token) : std::nullopt;
}

std::optional<std::string> WhisperTokenizerWrapper::convertIdToToken(int id) const {
    return tokenizer_ ? tokenizer_->convertIdToToken(id) : std::nullopt;
}

WordTokens WhisperTokenizerWrapper::splitToWordTokens(const std::vector<int>& tokenIds) const {
    std::vector<int> textTokens;
    for (int id : tokenIds) {
        if (id < specialTokens_.specialTokenBegin) textTokens.push_back(id);
    }
    std::optional<std::string> language = ScriptLanguageRecognizer::dominantLanguage(decode(textTokens));
    static const char* const kWithoutSpaces[] = {"zh", "ja", "th", "lo", "my", "yue"};
    for (const char* code : kWithoutSpaces) {
        if (language && *language == code) return splitTokensOnUnicode(tokenIds);
    }
    return splitTokensOnSpaces(tokenIds);
}

WordTokens WhisperTokenizerWrapper::splitTokensOnUnicode(const std::vector<int>& tokens) const {
    WordTokens result;
    if (tokens.empty()) return result;
    const std::u32string full = unicode::decode(decode(tokens));
    std::vector<int> current;
    size_t offset = 0;
    for (int token : tokens) {
        current.push_back(token);
        std::string piece = decode(current);
        std::u32string characters = unicode::decode(piece);
        size_t replacement = characters.find(kReplacement);
        bool complete = replacement == std::u32string::npos;
        if (!complete) {
            size_t position = offset + replacement;
            // A replacement character that the whole text has at the same place is real text.
            complete = position < full.size() && full[position] == kReplacement;
        }
        if (complete) {
            result.words.push_back(std::move(piece));
            result.wordTokens.push_back(current);
            offset += characters.size();
            current.clear();
        }
    }
    return result; // an open group at the end never completes a character and is dropped
}

WordTokens WhisperTokenizerWrapper::splitTokensOnSpaces(const std::vector<int>& tokens) const {
    WordTokens pieces = splitTokensOnUnicode(tokens);
    WordTokens result;
    for (size_t i = 0; i < pieces.words.size(); ++i) {
        const std::string& piece = pieces.words[i];
        const std::vector<int>& group = pieces.wordTokens[i];
        bool special = !group.empty() && group.front() >= specialTokens_.specialTokenBegin;
        bool withSpace = !piece.empty() && piece.front() == ' ';
        std::u32string characters = unicode::decode(piece);
        size_t first = 0;
        size_t last = characters.size();
        while (first < last && unicode::isWhitespace(characters[first])) ++first;
        while (last > first && unicode::isWhitespace(characters[last - 1])) --last;
        bool punctuation = last - first == 1 && unicode::isPunctuation(characters[first]);
        if (special || withSpace || punctuation || result.words.empty()) {
            result.words.push_back(piece);
            result.wordTokens.push_back(group);
        } else {
            result.words.back() += piece;
            result.wordTokens.back().insert(result.wordTokens.back().end(), group.begin(), group.end());
        }
    }
    return result;
}

} // namespace talvora::murmant
