#include "KeldrinCore/DecoderLanguageModelEngine.h"

#include "platform/ml/JsonSchemaConstraint.h"

#include <bit>
#include <mutex>

namespace talvora::keldrin::detail {

namespace {

// One guided generation: the schema's constraint and where the answer stands in it.
class JsonConstraint : public ml::TokenConstraint {
public:
    JsonConstraint(std::shared_ptr<const JsonSchemaConstraint> constraint, std::size_t vocabularySize)
        : constraint_(std::move(constraint)), state_(constraint_->initialState()), bits_(vocabularySize) {}

    void allowed(ml::TokenMask& mask) override {
        constraint_->allowed(state_, bits_);
        // The constraint covers the tokenizer's ids; the model's vocabulary may be padded past them.
        const auto& from = bits_.words();
        auto& to = mask.words();
        for (std::size_t w = 0; w < from.size() && w < to.size(); ++w) to[w] |= from[w];
    }
    bool advance(ml::TokenId token) override { return constraint_->advance(state_, token); }
    bool complete() const override { return constraint_->complete(state_); }

private:
    std::shared_ptr<const JsonSchemaConstraint> constraint_;
    JsonSchemaConstraint::State state_;
    talvora::TokenMask bits_;
};

} // namespace

struct DecoderJsonConstraints::Index {
    ConstraintVocabulary vocabulary;
    std::size_t vocabularySize = 0;
    std::mutex mutex;
    std::shared_ptr<const JsonTokenIndex> built;
};

DecoderJsonConstraints::DecoderJsonConstraints(std::vector<std::string> tokenBytes, std::vector<bool> control,
                                               std::vector<ml::TokenId> endTokens, std::size_t vocabularySize)
    : index_(std::make_unique<Index>()) {
    // Ids the model has but the tokenizer does not (padding of the embedding) are never text.
    for (std::size_t id = 0; id < tokenBytes.size(); ++id)
        if (id < control.size() && control[id]) index_->vocabulary.specialTokens.push_back(ml::TokenId(id));
    index_->vocabulary.tokenBytes = std::move(tokenBytes);
    index_->vocabulary.endTokens = std::move(endTokens);
    index_->vocabularySize = vocabularySize;
}

DecoderJsonConstraints::~DecoderJsonConstraints() = default;

Result<std::unique_ptr<ml::TokenConstraint>, Error>
DecoderJsonConstraints::constrain(const std::string& jsonSchema) {
    std::shared_ptr<const JsonTokenIndex> index;
    {
        std::lock_guard lock(index_->mutex);
        if (!index_->built) {
            auto made = JsonTokenIndex::make(index_->vocabulary);
            if (!made) return fail(made.error());
            index_->built = *made;
        }
        index = index_->built;
    }
    auto constraint = JsonSchemaConstraint::make(jsonSchema, index);
    if (!constraint) return fail(constraint.error());
    return std::unique_ptr<ml::TokenConstraint>(
        std::make_unique<JsonConstraint>(*constraint, std::max(index_->vocabularySize, index->size())));
}

} // namespace talvora::keldrin::detail
