#include "KeldrinCore/ChatTokenizer.h"

#include "KeldrinCore/TokenizerError.h"

#include "foundation/Files.h"
#include "foundation/JsonReader.h"
#include "platform/ml/TokenizerFileLimits.h"

#include <algorithm>

namespace talvora::keldrin {

namespace {

// The special token the template writes right after an assistant's words: render a short exchange
// whose answer is a marker and look at what follows it.
std::optional<int> findTurnEnd(const BpeTokenizer& tokenizer, const ChatTemplate& chatTemplate) {
    static const std::string kMarker = "turn-end-probe";
    auto rendered = chatTemplate.render({{"user", "question"}, {"assistant", kMarker}}, false);
    if (!rendered) return std::nullopt;
    size_t at = rendered.value().rfind(kMarker);
    if (at == std::string::npos) return std::nullopt;
    std::string_view after = std::string_view(rendered.value()).substr(at + kMarker.size());
    const BpeTokenizer::AddedToken* best = nullptr;
    for (const auto& token : tokenizer.addedTokens()) {
        if (token.special && after.substr(0, token.content.size()) == token.content &&
            (!best || token.content.size() > best->content.size()))
            best = &token;
    }
    if (!best) return std::nullopt;
    return best->id;
}

} // namespace

Result<ChatTokenizer, Error> ChatTokenizer::fromFolder(const std::filesystem::path& folder) {
    auto tokenizer = BpeTokenizer::fromFolder(folder, true);
    if (!tokenizer) return fail(tokenizer.error());
    auto configText = files::read(folder / "tokenizer_config.json", ml::kMaxTokenizerConfigBytes);
    if (!configText)
        return fail(TokenizerError::malformedData("tokenizer_config.json: " + configText.error()));
    auto config = json::parse(
        *configText, {.maxBytes = ml::kMaxTokenizerConfigBytes, .maxMemory = ml::kMaxTokenizerConfigMemory});
    if (!config) return fail(TokenizerError::malformedData("tokenizer_config.json is not valid JSON"));
    auto chatTemplate = ChatTemplate::fromTokenizerConfig(*config);
    if (!chatTemplate) return fail(chatTemplate.error());
    auto generation = GenerationConfig::fromFolder(folder);
    if (!generation) return fail(generation.error());
    return make(tokenizer.value(), std::move(chatTemplate).value(), std::move(generation).value());
}

ChatTokenizer ChatTokenizer::make(std::shared_ptr<const BpeTokenizer> tokenizer, ChatTemplate chatTemplate,
                                  GenerationConfig generation) {
    ChatTokenizer result(std::move(tokenizer), std::move(chatTemplate), std::move(generation));
    std::vector<int> stops = result.generation_.eosTokenIds;
    if (auto eos = result.tokenizer_->eosTokenId()) stops.push_back(*eos);
    result.turnEndTokenId_ = findTurnEnd(*result.tokenizer_, result.chatTemplate_);
    if (result.turnEndTokenId_) stops.push_back(*result.turnEndTokenId_);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    result.stopTokenIds_ = std::move(stops);
    return result;
}

Result<std::vector<int>, Error> ChatTokenizer::encodeConversation(const std::vector<ChatMessage>& messages,
                                                                  bool addGenerationPrompt) const {
    auto rendered = chatTemplate_.renderMarked(messages, addGenerationPrompt);
    if (!rendered) return fail(rendered.error());
    BpeTokenizer::ByteRanges plain;
    for (const auto& range : rendered.value().messageText) plain.emplace_back(range.begin, range.end);
    // An empty list of ranges would recognise special tokens everywhere, which is also right then.
    return tokenizer_->encodeChecked(rendered.value().text, plain, false);
}

std::vector<int> ChatTokenizer::encodeText(const std::string& text) const {
    auto ids = tokenizer_->encodeChecked(text, {{0, text.size()}}, false);
    return ids ? std::move(ids).value() : std::vector<int>{};
}

std::string ChatTokenizer::decode(const std::vector<int>& ids) const { return tokenizer_->decode(ids, true); }

bool ChatTokenizer::isStopToken(int id) const {
    return std::binary_search(stopTokenIds_.begin(), stopTokenIds_.end(), id);
}

} // namespace talvora::keldrin
