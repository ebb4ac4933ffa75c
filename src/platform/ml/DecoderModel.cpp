#include "platform/ml/DecoderModel.h"

#include "foundation/JsonReader.h"
#include "platform/ml/Blas.h"
#include "platform/ml/ConvertedWeights.h"
#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/SafeTensorsFile.h"
#include "platform/ml/ThreadPool.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace talvora {

namespace {

// Tokens run through the matrices at once during a prefill: the products are efficient well before this,
// and the working memory stays a few megabytes whatever the prompt's length.
constexpr int kPrefillChunk = 256;
// Positions the cache first makes room for.
constexpr int kInitialCapacity = 256;

// Bounds on what a config may ask for (well above the largest model this runtime is meant for), so that
// no product of them overflows and a hostile file cannot request absurd allocations.
constexpr std::int64_t kMaxHidden = 65536;
constexpr std::int64_t kMaxIntermediate = 262144;
constexpr std::int64_t kMaxLayers = 512;
constexpr std::int64_t kMaxHeads = 1024;
constexpr std::int64_t kMaxHeadDim = 1024;
constexpr std::int64_t kMaxVocab = 1 << 22;
constexpr std::int64_t kMaxPositions = 1 << 20;

Error invalidModel(const std::string& message) {
    return MLModelError::make(MLModelError::InvalidModel, message);
}

Error invalidConfig(const std::string& why) {
    return invalidModel("The model's config.json is invalid: " + why);
}

Error unsupported(const std::string& what) {
    return invalidModel("The model uses " + what + ", which this runtime does not implement.");
}

Result<std::string, Error> readText(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return fail(MLModelError::make(MLModelError::ModelNotFound,
                                       "The model folder has no readable " + path.filename().string() + "."));
    }
    if (size > limit) return fail(invalidModel("The file " + path.filename().string() + " is too large."));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof())
        return fail(invalidModel("Could not read " + path.filename().string() + "."));
    return text.str();
}

// config.json and the shard index take a few megabytes at the most once read (the index names each
// tensor's file); one of countless tiny values would take 20 to 40 times its length.
constexpr size_t kMaxFolderFileMemory = 64u << 20;

Result<nlohmann::json, Error> parseObject(const std::string& text, const std::string& file) {
    auto json = json::read(text, {.maxDepth = 32, .maxMemory = kMaxFolderFileMemory});
    if (!json && json.error() == json::ReadError::TooDeep)
        return fail(invalidModel("The file " + file + " is nested too deeply."));
    if (!json && json.error() == json::ReadError::TooManyValues)
        return fail(invalidModel("The file " + file + " holds too many values."));
    if (!json || !json->is_object()) return fail(invalidModel("The file " + file + " is not a JSON object."));
    return std::move(json).value();
}

// An integer field in [low, high]; `fallback` when absent (or null) and one is given.
Result<std::int64_t, Error> integerField(const nlohmann::json& json, const char* key, std::int64_t low,
                                         std::int64_t high, std::optional<std::int64_t> fallback = {}) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        if (fallback) return *fallback;
        return fail(invalidConfig(std::string("it lacks ") + key + "."));
    }
    if (!it->is_number_integer()) return fail(invalidConfig(std::string(key) + " is not a whole number."));
    const auto value = it->get<std::int64_t>();
    if (value < low || value > high) {
        return fail(invalidConfig(std::string(key) + " is " + std::to_string(value) + ", outside " +
                                  std::to_string(low) + " ... " + std::to_string(high) + "."));
    }
    return value;
}

Result<double, Error> positiveNumberField(const nlohmann::json& json, const char* key, double fallback) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if (!it->is_number()) return fail(invalidConfig(std::string(key) + " is not a number."));
    const double value = it->get<double>();
    if (!std::isfinite(value) || value <= 0)
        return fail(invalidConfig(std::string(key) + " must be a positive number."));
    return value;
}

Result<bool, Error> boolField(const nlohmann::json& json, const char* key, bool fallback) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) return fail(invalidConfig(std::string(key) + " is not true or false."));
    return it->get<bool>();
}

float bf16ToFloat(std::uint16_t bits) {
    const std::uint32_t wide = static_cast<std::uint32_t>(bits) << 16;
    float value;
    std::memcpy(&value, &wide, sizeof value);
    return value;
}

// The shard files a checkpoint's tensors live in.
class CheckpointReader {
public:
    static Result<CheckpointReader, Error> open(const std::filesystem::path& folder) {
        CheckpointReader reader;
        const auto single = folder / "model.safetensors";
        const auto index = folder / "model.safetensors.index.json";
        std::error_code error;
        if (std::filesystem::exists(single, error)) {
            auto file = SafeTensorsFile::open(single);
            if (!file) return fail(file.error());
            reader.single_ = *file;
            reader.files_.push_back(single);
            return reader;
        }
        if (!std::filesystem::exists(index, error)) {
            return fail(
                MLModelError::make(MLModelError::ModelNotFound,
                                   "The model folder " + folder.string() +
                                       " has neither model.safetensors nor model.safetensors.index.json."));
        }
        auto text = readText(index, 64u << 20);
        if (!text) return fail(text.error());
        auto json = parseObject(*text, index.filename().string());
        if (!json) return fail(json.error());
        const auto map = json->find("weight_map");
        if (map == json->end() || !map->is_object())
            return fail(
                invalidModel("The shard index model.safetensors.index.json has no weight_map object."));
        for (const auto& [name, shard] : map->items()) {
            if (!shard.is_string())
                return fail(invalidModel("The shard index names no file for the tensor " + name + "."));
            const auto file = shard.get<std::string>();
            // Only files of this folder: a name may not lead anywhere else.
            const bool plain = !file.empty() && file.find('/') == std::string::npos &&
                               file.find('\\') == std::string::npos && file.find('\0') == std::string::npos &&
                               file != "." && file != ".." && file.size() > 12 &&
                               file.compare(file.size() - 12, 12, ".safetensors") == 0;
            if (!plain) {
                return fail(invalidModel("The shard index names \"" + file + "\" for the tensor " + name +
                                         "; shards must be .safetensors files of the model folder."));
            }
            reader.weightMap_.emplace(name, file);
            reader.shards_.emplace(file, nullptr);
        }
        reader.files_.push_back(index);
        for (auto& [file, opened] : reader.shards_) {
            auto shard = SafeTensorsFile::open(folder / file);
            if (!shard) return fail(shard.error());
            opened = *shard;
            reader.files_.push_back(folder / file);
        }
        return reader;
    }

    // The tensor with exactly this shape and a floating-point dtype, and the file that holds it.
    Result<std::pair<const SafeTensorsFile::Tensor*, const SafeTensorsFile*>, Error>
    tensor(const std::string& name, const std::vector<std::int64_t>& shape) const {
        const SafeTensorsFile* file = single_.get();
        if (!single_) {
            const auto it = weightMap_.find(name);
            if (it == weightMap_.end())
                return fail(invalidModel("The checkpoint lacks the tensor " + name + "."));
            file = shards_.at(it->second).get();
        }
        const SafeTensorsFile::Tensor* t = file->find(name);
        const std::string where = file->path().filename().string();
        if (t == nullptr)
            return fail(invalidModel("The weights file " + where + " lacks the tensor " + name + "."));
        if (t->shape != shape) {
            return fail(invalidModel("The tensor " + name + " in " + where + " has shape " +
                                     shapeText(t->shape) + ", but the model's config implies " +
                                     shapeText(shape) + "."));
        }
        using D = SafeTensorsFile::DType;
        if (t->dtype != D::F16 && t->dtype != D::BF16 && t->dtype != D::F32) {
            return fail(invalidModel("The tensor " + name + " in " + where + " is " +
                                     SafeTensorsFile::dtypeName(t->dtype) +
                                     "; weights must be F16, BF16 or F32."));
        }
        return std::pair{t, file};
    }

    // The files the weights come from (the shard index first, when there is one).
    const std::vector<std::filesystem::path>& files() const { return files_; }

private:
    std::vector<std::filesystem::path> files_;
    std::shared_ptr<SafeTensorsFile> single_;
    std::map<std::string, std::string> weightMap_;
    std::map<std::string, std::shared_ptr<SafeTensorsFile>> shards_;
};

// Row `r` of a tensor [rows][cols] as floats.
void widenRow(const SafeTensorsFile::Tensor& t, std::int64_t r, std::int64_t cols, float* out) {
    using D = SafeTensorsFile::DType;
    const size_t n = static_cast<size_t>(cols);
    const unsigned char* row = t.data + static_cast<size_t>(r) * n * SafeTensorsFile::dtypeSize(t.dtype);
    if (t.dtype == D::F32) {
        std::memcpy(out, row, n * sizeof(float));
        return;
    }
    // The file's bytes need not be aligned for 16-bit reads: through a buffer of this thread's.
    thread_local std::vector<std::uint16_t> bits;
    bits.resize(n);
    std::memcpy(bits.data(), row, n * sizeof(std::uint16_t));
    if (t.dtype == D::F16) {
        kernels::active().halfToFloat(bits.data(), out, n);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = bf16ToFloat(bits[i]);
    }
}

} // namespace

Result<DecoderConfig, Error> DecoderConfig::parse(std::string_view text) {
    auto parsed = parseObject(std::string(text), "config.json");
    if (!parsed) return fail(parsed.error());
    const nlohmann::json& json = *parsed;
    DecoderConfig c;
    const auto type = json.find("model_type");
    if (type == json.end() || !type->is_string()) return fail(invalidConfig("it lacks model_type."));
    c.modelType = type->get<std::string>();
    const bool llama = c.modelType == "llama";
    if (c.modelType != "qwen2" && !llama)
        return fail(unsupported("the architecture \"" + c.modelType + "\""));

#define TALVORA_READ(target, expression)                                                                     \
    {                                                                                                        \
        auto value = (expression);                                                                           \
        if (!value) return fail(value.error());                                                              \
        target = *value;                                                                                     \
    }
    std::int64_t hidden = 0, intermediate = 0, layers = 0, heads = 0, kvHeads = 0, vocab = 0, positions = 0;
    TALVORA_READ(hidden, integerField(json, "hidden_size", 1, kMaxHidden));
    TALVORA_READ(intermediate, integerField(json, "intermediate_size", 1, kMaxIntermediate));
    TALVORA_READ(layers, integerField(json, "num_hidden_layers", 1, kMaxLayers));
    TALVORA_READ(heads, integerField(json, "num_attention_heads", 1, kMaxHeads));
    TALVORA_READ(kvHeads, integerField(json, "num_key_value_heads", 1, kMaxHeads, heads));
    TALVORA_READ(vocab, integerField(json, "vocab_size", 1, kMaxVocab));
    TALVORA_READ(positions,
                 integerField(json, "max_position_embeddings", 1, kMaxPositions, llama ? 2048 : 32768));
    if (heads % kvHeads != 0) {
        return fail(invalidConfig("num_attention_heads (" + std::to_string(heads) +
                                  ") is not a multiple of num_key_value_heads (" + std::to_string(kvHeads) +
                                  ")."));
    }
    std::int64_t headDim = 0;
    if (const auto it = json.find("head_dim"); it != json.end() && !it->is_null()) {
        TALVORA_READ(headDim, integerField(json, "head_dim", 2, kMaxHeadDim));
    } else {
        if (hidden % heads != 0)
            return fail(invalidConfig("hidden_size is not a multiple of num_attention_heads."));
        headDim = hidden / heads;
    }
    if (headDim % 2 != 0 || headDim > kMaxHeadDim)
        return fail(invalidConfig("the head width " + std::to_string(headDim) +
                                  " is not an even number up to " + std::to_string(kMaxHeadDim) + "."));
    if (heads * headDim > 4 * kMaxHidden) return fail(invalidConfig("the attention is too wide."));
    TALVORA_READ(c.rmsNormEps, positiveNumberField(json, "rms_norm_eps", 1e-6));
    TALVORA_READ(c.ropeTheta, positiveNumberField(json, "rope_theta", 10000.0));
    TALVORA_READ(c.tieWordEmbeddings, boolField(json, "tie_word_embeddings", false));
    if (llama) {
        bool bias = false, mlpBias = false;
        TALVORA_READ(bias, boolField(json, "attention_bias", false));
        TALVORA_READ(mlpBias, boolField(json, "mlp_bias", false));
        if (mlpBias) return fail(unsupported("biases in the MLP (mlp_bias)"));
        c.qkvBias = c.outputBias = bias;
    } else {
        c.qkvBias = true;
        bool sliding = false;
        TALVORA_READ(sliding, boolField(json, "use_sliding_window", false));
        if (sliding) return fail(unsupported("sliding-window attention (use_sliding_window)"));
    }
#undef TALVORA_READ
    if (const auto it = json.find("hidden_act"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) return fail(invalidConfig("hidden_act is not a string."));
        if (it->get<std::string>() != "silu")
            return fail(unsupported("the activation \"" + it->get<std::string>() + "\""));
    }
    if (const auto it = json.find("rope_scaling"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) return fail(invalidConfig("rope_scaling is not an object."));
        std::string kind;
        for (const char* key : {"rope_type", "type"}) {
            if (const auto k = it->find(key); k != it->end() && k->is_string()) {
                kind = k->get<std::string>();
                break;
            }
        }
        if (kind == "llama3") {
            DecoderConfig::Llama3RopeScaling scaling;
            std::int64_t original = 0;
            auto factor = positiveNumberField(*it, "factor", 0);
            auto low = positiveNumberField(*it, "low_freq_factor", 0);
            auto high = positiveNumberField(*it, "high_freq_factor", 0);
            auto positionsBefore = integerField(*it, "original_max_position_embeddings", 1, kMaxPositions);
            if (!factor) return fail(factor.error());
            if (!low) return fail(low.error());
            if (!high) return fail(high.error());
            if (!positionsBefore) return fail(positionsBefore.error());
            original = *positionsBefore;
            if (*factor == 0 || *low == 0 || *high == 0)
                return fail(invalidConfig("rope_scaling lacks factor, low_freq_factor or high_freq_factor "
                                          "for its \"llama3\" kind."));
            if (*high < *low)
                return fail(invalidConfig("rope_scaling's high_freq_factor is below its low_freq_factor."));
            scaling.factor = *factor;
            scaling.lowFreqFactor = *low;
            scaling.highFreqFactor = *high;
            scaling.originalMaxPositions = static_cast<int>(original);
            c.llama3RopeScaling = scaling;
        } else if (kind != "default") {
            return fail(
                unsupported("the rotary position scaling \"" + (kind.empty() ? "unnamed" : kind) + "\""));
        }
    }
    for (const char* key : {"torch_dtype", "dtype"}) {
        if (const auto it = json.find(key); it != json.end() && it->is_string()) {
            c.torchDtype = it->get<std::string>();
            break;
        }
    }

    c.hiddenSize = static_cast<int>(hidden);
    c.intermediateSize = static_cast<int>(intermediate);
    c.layers = static_cast<int>(layers);
    c.heads = static_cast<int>(heads);
    c.kvHeads = static_cast<int>(kvHeads);
    c.headDim = static_cast<int>(headDim);
    c.vocabSize = static_cast<int>(vocab);
    c.maxPositions = static_cast<int>(positions);
    return c;
}

namespace {

// Changes whenever the converted layout or its conversion changes: older files are then converted again.
constexpr std::uint64_t kLayoutVersion = 1;
// Every piece of the converted file starts on a cache line.
constexpr std::uint64_t kPieceAlignment = 64;
// Rows converted at once: about this many bytes of single-precision values.
constexpr std::uint64_t kBatchBytes = 8u << 20;

std::uint64_t aligned(std::uint64_t offset) {
    return (offset + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
}

int blocksPerRow(std::int64_t cols) {
    return static_cast<int>((cols + kernels::kQ8Block - 1) / kernels::kQ8Block);
}

// Where a matrix's parts sit in its piece of the converted file: the values, then (for int8) the scales.
struct MatrixLayout {
    std::uint64_t valueBytes = 0, scalesOffset = 0, scaleBytes = 0;
    std::uint64_t total() const { return scalesOffset + scaleBytes; }
};

MatrixLayout matrixLayout(DecoderWeights format, std::int64_t rows, std::int64_t cols) {
    const auto r = static_cast<std::uint64_t>(rows), c = static_cast<std::uint64_t>(cols);
    MatrixLayout layout;
    switch (format) {
    case DecoderWeights::Half:
        layout.valueBytes = r * c * 2;
        layout.scalesOffset = layout.valueBytes;
        break;
    case DecoderWeights::Int8PerRow:
        layout.valueBytes = r * c;
        layout.scalesOffset = aligned(layout.valueBytes);
        layout.scaleBytes = r * sizeof(float);
        break;
    case DecoderWeights::Int8:
        layout.valueBytes = r * c;
        layout.scalesOffset = aligned(layout.valueBytes);
        layout.scaleBytes = r * static_cast<std::uint64_t>(blocksPerRow(cols)) * 2;
        break;
    }
    return layout;
}

// One piece of the converted file: a vector (single precision) or a matrix (in the model's format, or
// always half precision for an untied embedding), made of the rows of one or more checkpoint tensors
// one after the other. `place` receives the piece's bytes in the mapped file.
struct Piece {
    enum class Kind { Vector, Matrix, HalfMatrix };
    Kind kind = Kind::Vector;
    std::vector<std::pair<std::string, std::int64_t>> sources; // name, rows (a vector's length)
    std::int64_t rows = 0, cols = 1;
    std::function<void(const unsigned char*)> place;

    std::uint64_t bytes(DecoderWeights format) const {
        switch (kind) {
        case Kind::Vector: return static_cast<std::uint64_t>(rows) * sizeof(float);
        case Kind::HalfMatrix: return matrixLayout(DecoderWeights::Half, rows, cols).total();
        case Kind::Matrix: return matrixLayout(format, rows, cols).total();
        }
        return 0;
    }
};

std::uint64_t dataSize(const std::vector<Piece>& pieces, DecoderWeights format) {
    std::uint64_t offset = 0;
    for (const auto& piece : pieces) offset = aligned(offset) + piece.bytes(format);
    return offset;
}

// The files a conversion was made from, as they are now: the config's text and each weight file's name,
// size, modification time and inode (a new download replaces the files).
std::uint64_t sourceFingerprint(const std::string& configText, const CheckpointReader& reader) {
    std::uint64_t h = weightsChecksum(configText.data(), configText.size(), 1);
    for (const auto& file : reader.files()) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        const std::string name = file.filename().string();
        const std::uint64_t facts[] = {
            static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_mtim.tv_sec),
            static_cast<std::uint64_t>(info.st_mtim.tv_nsec), static_cast<std::uint64_t>(info.st_ino)};
        h = weightsChecksum(name.data(), name.size(), h);
        h = weightsChecksum(facts, sizeof facts, h);
    }
    return h;
}

enum class RowProblem { None, NotFinite, OutOfRange };

// One row in the format: half precision, or int8 with its scales (one per row, or one per block).
RowProblem convertRow(DecoderWeights format, const float* row, std::int64_t cols, unsigned char* values,
                      unsigned char* scales) {
    if (format == DecoderWeights::Half) {
        auto* out = reinterpret_cast<std::uint16_t*>(values);
        kernels::active().floatToHalf(row, out, static_cast<size_t>(cols));
        for (std::int64_t i = 0; i < cols; ++i) {
            if (!std::isfinite(row[i])) return RowProblem::NotFinite;
            // A BF16 or F32 value beyond half precision's range would silently become infinite.
            if ((out[i] & 0x7c00u) == 0x7c00u) return RowProblem::OutOfRange;
        }
        return RowProblem::None;
    }
    auto* out = reinterpret_cast<std::int8_t*>(values);
    const std::int64_t block = format == DecoderWeights::Int8 ? kernels::kQ8Block : cols;
    for (std::int64_t i0 = 0, b = 0; i0 < cols; i0 += block, ++b) {
        const std::int64_t i1 = std::min(cols, i0 + block);
        float largest = 0;
        for (std::int64_t i = i0; i < i1; ++i) largest = std::max(largest, std::fabs(row[i]));
        if (!std::isfinite(largest)) return RowProblem::NotFinite;
        float scale = largest / 127.0f;
        if (format == DecoderWeights::Int8) {
            // The scale as stored, rounded up so that the largest value still fits in +-127.
            std::uint16_t half = floatToHalf(scale);
            if (halfToFloat(half) < scale) ++half;
            if ((half & 0x7c00u) == 0x7c00u) return RowProblem::OutOfRange;
            std::memcpy(scales + 2 * b, &half, 2);
            scale = halfToFloat(half);
        } else {
            if (scale == 0) scale = 1.0f;
            std::memcpy(scales, &scale, sizeof scale);
        }
        const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
        for (std::int64_t i = i0; i < i1; ++i) {
            const float v = std::clamp(row[i] * inverse, -127.0f, 127.0f);
            out[i] = static_cast<std::int8_t>(std::lrint(v));
        }
    }
    return RowProblem::None;
}

// Converts the checkpoint's tensors piece by piece into `writer`, in a few megabytes of memory: rows in
// batches over the pool, each batch's values written as it is done, a matrix's scales after its values.
// `storageFailed` tells a failure to write apart from a fault of the checkpoint.
Result<void, Error> convert(const std::vector<Piece>& pieces, const CheckpointReader& reader,
                            DecoderWeights format, ThreadPool& pool, ConvertedWeights::Writer& writer,
                            const std::stop_token& stop, bool& storageFailed) {
    auto store = [&](const void* bytes, std::uint64_t size) {
        auto ok = writer.append(bytes, size);
        if (!ok) storageFailed = true;
        return ok;
    };
    std::vector<unsigned char> batch;
    std::vector<unsigned char> scales;
    std::vector<std::vector<float>> rowBuffers(static_cast<size_t>(pool.threads()));
    for (const auto& piece : pieces) {
        if (stop.stop_requested()) return fail(Error::cancelled());
        if (auto ok = writer.align(kPieceAlignment); !ok) {
            storageFailed = true;
            return ok;
        }
        if (piece.kind == Piece::Kind::Vector) {
            for (const auto& [name, n] : piece.sources) {
                auto found = reader.tensor(name, {n});
                if (!found) return fail(found.error());
                std::vector<float> values(static_cast<size_t>(n));
                widenRow(*found->first, 0, n, values.data());
                if (auto ok = store(values.data(), values.size() * sizeof(float)); !ok) return ok;
                found->second->release(*found->first);
            }
            continue;
        }
        const DecoderWeights rowFormat =
            piece.kind == Piece::Kind::HalfMatrix ? DecoderWeights::Half : format;
        const std::int64_t cols = piece.cols;
        const MatrixLayout layout = matrixLayout(rowFormat, piece.rows, cols);
        const std::uint64_t rowBytes = layout.valueBytes / static_cast<std::uint64_t>(piece.rows);
        const std::uint64_t rowScaleBytes = layout.scaleBytes / static_cast<std::uint64_t>(piece.rows);
        scales.assign(layout.scaleBytes, 0);
        std::int64_t done = 0; // rows of the piece so far
        for (const auto& [name, sourceRows] : piece.sources) {
            auto found = reader.tensor(name, {sourceRows, cols});
            if (!found) return fail(found.error());
            // Named, not a structured binding: the row workers below capture them.
            const SafeTensorsFile::Tensor* t = found->first;
            const SafeTensorsFile* file = found->second;
            const std::uint64_t sourceRowBytes =
                static_cast<std::uint64_t>(cols) * SafeTensorsFile::dtypeSize(t->dtype);
            const std::int64_t batchRows = std::max<std::int64_t>(
                1,
                static_cast<std::int64_t>(kBatchBytes / (static_cast<std::uint64_t>(cols) * sizeof(float))));
            for (std::int64_t r0 = 0; r0 < sourceRows; r0 += batchRows) {
                const std::int64_t r1 = std::min(sourceRows, r0 + batchRows);
                batch.resize(static_cast<size_t>(r1 - r0) * rowBytes);
                std::atomic<int> problem{static_cast<int>(RowProblem::None)};
                const bool copy =
                    rowFormat == DecoderWeights::Half && t->dtype == SafeTensorsFile::DType::F16;
                if (copy) {
                    std::memcpy(batch.data(), t->data + static_cast<std::uint64_t>(r0) * sourceRowBytes,
                                batch.size());
                } else {
                    const int tasks = static_cast<int>(std::min<std::int64_t>(r1 - r0, 4 * pool.threads()));
                    pool.parallelFor(tasks, [&](int task, int worker) {
                        std::vector<float>& row = rowBuffers[static_cast<size_t>(worker)];
                        row.resize(static_cast<size_t>(cols));
                        const std::int64_t a = r0 + (r1 - r0) * task / tasks,
                                           b = r0 + (r1 - r0) * (task + 1) / tasks;
                        for (std::int64_t r = a; r < b; ++r) {
                            widenRow(*t, r, cols, row.data());
                            const RowProblem found =
                                convertRow(rowFormat, row.data(), cols,
                                           batch.data() + static_cast<size_t>(r - r0) * rowBytes,
                                           scales.data() + static_cast<size_t>(done + r) * rowScaleBytes);
                            if (found != RowProblem::None) {
                                problem = static_cast<int>(found);
                                return;
                            }
                        }
                    });
                }
                if (problem == static_cast<int>(RowProblem::NotFinite))
                    return fail(invalidModel("The tensor " + name + " holds a value that is not finite."));
                if (problem == static_cast<int>(RowProblem::OutOfRange))
                    return fail(
                        invalidModel("The tensor " + name + " holds a value beyond half precision's range."));
                if (auto ok = store(batch.data(), batch.size()); !ok) return ok;
                SafeTensorsFile::releasePages(t->data + static_cast<std::uint64_t>(r0) * sourceRowBytes,
                                              static_cast<std::uint64_t>(r1 - r0) * sourceRowBytes);
            }
            file->release(*t);
            done += sourceRows;
        }
        if (layout.scaleBytes > 0) {
            if (auto ok = writer.align(kPieceAlignment); !ok) {
                storageFailed = true;
                return ok;
            }
            if (auto ok = store(scales.data(), scales.size()); !ok) return ok;
        }
    }
    return {};
}

} // namespace

const char* decoderWeightsName(DecoderWeights weights) {
    switch (weights) {
    case DecoderWeights::Half: return "fp16";
    case DecoderWeights::Int8: return "int8";
    case DecoderWeights::Int8PerRow: return "int8-rows";
    }
    return "?";
}

// A weight matrix [rows][cols] in the model's format, inside the mapped file.
struct DecoderModel::Matrix {
    DecoderWeights format = DecoderWeights::Half;
    int rows = 0, cols = 0;
    const std::uint16_t* half = nullptr;
    const std::int8_t* quantized = nullptr;
    const float* rowScales = nullptr;           // Int8PerRow: [rows]
    const std::uint16_t* blockScales = nullptr; // Int8: [rows][blocksPerRow(cols)]

    void place(const unsigned char* at) {
        const MatrixLayout layout = matrixLayout(format, rows, cols);
        if (format == DecoderWeights::Half) {
            half = reinterpret_cast<const std::uint16_t*>(at);
            return;
        }
        quantized = reinterpret_cast<const std::int8_t*>(at);
        if (format == DecoderWeights::Int8PerRow)
            rowScales = reinterpret_cast<const float*>(at + layout.scalesOffset);
        else
            blockScales = reinterpret_cast<const std::uint16_t*>(at + layout.scalesOffset);
    }

    std::uint64_t bytes() const { return matrixLayout(format, rows, cols).total(); }

    // The vector of a product as this format's kernel reads it; int8 blocks take it quantized, once for
    // all rows (into q and qScales, which the Input then points into).
    struct Input {
        const float* x = nullptr;
        const std::int16_t* q = nullptr;
        const float* qScales = nullptr;
    };
    Input prepare(const kernels::KernelSet& k, const float* x, std::vector<std::int16_t>& q,
                  std::vector<float>& qScales) const {
        if (format != DecoderWeights::Int8) return Input{x};
        q.resize(static_cast<size_t>(cols));
        qScales.resize(static_cast<size_t>(blocksPerRow(cols)));
        k.quantizeQ8Input(x, q.data(), qScales.data(), cols);
        return Input{x, q.data(), qScales.data()};
    }

    // y[r] for r in [r0, r1).
    void gemv(const kernels::KernelSet& k, const Input& in, float* y, int r0, int r1) const {
        const size_t c = static_cast<size_t>(cols);
        const float* x = in.x;
        switch (format) {
        case DecoderWeights::Half: k.gemvF16(half + r0 * c, c, x, y + r0, r1 - r0, cols); break;
        case DecoderWeights::Int8PerRow:
            k.gemvI8(quantized + r0 * c, c, rowScales + r0, x, y + r0, r1 - r0, cols);
            break;
        case DecoderWeights::Int8: {
            const size_t nb = static_cast<size_t>(blocksPerRow(cols));
            k.gemvQ8(quantized + r0 * c, c, blockScales + r0 * nb, nb, in.q, in.qScales, y + r0, r1 - r0,
                     cols);
            break;
        }
        }
    }

    // C[m][rows] = A[m][cols] W^T (row strides lda, ldc).
    void gemm(ThreadPool& pool, int m, const float* a, int lda, float* c, int ldc) const {
        switch (format) {
        case DecoderWeights::Half:
            blas::gemmHalf(pool, m, rows, cols, 1.0f, a, lda, half, cols, 0.0f, c, ldc);
            break;
        case DecoderWeights::Int8PerRow:
            blas::gemmInt8(pool, m, rows, cols, 1.0f, a, lda, quantized, rowScales, cols, 0.0f, c, ldc);
            break;
        case DecoderWeights::Int8:
            blas::gemmQ8(pool, m, rows, cols, 1.0f, a, lda, quantized, cols, blockScales, blocksPerRow(cols),
                         0.0f, c, ldc);
            break;
        }
    }

    // Row r widened.
    void row(int r, float* out) const {
        const auto& k = kernels::active();
        const size_t c = static_cast<size_t>(cols);
        switch (format) {
        case DecoderWeights::Half: k.halfToFloat(half + r * c, out, c); break;
        case DecoderWeights::Int8PerRow:
            for (size_t i = 0; i < c; ++i) out[i] = static_cast<float>(quantized[r * c + i]) * rowScales[r];
            break;
        case DecoderWeights::Int8:
            k.widenQ8(quantized + r * c, blockScales + static_cast<size_t>(r) * blocksPerRow(cols), out,
                      cols);
            break;
        }
    }
};

struct DecoderModel::Layer {
    std::span<const float> inputNorm, postNorm, qkvBias, outBias;
    Matrix qkv, out, gateUp, down;
};

DecoderModel::~DecoderModel() = default;

std::filesystem::path DecoderModel::convertedPath(const std::filesystem::path& folder,
                                                  DecoderWeights weights) {
    return folder / (std::string(".talvora-weights-") + decoderWeightsName(weights) + ".bin");
}

Result<std::shared_ptr<DecoderModel>, Error> DecoderModel::load(const std::filesystem::path& folder,
                                                                DecoderOptions options) {
    auto configText = readText(folder / "config.json", 1u << 20);
    if (!configText) return fail(configText.error());
    auto config = DecoderConfig::parse(*configText);
    if (!config) return fail(config.error());
    auto reader = CheckpointReader::open(folder);
    if (!reader) return fail(reader.error());

    std::shared_ptr<DecoderModel> model(new DecoderModel());
    model->config_ = *config;
    model->weights_ = options.weights;
    model->pool_ = ThreadPool::shared(options.threads);
    const DecoderConfig& c = model->config_;
    const DecoderWeights format = options.weights;
    const std::int64_t d = c.hiddenSize, qw = c.queryWidth(), kvw = c.keyValueWidth(),
                       inter = c.intermediateSize;

    // The converted file's pieces, in order, and where each goes in the model.
    std::vector<Piece> pieces;
    auto matrix = [&](std::vector<std::pair<std::string, std::int64_t>> sources, std::int64_t cols,
                      Matrix& m) {
        std::int64_t rows = 0;
        for (const auto& source : sources) rows += source.second;
        m.format = format;
        m.rows = static_cast<int>(rows);
        m.cols = static_cast<int>(cols);
        Matrix* target = &m;
        pieces.push_back({Piece::Kind::Matrix, std::move(sources), rows, cols,
                          [target](const unsigned char* at) { target->place(at); }});
    };
    auto vector = [&](std::vector<std::pair<std::string, std::int64_t>> sources, std::span<const float>& v) {
        std::int64_t n = 0;
        for (const auto& source : sources) n += source.second;
        std::span<const float>* target = &v;
        pieces.push_back(
            {Piece::Kind::Vector, std::move(sources), n, 1, [target, n](const unsigned char* at) {
                 *target = {reinterpret_cast<const float*>(at), static_cast<size_t>(n)};
             }});
    };
    model->layers_.resize(static_cast<size_t>(c.layers));
    for (int l = 0; l < c.layers; ++l) {
        Layer& layer = model->layers_[l];
        const std::string p = "model.layers." + std::to_string(l) + ".";
        const std::string a = p + "self_attn.";
        matrix({{a + "q_proj.weight", qw}, {a + "k_proj.weight", kvw}, {a + "v_proj.weight", kvw}}, d,
               layer.qkv);
        matrix({{a + "o_proj.weight", d}}, qw, layer.out);
        matrix({{p + "mlp.gate_proj.weight", inter}, {p + "mlp.up_proj.weight", inter}}, d, layer.gateUp);
        matrix({{p + "mlp.down_proj.weight", d}}, inter, layer.down);
        vector({{p + "input_layernorm.weight", d}}, layer.inputNorm);
        vector({{p + "post_attention_layernorm.weight", d}}, layer.postNorm);
        if (c.qkvBias)
            vector({{a + "q_proj.bias", qw}, {a + "k_proj.bias", kvw}, {a + "v_proj.bias", kvw}},
                   layer.qkvBias);
        if (c.outputBias) vector({{a + "o_proj.bias", d}}, layer.outBias);
    }
    vector({{"model.norm.weight", d}}, model->finalNorm_);
    model->lmHead_ = std::make_unique<Matrix>();
    if (c.tieWordEmbeddings) {
        // One copy serves both the lookup and the projection.
        matrix({{"model.embed_tokens.weight", c.vocabSize}}, d, *model->lmHead_);
    } else {
        std::span<const std::uint16_t>* target = &model->embedding_;
        const size_t count = static_cast<size_t>(c.vocabSize) * static_cast<size_t>(d);
        pieces.push_back({Piece::Kind::HalfMatrix,
                          {{"model.embed_tokens.weight", c.vocabSize}},
                          c.vocabSize,
                          d,
                          [target, count](const unsigned char* at) {
                              *target = {reinterpret_cast<const std::uint16_t*>(at), count};
                          }});
        matrix({{"lm_head.weight", c.vocabSize}}, d, *model->lmHead_);
    }

    ConvertedWeights::Identity identity;
    identity.layout = weightsChecksum(decoderWeightsName(format), std::strlen(decoderWeightsName(format)),
                                      kLayoutVersion * 1000 + kernels::kQ8Block);
    identity.source = sourceFingerprint(*configText, *reader);
    identity.dataSize = dataSize(pieces, format);
    const auto path = convertedPath(folder, format);
    if (options.stop.stop_requested()) return fail(Error::cancelled());
    std::shared_ptr<ConvertedWeights> file = ConvertedWeights::open(path, identity, *model->pool_);
    if (!file) {
        // Missing, made from other files or damaged: converted (again), into the folder or, when that
        // cannot be written, into memory.
        for (const bool inFolder : {true, false}) {
            auto writer =
                ConvertedWeights::Writer::create(inFolder ? path : std::filesystem::path(), identity);
            if (!writer) {
                if (inFolder) continue;
                return fail(writer.error());
            }
            bool storageFailed = false;
            Result<void, Error> converted;
            try {
                converted =
                    convert(pieces, *reader, format, *model->pool_, **writer, options.stop, storageFailed);
            } catch (const std::bad_alloc&) {
                return fail(MLModelError::make(MLModelError::AllocationFailed,
                                               "Not enough memory to load the model."));
            }
            if (!converted) {
                if (storageFailed && inFolder) continue;
                return fail(converted.error());
            }
            auto finished = (*writer)->finish(*model->pool_);
            if (finished) {
                file = *finished;
                break;
            }
            if (!inFolder) return fail(finished.error());
        }
    }
    if (options.stop.stop_requested()) return fail(Error::cancelled());
    model->file_ = file;
    std::uint64_t offset = 0;
    for (const auto& piece : pieces) {
        offset = aligned(offset);
        piece.place(file->data() + offset);
        offset += piece.bytes(format);
    }
    model->inverseFrequencies_ = c.rotaryInverseFrequencies();
    return model;
}

std::vector<double> DecoderConfig::rotaryInverseFrequencies() const {
    std::vector<double> frequencies(static_cast<size_t>(headDim / 2));
    for (int i = 0; i < headDim / 2; ++i) frequencies[i] = std::pow(ropeTheta, -2.0 * i / headDim);
    if (!llama3RopeScaling) return frequencies;
    const auto& s = *llama3RopeScaling;
    const double lowFrequencyWavelength = s.originalMaxPositions / s.lowFreqFactor;
    const double highFrequencyWavelength = s.originalMaxPositions / s.highFreqFactor;
    for (double& frequency : frequencies) {
        const double wavelength = 2.0 * std::numbers::pi / frequency;
        if (wavelength < highFrequencyWavelength) continue;
        if (wavelength > lowFrequencyWavelength) {
            frequency /= s.factor;
            continue;
        }
        const double smooth = s.highFreqFactor == s.lowFreqFactor
                                  ? 0.0
                                  : (s.originalMaxPositions / wavelength - s.lowFreqFactor) /
                                        (s.highFreqFactor - s.lowFreqFactor);
        frequency = (1.0 - smooth) * frequency / s.factor + smooth * frequency;
    }
    return frequencies;
}

int DecoderModel::threads() const { return pool_->threads(); }

std::uint64_t DecoderModel::weightBytesPerToken() const {
    std::uint64_t total = lmHead_->bytes();
    for (const auto& layer : layers_) {
        total += layer.qkv.bytes() + layer.out.bytes() + layer.gateUp.bytes() + layer.down.bytes();
        total +=
            (layer.inputNorm.size() + layer.postNorm.size() + layer.qkvBias.size() + layer.outBias.size()) *
            sizeof(float);
    }
    return total;
}

std::unique_ptr<DecoderSession> DecoderModel::makeSession() const {
    return std::make_unique<DecoderSession>(shared_from_this());
}

// ---- Session ----

struct DecoderSession::Scratch {
    // One token.
    AlignedVector<float> x, h, qkv, attn, y, gateUp, scores;
    // A prefill chunk, [rows][width].
    AlignedVector<float> bx, bh, bqkv, battn, by, bgateUp, bscores;
    std::vector<float> cosines, sines;
};

DecoderSession::DecoderSession(std::shared_ptr<const DecoderModel> model)
    : model_(std::move(model)), scratch_(std::make_unique<Scratch>()) {
    const DecoderConfig& c = model_->config_;
    keys_.resize(static_cast<size_t>(c.layers));
    values_.resize(static_cast<size_t>(c.layers));
    Scratch& s = *scratch_;
    const size_t d = static_cast<size_t>(c.hiddenSize);
    s.x.resize(d);
    s.h.resize(d);
    s.y.resize(d);
    s.qkv.resize(static_cast<size_t>(c.queryWidth() + 2 * c.keyValueWidth()));
    s.attn.resize(static_cast<size_t>(c.queryWidth()));
    s.gateUp.resize(2 * static_cast<size_t>(c.intermediateSize));
    s.cosines.resize(static_cast<size_t>(c.headDim / 2));
    s.sines.resize(static_cast<size_t>(c.headDim / 2));
}

DecoderSession::~DecoderSession() = default;

int DecoderSession::contextSize() const { return model_->config_.maxPositions; }

void DecoderSession::truncate(int length) {
    if (length < 0) length = 0;
    if (length >= length_) return;
    length_ = length;
    tokens_.resize(static_cast<size_t>(length));
}

Result<void, Error> DecoderSession::reserve(int length) {
    if (length <= capacity_) return {};
    const DecoderConfig& c = model_->config_;
    const int capacity = std::min(c.maxPositions, std::max({length, 2 * capacity_, kInitialCapacity}));
    const size_t row = static_cast<size_t>(c.keyValueWidth());
    try {
        for (int l = 0; l < c.layers; ++l) {
            keys_[l].resize(row * capacity);
            values_[l].resize(row * capacity);
        }
        scratch_->scores.resize(static_cast<size_t>(c.heads) * capacity);
    } catch (const std::bad_alloc&) {
        return fail(
            MLModelError::make(MLModelError::AllocationFailed, "Not enough memory for a conversation of " +
                                                                   std::to_string(length) + " tokens."));
    }
    capacity_ = capacity;
    return {};
}

std::vector<float> DecoderSession::cachedKey(int layer, int position, int head) const {
    const int dh = model_->config_.headDim;
    std::vector<float> out(static_cast<size_t>(dh));
    const std::uint16_t* row =
        keys_.at(layer).data() + (static_cast<size_t>(position) * model_->config_.kvHeads + head) * dh;
    for (int i = 0; i < dh; ++i) out[i] = halfToFloat(row[i]);
    return out;
}

std::vector<float> DecoderSession::cachedValue(int layer, int position, int head) const {
    const int dh = model_->config_.headDim;
    std::vector<float> out(static_cast<size_t>(dh));
    const std::uint16_t* row =
        values_.at(layer).data() + (static_cast<size_t>(position) * model_->config_.kvHeads + head) * dh;
    for (int i = 0; i < dh; ++i) out[i] = halfToFloat(row[i]);
    return out;
}

Result<std::span<const float>, Error> DecoderSession::decode(int token, std::stop_token stop) {
    return append(std::span<const int>(&token, 1), stop);
}

Result<std::span<const float>, Error> DecoderSession::append(std::span<const int> tokens,
                                                             std::stop_token stop) {
    const DecoderConfig& c = model_->config_;
    if (tokens.empty())
        return fail(MLModelError::make(MLModelError::InvalidInput, "There are no tokens to run."));
    for (int token : tokens) {
        if (token < 0 || token >= c.vocabSize) {
            return fail(
                MLModelError::make(MLModelError::InvalidInput, "The token " + std::to_string(token) +
                                                                   " is outside the model's vocabulary."));
        }
    }
    if (static_cast<std::int64_t>(length_) + static_cast<std::int64_t>(tokens.size()) > c.maxPositions) {
        return fail(
            MLModelError::make(MLModelError::InvalidInput,
                               "The text is too long for the model: " +
                                   std::to_string(length_ + static_cast<std::int64_t>(tokens.size())) +
                                   " tokens, and its context holds " + std::to_string(c.maxPositions) + "."));
    }
    if (auto ok = reserve(length_ + static_cast<int>(tokens.size())); !ok) return fail(ok.error());
    try {
        logits_.resize(static_cast<size_t>(c.vocabSize));
    } catch (const std::bad_alloc&) {
        return fail(MLModelError::make(MLModelError::AllocationFailed, "Not enough memory for the logits."));
    }
    const int before = length_;
    Result<void, Error> outcome;
    if (tokens.size() == 1) {
        outcome = runOne(tokens[0], stop);
    } else {
        for (size_t done = 0; done < tokens.size() && outcome.ok();) {
            const int count = static_cast<int>(std::min<size_t>(kPrefillChunk, tokens.size() - done));
            const bool last = done + static_cast<size_t>(count) == tokens.size();
            try {
                outcome = runBatch(tokens.data() + done, count, last, stop);
            } catch (const std::bad_alloc&) {
                outcome = fail(MLModelError::make(MLModelError::AllocationFailed,
                                                  "Not enough memory to run the prompt."));
            }
            done += static_cast<size_t>(count);
        }
    }
    if (!outcome) {
        truncate(before);
        return fail(outcome.error());
    }
    return std::span<const float>(logits_.data(), logits_.size());
}

namespace {

// y[0 ... rows) = W x over the pool in blocks of rows (multiples of four); `after` runs on each block's
// rows as soon as they are done.
template <class Matrix, class After>
void matVec(ThreadPool& pool, const Matrix& w, const float* x, float* y, After&& after) {
    const auto& k = kernels::active();
    const int rows = w.rows;
    thread_local std::vector<std::int16_t> quantized;
    thread_local std::vector<float> quantizedScales;
    const auto input = w.prepare(k, x, quantized, quantizedScales);
    // Four blocks per thread: a thread that the system holds back leaves its share to the others.
    const int blocks = std::max(1, std::min(pool.threads() * 4, rows / 16));
    pool.parallelFor(blocks, [&](int task, int) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(rows) * task / blocks) & ~3;
        const int r1 = task + 1 == blocks
                           ? rows
                           : static_cast<int>(static_cast<std::int64_t>(rows) * (task + 1) / blocks) & ~3;
        if (r1 <= r0) return;
        w.gemv(k, input, y, r0, r1);
        after(r0, r1);
    });
}

} // namespace

void DecoderSession::rotate(float* vector, int heads, int position) const {
    // The half-split form: the pairs are (i, i + headDim / 2).
    const int dh = model_->config_.headDim, half = dh / 2;
    Scratch& s = *scratch_;
    for (int i = 0; i < half; ++i) {
        const double angle = position * model_->inverseFrequencies_[i];
        s.cosines[i] = static_cast<float>(std::cos(angle));
        s.sines[i] = static_cast<float>(std::sin(angle));
    }
    for (int h = 0; h < heads; ++h) {
        float* v = vector + h * dh;
        for (int i = 0; i < half; ++i) {
            const float a = v[i], b = v[i + half];
            v[i] = a * s.cosines[i] - b * s.sines[i];
            v[i + half] = b * s.cosines[i] + a * s.sines[i];
        }
    }
}

// One query head over the cached positions 0 ... position of its key-value head.
void DecoderSession::attend(int layer, int kvHead, const float* q, int position, float* out,
                            float* scores) const {
    const DecoderConfig& c = model_->config_;
    const auto& k = kernels::active();
    const int dh = c.headDim;
    const size_t ld = static_cast<size_t>(c.keyValueWidth());
    const std::uint16_t* keys = keys_[layer].data() + static_cast<size_t>(kvHead) * dh;
    const std::uint16_t* values = values_[layer].data() + static_cast<size_t>(kvHead) * dh;
    const int n = position + 1;
    k.gemvF16(keys, ld, q, scores, n, dh);
    const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
    for (int j = 0; j < n; ++j) scores[j] *= scale;
    k.softmax(scores, n);
    std::fill_n(out, dh, 0.0f);
    for (int j = 0; j < n; ++j) k.axpyF16(scores[j], values + static_cast<size_t>(j) * ld, out, dh);
}

void DecoderSession::embed(int token, float* out) const {
    const int d = model_->config_.hiddenSize;
    if (!model_->embedding_.empty()) {
        kernels::active().halfToFloat(model_->embedding_.data() + static_cast<size_t>(token) * d, out,
                                      static_cast<size_t>(d));
    } else {
        model_->lmHead_->row(token, out);
    }
}

void DecoderSession::store(int layer, int position, const float* keyValue) {
    const auto& k = kernels::active();
    const size_t width = static_cast<size_t>(model_->config_.keyValueWidth());
    k.floatToHalf(keyValue, keys_[layer].data() + static_cast<size_t>(position) * width, width);
    k.floatToHalf(keyValue + width, values_[layer].data() + static_cast<size_t>(position) * width, width);
}

Result<void, Error> DecoderSession::runOne(int token, std::stop_token& stop) {
    const DecoderModel& m = *model_;
    const DecoderConfig& c = m.config_;
    const auto& k = kernels::active();
    ThreadPool& pool = *m.pool_;
    Scratch& s = *scratch_;
    const int d = c.hiddenSize, qw = c.queryWidth(), inter = c.intermediateSize;
    const int position = length_;
    const int group = c.heads / c.kvHeads;
    const float eps = static_cast<float>(c.rmsNormEps);
    float* x = s.x.data();
    float* h = s.h.data();
    float* y = s.y.data();
    float* qkv = s.qkv.data();
    embed(token, x);
    for (int l = 0; l < c.layers; ++l) {
        const auto& layer = m.layers_[l];
        k.rmsNorm(x, h, layer.inputNorm.data(), d, eps);
        matVec(pool, layer.qkv, h, qkv, [&](int r0, int r1) {
            if (!layer.qkvBias.empty()) k.addInto(qkv + r0, layer.qkvBias.data() + r0, nullptr, r1 - r0);
        });
        rotate(qkv, c.heads + c.kvHeads, position); // the queries and the keys follow each other
        store(l, position, qkv + qw);
        pool.parallelFor(c.heads, [&](int head, int) {
            attend(l, head / group, qkv + head * c.headDim, position, s.attn.data() + head * c.headDim,
                   s.scores.data() + static_cast<size_t>(head) * capacity_);
        });
        matVec(pool, layer.out, s.attn.data(), y, [&](int r0, int r1) {
            k.addInto(x + r0, y + r0, layer.outBias.empty() ? nullptr : layer.outBias.data() + r0, r1 - r0);
        });
        k.rmsNorm(x, h, layer.postNorm.data(), d, eps);
        float* gateUp = s.gateUp.data();
        matVec(pool, layer.gateUp, h, gateUp, [](int, int) {});
        const int pieces = std::max(1, std::min(pool.threads(), inter / 256));
        pool.parallelFor(pieces, [&](int piece, int) {
            const int i0 = inter * piece / pieces, i1 = inter * (piece + 1) / pieces;
            k.siluMul(gateUp + i0, gateUp + inter + i0, i1 - i0);
        });
        matVec(pool, layer.down, gateUp, y,
               [&](int r0, int r1) { k.addInto(x + r0, y + r0, nullptr, r1 - r0); });
        if (stop.stop_requested()) return fail(Error::cancelled());
    }
    k.rmsNorm(x, h, m.finalNorm_.data(), d, eps);
    matVec(pool, *m.lmHead_, h, logits_.data(), [](int, int) {});
    tokens_.push_back(token);
    ++length_;
    return {};
}

Result<void, Error> DecoderSession::runBatch(const int* tokens, int count, bool wantLogits,
                                             std::stop_token& stop) {
    const DecoderModel& m = *model_;
    const DecoderConfig& c = m.config_;
    const auto& k = kernels::active();
    ThreadPool& pool = *m.pool_;
    Scratch& s = *scratch_;
    const int d = c.hiddenSize, qw = c.queryWidth(), kvw = c.keyValueWidth(), inter = c.intermediateSize;
    const int width = qw + 2 * kvw;
    const int dh = c.headDim;
    const int group = c.heads / c.kvHeads;
    const int start = length_;
    const float eps = static_cast<float>(c.rmsNormEps);
    const size_t rows = static_cast<size_t>(count);
    s.bx.resize(rows * d);
    s.bh.resize(rows * d);
    s.by.resize(rows * d);
    s.bqkv.resize(rows * width);
    s.battn.resize(rows * qw);
    s.bgateUp.resize(rows * 2 * inter);
    s.bscores.resize(static_cast<size_t>(pool.threads()) * capacity_);
    float* x = s.bx.data();
    float* hs = s.bh.data();
    float* ys = s.by.data();
    float* qkv = s.bqkv.data();
    float* gateUp = s.bgateUp.data();
    // Row blocks for the element-wise steps.
    const int blocks = std::max(1, std::min(pool.threads() * 2, count));
    auto forRows = [&](auto&& body) {
        pool.parallelFor(blocks, [&](int block, int) {
            const int r0 = count * block / blocks, r1 = count * (block + 1) / blocks;
            for (int r = r0; r < r1; ++r) body(r);
        });
    };
    for (int r = 0; r < count; ++r) embed(tokens[r], x + static_cast<size_t>(r) * d);
    for (int l = 0; l < c.layers; ++l) {
        const auto& layer = m.layers_[l];
        forRows([&](int r) {
            k.rmsNorm(x + static_cast<size_t>(r) * d, hs + static_cast<size_t>(r) * d, layer.inputNorm.data(),
                      d, eps);
        });
        layer.qkv.gemm(pool, count, hs, d, qkv, width);
        // The rotation's tables are per position: one thread for them all (cheap next to the products).
        for (int r = 0; r < count; ++r) {
            float* row = qkv + static_cast<size_t>(r) * width;
            if (!layer.qkvBias.empty()) k.addInto(row, layer.qkvBias.data(), nullptr, width);
            rotate(row, c.heads + c.kvHeads, start + r);
            store(l, start + r, row + qw);
        }
        pool.parallelFor(c.heads * count, [&](int task, int worker) {
            const int head = task % c.heads, r = task / c.heads;
            attend(l, head / group, qkv + static_cast<size_t>(r) * width + head * dh, start + r,
                   s.battn.data() + static_cast<size_t>(r) * qw + head * dh,
                   s.bscores.data() + static_cast<size_t>(worker) * capacity_);
        });
        layer.out.gemm(pool, count, s.battn.data(), qw, ys, d);
        forRows([&](int r) {
            k.addInto(x + static_cast<size_t>(r) * d, ys + static_cast<size_t>(r) * d,
                      layer.outBias.empty() ? nullptr : layer.outBias.data(), d);
            k.rmsNorm(x + static_cast<size_t>(r) * d, hs + static_cast<size_t>(r) * d, layer.postNorm.data(),
                      d, eps);
        });
        layer.gateUp.gemm(pool, count, hs, d, gateUp, 2 * inter);
        forRows([&](int r) {
            float* row = gateUp + static_cast<size_t>(r) * 2 * inter;
            k.siluMul(row, row + inter, inter);
        });
        layer.down.gemm(pool, count, gateUp, 2 * inter, ys, d);
        forRows([&](int r) {
            k.addInto(x + static_cast<size_t>(r) * d, ys + static_cast<size_t>(r) * d, nullptr, d);
        });
        if (stop.stop_requested()) return fail(Error::cancelled());
    }
    if (wantLogits) {
        const float* last = x + static_cast<size_t>(count - 1) * d;
        k.rmsNorm(last, s.h.data(), m.finalNorm_.data(), d, eps);
        matVec(pool, *m.lmHead_, s.h.data(), logits_.data(), [](int, int) {});
    }
    tokens_.insert(tokens_.end(), tokens, tokens + count);
    length_ += count;
    return {};
}

} // namespace talvora
