// The decoder-only language-model runtime: numbers against the NumPy reference in
// reference/decoder_reference.py on small random checkpoints (with and without grouped-query attention
// and biases, tied and untied embeddings, F16, BF16 and F32 files, one file and shards), the session's
// cache (prefix reuse, the context limit, cancellation), int8 blocks against one scale per row, the
// converted weights kept in the model folder, checkpoint checking and the sampler.
//
// Tolerances. The runtime computes in single precision with the same half-precision matrices as the
// reference, which computes in double precision; the differences come from the half-precision key-value
// cache and single-precision sums. Logits (up to about 10) and the cached keys and values (up to about 5)
// are compared with |diff| <= atol + rtol |ref| (TALVORA_ML_PRINT_ERRORS=1 prints the largest
// differences); a wrong rotation, head grouping, scale, norm or mask moves values by 0.1 or more.
#include "platform/ml/DecoderCheckpointWriter.h"
#include "platform/ml/DecoderModel.h"
#include "platform/ml/NumericsSupport.h"
#include "platform/ml/TokenSampler.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <stop_token>
#include <sys/stat.h>
#include <thread>

namespace talvora {
namespace {

using testing::numpyAvailable;
using testing::readFloats;
using testing::TempDir;
using DType = SafeTensorsFile::DType;

constexpr double kAtol = 6e-3, kRtol = 3e-3;

DecoderConfig makeConfig(const char* type, int d, int inter, int layers, int heads, int kvHeads, int headDim,
                         int vocab, bool tied, bool bias) {
    DecoderConfig c;
    c.modelType = type;
    c.hiddenSize = d;
    c.intermediateSize = inter;
    c.layers = layers;
    c.heads = heads;
    c.kvHeads = kvHeads;
    c.headDim = headDim;
    c.vocabSize = vocab;
    c.tieWordEmbeddings = tied;
    c.qkvBias = bias;
    c.outputBias = bias && c.modelType == "llama";
    c.maxPositions = 320;
    c.rmsNormEps = 1e-6;
    c.ropeTheta = 10000.0;
    return c;
}

// A long-context checkpoint's frequency-dependent rotary scaling, with an original context short enough that
// the test's prompts reach all three bands (kept, blended and slowed frequencies).
DecoderConfig withLlama3Rotary(DecoderConfig c) {
    c.llama3RopeScaling = DecoderConfig::Llama3RopeScaling{8.0, 1.0, 4.0, 64};
    return c;
}

struct Variant {
    const char* label;
    DecoderConfig config;
    DType dtype;
    int shards;
};

// Head widths 16 and 20 and vocabularies that are no multiple of four, so that every vector loop also runs
// its scalar tail.
const Variant kDecoderVariants[] = {
    {"qwen2_gqa_tied_f16", makeConfig("qwen2", 64, 96, 2, 4, 2, 16, 97, true, true), DType::F16, 1},
    {"llama_mha_untied_bf16_shards", makeConfig("llama", 48, 80, 2, 3, 3, 16, 121, false, false), DType::BF16,
     2},
    {"llama_bias_gqa_headdim_f32", makeConfig("llama", 40, 72, 3, 4, 1, 20, 75, false, true), DType::F32, 1},
    {"llama_long_context_rotary_f16",
     withLlama3Rotary(makeConfig("llama", 64, 96, 2, 4, 2, 16, 89, true, false)), DType::F16, 1},
};

// Largest excess of |a - b| over atol + rtol |b| (<= 0 when everything is within tolerance).
double worstSpanExcess(std::span<const float> actual, std::span<const float> expected, double atol,
                       double rtol) {
    if (std::getenv("TALVORA_ML_PRINT_ERRORS") != nullptr) {
        double largest = 0, scale = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            largest = std::max(largest, std::fabs(static_cast<double>(actual[i]) - expected[i]));
            scale = std::max(scale, std::fabs(static_cast<double>(expected[i])));
        }
        std::printf("  largest |difference| %.3g (largest |reference| %.3g)\n", largest, scale);
    }
    double worst = -1;
    for (size_t i = 0; i < expected.size(); ++i) {
        const double excess =
            std::fabs(static_cast<double>(actual[i]) - expected[i]) - (atol + rtol * std::fabs(expected[i]));
        if (!(excess <= worst)) worst = std::isnan(excess) ? 1e9 : excess;
    }
    return worst;
}

std::string joined(const std::vector<int>& tokens) {
    std::string text;
    for (int t : tokens) text += (text.empty() ? "" : ",") + std::to_string(t);
    return text;
}

std::vector<int> parseList(const std::string& text) {
    std::vector<int> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        out.push_back(std::stoi(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return out;
}

std::vector<int> promptTokens(int count, int vocab, int seed) {
    std::vector<int> tokens(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) tokens[i] = (i * 37 + seed * 11 + 5) % vocab;
    return tokens;
}

Result<void, Error> writeModel(const std::filesystem::path& folder, const Variant& v, std::uint64_t seed = 7,
                               std::function<bool(DecoderCheckpointWriter::Parameter&)> edit = {}) {
    DecoderCheckpointWriter::Options options;
    options.config = v.config;
    options.dtype = v.dtype;
    options.shards = v.shards;
    options.seed = seed;
    options.edit = std::move(edit);
    return DecoderCheckpointWriter::write(folder, options);
}

std::shared_ptr<DecoderModel> loadModel(const std::filesystem::path& folder,
                                        DecoderWeights weights = DecoderWeights::Half) {
    auto model = DecoderModel::load(folder, {3, weights});
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
    return model.ok() ? *model : nullptr;
}

// Runs the reference on `tokens` (greedy continuation of `generate` tokens when asked) into `out`.
void runReference(const std::filesystem::path& model, const std::filesystem::path& out,
                  const std::vector<int>& tokens, int generate = 0) {
    const std::string command = "/usr/bin/python3 " + std::string(TALVORA_SOURCE_DIR) +
                                "/tests/platform/ml/reference/decoder_reference.py --model " +
                                model.string() + " --out " + out.string() + " --tokens " + joined(tokens) +
                                (generate ? " --generate " + std::to_string(generate) : "");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class DecoderNumericsTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!numpyAvailable())
            GTEST_SKIP()
                << "/usr/bin/python3 with numpy is not available: the reference comparisons are skipped.";
        ASSERT_TRUE(writeModel(dir_ / "model", GetParam()).ok());
    }
    TempDir dir_;
};

// A prompt prefilled in one batch, then single-token steps: the logits after the prompt and after every
// step, and every cached key and value, against the reference run over the whole sequence.
TEST_P(DecoderNumericsTest, PrefillAndDecodeMatchTheReference) {
    const DecoderConfig& c = GetParam().config;
    auto model = loadModel(dir_ / "model");
    ASSERT_TRUE(model);
    const std::vector<int> prompt = promptTokens(11, c.vocabSize, 1);
    const std::vector<int> steps{3, c.vocabSize - 1, 0, 42 % c.vocabSize};
    auto session = model->makeSession();
    std::vector<std::vector<float>> logits;
    auto first = session->append(prompt);
    ASSERT_TRUE(first.ok()) << first.error().message;
    logits.emplace_back(first->begin(), first->end());
    for (int token : steps) {
        auto next = session->decode(token);
        ASSERT_TRUE(next.ok()) << next.error().message;
        logits.emplace_back(next->begin(), next->end());
    }
    std::vector<int> all = prompt;
    all.insert(all.end(), steps.begin(), steps.end());
    ASSERT_EQ(session->length(), static_cast<int>(all.size()));
    EXPECT_EQ(session->tokens(), all);

    runReference(dir_ / "model", dir_.path(), all);
    const auto refLogits = readFloats(dir_ / "logits.f32");
    ASSERT_EQ(refLogits.size(), all.size() * static_cast<size_t>(c.vocabSize));
    for (size_t i = 0; i < logits.size(); ++i) {
        const size_t position = prompt.size() - 1 + i;
        ASSERT_EQ(logits[i].size(), static_cast<size_t>(c.vocabSize));
        EXPECT_LE(worstSpanExcess(logits[i],
                                  std::span(refLogits).subspan(position * c.vocabSize, c.vocabSize), kAtol,
                                  kRtol),
                  0.0)
            << "logits at position " << position;
    }
    const auto refKeys = readFloats(dir_ / "keys.f32");
    const auto refValues = readFloats(dir_ / "values.f32");
    const size_t dh = static_cast<size_t>(c.headDim);
    ASSERT_EQ(refKeys.size(), static_cast<size_t>(c.layers) * all.size() * c.kvHeads * dh);
    for (int l = 0; l < c.layers; ++l) {
        for (int p = 0; p < static_cast<int>(all.size()); ++p) {
            for (int h = 0; h < c.kvHeads; ++h) {
                const size_t offset = ((static_cast<size_t>(l) * all.size() + p) * c.kvHeads + h) * dh;
                EXPECT_LE(worstSpanExcess(session->cachedKey(l, p, h), std::span(refKeys).subspan(offset, dh),
                                          kAtol, kRtol),
                          0.0)
                    << "key of layer " << l << " position " << p << " head " << h;
                EXPECT_LE(worstSpanExcess(session->cachedValue(l, p, h),
                                          std::span(refValues).subspan(offset, dh), kAtol, kRtol),
                          0.0)
                    << "value of layer " << l << " position " << p << " head " << h;
            }
        }
    }
}

TEST_P(DecoderNumericsTest, GreedySequenceEqualsTheReference) {
    const DecoderConfig& c = GetParam().config;
    auto model = loadModel(dir_ / "model");
    ASSERT_TRUE(model);
    const std::vector<int> prompt = promptTokens(6, c.vocabSize, 2);
    auto session = model->makeSession();
    TokenSampler sampler({.greedy = true});
    auto logits = session->append(prompt);
    ASSERT_TRUE(logits.ok());
    std::vector<int> generated;
    for (int i = 0; i < 10; ++i) {
        auto token = sampler.sample(*logits);
        ASSERT_TRUE(token.ok());
        generated.push_back(*token);
        logits = session->decode(*token);
        ASSERT_TRUE(logits.ok());
    }
    runReference(dir_ / "model", dir_.path(), prompt, 10);
    std::ifstream in(dir_ / "greedy.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(generated, parseList(text));
}

INSTANTIATE_TEST_SUITE_P(SmallModels, DecoderNumericsTest, ::testing::ValuesIn(kDecoderVariants),
                         [](const auto& info) { return std::string(info.param.label); });

class DecoderSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeModel(dir_ / "model", kDecoderVariants[0]).ok());
        model_ = loadModel(dir_ / "model");
        ASSERT_TRUE(model_);
    }
    const DecoderConfig& config() const { return model_->config(); }
    TempDir dir_;
    std::shared_ptr<DecoderModel> model_;
};

// Quitting while a large model loads must not wait for the whole checkpoint: a stopped load ends as
// cancelled.
TEST_F(DecoderSessionTest, AStoppedLoadEndsAsCancelled) {
    std::stop_source stop;
    stop.request_stop();
    DecoderOptions options;
    options.threads = 3;
    options.stop = stop.get_token();
    auto model = DecoderModel::load(dir_ / "model", options);
    ASSERT_FALSE(model.ok());
    EXPECT_TRUE(model.error().isCancellation()) << model.error().message;
}

// A prompt longer than one prefill batch, against the reference.
TEST_F(DecoderSessionTest, LongPromptMatchesTheReference) {
    if (!numpyAvailable()) GTEST_SKIP() << "/usr/bin/python3 with numpy is not available.";
    const std::vector<int> prompt = promptTokens(300, config().vocabSize, 3);
    auto session = model_->makeSession();
    auto logits = session->append(prompt);
    ASSERT_TRUE(logits.ok());
    runReference(dir_ / "model", dir_.path(), prompt);
    const auto ref = readFloats(dir_ / "logits.f32");
    const size_t n = static_cast<size_t>(config().vocabSize);
    EXPECT_LE(worstSpanExcess(*logits, std::span(ref).subspan(299 * n, n), kAtol, kRtol), 0.0);
    const auto refKeys = readFloats(dir_ / "keys.f32");
    const size_t dh = static_cast<size_t>(config().headDim), kv = static_cast<size_t>(config().kvHeads);
    for (int p : {0, 255, 256, 299}) {
        EXPECT_LE(worstSpanExcess(session->cachedKey(1, p, 1),
                                  std::span(refKeys).subspan(((300 + p) * kv + 1) * dh, dh), kAtol, kRtol),
                  0.0)
            << "position " << p;
    }
}

// The instructions stay in the cache across requests: truncating to them and running the next request
// gives what a fresh session gives for the whole text, and batch and token-by-token runs agree.
TEST_F(DecoderSessionTest, TruncatedPrefixServesTheNextRequest) {
    const std::vector<int> instructions = promptTokens(9, config().vocabSize, 4);
    const std::vector<int> first{5, 6, 7, 8}, second{50, 60, 70};
    auto concat = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto fresh = model_->makeSession();
    auto expected = fresh->append(concat(instructions, second));
    ASSERT_TRUE(expected.ok());
    const std::vector<float> expectedLogits(expected->begin(), expected->end());

    auto session = model_->makeSession();
    ASSERT_TRUE(session->append(instructions).ok());
    ASSERT_TRUE(session->append(first).ok());
    ASSERT_TRUE(session->decode(9).ok());
    session->truncate(static_cast<int>(instructions.size()));
    EXPECT_EQ(session->length(), static_cast<int>(instructions.size()));
    EXPECT_EQ(session->tokens(), instructions);
    auto reused = session->append(second);
    ASSERT_TRUE(reused.ok());
    EXPECT_LE(worstSpanExcess(*reused, expectedLogits, 1e-4, 1e-4), 0.0);

    // Token by token.
    auto stepwise = model_->makeSession();
    std::span<const float> last;
    for (int token : concat(instructions, second)) {
        auto out = stepwise->decode(token);
        ASSERT_TRUE(out.ok());
        last = *out;
    }
    EXPECT_LE(worstSpanExcess(last, expectedLogits, 2e-3, 1e-3), 0.0);

    session->truncate(100); // longer than the cache: nothing changes
    EXPECT_EQ(session->length(), static_cast<int>(instructions.size() + second.size()));
}

TEST_F(DecoderSessionTest, RefusedInputLeavesTheCacheAsItWas) {
    auto session = model_->makeSession();
    const std::vector<int> prompt = promptTokens(10, config().vocabSize, 5);
    auto logits = session->append(prompt);
    ASSERT_TRUE(logits.ok());
    const std::vector<float> before(logits->begin(), logits->end());

    struct Case {
        const char* label;
        std::vector<int> tokens;
        const char* message;
    };
    const Case cases[] = {
        {"token past the vocabulary", {1, config().vocabSize}, "vocabulary"},
        {"negative token", {-1}, "vocabulary"},
        {"nothing", {}, "no tokens"},
        {"past the context", std::vector<int>(static_cast<size_t>(config().maxPositions - 9), 1), "context"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto out = session->append(c.tokens);
        ASSERT_FALSE(out.ok());
        EXPECT_NE(out.error().message.find(c.message), std::string::npos) << out.error().message;
        EXPECT_EQ(session->length(), 10);
    }
    std::stop_source stop;
    stop.request_stop();
    auto cancelled = session->append({{3, 4, 5}}, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancellation());
    auto cancelledStep = session->decode(3, stop.get_token());
    ASSERT_FALSE(cancelledStep.ok());
    EXPECT_EQ(session->length(), 10);

    // The context holds exactly maxPositions tokens.
    ASSERT_TRUE(session->append(std::vector<int>(static_cast<size_t>(config().maxPositions - 10), 1)).ok());
    EXPECT_EQ(session->length(), config().maxPositions);
    EXPECT_FALSE(session->decode(1).ok());

    // The cache still gives the same answer for the prompt.
    session->truncate(9);
    auto again = session->decode(prompt.back());
    ASSERT_TRUE(again.ok());
    EXPECT_LE(worstSpanExcess(*again, before, 2e-3, 1e-3), 0.0);
}

// Sessions of one model run side by side (the pool takes both callers' jobs) and give what they give
// alone.
TEST_F(DecoderSessionTest, SessionsRunSideBySide) {
    auto run = [&](int seed) {
        auto session = model_->makeSession();
        std::vector<float> last;
        auto out = session->append(promptTokens(40, config().vocabSize, seed));
        for (int i = 0; i < 12 && out.ok(); ++i) {
            last.assign(out->begin(), out->end());
            out =
                session->decode(static_cast<int>(std::max_element(last.begin(), last.end()) - last.begin()));
        }
        if (out.ok()) last.assign(out->begin(), out->end());
        return last;
    };
    const auto aloneA = run(7), aloneB = run(8);
    std::vector<float> togetherA, togetherB;
    std::thread other([&] { togetherB = run(8); });
    togetherA = run(7);
    other.join();
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
}

// Int8 weights: close to the half-precision model (one rounding of each weight to 1/254 of its row's
// largest magnitude), and the greedy sequences are printed side by side.
TEST_F(DecoderSessionTest, Int8WeightsStayCloseToHalfPrecision) {
    auto quantized = loadModel(dir_ / "model", DecoderWeights::Int8);
    ASSERT_TRUE(quantized);
    EXPECT_LT(quantized->weightBytesPerToken(), model_->weightBytesPerToken() * 6 / 10);
    const std::vector<int> prompt = promptTokens(12, config().vocabSize, 6);
    auto half = model_->makeSession();
    auto eight = quantized->makeSession();
    auto a = half->append(prompt);
    auto b = eight->append(prompt);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_LE(worstSpanExcess(*b, *a, 0.3, 0.03), 0.0);
    TokenSampler greedyA({.greedy = true}), greedyB({.greedy = true});
    std::vector<int> sequenceA, sequenceB;
    for (int i = 0; i < 16; ++i) {
        sequenceA.push_back(*greedyA.sample(*a));
        sequenceB.push_back(*greedyB.sample(*b));
        a = half->decode(sequenceA.back());
        b = eight->decode(sequenceB.back());
        ASSERT_TRUE(a.ok() && b.ok());
    }
    std::printf("  greedy, half precision: %s\n  greedy, int8:           %s\n", joined(sequenceA).c_str(),
                joined(sequenceB).c_str());
    EXPECT_EQ(sequenceA.front(), sequenceB.front());
}

// ---- Int8 blocks against one scale per row ----

// The largest difference from the half-precision logits, as a share of their largest magnitude, over the
// prompt and `steps` greedy steps of the half-precision model (both models are fed the same tokens), and
// whether each model's own greedy continuation is the half-precision one.
struct Drift {
    double largest = 0;
    int commonStart = 0;
};

Drift driftFromHalf(const std::filesystem::path& folder, DecoderWeights weights,
                    const std::vector<int>& prompt, int steps) {
    auto half = loadModel(folder);
    auto other = loadModel(folder, weights);
    Drift drift;
    if (!half || !other) return drift;
    auto a = half->makeSession(), b = other->makeSession();
    auto la = a->append(prompt), lb = b->append(prompt);
    std::vector<int> greedy;
    for (int step = 0; step <= steps && la.ok() && lb.ok(); ++step) {
        double difference = 0, scale = 0;
        for (size_t i = 0; i < la->size(); ++i) {
            difference = std::max(difference, std::fabs(static_cast<double>((*lb)[i]) - (*la)[i]));
            scale = std::max(scale, std::fabs(static_cast<double>((*la)[i])));
        }
        drift.largest = std::max(drift.largest, difference / scale);
        greedy.push_back(static_cast<int>(std::max_element(la->begin(), la->end()) - la->begin()));
        la = a->decode(greedy.back());
        lb = b->decode(greedy.back());
    }
    auto own = other->makeSession();
    auto lo = own->append(prompt);
    while (lo.ok() && drift.commonStart < static_cast<int>(greedy.size())) {
        const int token = static_cast<int>(std::max_element(lo->begin(), lo->end()) - lo->begin());
        if (token != greedy[static_cast<size_t>(drift.commonStart)]) break;
        ++drift.commonStart;
        lo = own->decode(token);
    }
    return drift;
}

// Real checkpoints carry a few hidden features far larger than the rest. One scale per row then coarsens
// every weight of a row that reads them; one scale per block of 32 only that block. Here two features
// are 10 times larger in every matrix that reads the hidden state (and in the embedding that makes it):
// int8 in blocks stays within 4 % of the largest half-precision logit and continues greedily as half
// precision does; one scale per row drifts past that (by about four times, here). The drift of both on
// the plain random models is printed for comparison (their rows are one to three blocks long, so the two
// forms differ little there).
TEST(DecoderInt8Test, BlockScalesStayCloseWhereRowScalesDrift) {
    const DecoderConfig config = makeConfig("qwen2", 256, 512, 2, 4, 2, 64, 384, true, true);
    TempDir dir;
    DecoderCheckpointWriter::Options options;
    options.config = config;
    options.dtype = DType::BF16;
    options.seed = 11;
    options.values = [&](const DecoderCheckpointWriter::Parameter& p, std::vector<float>& values) {
        if (p.shape.size() != 2 || p.shape[1] != config.hiddenSize) return;
        for (std::int64_t r = 0; r < p.shape[0]; ++r) {
            for (std::int64_t column : {37, 201})
                values[static_cast<size_t>(r * p.shape[1] + column)] *= 10.0f;
        }
    };
    ASSERT_TRUE(DecoderCheckpointWriter::write(dir / "model", options).ok());
    const std::vector<int> prompt = promptTokens(12, config.vocabSize, 6);
    const Drift blocks = driftFromHalf(dir / "model", DecoderWeights::Int8, prompt, 12);
    const Drift rows = driftFromHalf(dir / "model", DecoderWeights::Int8PerRow, prompt, 12);
    std::printf(
        "  outlier features: int8 blocks drift %.4f, common start %d/13; one scale per row %.4f, %d/13\n",
        blocks.largest, blocks.commonStart, rows.largest, rows.commonStart);
    EXPECT_LT(blocks.largest, 0.04);
    EXPECT_GT(rows.largest, 0.04);
    EXPECT_EQ(blocks.commonStart, 13);

    for (const auto& v : kDecoderVariants) {
        TempDir plain;
        ASSERT_TRUE(writeModel(plain / "model", v).ok());
        const std::vector<int> p = promptTokens(12, v.config.vocabSize, 6);
        const Drift b = driftFromHalf(plain / "model", DecoderWeights::Int8, p, 12);
        const Drift r = driftFromHalf(plain / "model", DecoderWeights::Int8PerRow, p, 12);
        std::printf("  %s: int8 blocks drift %.4f, common start %d/13; one scale per row %.4f, %d/13\n",
                    v.label, b.largest, b.commonStart, r.largest, r.commonStart);
    }
}

// ---- The converted weights kept in the model folder ----

class DecoderConvertedWeightsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeModel(folder(), kDecoderVariants[0]).ok()); }
    std::filesystem::path folder() const { return dir_ / "model"; }
    std::vector<float> logits(DecoderWeights weights) {
        auto model = loadModel(folder(), weights);
        if (!model) return {};
        auto session = model->makeSession();
        auto out = session->append(promptTokens(9, kDecoderVariants[0].config.vocabSize, 3));
        EXPECT_TRUE(out.ok());
        return out.ok() ? std::vector<float>(out->begin(), out->end()) : std::vector<float>{};
    }
    static ino_t inode(const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    bool partialFilesLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            if (entry.path().filename().string().find(".partial-") != std::string::npos) return true;
        return false;
    }
    TempDir dir_;
};

// The first load converts and keeps the result; the next loads map that same file and answer alike.
TEST_F(DecoderConvertedWeightsTest, TheFirstLoadConvertsAndLaterLoadsMapTheFile) {
    for (DecoderWeights weights : {DecoderWeights::Half, DecoderWeights::Int8, DecoderWeights::Int8PerRow}) {
        const auto path = DecoderModel::convertedPath(folder(), weights);
        SCOPED_TRACE(path.filename().string());
        EXPECT_FALSE(std::filesystem::exists(path));
        const auto first = logits(weights);
        ASSERT_FALSE(first.empty());
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
        const ino_t converted = inode(path);
        const auto writeTime = std::filesystem::last_write_time(path);
        EXPECT_EQ(logits(weights), first);
        EXPECT_EQ(inode(path), converted);
        EXPECT_EQ(std::filesystem::last_write_time(path), writeTime);
    }
    EXPECT_FALSE(partialFilesLeft());
}

// A converted file that is damaged, cut short, of another version or format, or made from other files is
// never used: the load converts again (a new file takes its place) and answers as before.
TEST_F(DecoderConvertedWeightsTest, DamagedOrStaleFilesAreConvertedAgain) {
    const auto path = DecoderModel::convertedPath(folder(), DecoderWeights::Int8);
    const auto expected = logits(DecoderWeights::Int8);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(logits(DecoderWeights::Half).empty());
    const auto size = std::filesystem::file_size(path);
    auto flip = [](const std::filesystem::path& file, std::uint64_t offset) {
        std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
        io.seekg(static_cast<std::streamoff>(offset));
        const char byte = static_cast<char>(io.get() ^ 0x10);
        io.seekp(static_cast<std::streamoff>(offset));
        io.put(byte);
    };
    struct Case {
        const char* label;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"a byte of the weights", [&] { flip(path, size - size / 3); }},
        {"a byte of the last, partial chunk", [&] { flip(path, size - 1); }},
        {"a byte of the checksum table", [&] { flip(path, 76); }},
        {"another format version", [&] { flip(path, 8); }},
        {"cut short", [&] { std::filesystem::resize_file(path, size - 4096); }},
        {"longer", [&] { std::filesystem::resize_file(path, size + 1); }},
        {"empty", [&] { std::filesystem::resize_file(path, 0); }},
        {"the half-precision file in its place",
         [&] {
             std::filesystem::copy_file(DecoderModel::convertedPath(folder(), DecoderWeights::Half), path,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.damage();
        const ino_t damaged = inode(path);
        EXPECT_EQ(logits(DecoderWeights::Int8), expected);
        EXPECT_NE(inode(path), damaged) << "the damaged file was used";
        EXPECT_EQ(std::filesystem::file_size(path), size);
        const ino_t rebuilt = inode(path);
        EXPECT_EQ(logits(DecoderWeights::Int8), expected);
        EXPECT_EQ(inode(path), rebuilt) << "a whole file was converted again";
    }

    // The checkpoint downloaded again with other weights: its conversion replaces the old one.
    ASSERT_TRUE(writeModel(folder(), kDecoderVariants[0], 8).ok());
    const auto other = logits(DecoderWeights::Int8);
    EXPECT_NE(other, expected);
    std::filesystem::remove(path);
    EXPECT_EQ(logits(DecoderWeights::Int8), other);
    EXPECT_FALSE(partialFilesLeft());
}

// Where the converted file cannot be kept, the model converts into memory and still loads.
TEST_F(DecoderConvertedWeightsTest, AFolderThatCannotKeepTheFileConvertsInMemory) {
    const auto expected = logits(DecoderWeights::Half);
    ASSERT_FALSE(expected.empty());
    const auto path = DecoderModel::convertedPath(folder(), DecoderWeights::Half);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // the rename onto it fails
    EXPECT_EQ(logits(DecoderWeights::Half), expected);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_FALSE(partialFilesLeft());
}

// ---- Checking the checkpoint ----

TEST(DecoderCheckpointTest, MalformedCheckpointsGiveErrors) {
    const Variant& v = kDecoderVariants[1]; // untied, with shards
    struct Case {
        const char* label;
        std::function<bool(DecoderCheckpointWriter::Parameter&)> edit;
        std::function<void(const std::filesystem::path&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"missing tensor",
         [](auto& p) { return p.name != "model.layers.1.mlp.up_proj.weight"; },
         {},
         "lacks the tensor model.layers.1.mlp.up_proj.weight"},
        {"missing untied head", [](auto& p) { return p.name != "lm_head.weight"; }, {}, "lm_head.weight"},
        {"wrong shape",
         [](auto& p) {
             if (p.name == "model.layers.0.self_attn.k_proj.weight") p.shape[0] += 1;
             return true;
         },
         {},
         "has shape [49, 48]"},
        {"wrong dtype",
         [](auto& p) {
             if (p.name == "model.norm.weight") p.dtype = DType::I32;
             return true;
         },
         {},
         "I32"},
        {"truncated file",
         {},
         [](const std::filesystem::path& folder) {
             const auto shard = folder / "model-00002-of-00002.safetensors";
             std::filesystem::resize_file(shard, std::filesystem::file_size(shard) / 2);
         },
         "model-00002-of-00002.safetensors"},
        {"config and tensors disagree",
         {},
         [&](const std::filesystem::path& folder) {
             DecoderConfig c = v.config;
             c.intermediateSize += 8;
             talvora::testing::writeFile(folder / "config.json", DecoderCheckpointWriter::configJson(c));
         },
         "config implies [88, 48]"},
        {"shard outside the folder",
         {},
         [](const std::filesystem::path& folder) {
             std::ifstream in(folder / "model.safetensors.index.json");
             std::string text((std::istreambuf_iterator<char>(in)), {});
             const auto at = text.find("model-00002-of-00002");
             text.replace(at, 20, "../../model-00002-of-00002");
             talvora::testing::writeFile(folder / "model.safetensors.index.json", text);
         },
         "must be .safetensors files of the model folder"},
        {"no weights",
         {},
         [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "model.safetensors.index.json");
         },
         "neither model.safetensors"},
        {"value beyond half precision",
         [](auto& p) {
             if (p.name == "model.layers.0.mlp.down_proj.weight") p.dtype = DType::F32;
             return true;
         },
         [](const std::filesystem::path& folder) {
             // The first value of the F32 tensor becomes 1e6.
             for (const char* name :
                  {"model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"}) {
                 auto file = SafeTensorsFile::open(folder / name);
                 ASSERT_TRUE(file.ok());
                 const auto* t = (*file)->find("model.layers.0.mlp.down_proj.weight");
                 if (t == nullptr) continue;
                 std::fstream out(folder / name, std::ios::in | std::ios::out | std::ios::binary);
                 std::uint64_t headerLength = 0;
                 out.read(reinterpret_cast<char*>(&headerLength), 8);
                 std::string header(headerLength, '\0');
                 out.read(header.data(), static_cast<std::streamsize>(headerLength));
                 const auto entry = header.find("model.layers.0.mlp.down_proj.weight");
                 const auto offsets = header.find("data_offsets", entry);
                 const auto begin = std::stoull(header.substr(header.find('[', offsets) + 1));
                 out.seekp(static_cast<std::streamoff>(8 + headerLength + begin));
                 const float big = 1e6f;
                 out.write(reinterpret_cast<const char*>(&big), 4);
             }
         },
         "beyond half precision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_TRUE(writeModel(dir / "model", v, 7, c.edit).ok());
        if (c.damage) c.damage(dir / "model");
        for (DecoderWeights weights : {DecoderWeights::Half, DecoderWeights::Int8}) {
            if (weights == DecoderWeights::Int8 && std::string(c.label) == "value beyond half precision")
                continue;
            auto model = DecoderModel::load(dir / "model", {2, weights});
            ASSERT_FALSE(model.ok());
            EXPECT_NE(model.error().message.find(c.message), std::string::npos) << model.error().message;
        }
    }
}

TEST(DecoderCheckpointTest, ConfigFieldsAreChecked) {
    const std::string valid = DecoderCheckpointWriter::configJson(kDecoderVariants[0].config);
    auto parsed = DecoderConfig::parse(valid);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->headDim, 16);
    EXPECT_TRUE(parsed->qkvBias);
    EXPECT_FALSE(parsed->outputBias);
    EXPECT_TRUE(parsed->tieWordEmbeddings);

    auto edited = [&](const std::function<void(nlohmann::json&)>& change) {
        auto json = nlohmann::json::parse(valid);
        change(json);
        return json.dump();
    };
    struct Case {
        const char* label;
        std::string text;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {"not JSON", "{\"hidden_size\": ", "not a JSON object"},
        {"other architecture", edited([](auto& j) { j["model_type"] = "gpt2"; }), "architecture \"gpt2\""},
        {"missing size", edited([](auto& j) { j.erase("hidden_size"); }), "lacks hidden_size"},
        {"fractional size", edited([](auto& j) { j["num_hidden_layers"] = 2.5; }), "not a whole number"},
        {"negative size", edited([](auto& j) { j["vocab_size"] = -3; }), "vocab_size is -3"},
        {"huge size", edited([](auto& j) { j["intermediate_size"] = 1LL << 40; }), "intermediate_size"},
        {"heads not grouping", edited([](auto& j) { j["num_key_value_heads"] = 3; }), "not a multiple"},
        {"odd head width", edited([](auto& j) { j["head_dim"] = 15; }), "not an even number"},
        {"long-context rotary without its factors", edited([](auto& j) {
             j["rope_scaling"] = {{"rope_type", "llama3"}, {"factor", 8.0}};
         }),
         "lacks"},
        {"long-context rotary", edited([](auto& j) {
             j["rope_scaling"] = {{"rope_type", "llama3"},
                                  {"factor", 32.0},
                                  {"low_freq_factor", 1.0},
                                  {"high_freq_factor", 4.0},
                                  {"original_max_position_embeddings", 8192}};
         }),
         ""},
        {"long-context rotary with its factors swapped", edited([](auto& j) {
             j["rope_scaling"] = {{"rope_type", "llama3"},
                                  {"factor", 8.0},
                                  {"low_freq_factor", 4.0},
                                  {"high_freq_factor", 1.0},
                                  {"original_max_position_embeddings", 8192}};
         }),
         "below its low_freq_factor"},
        {"other rotary scaling", edited([](auto& j) {
             j["rope_scaling"] = {{"rope_type", "yarn"}, {"factor", 4.0}};
         }),
         "rotary position scaling \"yarn\""},
        {"plain rotary", edited([](auto& j) {
             j["rope_scaling"] = {{"type", "default"}};
         }),
         ""},
        {"other activation", edited([](auto& j) { j["hidden_act"] = "gelu"; }), "activation \"gelu\""},
        {"sliding window", edited([](auto& j) { j["use_sliding_window"] = true; }), "sliding-window"},
        {"zero epsilon", edited([](auto& j) { j["rms_norm_eps"] = 0; }), "rms_norm_eps"},
        {"llama mlp bias", edited([](auto& j) {
             j["model_type"] = "llama";
             j["mlp_bias"] = true;
         }),
         "mlp_bias"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = DecoderConfig::parse(c.text);
        if (*c.message == 0) {
            EXPECT_TRUE(result.ok()) << result.error().message;
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
        }
    }
    // Llama's attention_bias covers the output projection too; heads without head_dim split hidden_size.
    auto llama = DecoderConfig::parse(edited([](auto& j) {
        j["model_type"] = "llama";
        j["attention_bias"] = true;
        j.erase("head_dim");
    }));
    ASSERT_TRUE(llama.ok());
    EXPECT_TRUE(llama->qkvBias && llama->outputBias);
    EXPECT_EQ(llama->headDim, 64 / 4);
}

// ---- Sampling ----

TEST(TokenSamplerTest, GreedyAndMasks) {
    const std::vector<float> logits{0.5f, 2.0f, NAN, 2.0f, -INFINITY, 1.0f};
    TokenSampler greedy({.greedy = true});
    EXPECT_EQ(*greedy.sample(logits), 1); // the lowest id among equals; NaN never wins
    const auto maskOf = [](std::vector<bool> bits) {
        TokenMask mask(bits.size());
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) mask.set(i);
        return mask;
    };
    const TokenMask mask = maskOf({true, false, true, true, true, true});
    EXPECT_EQ(*greedy.sample(logits, &mask), 3);
    const TokenMask shortMask = maskOf({true}); // tokens past the mask are not allowed
    EXPECT_EQ(*greedy.sample(logits, &shortMask), 0);
    const TokenMask onlyBad = maskOf({false, false, true, false, true, false});
    EXPECT_FALSE(greedy.sample(logits, &onlyBad).ok());
    TokenMask none;
    auto empty = greedy.sample(logits, &none);
    ASSERT_FALSE(empty.ok());
    EXPECT_NE(empty.error().message.find("No token"), std::string::npos);

    TokenSampler zeroTemperature({.temperature = 0.0});
    EXPECT_EQ(*zeroTemperature.sample(logits), 1);
    TokenSampler sampling({.temperature = 1.0, .seed = 3});
    for (int i = 0; i < 200; ++i) {
        const int t = *sampling.sample(logits, &mask);
        EXPECT_TRUE(t == 0 || t == 3 || t == 5) << t;
    }
}

TEST(TokenSamplerTest, SameSeedSameTokens) {
    std::vector<float> logits(1000);
    for (size_t i = 0; i < logits.size(); ++i) logits[i] = std::sin(static_cast<float>(i) * 0.37f) * 3.0f;
    auto run = [&](SamplingOptions options) {
        TokenSampler sampler(options);
        std::vector<int> out;
        for (int i = 0; i < 64; ++i) out.push_back(*sampler.sample(logits));
        return out;
    };
    const SamplingOptions options{.temperature = 0.8, .topK = 50, .topP = 0.9, .seed = 42};
    EXPECT_EQ(run(options), run(options));
    SamplingOptions other = options;
    other.seed = 43;
    EXPECT_NE(run(options), run(other));
}

// Frequencies over many draws follow softmax(logits / temperature) restricted to the top-k and top-p
// candidates.
TEST(TokenSamplerTest, DistributionFollowsTheOptions) {
    const std::vector<float> logits{std::log(0.5f), std::log(0.3f), std::log(0.15f), std::log(0.05f)};
    struct Case {
        const char* label;
        SamplingOptions options;
        std::vector<double> expected;
    };
    auto normalised = [](std::vector<double> p) {
        const double total = std::accumulate(p.begin(), p.end(), 0.0);
        for (auto& v : p) v /= total;
        return p;
    };
    const Case cases[] = {
        {"plain", {.seed = 1}, {0.5, 0.3, 0.15, 0.05}},
        {"temperature 0.5", {.temperature = 0.5, .seed = 2}, normalised({0.25, 0.09, 0.0225, 0.0025})},
        {"top-k 2", {.topK = 2, .seed = 3}, {0.625, 0.375, 0, 0}},
        {"top-p 0.7", {.topP = 0.7, .seed = 4}, {0.625, 0.375, 0, 0}},
        {"top-p 0.9", {.topP = 0.9, .seed = 5}, normalised({0.5, 0.3, 0.15, 0})},
        {"top-p tiny", {.topP = 0.01, .seed = 6}, {1, 0, 0, 0}},
        {"top-k 1", {.topK = 1, .seed = 7}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TokenSampler sampler(c.options);
        std::vector<int> counts(4);
        const int draws = 20000;
        for (int i = 0; i < draws; ++i) ++counts[static_cast<size_t>(*sampler.sample(logits))];
        for (size_t t = 0; t < 4; ++t) {
            EXPECT_NEAR(counts[t] / static_cast<double>(draws), c.expected[t], 0.015) << "token " << t;
            if (c.expected[t] == 0) {
                EXPECT_EQ(counts[t], 0) << "token " << t;
            }
        }
    }
}

} // namespace
} // namespace talvora
