#include "platform/ml/Blas.h"
#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/RuntimeModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace talvora {

namespace {

constexpr float kDecoderLayerNormEps = 1e-5f;
// Mask values at or below this hide a position completely (exp underflows to 0 in single precision).
constexpr float kHiddenMask = -1000.0f;
// Windows whose cross-attention keys and values are kept.
constexpr size_t kCrossCacheEntries = 4;

// Cross-attention keys and values of one encoder output, for every layer, half precision:
// keys [layer][head][frame][head_dim] and values transposed [layer][head][head_dim][frame], so that both
// products of a step are matrix-vector products over contiguous rows.
struct CrossKeysValues {
    std::uint64_t identity = 0;
    std::uint64_t version = 0;
    // The encoder output they were made from: once it is gone no step can ask for them again.
    std::weak_ptr<const MLMultiArray> source;
    AlignedVector<std::uint16_t> keys;
    AlignedVector<std::uint16_t> values;
};

class TextDecoderModel final : public RuntimeModel {
public:
    using RuntimeModel::RuntimeModel;

    Result<void, Error> loadWeights() {
        auto file = SafeTensorsFile::open(description_.weightsPath);
        if (!file) return fail(file.error());
        WeightReader reader(*file);
        const WhisperDimensions& dims = description_.dimensions;
        d_ = dims.nTextState;
        heads_ = dims.nTextHead;
        dh_ = d_ / heads_;
        vocab_ = dims.nVocab;
        window_ = dims.nAudioCtx;
        cacheLength_ = description_.cacheLength;
        const std::int64_t d = d_;
        const std::vector<std::int64_t> vec{d}, mat{d, d};
        if (auto ok = reader.appendHalves("decoder.token_embedding.weight", {vocab_, d}, tokenEmbedding_);
            !ok) {
            return fail(ok.error());
        }
        if (auto ok = reader.appendHalves("decoder.positional_embedding", {dims.nTextCtx, d}, positional_);
            !ok) {
            return fail(ok.error());
        }
        if (auto ok = reader.appendFloats("decoder.ln.weight", vec, lnW_); !ok) return fail(ok.error());
        if (auto ok = reader.appendFloats("decoder.ln.bias", vec, lnB_); !ok) return fail(ok.error());
        layers_.resize(static_cast<size_t>(dims.nTextLayer));
        for (int l = 0; l < dims.nTextLayer; ++l) {
            Layer& layer = layers_[l];
            const std::string p = "decoder.blocks." + std::to_string(l) + ".";
            layer.qkv.reserve(static_cast<size_t>(3 * d * d));
            layer.crossKeyValue.reserve(static_cast<size_t>(2 * d * d));
            struct HalfItem {
                std::string name;
                std::vector<std::int64_t> shape;
                AlignedVector<std::uint16_t>* target;
            };
            const HalfItem halves[] = {{p + "attn.query.weight", mat, &layer.qkv},
                                       {p + "attn.key.weight", mat, &layer.qkv},
                                       {p + "attn.value.weight", mat, &layer.qkv},
                                       {p + "attn.out.weight", mat, &layer.out},
                                       {p + "cross_attn.query.weight", mat, &layer.crossQuery},
                                       {p + "cross_attn.out.weight", mat, &layer.crossOut},
                                       {p + "mlp.0.weight", {4 * d, d}, &layer.fc1},
                                       {p + "mlp.2.weight", {d, 4 * d}, &layer.fc2},
                                       {p + "cross_attn.key.weight", mat, &layer.crossKeyValue},
                                       {p + "cross_attn.value.weight", mat, &layer.crossKeyValue}};
            for (const auto& item : halves) {
                if (auto ok = reader.appendHalves(item.name, item.shape, *item.target); !ok)
                    return fail(ok.error());
            }
            struct FloatItem {
                std::string name;
                std::vector<std::int64_t> shape;
                AlignedVector<float>* target;
            };
            const FloatItem floats[] = {{p + "attn_ln.weight", vec, &layer.attnLnW},
                                        {p + "attn_ln.bias", vec, &layer.attnLnB},
                                        {p + "attn.query.bias", vec, &layer.qkvBias},
                                        {p + "attn.out.bias", vec, &layer.outBias},
                                        {p + "cross_attn_ln.weight", vec, &layer.crossLnW},
                                        {p + "cross_attn_ln.bias", vec, &layer.crossLnB},
                                        {p + "cross_attn.query.bias", vec, &layer.crossQueryBias},
                                        {p + "cross_attn.value.bias", vec, &layer.crossValueBias},
                                        {p + "cross_attn.out.bias", vec, &layer.crossOutBias},
                                        {p + "mlp_ln.weight", vec, &layer.mlpLnW},
                                        {p + "mlp_ln.bias", vec, &layer.mlpLnB},
                                        {p + "mlp.0.bias", {4 * d}, &layer.fc1Bias},
                                        {p + "mlp.2.bias", vec, &layer.fc2Bias}};
            for (const auto& item : floats) {
                if (auto ok = reader.appendFloats(item.name, item.shape, *item.target); !ok)
                    return fail(ok.error());
                if (item.target == &layer.qkvBias) {
                    layer.qkvBias.resize(static_cast<size_t>(2 * d), 0.0f); // the key has no bias
                    if (auto v = reader.appendFloats(p + "attn.value.bias", vec, layer.qkvBias); !v)
                        return fail(v.error());
                }
            }
        }
        for (const auto& [layer, head] : description_.alignmentHeads)
            alignment_.push_back(layer * heads_ + head);
        std::sort(alignment_.begin(), alignment_.end());
        return {};
    }

    Result<std::shared_ptr<MLFeatureProvider>, Error> prediction(const MLFeatureProvider& features,
                                                                 std::stop_token stop) override {
        using T = MLMultiArrayDataType;
        auto ids = input(features, "input_ids", {T::Int32});
        if (!ids) return fail(ids.error());
        auto position = input(features, "cache_length", {T::Int32});
        if (!position) return fail(position.error());
        auto keyCache = input(features, "key_cache", {T::Float16});
        if (!keyCache) return fail(keyCache.error());
        auto valueCache = input(features, "value_cache", {T::Float16});
        if (!valueCache) return fail(valueCache.error());
        auto updateMask = input(features, "kv_cache_update_mask", {T::Int32});
        if (!updateMask) return fail(updateMask.error());
        auto encoder = input(features, "encoder_output_embeds", {T::Float16, T::Float32, T::Double});
        if (!encoder) return fail(encoder.error());
        auto paddingMask = input(features, "decoder_key_padding_mask", {T::Float16, T::Float32, T::Double});
        if (!paddingMask) return fail(paddingMask.error());

        // This step's key and value take the cache slot at cache_length (the slot the caller also marks in
        // kv_cache_update_mask, which is checked for shape and type only); the step attends to every slot
        // the padding mask leaves visible, its own slot holding its own key and value.
        const int token = (*ids)->pointer<std::int32_t>()[0];
        const int t = (*position)->pointer<std::int32_t>()[0];
        if (token < 0 || token >= vocab_) {
            return fail(MLModelError::make(MLModelError::InvalidInput, "The input token " +
                                                                           std::to_string(token) +
                                                                           " is outside the vocabulary."));
        }
        const int limit = std::min(cacheLength_, description_.dimensions.nTextCtx);
        if (t < 0 || t >= limit) {
            return fail(MLModelError::make(MLModelError::InvalidInput,
                                           "The cache length " + std::to_string(t) + " is outside 0 ... " +
                                               std::to_string(limit - 1) + "."));
        }
        if (stop.stop_requested()) return fail(Error::cancelled());

        std::shared_ptr<const CrossKeysValues> cross;
        try {
            cross = crossKeysValues(*encoder);
        } catch (const std::bad_alloc&) {
            return fail(MLModelError::make(MLModelError::AllocationFailed,
                                           "Not enough memory for the cross-attention cache."));
        }
        if (stop.stop_requested()) return fail(Error::cancelled());

        auto s = scratch_.acquire([&] { return std::make_unique<Scratch>(*this); });
        if (auto ok = prepareOutputs(*s); !ok) return fail(ok.error());

        const auto& k = kernels::active();
        const int d = d_, S = cacheLength_;
        // Positions the step attends to: up to the last one the mask leaves visible (at least this one).
        (*paddingMask)->copyToFloats(s->mask.data());
        int last = t;
        for (int j = S - 1; j > t; --j) {
            if (s->mask[j] > kHiddenMask) {
                last = j;
                break;
            }
        }
        float* x = s->x.data();
        float* h = s->h.data();
        k.halfToFloat(tokenEmbedding_.data() + static_cast<size_t>(token) * d, x, static_cast<size_t>(d));
        k.axpyF16(1.0f, positional_.data() + static_cast<size_t>(t) * d, x, d);

        const std::uint16_t* keys = (*keyCache)->pointer<std::uint16_t>();
        const std::uint16_t* values = (*valueCache)->pointer<std::uint16_t>();
        std::uint16_t* keyOut = s->keyUpdates->mutablePointer<std::uint16_t>();
        std::uint16_t* valueOut = s->valueUpdates->mutablePointer<std::uint16_t>();
        const float scale = 1.0f / std::sqrt(static_cast<float>(dh_));
        float* qkv = s->qkv.data();
        float* attn = s->attn.data();
        std::fill(s->alignment.begin(), s->alignment.end(), 0.0f);

        for (size_t l = 0; l < layers_.size(); ++l) {
            const Layer& layer = layers_[l];
            // Self-attention over the cached positions and this step's own key and value.
            k.layerNorm(x, h, layer.attnLnW.data(), layer.attnLnB.data(), d, kDecoderLayerNormEps);
            matVec(layer.qkv.data(), d, h, qkv, 3 * d,
                   [&](int r0, int r1) { k.addInto(qkv + r0, layer.qkvBias.data() + r0, nullptr, r1 - r0); });
            k.floatToHalf(qkv + d, keyOut + l * d, static_cast<size_t>(d));
            k.floatToHalf(qkv + 2 * d, valueOut + l * d, static_cast<size_t>(d));
            pool_->parallelFor(heads_, [&](int head, int) {
                const float* q = qkv + head * dh_;
                float* scores = s->scores.data() + static_cast<size_t>(head) * S;
                std::fill_n(scores, last + 1, 0.0f);
                const size_t row0 = (l * d + static_cast<size_t>(head) * dh_) * S;
                for (int c = 0; c < dh_; ++c) {
                    const std::uint16_t* row = keys + row0 + static_cast<size_t>(c) * S;
                    k.axpyF16(q[c], row, scores, t);
                    k.axpyF16(q[c], row + t + 1, scores + t + 1, last - t);
                }
                scores[t] = k.dot(q, qkv + d + head * dh_, dh_);
                for (int j = 0; j <= last; ++j) scores[j] = scores[j] * scale + s->mask[j];
                k.softmax(scores, last + 1);
                float* o = attn + head * dh_;
                for (int c = 0; c < dh_; ++c) {
                    const std::uint16_t* row = values + row0 + static_cast<size_t>(c) * S;
                    o[c] = k.dotF16(row, scores, t) + scores[t] * qkv[2 * d + head * dh_ + c] +
                           k.dotF16(row + t + 1, scores + t + 1, last - t);
                }
            });
            matVec(layer.out.data(), d, attn, s->y.data(), d, [&](int r0, int r1) {
                k.addInto(x + r0, s->y.data() + r0, layer.outBias.data() + r0, r1 - r0);
            });

            // Cross-attention over the encoder output.
            k.layerNorm(x, h, layer.crossLnW.data(), layer.crossLnB.data(), d, kDecoderLayerNormEps);
            float* q = s->q.data();
            matVec(layer.crossQuery.data(), d, h, q, d, [&](int r0, int r1) {
                k.addInto(q + r0, layer.crossQueryBias.data() + r0, nullptr, r1 - r0);
            });
            pool_->parallelFor(heads_, [&](int head, int) {
                const size_t block = (l * heads_ + static_cast<size_t>(head)) * window_ * dh_;
                float* scores = s->crossScores.data() + static_cast<size_t>(head) * window_;
                float* qh = s->qScaled.data() + head * dh_;
                for (int c = 0; c < dh_; ++c) qh[c] = q[head * dh_ + c] * scale;
                k.gemvF16(cross->keys.data() + block, dh_, qh, scores, window_, dh_);
                k.softmax(scores, window_);
                k.gemvF16(cross->values.data() + block, window_, scores, attn + head * dh_, dh_, window_);
            });
            if (!alignment_.empty()) {
                for (int head = 0; head < heads_; ++head) {
                    if (std::binary_search(alignment_.begin(), alignment_.end(),
                                           static_cast<int>(l) * heads_ + head)) {
                        k.axpy(1.0f, s->crossScores.data() + static_cast<size_t>(head) * window_,
                               s->alignment.data(), window_);
                    }
                }
            }
            matVec(layer.crossOut.data(), d, attn, s->y.data(), d, [&](int r0, int r1) {
                k.addInto(x + r0, s->y.data() + r0, layer.crossOutBias.data() + r0, r1 - r0);
            });

            // MLP.
            k.layerNorm(x, h, layer.mlpLnW.data(), layer.mlpLnB.data(), d, kDecoderLayerNormEps);
            float* hidden = s->hidden.data();
            matVec(layer.fc1.data(), d, h, hidden, 4 * d,
                   [&](int r0, int r1) { k.biasGelu(hidden + r0, layer.fc1Bias.data() + r0, r1 - r0); });
            matVec(layer.fc2.data(), 4 * d, hidden, s->y.data(), d, [&](int r0, int r1) {
                k.addInto(x + r0, s->y.data() + r0, layer.fc2Bias.data() + r0, r1 - r0);
            });
            if (stop.stop_requested()) return fail(Error::cancelled());
        }
        k.layerNorm(x, h, lnW_.data(), lnB_.data(), d, kDecoderLayerNormEps);
        std::uint16_t* logits = s->logits->mutablePointer<std::uint16_t>();
        float* logitsF = s->logitsF.data();
        matVec(tokenEmbedding_.data(), d, h, logitsF, vocab_, [&](int r0, int r1) {
            k.floatToHalf(logitsF + r0, logits + r0, static_cast<size_t>(r1 - r0));
        });
        if (!alignment_.empty()) {
            const float inverse = 1.0f / static_cast<float>(alignment_.size());
            for (int w = 0; w < window_; ++w) s->alignment[w] *= inverse;
            k.floatToHalf(s->alignment.data(), s->alignmentOut->mutablePointer<std::uint16_t>(),
                          static_cast<size_t>(window_));
        }
        return std::shared_ptr<MLFeatureProvider>(s->provider);
    }

private:
    struct Layer {
        // Matrices in half precision; crossKeyValue is the cross-attention key and value weights.
        AlignedVector<std::uint16_t> qkv, out, crossQuery, crossOut, fc1, fc2, crossKeyValue;
        AlignedVector<float> attnLnW, attnLnB, qkvBias, outBias, crossLnW, crossLnB, crossQueryBias,
            crossValueBias, crossOutBias, mlpLnW, mlpLnB, fc1Bias, fc2Bias;
    };

    struct Scratch {
        explicit Scratch(const TextDecoderModel& m) {
            const size_t d = static_cast<size_t>(m.d_);
            x.resize(d);
            h.resize(d);
            y.resize(d);
            q.resize(d);
            qScaled.resize(d);
            attn.resize(d);
            qkv.resize(3 * d);
            hidden.resize(4 * d);
            mask.resize(static_cast<size_t>(m.cacheLength_));
            scores.resize(static_cast<size_t>(m.heads_) * m.cacheLength_);
            crossScores.resize(static_cast<size_t>(m.heads_) * m.window_);
            alignment.resize(static_cast<size_t>(m.window_));
            logitsF.resize(static_cast<size_t>(m.vocab_));
        }
        AlignedVector<float> x, h, y, q, qScaled, attn, qkv, hidden, mask, scores, crossScores, alignment,
            logitsF;
        // The outputs of the previous step, reused once the caller has let go of them, by the thread
        // that received them only: another caller may have read them just before its last reference went.
        std::shared_ptr<MLDictionaryFeatureProvider> provider;
        std::shared_ptr<MLMultiArray> logits, keyUpdates, valueUpdates, alignmentOut;
        std::thread::id receiver;
    };

    Result<void, Error> prepareOutputs(Scratch& s) {
        const bool reusable = s.provider && s.receiver == std::this_thread::get_id() &&
                              s.provider.use_count() == 1 && s.logits.use_count() == 2 &&
                              s.keyUpdates.use_count() == 2 && s.valueUpdates.use_count() == 2 &&
                              (!s.alignmentOut || s.alignmentOut.use_count() == 2);
        if (reusable) {
#if defined(__SANITIZE_THREAD__) || defined(TALVORA_THREAD_SANITIZER)
            // ThreadSanitizer cannot see fences: its builds take fresh outputs every step instead.
#else
            // The counts were read relaxed; order the other holders' last reads (their releases of the
            // counts) before the writes of this step.
            std::atomic_thread_fence(std::memory_order_acquire);
            return {};
#endif
        }
        s.receiver = std::this_thread::get_id();
        using T = MLMultiArrayDataType;
        const std::int64_t embed = static_cast<std::int64_t>(layers_.size()) * d_;
        auto logits = MLMultiArray::make({1, 1, vocab_}, T::Float16);
        auto keysOut = MLMultiArray::make({1, embed, 1, 1}, T::Float16);
        auto valuesOut = MLMultiArray::make({1, embed, 1, 1}, T::Float16);
        if (!logits || !keysOut || !valuesOut) {
            return fail(MLModelError::make(MLModelError::AllocationFailed,
                                           "Could not allocate the decoder outputs."));
        }
        std::map<std::string, MLFeatureValue> outputs{
            {"logits", *logits}, {"key_cache_updates", *keysOut}, {"value_cache_updates", *valuesOut}};
        s.alignmentOut.reset();
        if (!alignment_.empty()) {
            auto weights = MLMultiArray::make({1, window_}, T::Float16);
            if (!weights) return fail(weights.error());
            s.alignmentOut = *weights;
            outputs.emplace("alignment_heads_weights", s.alignmentOut);
        }
        s.logits = std::move(*logits);
        s.keyUpdates = std::move(*keysOut);
        s.valueUpdates = std::move(*valuesOut);
        s.provider = std::make_shared<MLDictionaryFeatureProvider>(std::move(outputs));
        return {};
    }

    // y[0 ... rows) = W x for half-precision W [rows][k], split over the pool in blocks of rows; `after`
    // runs on each block's rows as soon as they are done (bias, activation, residual).
    template <class After>
    void matVec(const std::uint16_t* w, int kk, const float* x, float* y, int rows, After&& after) {
        const auto& k = kernels::active();
        const int blocks = std::max(1, std::min(threads_ * 2, rows / 16));
        pool_->parallelFor(blocks, [&](int task, int) {
            const int r0 = static_cast<int>(static_cast<std::int64_t>(rows) * task / blocks) & ~3;
            const int r1 = task + 1 == blocks
                               ? rows
                               : static_cast<int>(static_cast<std::int64_t>(rows) * (task + 1) / blocks) & ~3;
            if (r1 <= r0) return;
            k.gemvF16(w + static_cast<size_t>(r0) * kk, static_cast<size_t>(kk), x, y + r0, r1 - r0, kk);
            after(r0, r1);
        });
    }

    std::shared_ptr<const CrossKeysValues> crossKeysValues(const MLFeatureValue& encoderValue) {
        const MLMultiArray& encoder = *encoderValue;
        {
            std::lock_guard lock(crossMutex_);
            // The entries of encoder outputs that no longer exist go first (each holds some 55 MB for
            // small): only the windows still being decoded keep theirs.
            std::erase_if(crossCache_, [](const auto& entry) { return entry->source.expired(); });
            for (auto it = crossCache_.begin(); it != crossCache_.end(); ++it) {
                if ((*it)->identity == encoder.identity() && (*it)->version == encoder.version()) {
                    auto found = *it;
                    crossCache_.erase(it);
                    crossCache_.insert(crossCache_.begin(), found); // most recent first
                    return found;
                }
            }
        }
        auto entry = std::make_shared<CrossKeysValues>();
        entry->source = encoderValue;
        entry->identity = encoder.identity();
        entry->version = encoder.version();
        const int d = d_, W = window_;
        AlignedVector<float> channels(static_cast<size_t>(d) * W), frames(static_cast<size_t>(W) * d),
            projected(static_cast<size_t>(W) * 2 * d);
        encoder.copyToFloats(channels.data());
        for (int c = 0; c < d; ++c) {
            for (int w = 0; w < W; ++w)
                frames[static_cast<size_t>(w) * d + c] = channels[static_cast<size_t>(c) * W + w];
        }
        const size_t perLayer = static_cast<size_t>(W) * d;
        entry->keys.resize(perLayer * layers_.size());
        entry->values.resize(perLayer * layers_.size());
        for (size_t l = 0; l < layers_.size(); ++l) {
            const Layer& layer = layers_[l];
            blas::gemmHalf(*pool_, W, 2 * d, d, 1.0f, frames.data(), d, layer.crossKeyValue.data(), d, 0.0f,
                           projected.data(), 2 * d);
            std::uint16_t* keys = entry->keys.data() + l * perLayer;
            std::uint16_t* values = entry->values.data() + l * perLayer;
            pool_->parallelFor(heads_, [&](int head, int) {
                std::uint16_t* kh = keys + static_cast<size_t>(head) * W * dh_;
                std::uint16_t* vh = values + static_cast<size_t>(head) * W * dh_;
                for (int w = 0; w < W; ++w) {
                    const float* row = projected.data() + static_cast<size_t>(w) * 2 * d;
                    for (int c = 0; c < dh_; ++c) {
                        kh[static_cast<size_t>(w) * dh_ + c] = floatToHalf(row[head * dh_ + c]);
                        vh[static_cast<size_t>(c) * W + w] =
                            floatToHalf(row[d + head * dh_ + c] + layer.crossValueBias[head * dh_ + c]);
                    }
                }
            });
        }
        std::lock_guard lock(crossMutex_);
        crossCache_.insert(crossCache_.begin(), entry);
        if (crossCache_.size() > kCrossCacheEntries) crossCache_.pop_back();
        return entry;
    }

    int d_ = 0, heads_ = 0, dh_ = 0, vocab_ = 0, window_ = 0, cacheLength_ = 0;
    AlignedVector<std::uint16_t> tokenEmbedding_, positional_;
    AlignedVector<float> lnW_, lnB_;
    std::vector<Layer> layers_;
    std::vector<int> alignment_; // layer * heads + head, sorted
    ScratchPool<Scratch> scratch_;
    std::mutex crossMutex_;
    std::vector<std::shared_ptr<CrossKeysValues>> crossCache_;
};

} // namespace

Result<std::shared_ptr<MLModel>, Error> makeTextDecoderModel(CompiledModelDescription description,
                                                             const MLModelConfiguration& configuration) {
    auto model = std::make_shared<TextDecoderModel>(std::move(description), configuration);
    if (auto ok = model->loadWeights(); !ok) return fail(ok.error());
    return std::shared_ptr<MLModel>(std::move(model));
}

} // namespace talvora
