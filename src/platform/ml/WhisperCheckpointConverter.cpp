#include "platform/ml/WhisperCheckpointConverter.h"

#include "foundation/JsonReader.h"
#include "platform/ml/CompiledModelDescription.h"
#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/SafeTensorsFile.h"
#include "platform/ml/TokenizerFileLimits.h"
#include "platform/ml/WhisperModelWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace talvora {

namespace {

namespace fs = std::filesystem;
using DType = SafeTensorsFile::DType;

constexpr const char* kConfigFile = "config.json";
constexpr const char* kGenerationConfigFile = "generation_config.json";
constexpr const char* kWeightsFile = "model.safetensors";
constexpr const char* kTokenizerFile = "tokenizer.json";
constexpr const char* kTokenizerConfigFile = "tokenizer_config.json";
constexpr const char* kPreprocessorConfigFile = "preprocessor_config.json";

constexpr std::uintmax_t kMaxConfigBytes = 1u << 20;
// A configuration of a megabyte takes at most about 40 MiB once read; the real ones take a few kilobytes.
constexpr std::size_t kMaxConfigMemory = 8u << 20;
constexpr int kMaxJsonDepth = 32;
// Values converted per step: small enough to keep the working memory low, large enough to be fast.
constexpr size_t kChunk = 1u << 20;

Error invalid(const std::string& file, const std::string& why) {
    return MLModelError::make(MLModelError::InvalidModel, "The checkpoint's " + file + " is invalid: " + why);
}

Error unusableDestination(const fs::path& destination, const std::string& why) {
    return MLModelError::make(MLModelError::InvalidInput,
                              "Cannot convert the checkpoint into " + destination.string() + ": " + why);
}

Error writeFailed(const fs::path& path, int code) {
    return MLModelError::make(MLModelError::InvalidModel,
                              "Could not write " + path.string() + ": " + std::strerror(code));
}

// The JSON object in folder/name; nothing when the file is absent and not required.
Result<std::optional<nlohmann::json>, Error> readJsonObject(const fs::path& folder, const char* name,
                                                            std::uintmax_t maxBytes, std::size_t maxMemory,
                                                            bool required) {
    const fs::path path = folder / name;
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) {
        if (!required) return std::optional<nlohmann::json>();
        return fail(MLModelError::make(MLModelError::ModelNotFound, std::string("The checkpoint has no ") +
                                                                        name + " (in " + folder.string() +
                                                                        ")."));
    }
    if (!fs::is_regular_file(status)) return fail(invalid(name, "it is not a file"));
    const auto size = fs::file_size(path, error);
    if (error || size > maxBytes) {
        return fail(invalid(name, "it is larger than " + std::to_string(maxBytes >> 20) + " MiB"));
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return fail(invalid(name, "it could not be read"));
    auto json = json::read(text, {.maxDepth = kMaxJsonDepth, .maxMemory = maxMemory});
    if (!json && json.error() == json::ReadError::TooDeep)
        return fail(invalid(name, "it is nested too deeply"));
    if (!json && json.error() == json::ReadError::TooManyValues)
        return fail(invalid(name, "it holds too many values"));
    if (!json || !json->is_object()) return fail(invalid(name, "it is not a JSON object"));
    return std::optional<nlohmann::json>(std::move(json).value());
}

// Reads an integer key of config.json between 1 and `maximum` (the bounds of our model description).
Result<int, Error> configInteger(const nlohmann::json& config, const char* key, int maximum) {
    const auto it = config.find(key);
    if (it == config.end()) return fail(invalid(kConfigFile, std::string("it lacks \"") + key + "\""));
    if (!it->is_number_integer())
        return fail(invalid(kConfigFile, std::string("\"") + key + "\" is not an integer"));
    const auto value = it->get<std::int64_t>();
    if (value < 1 || value > maximum) {
        return fail(invalid(kConfigFile, std::string("\"") + key + "\" = " + std::to_string(value) +
                                             " is outside 1 ... " + std::to_string(maximum)));
    }
    return static_cast<int>(value);
}

Result<WhisperDimensions, Error> dimensionsFrom(const nlohmann::json& config) {
    struct Key {
        const char* key;
        int maximum;
        std::vector<int WhisperDimensions::*> fields;
    };
    const Key keys[] = {
        {"num_mel_bins", 512, {&WhisperDimensions::nMels}},
        {"max_source_positions", 4096, {&WhisperDimensions::nAudioCtx}},
        {"d_model", 8192, {&WhisperDimensions::nAudioState, &WhisperDimensions::nTextState}},
        {"encoder_attention_heads", 256, {&WhisperDimensions::nAudioHead}},
        {"encoder_layers", 256, {&WhisperDimensions::nAudioLayer}},
        {"vocab_size", 1 << 20, {&WhisperDimensions::nVocab}},
        {"max_target_positions", 65536, {&WhisperDimensions::nTextCtx}},
        {"decoder_attention_heads", 256, {&WhisperDimensions::nTextHead}},
        {"decoder_layers", 256, {&WhisperDimensions::nTextLayer}},
    };
    WhisperDimensions d;
    for (const auto& key : keys) {
        auto value = configInteger(config, key.key, key.maximum);
        if (!value) return fail(value.error());
        for (auto field : key.fields) d.*field = *value;
    }
    if (d.nAudioState % d.nAudioHead != 0)
        return fail(invalid(kConfigFile, "\"d_model\" is not a multiple of \"encoder_attention_heads\""));
    if (d.nTextState % d.nTextHead != 0)
        return fail(invalid(kConfigFile, "\"d_model\" is not a multiple of \"decoder_attention_heads\""));
    // Our runtime's feed-forward layers are four times as wide as the model, as in every Whisper size.
    for (const char* key : {"encoder_ffn_dim", "decoder_ffn_dim"}) {
        const auto it = config.find(key);
        if (it == config.end() || it->is_null()) continue;
        if (!it->is_number_integer() || it->get<std::int64_t>() != 4 * std::int64_t{d.nAudioState}) {
            return fail(invalid(kConfigFile, std::string("\"") + key + "\" is " + it->dump() +
                                                 "; only feed-forward layers of 4 x d_model = " +
                                                 std::to_string(4 * d.nAudioState) + " can be converted"));
        }
    }
    return d;
}

// The audio front end our mel model computes: 16 kHz, 400-point transform, hop of 160, n_mels bands.
Result<void, Error> checkPreprocessor(const nlohmann::json& preprocessor, const WhisperDimensions& d) {
    const std::pair<const char*, std::int64_t> expected[] = {
        {"feature_size", d.nMels},
        {"sampling_rate", 16000},
        {"hop_length", CompiledModelDescription::kHopLength},
        {"n_fft", 400}};
    for (const auto& [key, value] : expected) {
        const auto it = preprocessor.find(key);
        if (it == preprocessor.end() || it->is_null()) continue;
        if (!it->is_number_integer() || it->get<std::int64_t>() != value) {
            return fail(invalid(kPreprocessorConfigFile, std::string("\"") + key + "\" is " + it->dump() +
                                                             ", expected " + std::to_string(value)));
        }
    }
    return {};
}

Result<std::vector<std::pair<int, int>>, Error>
alignmentHeadsFrom(const std::optional<nlohmann::json>& generation, const WhisperDimensions& d) {
    std::vector<std::pair<int, int>> heads;
    if (!generation) return heads;
    const auto it = generation->find("alignment_heads");
    if (it == generation->end() || it->is_null()) return heads;
    if (!it->is_array() ||
        it->size() > static_cast<size_t>(d.nTextLayer) * static_cast<size_t>(d.nTextHead)) {
        return fail(invalid(kGenerationConfigFile,
                            "\"alignment_heads\" is not a list of at most layers x heads pairs"));
    }
    std::set<std::pair<int, int>> seen;
    for (const auto& pair : *it) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_number_integer())
            return fail(invalid(kGenerationConfigFile, "an alignment head is not a [layer, head] pair"));
        const auto layer = pair[0].get<std::int64_t>();
        const auto head = pair[1].get<std::int64_t>();
        if (layer < 0 || layer >= d.nTextLayer || head < 0 || head >= d.nTextHead) {
            return fail(invalid(kGenerationConfigFile, "the alignment head " + pair.dump() +
                                                           " is outside the decoder's " +
                                                           std::to_string(d.nTextLayer) + " layers and " +
                                                           std::to_string(d.nTextHead) + " heads"));
        }
        if (seen.emplace(static_cast<int>(layer), static_cast<int>(head)).second)
            heads.emplace_back(static_cast<int>(layer), static_cast<int>(head));
    }
    return heads;
}

// Checkpoint parameter names. The hub's checkpoints spell our "encoder.blocks.0.attn.query.weight"
// "model.encoder.layers.0.self_attn.q_proj.weight"; others use our names, with or without "model.".
struct Naming {
    std::string prefix; // "model." or ""
    bool hub = true;
};

std::vector<std::string> split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(name.substr(start, dot - start));
    parts.push_back(name.substr(start));
    return parts;
}

std::string hubName(const std::string& ours) {
    if (ours == "encoder.positional_embedding") return "encoder.embed_positions.weight";
    if (ours == "decoder.positional_embedding") return "decoder.embed_positions.weight";
    if (ours == "decoder.token_embedding.weight") return "decoder.embed_tokens.weight";
    std::vector<std::string> parts = split(ours);
    if (parts.size() == 3 && (parts[1] == "ln_post" || parts[1] == "ln"))
        return parts[0] + ".layer_norm." + parts[2];
    if (parts.size() < 5 || parts[1] != "blocks") return ours; // conv1, conv2
    // side, "blocks", n, module..., "weight"|"bias"
    std::vector<std::string> module(parts.begin() + 3, parts.end() - 1);
    std::vector<std::string> mapped;
    if (module.size() == 1 && module[0] == "attn_ln") {
        mapped = {"self_attn_layer_norm"};
    } else if (module.size() == 1 && module[0] == "cross_attn_ln") {
        mapped = {"encoder_attn_layer_norm"};
    } else if (module.size() == 1 && module[0] == "mlp_ln") {
        mapped = {"final_layer_norm"};
    } else if (module.size() == 2 && module[0] == "mlp") {
        mapped = {module[1] == "0" ? "fc1" : "fc2"};
    } else if (module.size() == 2) {
        const std::string attention = module[0] == "attn" ? "self_attn" : "encoder_attn";
        const std::string projection = module[1] == "query"   ? "q_proj"
                                       : module[1] == "key"   ? "k_proj"
                                       : module[1] == "value" ? "v_proj"
                                                              : "out_proj";
        mapped = {attention, projection};
    } else {
        return ours;
    }
    std::string name = parts[0] + ".layers." + parts[2];
    for (const auto& m : mapped) name += "." + m;
    return name + "." + parts.back();
}

std::string sourceName(const Naming& naming, const std::string& ours) {
    return naming.prefix + (naming.hub ? hubName(ours) : ours);
}

struct Planned {
    std::string name;       // ours
    std::string sourceName; // in the checkpoint
    std::vector<std::int64_t> shape;
    const SafeTensorsFile::Tensor* source = nullptr;
};

// Converts values [first, first + count) of a tensor to half precision. False when a value is not finite
// or too large for half precision.
bool toHalves(const SafeTensorsFile::Tensor& tensor, size_t first, size_t count, std::uint16_t* out,
              std::vector<float>& scratch) {
    const unsigned char* data = tensor.data + first * SafeTensorsFile::dtypeSize(tensor.dtype);
    if (tensor.dtype == DType::F16) {
        std::memcpy(out, data, 2 * count);
    } else {
        scratch.resize(count);
        if (tensor.dtype == DType::F32) {
            std::memcpy(scratch.data(), data, 4 * count);
        } else { // BF16: the upper half of an F32
            for (size_t i = 0; i < count; ++i) {
                std::uint16_t b;
                std::memcpy(&b, data + 2 * i, 2);
                const std::uint32_t bits = static_cast<std::uint32_t>(b) << 16;
                std::memcpy(&scratch[i], &bits, 4);
            }
        }
        kernels::active().floatToHalf(scratch.data(), out, count);
    }
    std::uint16_t special = 0;
    for (size_t i = 0; i < count; ++i) special |= static_cast<std::uint16_t>((out[i] & 0x7c00u) == 0x7c00u);
    return special == 0;
}

float valueAt(const SafeTensorsFile::Tensor& tensor, size_t index) {
    if (tensor.dtype == DType::F32) {
        float v;
        std::memcpy(&v, tensor.data + 4 * index, 4);
        return v;
    }
    std::uint16_t h;
    std::memcpy(&h, tensor.data + 2 * index, 2);
    if (tensor.dtype == DType::F16) return halfToFloat(h);
    const std::uint32_t bits = static_cast<std::uint32_t>(h) << 16;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Bytes of the checkpoint that are not needed again: leave them to the page cache instead of our resident
// memory (the mapping is private and read-only, so nothing is lost; a page read again is simply mapped
// again). The kernel maps a few pages around each one read, also behind it, so a stretch behind `data`
// is released too, down to `floor` (the start of the file's data, inside the mapping).
void releasePages(const unsigned char* floor, const unsigned char* data, std::uint64_t size) {
    constexpr std::uintptr_t kBehind = 1u << 20;
    if (size == 0) return;
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto lowest = reinterpret_cast<std::uintptr_t>(floor) & ~(pageSize - 1);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = std::max(lowest, (start > kBehind ? start - kBehind : 0) & ~(pageSize - 1));
    const auto end = start + size;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

class FileWriter {
public:
    explicit FileWriter(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0) error_ = errno;
    }
    ~FileWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool write(const void* data, size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0 && error_ == 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0) {
                if (errno != EINTR) error_ = errno;
                continue;
            }
            bytes += written;
            size -= static_cast<size_t>(written);
        }
        return error_ == 0;
    }
    Result<void, Error> finish() {
        if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
        if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
        if (error_ != 0) return fail(writeFailed(path_, error_));
        return {};
    }
    Result<void, Error> failure() const { return fail(writeFailed(path_, error_)); }

private:
    fs::path path_;
    int fd_ = -1;
    int error_ = 0;
};

class Converter {
public:
    Converter(fs::path checkpoint, fs::path destination, const WhisperCheckpointConversion& options)
        : checkpoint_(std::move(checkpoint)), destination_(std::move(destination)), options_(options) {}

    Result<void, Error> run() {
        if (auto ok = checkDestination(); !ok) return ok;
        if (auto ok = readCheckpoint(); !ok) return ok;
        if (stopped()) return fail(Error::cancelled());
        report(0.0);
        std::error_code error;
        if (!fs::create_directory(destination_, error))
            return fail(unusableDestination(destination_, error ? error.message() : "it already exists"));
        created_ = true;
        if (auto ok = writeVariant(); !ok) return ok;
        if (auto ok = verify(); !ok) return ok;
        report(1.0);
        done_ = true;
        return {};
    }

    ~Converter() {
        if (created_ && !done_) {
            std::error_code error;
            fs::remove_all(destination_, error);
        }
    }

private:
    bool stopped() const { return options_.stop.stop_requested(); }
    void report(double fraction) const {
        if (options_.progress) options_.progress(fraction);
    }

    Result<void, Error> checkDestination() {
        if (options_.cacheLength < 1) {
            return fail(MLModelError::make(MLModelError::InvalidInput,
                                           "The decoder's cache length must be at least 1."));
        }
        std::error_code error;
        if (fs::exists(fs::symlink_status(destination_, error)))
            return fail(unusableDestination(destination_, "it already exists"));
        const fs::path parent =
            destination_.parent_path().empty() ? fs::path(".") : destination_.parent_path();
        if (!fs::is_directory(parent, error))
            return fail(unusableDestination(destination_, "its folder does not exist"));
        return {};
    }

    Result<void, Error> readCheckpoint() {
        auto config = readJsonObject(checkpoint_, kConfigFile, kMaxConfigBytes, kMaxConfigMemory, true);
        if (!config) return fail(config.error());
        auto dimensions = dimensionsFrom(**config);
        if (!dimensions) return fail(dimensions.error());
        d_ = *dimensions;
        cacheLength_ = std::min(options_.cacheLength, d_.nTextCtx);

        auto generation =
            readJsonObject(checkpoint_, kGenerationConfigFile, kMaxConfigBytes, kMaxConfigMemory, false);
        if (!generation) return fail(generation.error());
        auto heads = alignmentHeadsFrom(*generation, d_);
        if (!heads) return fail(heads.error());
        alignmentHeads_ = std::move(*heads);

        auto preprocessor =
            readJsonObject(checkpoint_, kPreprocessorConfigFile, kMaxConfigBytes, kMaxConfigMemory, false);
        if (!preprocessor) return fail(preprocessor.error());
        if (*preprocessor) {
            if (auto ok = checkPreprocessor(**preprocessor, d_); !ok) return ok;
        }

        // The tokenizer files are copied as they are; they must at least be JSON objects, and tokenizer.json
        // must hold a tokenizer model.
        auto tokenizer = readJsonObject(checkpoint_, kTokenizerFile, ml::kMaxTokenizerFileBytes,
                                        ml::kMaxTokenizerMemory, true);
        if (!tokenizer) return fail(tokenizer.error());
        const auto model = (*tokenizer)->find("model");
        if (model == (*tokenizer)->end() || !model->is_object())
            return fail(invalid(kTokenizerFile, "it holds no tokenizer \"model\""));
        tokenizer->reset();
        auto tokenizerConfig = readJsonObject(checkpoint_, kTokenizerConfigFile, ml::kMaxTokenizerConfigBytes,
                                              ml::kMaxTokenizerConfigMemory, false);
        if (!tokenizerConfig) return fail(tokenizerConfig.error());
        hasTokenizerConfig_ = tokenizerConfig->has_value();

        if (!fs::exists(checkpoint_ / kWeightsFile)) {
            return fail(MLModelError::make(MLModelError::ModelNotFound,
                                           std::string("The checkpoint has no ") + kWeightsFile + " (in " +
                                               checkpoint_.string() + ")."));
        }
        auto weights = SafeTensorsFile::open(checkpoint_ / kWeightsFile);
        if (!weights) return fail(weights.error()); // it names the file and what is wrong
        weights_ = std::move(*weights);
        for (const auto& [name, tensor] : weights_->tensors()) {
            if (tensor.byteSize > 0 && (dataStart_ == nullptr || tensor.data < dataStart_))
                dataStart_ = tensor.data;
        }
        return planTensors();
    }

    Result<void, Error> planTensors() {
        Naming naming;
        if (weights_->find("model.encoder.embed_positions.weight") != nullptr) {
            naming = {"model.", true};
        } else if (weights_->find("encoder.embed_positions.weight") != nullptr) {
            naming = {"", true};
        } else if (weights_->find("model.encoder.positional_embedding") != nullptr) {
            naming = {"model.", false};
        } else if (weights_->find("encoder.positional_embedding") != nullptr) {
            naming = {"", false};
        } else {
            return fail(invalid(kWeightsFile, "it lacks model.encoder.embed_positions.weight (are these the "
                                              "weights of a Whisper model?)"));
        }
        for (auto& [name, shape] : WhisperModelWriter::parameterShapes(d_)) {
            Planned p{name, sourceName(naming, name), shape, nullptr};
            p.source = weights_->find(p.sourceName);
            if (p.source == nullptr)
                return fail(invalid(kWeightsFile, "it lacks the tensor " + p.sourceName));
            if (p.source->dtype != DType::F32 && p.source->dtype != DType::F16 &&
                p.source->dtype != DType::BF16) {
                return fail(invalid(kWeightsFile, "the tensor " + p.sourceName + " has the dtype " +
                                                      SafeTensorsFile::dtypeName(p.source->dtype) +
                                                      "; only F32, F16 and BF16 weights can be converted"));
            }
            if (p.source->shape != p.shape) {
                return fail(invalid(kWeightsFile, "the tensor " + p.sourceName + " has the shape " +
                                                      shapeText(p.source->shape) +
                                                      ", but config.json gives " + shapeText(p.shape)));
            }
            totalValues_ += static_cast<std::uint64_t>(p.source->count());
            (name.rfind("encoder.", 0) == 0 ? encoder_ : decoder_).push_back(std::move(p));
        }
        return checkTiedProjection(naming);
    }

    // Our decoder computes its logits with the token embedding; a separate output projection must equal it.
    Result<void, Error> checkTiedProjection(const Naming& naming) {
        const SafeTensorsFile::Tensor* projection = nullptr;
        std::string name;
        for (std::string candidate : {naming.prefix + "proj_out.weight", std::string("proj_out.weight")}) {
            if ((projection = weights_->find(candidate)) != nullptr) {
                name = candidate;
                break;
            }
        }
        if (projection == nullptr) return {};
        const SafeTensorsFile::Tensor* embedding = nullptr;
        for (const auto& p : decoder_) {
            if (p.name == "decoder.token_embedding.weight") embedding = p.source;
        }
        bool equal = projection->shape == embedding->shape &&
                     (projection->dtype == DType::F32 || projection->dtype == DType::F16 ||
                      projection->dtype == DType::BF16);
        // Compared a piece at a time, each piece's pages released after it.
        const auto count = static_cast<size_t>(embedding->count());
        const size_t projectionSize = SafeTensorsFile::dtypeSize(projection->dtype);
        const size_t embeddingSize = SafeTensorsFile::dtypeSize(embedding->dtype);
        for (size_t first = 0; equal && first < count; first += kChunk) {
            if (stopped()) return fail(Error::cancelled());
            const size_t n = std::min(kChunk, count - first);
            if (projection->dtype == embedding->dtype) {
                equal = std::memcmp(projection->data + first * projectionSize,
                                    embedding->data + first * embeddingSize, n * embeddingSize) == 0;
            } else {
                for (size_t i = first; equal && i < first + n; ++i)
                    equal = valueAt(*projection, i) == valueAt(*embedding, i);
            }
            releasePages(dataStart_, projection->data + first * projectionSize, n * projectionSize);
            releasePages(dataStart_, embedding->data + first * embeddingSize, n * embeddingSize);
        }
        if (!equal) {
            return fail(invalid(kWeightsFile, "the output projection " + name +
                                                  " differs from the token embedding (only models that "
                                                  "share them can be converted)"));
        }
        return {};
    }

    Result<void, Error> writeVariant() {
        const fs::path mel = destination_ / "MelSpectrogram.mlmodelc";
        const fs::path encoder = destination_ / "AudioEncoder.mlmodelc";
        const fs::path decoder = destination_ / "TextDecoder.mlmodelc";
        if (auto ok = WhisperModelWriter::writeDescription(mel, CompiledModelKind::MelSpectrogram, d_,
                                                           cacheLength_, {});
            !ok)
            return ok;
        if (auto ok = WhisperModelWriter::writeDescription(encoder, CompiledModelKind::AudioEncoder, d_,
                                                           cacheLength_, {});
            !ok)
            return ok;
        if (auto ok = WhisperModelWriter::writeDescription(decoder, CompiledModelKind::TextDecoder, d_,
                                                           cacheLength_, alignmentHeads_);
            !ok)
            return ok;
        if (auto ok = writeWeights(encoder / "weights.safetensors", encoder_); !ok) return ok;
        if (auto ok = writeWeights(decoder / "weights.safetensors", decoder_); !ok) return ok;
        std::vector<const char*> tokenizerFiles{kTokenizerFile};
        if (hasTokenizerConfig_) tokenizerFiles.push_back(kTokenizerConfigFile);
        for (const char* name : tokenizerFiles) {
            std::error_code error;
            if (!fs::copy_file(checkpoint_ / name, destination_ / name, error))
                return fail(writeFailed(destination_ / name, error.value()));
        }
        return {};
    }

    Result<void, Error> writeWeights(const fs::path& path, const std::vector<Planned>& tensors) {
        nlohmann::ordered_json header = nlohmann::ordered_json::object();
        std::uint64_t offset = 0;
        for (const auto& t : tensors) {
            const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(t.source->count());
            header[t.name] = {
                {"dtype", "F16"}, {"shape", t.shape}, {"data_offsets", {offset, offset + bytes}}};
            offset += bytes;
        }
        const std::string prologue = SafeTensorsFile::encodeHeader(header.dump());
        FileWriter out(path);
        if (!out.write(prologue.data(), prologue.size())) return out.failure();
        std::vector<std::uint16_t> halves(kChunk);
        std::vector<float> scratch;
        for (const auto& t : tensors) {
            const auto count = static_cast<size_t>(t.source->count());
            for (size_t first = 0; first < count; first += kChunk) {
                if (stopped()) return fail(Error::cancelled());
                const size_t n = std::min(kChunk, count - first);
                if (!toHalves(*t.source, first, n, halves.data(), scratch)) {
                    return fail(invalid(kWeightsFile, "the tensor " + t.sourceName +
                                                          " holds values that are not finite or too large "
                                                          "for half precision"));
                }
                if (!out.write(halves.data(), 2 * n)) return out.failure();
                const size_t elementSize = SafeTensorsFile::dtypeSize(t.source->dtype);
                releasePages(dataStart_, t.source->data + first * elementSize, n * elementSize);
                doneValues_ += n;
                report(0.99 * static_cast<double>(doneValues_) /
                       static_cast<double>(std::max<std::uint64_t>(1, totalValues_)));
            }
        }
        return out.finish();
    }

    // The written folder as the runtime will see it: the three descriptions, and every weight present in
    // F16 with its shape.
    Result<void, Error> verify() {
        auto failed = [](const std::string& why) {
            return MLModelError::make(MLModelError::InvalidModel,
                                      "The converted model did not pass its checks: " + why);
        };
        const std::pair<const char*, const std::vector<Planned>*> models[] = {
            {"MelSpectrogram.mlmodelc", nullptr},
            {"AudioEncoder.mlmodelc", &encoder_},
            {"TextDecoder.mlmodelc", &decoder_}};
        for (const auto& [folder, tensors] : models) {
            auto description = CompiledModelDescription::read(destination_ / folder);
            if (!description) return fail(failed(description.error().message));
            const auto& got = description->dimensions;
            if (std::memcmp(&got, &d_, sizeof d_) != 0)
                return fail(failed(std::string(folder) + " has other dimensions"));
            if (description->kind == CompiledModelKind::TextDecoder &&
                (description->cacheLength != cacheLength_ ||
                 description->alignmentHeads != alignmentHeads_)) {
                return fail(failed("the decoder's cache length or alignment heads differ"));
            }
            if (tensors == nullptr) continue;
            auto weights = SafeTensorsFile::open(description->weightsPath);
            if (!weights) return fail(failed(weights.error().message));
            if ((*weights)->tensors().size() != tensors->size())
                return fail(failed(std::string(folder) + " holds other tensors than expected"));
            for (const auto& t : *tensors) {
                const auto* written = (*weights)->find(t.name);
                if (written == nullptr || written->dtype != DType::F16 || written->shape != t.shape)
                    return fail(
                        failed(std::string(folder) + " lacks " + t.name + " in F16 " + shapeText(t.shape)));
            }
        }
        // Everything on disk before the folder is reported complete.
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(destination_, error)) {
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
        if (const int fd = ::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        return {};
    }

    fs::path checkpoint_;
    fs::path destination_;
    const WhisperCheckpointConversion& options_;
    WhisperDimensions d_;
    int cacheLength_ = 0;
    std::vector<std::pair<int, int>> alignmentHeads_;
    bool hasTokenizerConfig_ = false;
    std::shared_ptr<SafeTensorsFile> weights_;
    const unsigned char* dataStart_ = nullptr; // the lowest tensor byte of the mapped checkpoint
    std::vector<Planned> encoder_, decoder_;
    std::uint64_t totalValues_ = 0, doneValues_ = 0;
    bool created_ = false;
    bool done_ = false;
};

} // namespace

const std::vector<std::string>& WhisperCheckpointConverter::checkpointFiles() {
    static const std::vector<std::string> files{kConfigFile,          kGenerationConfigFile,
                                                kWeightsFile,         kTokenizerFile,
                                                kTokenizerConfigFile, kPreprocessorConfigFile};
    return files;
}

Result<void, Error> WhisperCheckpointConverter::convert(const fs::path& checkpointFolder,
                                                        const fs::path& destination,
                                                        const WhisperCheckpointConversion& options) {
    Converter converter(checkpointFolder, destination, options);
    try {
        return converter.run();
    } catch (const std::bad_alloc&) {
        return fail(MLModelError::make(MLModelError::AllocationFailed,
                                       "Not enough memory to convert the checkpoint."));
    } catch (const std::exception& e) {
        return fail(MLModelError::make(MLModelError::InvalidModel,
                                       std::string("The checkpoint could not be converted: ") + e.what()));
    }
}

} // namespace talvora
