#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/RuntimeModel.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class ConvertedWeights;
class ThreadPool;

// The architecture of a decoder-only language model, read from its config.json (the Qwen2 and Llama
// layouts): pre-norm blocks of RMSNorm, grouped-query self-attention with rotary positions (the half-split
// form), and a SwiGLU MLP; a final RMSNorm and the vocabulary projection.
struct DecoderConfig {
    std::string modelType; // "qwen2" or "llama"
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    int headDim = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 10000.0;
    int vocabSize = 0;
    bool tieWordEmbeddings = false;
    int maxPositions = 0;
    // The frequency-dependent rotary scaling of long-context checkpoints ("rope_type": "llama3"): wavelengths
    // shorter than originalMaxPositions / highFreqFactor keep their frequency, those longer than
    // originalMaxPositions / lowFreqFactor are slowed by `factor`, and the band between blends the two.
    struct Llama3RopeScaling {
        double factor = 1;
        double lowFreqFactor = 1;
        double highFreqFactor = 1;
        int originalMaxPositions = 0;
        bool operator==(const Llama3RopeScaling&) const = default;
    };
    std::optional<Llama3RopeScaling> llama3RopeScaling;
    bool qkvBias = false;    // biases on the query, key and value projections
    bool outputBias = false; // a bias on the attention's output projection
    std::string torchDtype;

    int queryWidth() const { return heads * headDim; }
    // The rotary inverse frequencies of the head's [headDim / 2] pairs, scaled when the checkpoint says so.
    std::vector<double> rotaryInverseFrequencies() const;
    int keyValueWidth() const { return kvHeads * headDim; }

    // Checks every field it reads (types, ranges, divisibility); a rotary scaling other than the plain one,
    // another activation or a sliding window are refused with an error that names them.
    static Result<DecoderConfig, Error> parse(std::string_view json);
};

// How the model keeps its matrices: half precision; signed 8-bit in blocks of 32 values along each row
// with a half-precision scale per block (about half the bytes to read per token, and an outlier only
// coarsens its own block); or signed 8-bit with one scale per row, the coarser form kept to compare
// against. The norms and biases stay in single precision.
enum class DecoderWeights { Half, Int8, Int8PerRow };
// "fp16", "int8" or "int8-rows".
const char* decoderWeightsName(DecoderWeights weights);

struct DecoderOptions {
    int threads = 0; // 0: the CPUs this process may use
    DecoderWeights weights = DecoderWeights::Half;
    std::stop_token stop; // a load asked to stop ends after the layer it is reading, as cancelled
};

class DecoderSession;

// A loaded model: immutable, shared by any number of sessions (which may run at the same time).
class DecoderModel : public std::enable_shared_from_this<DecoderModel> {
public:
    // A checkpoint folder: config.json and model.safetensors, or model.safetensors.index.json and the
    // shards it names (plain file names in the folder). The first load converts the checkpoint into the
    // runtime's layout and keeps that in the folder (convertedPath); later loads map the converted file,
    // once its checksums hold and it was made from these very files, and convert again otherwise. While
    // converting, every tensor the config implies is checked for its shape and a floating-point dtype
    // (F16, BF16 or F32); an error names the file and the tensor. A folder that cannot be written gets
    // its conversion in memory, every time.
    static Result<std::shared_ptr<DecoderModel>, Error> load(const std::filesystem::path& folder,
                                                             DecoderOptions options = {});
    // The converted weights of one format in a model folder.
    static std::filesystem::path convertedPath(const std::filesystem::path& folder, DecoderWeights weights);
    ~DecoderModel();

    const DecoderConfig& config() const { return config_; }
    int threads() const;
    DecoderWeights weights() const { return weights_; }
    // Bytes of weights one decoded token reads (every matrix once).
    std::uint64_t weightBytesPerToken() const;

    std::unique_ptr<DecoderSession> makeSession() const;

private:
    friend class DecoderSession;
    struct Matrix;
    struct Layer;
    DecoderModel() = default;

    DecoderConfig config_;
    DecoderWeights weights_ = DecoderWeights::Half;
    std::shared_ptr<ThreadPool> pool_;
    // Every matrix and vector below points into the mapped, converted file.
    std::shared_ptr<ConvertedWeights> file_;
    std::vector<Layer> layers_;
    std::unique_ptr<Matrix> lmHead_;
    std::span<const std::uint16_t> embedding_; // [vocab][hidden]; empty when tied (read from the head)
    std::span<const float> finalNorm_;
    std::vector<double> inverseFrequencies_; // rotary, [headDim / 2]
};

// One conversation's key-value cache. append() runs a batch of tokens (the prompt, or a piece of it) and
// decode() one token; both return the logits of the last token, valid until the next call. truncate()
// keeps a prefix, so that instructions prefilled once serve every later request. Not for use from two
// threads at once.
class DecoderSession {
public:
    explicit DecoderSession(std::shared_ptr<const DecoderModel> model);
    ~DecoderSession();
    DecoderSession(const DecoderSession&) = delete;
    DecoderSession& operator=(const DecoderSession&) = delete;

    // Fails (leaving the cache as it was) on a token outside the vocabulary, on a length past the model's
    // context, or when `stop` is requested.
    Result<std::span<const float>, Error> append(std::span<const int> tokens, std::stop_token stop = {});
    Result<std::span<const float>, Error> decode(int token, std::stop_token stop = {});
    // Keeps the first `length` positions (no effect when the cache is already that short).
    void truncate(int length);
    int length() const { return length_; }
    int contextSize() const;
    // The tokens in the cache, in order.
    const std::vector<int>& tokens() const { return tokens_; }

    // The cached key (after the rotation) or value of one position, layer and key-value head, widened.
    std::vector<float> cachedKey(int layer, int position, int head) const;
    std::vector<float> cachedValue(int layer, int position, int head) const;

private:
    struct Scratch;
    Result<void, Error> reserve(int length);
    Result<void, Error> runBatch(const int* tokens, int count, bool wantLogits, std::stop_token& stop);
    Result<void, Error> runOne(int token, std::stop_token& stop);
    void attend(int layer, int kvHead, const float* q, int position, float* out, float* scores) const;
    void rotate(float* vector, int heads, int position) const;
    void embed(int token, float* out) const;
    void store(int layer, int position, const float* keyValue);

    std::shared_ptr<const DecoderModel> model_;
    int length_ = 0;
    int capacity_ = 0;
    std::vector<int> tokens_;
    // Per layer [position][kvHead][headDim], half precision.
    std::vector<AlignedVector<std::uint16_t>> keys_, values_;
    std::unique_ptr<Scratch> scratch_;
    AlignedVector<float> logits_;
};

} // namespace talvora
