#include "platform/ml/DecoderCheckpointWriter.h"

#include "platform/ml/Half.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/SplitMix.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace talvora {

namespace {

Error checkpointWriteError(const std::filesystem::path& path) {
    return MLModelError::make(MLModelError::InvalidModel, "Could not write " + path.string() + ".");
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Values with a scale that keeps the activations of order one: matrices N(0, 1/cols), norms near one,
// small biases.
void fill(const DecoderCheckpointWriter::Parameter& p, SplitMix& random, std::vector<float>& values) {
    std::uint64_t count = 1;
    for (auto n : p.shape) count *= static_cast<std::uint64_t>(n);
    values.resize(count);
    float mean = 0, scale = 0.1f;
    if (endsWith(p.name, "norm.weight")) {
        mean = 1.0f;
    } else if (p.name == "model.embed_tokens.weight") {
        scale = 0.5f;
    } else if (p.shape.size() == 2) {
        scale = 1.0f / std::sqrt(static_cast<float>(p.shape[1]));
    }
    for (auto& v : values) v = mean + scale * random.normal();
}

void encode(const std::vector<float>& values, SafeTensorsFile::DType dtype, std::vector<char>& out) {
    using D = SafeTensorsFile::DType;
    const size_t size = SafeTensorsFile::dtypeSize(dtype);
    out.assign(values.size() * size, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        if (dtype == D::F32) {
            std::memcpy(out.data() + 4 * i, &values[i], 4);
        } else if (dtype == D::F16) {
            const std::uint16_t h = floatToHalf(values[i]);
            std::memcpy(out.data() + 2 * i, &h, 2);
        } else if (dtype == D::BF16) {
            std::uint32_t bits;
            std::memcpy(&bits, &values[i], 4);
            const std::uint16_t b = static_cast<std::uint16_t>((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
            std::memcpy(out.data() + 2 * i, &b, 2);
        } // other dtypes: zero bytes of the right size
    }
}

} // namespace

std::vector<DecoderCheckpointWriter::Parameter> DecoderCheckpointWriter::parameters(const DecoderConfig& c) {
    const std::int64_t d = c.hiddenSize, qw = c.queryWidth(), kvw = c.keyValueWidth(),
                       inter = c.intermediateSize;
    std::vector<Parameter> list;
    list.push_back({"model.embed_tokens.weight", {c.vocabSize, d}});
    for (int l = 0; l < c.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        list.push_back({p + "input_layernorm.weight", {d}});
        list.push_back({p + "self_attn.q_proj.weight", {qw, d}});
        list.push_back({p + "self_attn.k_proj.weight", {kvw, d}});
        list.push_back({p + "self_attn.v_proj.weight", {kvw, d}});
        if (c.qkvBias) {
            list.push_back({p + "self_attn.q_proj.bias", {qw}});
            list.push_back({p + "self_attn.k_proj.bias", {kvw}});
            list.push_back({p + "self_attn.v_proj.bias", {kvw}});
        }
        list.push_back({p + "self_attn.o_proj.weight", {d, qw}});
        if (c.outputBias) list.push_back({p + "self_attn.o_proj.bias", {d}});
        list.push_back({p + "post_attention_layernorm.weight", {d}});
        list.push_back({p + "mlp.gate_proj.weight", {inter, d}});
        list.push_back({p + "mlp.up_proj.weight", {inter, d}});
        list.push_back({p + "mlp.down_proj.weight", {d, inter}});
    }
    list.push_back({"model.norm.weight", {d}});
    if (!c.tieWordEmbeddings) list.push_back({"lm_head.weight", {c.vocabSize, d}});
    return list;
}

std::string DecoderCheckpointWriter::configJson(const DecoderConfig& c) {
    const bool llama = c.modelType == "llama";
    nlohmann::ordered_json json = {
        {"architectures", {llama ? "LlamaForCausalLM" : "Qwen2ForCausalLM"}},
        {"model_type", c.modelType},
        {"hidden_act", "silu"},
        {"hidden_size", c.hiddenSize},
        {"intermediate_size", c.intermediateSize},
        {"num_hidden_layers", c.layers},
        {"num_attention_heads", c.heads},
        {"num_key_value_heads", c.kvHeads},
        {"max_position_embeddings", c.maxPositions},
        {"rms_norm_eps", c.rmsNormEps},
        {"rope_theta", c.ropeTheta},
        {"rope_scaling",
         c.llama3RopeScaling
             ? nlohmann::ordered_json{{"rope_type", "llama3"},
                                      {"factor", c.llama3RopeScaling->factor},
                                      {"low_freq_factor", c.llama3RopeScaling->lowFreqFactor},
                                      {"high_freq_factor", c.llama3RopeScaling->highFreqFactor},
                                      {"original_max_position_embeddings",
                                       c.llama3RopeScaling->originalMaxPositions}}
             : nlohmann::ordered_json(nullptr)},
        {"vocab_size", c.vocabSize},
        {"tie_word_embeddings", c.tieWordEmbeddings},
        {"torch_dtype", c.torchDtype.empty() ? "bfloat16" : c.torchDtype}};
    if (c.headDim * c.heads != c.hiddenSize) json["head_dim"] = c.headDim;
    if (llama) {
        json["attention_bias"] = c.qkvBias;
        json["mlp_bias"] = false;
    } else {
        json["use_sliding_window"] = false;
    }
    return json.dump(2) + "\n";
}

Result<void, Error> DecoderCheckpointWriter::write(const std::filesystem::path& folder,
                                                   const Options& options) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    {
        std::ofstream config(folder / "config.json", std::ios::trunc);
        config << configJson(options.config);
        if (!config.good()) return fail(checkpointWriteError(folder / "config.json"));
    }
    std::vector<Parameter> list;
    for (Parameter p : parameters(options.config)) {
        p.dtype = options.dtype;
        if (options.edit && !options.edit(p)) continue;
        list.push_back(std::move(p));
    }
    const int shards = std::max(1, options.shards);
    auto shardName = [&](int shard) {
        if (shards == 1) return std::string("model.safetensors");
        char name[64];
        std::snprintf(name, sizeof name, "model-%05d-of-%05d.safetensors", shard + 1, shards);
        return std::string(name);
    };
    nlohmann::ordered_json weightMap = nlohmann::ordered_json::object();
    SplitMix random(options.seed);
    std::vector<float> values;
    std::vector<char> bytes;
    for (int shard = 0; shard < shards; ++shard) {
        const size_t first = list.size() * static_cast<size_t>(shard) / static_cast<size_t>(shards);
        const size_t last = list.size() * static_cast<size_t>(shard + 1) / static_cast<size_t>(shards);
        nlohmann::ordered_json header = nlohmann::ordered_json::object();
        header["__metadata__"] = {{"format", "pt"}};
        std::uint64_t offset = 0;
        for (size_t i = first; i < last; ++i) {
            std::uint64_t count = 1;
            for (auto n : list[i].shape) count *= static_cast<std::uint64_t>(n);
            const std::uint64_t size = count * SafeTensorsFile::dtypeSize(list[i].dtype);
            header[list[i].name] = {{"dtype", SafeTensorsFile::dtypeName(list[i].dtype)},
                                    {"shape", list[i].shape},
                                    {"data_offsets", {offset, offset + size}}};
            offset += size;
            weightMap[list[i].name] = shardName(shard);
        }
        const auto path = folder / shardName(shard);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string prologue = SafeTensorsFile::encodeHeader(header.dump());
        out.write(prologue.data(), static_cast<std::streamsize>(prologue.size()));
        for (size_t i = first; i < last; ++i) {
            fill(list[i], random, values);
            if (options.values) options.values(list[i], values);
            encode(values, list[i].dtype, bytes);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (!out.good()) return fail(checkpointWriteError(path));
    }
    if (shards > 1) {
        nlohmann::ordered_json index = {{"metadata", {{"total_size", 0}}}, {"weight_map", weightMap}};
        std::ofstream out(folder / "model.safetensors.index.json", std::ios::trunc);
        out << index.dump(2) << "\n";
        if (!out.good()) return fail(checkpointWriteError(folder / "model.safetensors.index.json"));
    }
    return {};
}

} // namespace talvora
