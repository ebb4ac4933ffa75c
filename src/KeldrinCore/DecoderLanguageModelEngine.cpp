#include "KeldrinCore/DecoderLanguageModelEngine.h"

#include "KeldrinCore/ChatTokenizer.h"
#include "platform/ml/DecoderModel.h"
#include "platform/ml/TokenSampler.h"

#include <algorithm>

namespace talvora::keldrin {

namespace {

// A conversation longer than this is refused, which bounds each session's key-value cache.
constexpr std::size_t kContextLimit = 8192;

class DecoderContext : public ml::EngineContext {
public:
    explicit DecoderContext(std::unique_ptr<DecoderSession> session) : session_(std::move(session)) {}
    std::size_t length() const override { return std::size_t(session_->length()); }
    void truncate(std::size_t length) override { session_->truncate(int(length)); }
    Result<std::vector<float>, Error> append(const std::vector<ml::TokenId>& tokens,
                                             std::stop_token stop) override {
        const std::vector<int> ids(tokens.begin(), tokens.end());
        auto logits = ids.size() == 1 ? session_->decode(ids.front(), stop) : session_->append(ids, stop);
        if (!logits) return fail(logits.error());
        return std::vector<float>(logits->begin(), logits->end());
    }

private:
    std::unique_ptr<DecoderSession> session_;
};

class DecoderEngine : public ml::LanguageModelEngine {
public:
    DecoderEngine(std::shared_ptr<DecoderModel> model, ChatTokenizer tokenizer)
        : model_(std::move(model)), tokenizer_(std::move(tokenizer)),
          stops_(tokenizer_.stopTokenIds().begin(), tokenizer_.stopTokenIds().end()),
          constraints_(tokenizer_.tokenBytes(), tokenizer_.controlTokenMask(), stops_,
                       std::size_t(model_->config().vocabSize)) {}

    Result<std::vector<ml::TokenId>, Error> encodeChat(const std::vector<ml::ChatMessage>& messages,
                                                       bool addGenerationPrompt) const override {
        std::vector<ChatMessage> conversation;
        conversation.reserve(messages.size());
        for (const auto& m : messages) conversation.push_back({m.role, m.content});
        auto ids = tokenizer_.encodeConversation(conversation, addGenerationPrompt);
        if (!ids) return fail(ids.error());
        return std::vector<ml::TokenId>(ids->begin(), ids->end());
    }
    std::string detokenize(const std::vector<ml::TokenId>& tokens) const override {
        return tokenizer_.decode(std::vector<int>(tokens.begin(), tokens.end()));
    }
    const std::vector<ml::TokenId>& stopTokens() const override { return stops_; }
    std::size_t vocabularySize() const override { return std::size_t(model_->config().vocabSize); }
    std::size_t contextLength() const override {
        const auto positions = std::size_t(std::max(0, model_->config().maxPositions));
        return positions == 0 ? kContextLimit : std::min(positions, kContextLimit);
    }
    ml::GenerationDefaults defaults() const override {
        const auto& generation = tokenizer_.generationConfig();
        ml::GenerationDefaults d;
        d.temperature = generation.temperature.value_or(d.temperature);
        d.topK = generation.topK.value_or(d.topK);
        d.topP = generation.topP.value_or(d.topP);
        if (generation.doSample == false) d.temperature = 0;
        return d;
    }
    std::unique_ptr<ml::EngineContext> newContext() override {
        return std::make_unique<DecoderContext>(model_->makeSession());
    }
    Result<ml::TokenId, Error> sample(const std::vector<float>& logits, const ml::SamplingSettings& settings,
                                      const ml::TokenMask* mask, std::mt19937_64& random) const override {
        SamplingOptions options;
        options.greedy = settings.greedy;
        options.temperature = settings.temperature;
        options.topK = settings.topK;
        options.topP = settings.topP;
        options.seed = random();
        auto token = TokenSampler(options).sample(logits, mask);
        if (!token) return fail(token.error());
        return ml::TokenId(*token);
    }
    Result<std::unique_ptr<ml::TokenConstraint>, Error>
    constrain(const std::string& jsonSchema) const override {
        return constraints_.constrain(jsonSchema);
    }

private:
    std::shared_ptr<DecoderModel> model_;
    ChatTokenizer tokenizer_;
    std::vector<ml::TokenId> stops_;
    mutable detail::DecoderJsonConstraints constraints_;
};

} // namespace

Result<std::shared_ptr<ml::LanguageModelEngine>, Error>
loadDecoderLanguageModel(const std::filesystem::path& folder, std::stop_token stop) {
    auto tokenizer = ChatTokenizer::fromFolder(folder);
    if (!tokenizer) return fail(tokenizer.error());
    if (stop.stop_requested()) return fail(Error::cancelled());
    // Weights as int8 in blocks with a scale each: close to fp16 (an outlier coarsens only its own block),
    // half the memory, and a decode as fast or faster. The first load after a download converts the
    // checkpoint and keeps the result in the model's folder; later loads map it.
    DecoderOptions options;
    options.weights = DecoderWeights::Int8;
    options.stop = stop;
    auto model = DecoderModel::load(folder, options);
    if (!model) return fail(model.error());
    if (stop.stop_requested()) return fail(Error::cancelled());
    return std::shared_ptr<ml::LanguageModelEngine>(
        std::make_shared<DecoderEngine>(std::move(*model), std::move(*tokenizer)));
}

} // namespace talvora::keldrin
