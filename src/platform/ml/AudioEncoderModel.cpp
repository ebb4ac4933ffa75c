#include "platform/ml/Blas.h"
#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/RuntimeModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvora {

namespace {

constexpr float kEncoderLayerNormEps = 1e-5f;
constexpr int kRowsPerTask = 32;
constexpr int kAttentionRows = 96;

class AudioEncoderModel final : public RuntimeModel {
public:
    using RuntimeModel::RuntimeModel;

    Result<void, Error> loadWeights() {
        auto file = SafeTensorsFile::open(description_.weightsPath);
        if (!file) return fail(file.error());
        WeightReader reader(*file);
        const WhisperDimensions& dims = description_.dimensions;
        const std::int64_t d = dims.nAudioState, mels = dims.nMels;
        d_ = dims.nAudioState;
        heads_ = dims.nAudioHead;
        ctx_ = dims.nAudioCtx;
        mels_ = dims.nMels;

        // The matrices stay in half precision (each product widens them tile by tile); vectors are
        // widened here. Convolution kernels [out][in][tap] are stored [out][tap][in], so that the three
        // taps of one output row read three consecutive input rows.
        AlignedVector<std::uint16_t> raw;
        if (auto ok = reader.appendHalves("encoder.conv1.weight", {d, mels, 3}, raw); !ok)
            return fail(ok.error());
        conv1_ = reorderTaps(raw, d_, mels_);
        raw = {};
        if (auto ok = reader.appendHalves("encoder.conv2.weight", {d, d, 3}, raw); !ok)
            return fail(ok.error());
        conv2_ = reorderTaps(raw, d_, d_);
        raw = {};
        if (auto ok = reader.appendHalves("encoder.positional_embedding", {dims.nAudioCtx, d}, positional_);
            !ok)
            return fail(ok.error());
        for (auto [name, shape, target] :
             {std::tuple{"encoder.conv1.bias", std::vector<std::int64_t>{d}, &conv1Bias_},
              std::tuple{"encoder.conv2.bias", std::vector<std::int64_t>{d}, &conv2Bias_},
              std::tuple{"encoder.ln_post.weight", std::vector<std::int64_t>{d}, &lnPostW_},
              std::tuple{"encoder.ln_post.bias", std::vector<std::int64_t>{d}, &lnPostB_}}) {
            if (auto ok = reader.appendFloats(name, shape, *target); !ok) return fail(ok.error());
        }
        layers_.resize(static_cast<size_t>(dims.nAudioLayer));
        for (int l = 0; l < dims.nAudioLayer; ++l) {
            Layer& layer = layers_[l];
            const std::string p = "encoder.blocks." + std::to_string(l) + ".";
            const std::vector<std::int64_t> vec{d}, mat{d, d};
            layer.qkv.reserve(static_cast<size_t>(3 * d * d));
            struct HalfItem {
                std::string name;
                std::vector<std::int64_t> shape;
                AlignedVector<std::uint16_t>* target;
            };
            const HalfItem matrices[] = {
                {p + "attn.query.weight", mat, &layer.qkv},   {p + "attn.key.weight", mat, &layer.qkv},
                {p + "attn.value.weight", mat, &layer.qkv},   {p + "attn.out.weight", mat, &layer.out},
                {p + "mlp.0.weight", {4 * d, d}, &layer.fc1}, {p + "mlp.2.weight", {d, 4 * d}, &layer.fc2}};
            for (const auto& item : matrices) {
                if (auto ok = reader.appendHalves(item.name, item.shape, *item.target); !ok)
                    return fail(ok.error());
            }
            struct Item {
                std::string name;
                std::vector<std::int64_t> shape;
                AlignedVector<float>* target;
            };
            const Item items[] = {
                {p + "attn_ln.weight", vec, &layer.attnLnW},  {p + "attn_ln.bias", vec, &layer.attnLnB},
                {p + "attn.query.bias", vec, &layer.qkvBias}, {p + "attn.out.bias", vec, &layer.outBias},
                {p + "mlp_ln.weight", vec, &layer.mlpLnW},    {p + "mlp_ln.bias", vec, &layer.mlpLnB},
                {p + "mlp.0.bias", {4 * d}, &layer.fc1Bias},  {p + "mlp.2.bias", vec, &layer.fc2Bias}};
            for (const auto& item : items) {
                if (auto ok = reader.appendFloats(item.name, item.shape, *item.target); !ok)
                    return fail(ok.error());
                if (item.name == p + "attn.query.bias") {
                    layer.qkvBias.resize(static_cast<size_t>(2 * d), 0.0f); // the key has no bias
                    if (auto v = reader.appendFloats(p + "attn.value.bias", vec, layer.qkvBias); !v)
                        return fail(v.error());
                }
            }
            // Whisper scales queries and keys by head_dim^-1/4 each; folding head_dim^-1/2 into the
            // query projection gives the same scores (exactly, for Whisper's 64-wide heads: a power of two).
            const float scale = 1.0f / std::sqrt(static_cast<float>(d_ / heads_));
            for (size_t i = 0; i < static_cast<size_t>(d * d); ++i)
                layer.qkv[i] = floatToHalf(halfToFloat(layer.qkv[i]) * scale);
            for (int i = 0; i < d_; ++i) layer.qkvBias[i] *= scale;
        }
        return {};
    }

    Result<std::shared_ptr<MLFeatureProvider>, Error> prediction(const MLFeatureProvider& features,
                                                                 std::stop_token stop) override {
        using T = MLMultiArrayDataType;
        auto melValue = input(features, "melspectrogram_features", {T::Float16, T::Float32, T::Double});
        if (!melValue) return fail(melValue.error());
        if (stop.stop_requested()) return fail(Error::cancelled());
        auto output = MLMultiArray::make({1, d_, 1, ctx_}, T::Float16);
        if (!output) return fail(output.error());

        auto s = scratch_.acquire([&] { return std::make_unique<Scratch>(*this); });
        const auto& k = kernels::active();
        const int frames = 2 * ctx_;
        const int T_ = ctx_, d = d_;

        // Mel [mels][frames] -> rows of mels, with a zero row before and after (the convolution padding).
        {
            const MLMultiArray& mel = **melValue;
            std::fill(s->melRows.begin(), s->melRows.end(), 0.0f);
            s->melChannels.resize(static_cast<size_t>(mels_) * frames);
            mel.copyToFloats(s->melChannels.data());
            float* rows = s->melRows.data() + mels_;
            pool_->parallelFor(std::min(frames, threads_ * 4), [&](int task, int) {
                const int tasks = std::min(frames, threads_ * 4);
                for (int f = frames * task / tasks; f < frames * (task + 1) / tasks; ++f) {
                    for (int c = 0; c < mels_; ++c)
                        rows[static_cast<size_t>(f) * mels_ + c] =
                            s->melChannels[static_cast<size_t>(c) * frames + f];
                }
            });
        }
        // conv1 (stride 1) + GELU into rows 1 ... frames of a zero-padded buffer.
        float* h1 = s->convRows.data() + d;
        std::fill_n(s->convRows.data(), d, 0.0f);
        std::fill_n(s->convRows.data() + static_cast<size_t>(frames + 1) * d, d, 0.0f);
        convolve(frames, mels_, s->melRows.data(), mels_, conv1_.data(), h1);
        rows(frames, [&](int r) { k.biasGelu(h1 + static_cast<size_t>(r) * d, conv1Bias_.data(), d); });
        // conv2 (stride 2) + GELU + positions.
        float* x = s->x.data();
        convolve(T_, d, s->convRows.data(), 2 * d, conv2_.data(), x);
        rows(T_, [&](int r) {
            float* row = x + static_cast<size_t>(r) * d;
            k.biasGelu(row, conv2Bias_.data(), d);
            k.axpyF16(1.0f, positional_.data() + static_cast<size_t>(r) * d, row, d);
        });

        float* h = s->h.data();
        float* qkv = s->qkv.data();
        float* attn = s->attn.data();
        float* hidden = s->hidden.data();
        const int dh = d / heads_;
        for (const Layer& layer : layers_) {
            if (stop.stop_requested()) return fail(Error::cancelled());
            rows(T_, [&](int r) {
                k.layerNorm(x + static_cast<size_t>(r) * d, h + static_cast<size_t>(r) * d,
                            layer.attnLnW.data(), layer.attnLnB.data(), d, kEncoderLayerNormEps);
            });
            gemm(T_, 3 * d, d, h, d, layer.qkv.data(), d, qkv, 3 * d);
            rows(T_, [&](int r) {
                k.addInto(qkv + static_cast<size_t>(r) * 3 * d, layer.qkvBias.data(), nullptr, 3 * d);
            });
            {
                // Attention: one task per head and block of query rows, each product on one thread.
                const int blocks = (T_ + kAttentionRows - 1) / kAttentionRows;
                pool_->parallelFor(heads_ * blocks, [&](int task, int worker) {
                    const int head = task / blocks;
                    const int r0 = (task % blocks) * kAttentionRows;
                    const int count = std::min(kAttentionRows, T_ - r0);
                    float* scores = s->scores.data() + static_cast<size_t>(worker) * kAttentionRows * T_;
                    const float* q = qkv + static_cast<size_t>(r0) * 3 * d + head * dh;
                    const float* keys = qkv + d + head * dh;
                    const float* values = qkv + 2 * d + head * dh;
                    blas::gemmOnThisThread(true, count, T_, dh, 1.0f, q, 3 * d, keys, 3 * d, 0.0f, scores,
                                           T_);
                    for (int r = 0; r < count; ++r) k.softmax(scores + static_cast<size_t>(r) * T_, T_);
                    blas::gemmOnThisThread(false, count, dh, T_, 1.0f, scores, T_, values, 3 * d, 0.0f,
                                           attn + static_cast<size_t>(r0) * d + head * dh, d);
                });
            }
            gemm(T_, d, d, attn, d, layer.out.data(), d, h, d);
            rows(T_, [&](int r) {
                float* row = x + static_cast<size_t>(r) * d;
                k.addInto(row, h + static_cast<size_t>(r) * d, layer.outBias.data(), d);
            });
            rows(T_, [&](int r) {
                k.layerNorm(x + static_cast<size_t>(r) * d, h + static_cast<size_t>(r) * d,
                            layer.mlpLnW.data(), layer.mlpLnB.data(), d, kEncoderLayerNormEps);
            });
            gemm(T_, 4 * d, d, h, d, layer.fc1.data(), d, hidden, 4 * d);
            rows(T_, [&](int r) {
                k.biasGelu(hidden + static_cast<size_t>(r) * 4 * d, layer.fc1Bias.data(), 4 * d);
            });
            gemm(T_, d, 4 * d, hidden, 4 * d, layer.fc2.data(), 4 * d, h, d);
            rows(T_, [&](int r) {
                k.addInto(x + static_cast<size_t>(r) * d, h + static_cast<size_t>(r) * d,
                          layer.fc2Bias.data(), d);
            });
        }
        rows(T_, [&](int r) {
            k.layerNorm(x + static_cast<size_t>(r) * d, h + static_cast<size_t>(r) * d, lnPostW_.data(),
                        lnPostB_.data(), d, kEncoderLayerNormEps);
        });
        // [frames][d] -> [d][frames] in half precision, in tiles of 64 x 64.
        std::uint16_t* out = (*output)->mutablePointer<std::uint16_t>();
        const int tileRows = (T_ + 63) / 64, tileCols = (d + 63) / 64;
        pool_->parallelFor(tileRows * tileCols, [&](int task, int) {
            const int t0 = (task / tileCols) * 64, c0 = (task % tileCols) * 64;
            const int t1 = std::min(T_, t0 + 64), c1 = std::min(d, c0 + 64);
            float column[64];
            for (int c = c0; c < c1; ++c) {
                for (int t = t0; t < t1; ++t) column[t - t0] = h[static_cast<size_t>(t) * d + c];
                k.floatToHalf(column, out + static_cast<size_t>(c) * T_ + t0, static_cast<size_t>(t1 - t0));
            }
        });
        return std::shared_ptr<MLFeatureProvider>(std::make_shared<MLDictionaryFeatureProvider>(
            std::map<std::string, MLFeatureValue>{{"encoder_output_embeds", std::move(*output)}}));
    }

private:
    struct Layer {
        AlignedVector<std::uint16_t> qkv, out, fc1, fc2;
        AlignedVector<float> attnLnW, attnLnB, qkvBias, outBias, mlpLnW, mlpLnB, fc1Bias, fc2Bias;
    };
    struct Scratch {
        explicit Scratch(const AudioEncoderModel& m) {
            const size_t T = static_cast<size_t>(m.ctx_), d = static_cast<size_t>(m.d_), frames = 2 * T;
            melRows.resize((frames + 2) * static_cast<size_t>(m.mels_));
            convRows.resize((frames + 2) * d);
            x.resize(T * d);
            h.resize(T * d);
            qkv.resize(T * 3 * d);
            attn.resize(T * d);
            hidden.resize(T * 4 * d);
            scores.resize(static_cast<size_t>(m.threads_) * kAttentionRows * T);
        }
        AlignedVector<float> melChannels, melRows, convRows, x, h, qkv, attn, hidden, scores;
    };

    static AlignedVector<std::uint16_t> reorderTaps(const AlignedVector<std::uint16_t>& w, int out, int in) {
        AlignedVector<std::uint16_t> r(w.size());
        for (int o = 0; o < out; ++o) {
            for (int c = 0; c < in; ++c) {
                for (int t = 0; t < 3; ++t) {
                    r[(static_cast<size_t>(o) * 3 + t) * in + c] =
                        w[(static_cast<size_t>(o) * in + c) * 3 + t];
                }
            }
        }
        return r;
    }

    // C[m x n] = A[m x k] (row stride lda) * W^T with W [n x k] in half precision.
    void gemm(int m, int n, int kk, const float* a, int lda, const std::uint16_t* w, int ldw, float* c,
              int ldc) {
        blas::gemmHalf(*pool_, m, n, kk, 1.0f, a, lda, w, ldw, 0.0f, c, ldc);
    }

    // A 3-tap convolution as one product per tap: output row t takes input rows t * stride + tap (the
    // input has a zero row in front); weights are [out][tap][in].
    void convolve(int outRows, int in, const float* input, int rowStride, const std::uint16_t* weights,
                  float* out) {
        for (int tap = 0; tap < 3; ++tap) {
            blas::gemmHalf(*pool_, outRows, d_, in, 1.0f, input + static_cast<size_t>(tap) * in, rowStride,
                           weights + static_cast<size_t>(tap) * in, 3 * in, tap == 0 ? 0.0f : 1.0f, out, d_);
        }
    }

    template <class F> void rows(int count, F&& body) {
        const int tasks = (count + kRowsPerTask - 1) / kRowsPerTask;
        pool_->parallelFor(tasks, [&](int task, int) {
            const int end = std::min(count, (task + 1) * kRowsPerTask);
            for (int r = task * kRowsPerTask; r < end; ++r) body(r);
        });
    }

    int d_ = 0, heads_ = 0, ctx_ = 0, mels_ = 0;
    AlignedVector<std::uint16_t> conv1_, conv2_, positional_;
    AlignedVector<float> conv1Bias_, conv2Bias_, lnPostW_, lnPostB_;
    std::vector<Layer> layers_;
    ScratchPool<Scratch> scratch_;
};

} // namespace

Result<std::shared_ptr<MLModel>, Error> makeAudioEncoderModel(CompiledModelDescription description,
                                                              const MLModelConfiguration& configuration) {
    auto model = std::make_shared<AudioEncoderModel>(std::move(description), configuration);
    if (auto ok = model->loadWeights(); !ok) return fail(ok.error());
    return std::shared_ptr<MLModel>(std::move(model));
}

} // namespace talvora
