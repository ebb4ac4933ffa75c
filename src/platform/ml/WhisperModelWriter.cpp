#include "platform/ml/WhisperModelWriter.h"

#include "platform/ml/Half.h"
#include "platform/ml/SplitMix.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>

namespace talvora {

namespace {

Error writeError(const std::filesystem::path& path) {
    return MLModelError::make(MLModelError::InvalidModel, "Could not write " + path.string() + ".");
}

nlohmann::json features(const std::vector<MLFeatureDescription>& list) {
    auto array = nlohmann::json::array();
    for (const auto& f : list)
        array.push_back({{"name", f.name}, {"dataType", dataTypeName(f.dataType)}, {"shape", f.shape}});
    return array;
}

} // namespace

Result<void, Error> WhisperModelWriter::writeSafeTensors(const std::filesystem::path& path,
                                                         const std::vector<Tensor>& tensors, bool half) {
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    std::uint64_t offset = 0;
    const size_t size = half ? 2 : 4;
    for (const auto& t : tensors) {
        const std::uint64_t bytes = t.values.size() * size;
        header[t.name] = {
            {"dtype", half ? "F16" : "F32"}, {"shape", t.shape}, {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    }
    const std::string prologue = SafeTensorsFile::encodeHeader(header.dump());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeError(path));
    out.write(prologue.data(), static_cast<std::streamsize>(prologue.size()));
    std::vector<char> buffer;
    for (const auto& t : tensors) {
        buffer.resize(t.values.size() * size);
        if (half) {
            for (size_t i = 0; i < t.values.size(); ++i) {
                const std::uint16_t h = floatToHalf(t.values[i]);
                std::memcpy(buffer.data() + 2 * i, &h, 2);
            }
        } else {
            std::memcpy(buffer.data(), t.values.data(), buffer.size());
        }
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    if (!out.good()) return fail(writeError(path));
    return {};
}

Result<void, Error>
WhisperModelWriter::writeDescription(const std::filesystem::path& folder, CompiledModelKind kind,
                                     const WhisperDimensions& d, int cacheLength,
                                     const std::vector<std::pair<int, int>>& alignmentHeads) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto expected =
        CompiledModelDescription::expectedFeatures(kind, d, cacheLength, !alignmentHeads.empty());
    nlohmann::ordered_json json;
    json["format"] = CompiledModelDescription::kFormat;
    json["formatVersion"] = CompiledModelDescription::kFormatVersion;
    json["kind"] = CompiledModelDescription::kindName(kind);
    json["dimensions"] = {{"n_mels", d.nMels},
                          {"n_audio_ctx", d.nAudioCtx},
                          {"n_audio_state", d.nAudioState},
                          {"n_audio_head", d.nAudioHead},
                          {"n_audio_layer", d.nAudioLayer},
                          {"n_vocab", d.nVocab},
                          {"n_text_ctx", d.nTextCtx},
                          {"n_text_state", d.nTextState},
                          {"n_text_head", d.nTextHead},
                          {"n_text_layer", d.nTextLayer}};
    if (kind == CompiledModelKind::TextDecoder && !alignmentHeads.empty()) {
        auto heads = nlohmann::json::array();
        for (const auto& [layer, head] : alignmentHeads) heads.push_back({layer, head});
        json["alignment_heads"] = heads;
    }
    json["inputs"] = features(expected.inputs);
    json["outputs"] = features(expected.outputs);
    if (kind != CompiledModelKind::MelSpectrogram) json["weights"] = "weights.safetensors";
    std::ofstream out(folder / CompiledModelDescription::kDescriptionFile, std::ios::trunc);
    out << json.dump(2) << "\n";
    if (!out.good()) return fail(writeError(folder / CompiledModelDescription::kDescriptionFile));
    return {};
}

namespace {

// How one parameter is made: normal values (mean + scale * N(0, 1)), or the sinusoidal table Whisper
// uses for the encoder positions.
struct ParameterPlan {
    std::string name;
    std::vector<std::int64_t> shape;
    float scale = 0.0f;
    float mean = 0.0f;
    bool sinusoids = false;
};

std::vector<ParameterPlan> parameterPlan(const WhisperDimensions& d) {
    std::vector<ParameterPlan> plan;
    auto add = [&](std::string name, std::vector<std::int64_t> shape, float scale, float mean = 0.0f) {
        plan.push_back({std::move(name), std::move(shape), scale, mean, false});
    };
    auto linear = [&](const std::string& name, std::int64_t out, std::int64_t in, bool bias) {
        add(name + ".weight", {out, in}, 1.0f / std::sqrt(static_cast<float>(in)));
        if (bias) add(name + ".bias", {out}, 0.05f);
    };
    auto norm = [&](const std::string& name, std::int64_t n) {
        add(name + ".weight", {n}, 0.1f, 1.0f);
        add(name + ".bias", {n}, 0.05f);
    };
    auto block = [&](const std::string& p, std::int64_t n, bool cross) {
        norm(p + "attn_ln", n);
        linear(p + "attn.query", n, n, true);
        linear(p + "attn.key", n, n, false);
        linear(p + "attn.value", n, n, true);
        linear(p + "attn.out", n, n, true);
        if (cross) {
            norm(p + "cross_attn_ln", n);
            linear(p + "cross_attn.query", n, n, true);
            linear(p + "cross_attn.key", n, n, false);
            linear(p + "cross_attn.value", n, n, true);
            linear(p + "cross_attn.out", n, n, true);
        }
        norm(p + "mlp_ln", n);
        linear(p + "mlp.0", 4 * n, n, true);
        linear(p + "mlp.2", n, 4 * n, true);
    };
    const std::int64_t a = d.nAudioState, t = d.nTextState;
    add("encoder.conv1.weight", {a, d.nMels, 3}, 1.0f / std::sqrt(3.0f * static_cast<float>(d.nMels)));
    add("encoder.conv1.bias", {a}, 0.05f);
    add("encoder.conv2.weight", {a, a, 3}, 1.0f / std::sqrt(3.0f * static_cast<float>(a)));
    add("encoder.conv2.bias", {a}, 0.05f);
    plan.push_back({"encoder.positional_embedding", {d.nAudioCtx, a}, 0.0f, 0.0f, true});
    for (int l = 0; l < d.nAudioLayer; ++l) block("encoder.blocks." + std::to_string(l) + ".", a, false);
    norm("encoder.ln_post", a);
    add("decoder.token_embedding.weight", {d.nVocab, t}, 0.5f);
    add("decoder.positional_embedding", {d.nTextCtx, t}, 0.2f);
    for (int l = 0; l < d.nTextLayer; ++l) block("decoder.blocks." + std::to_string(l) + ".", t, true);
    norm("decoder.ln", t);
    return plan;
}

void makeValues(const ParameterPlan& p, SplitMix& random, std::vector<float>& values) {
    std::int64_t count = 1;
    for (auto n : p.shape) count *= n;
    values.assign(static_cast<size_t>(count), 0.0f);
    if (!p.sinusoids) {
        for (auto& v : values) v = p.mean + p.scale * random.normal();
        return;
    }
    const std::int64_t length = p.shape[0], channels = p.shape[1], half = channels / 2;
    const double increment = std::log(10000.0) / static_cast<double>(std::max<std::int64_t>(1, half - 1));
    for (std::int64_t pos = 0; pos < length; ++pos) {
        for (std::int64_t i = 0; i < half; ++i) {
            const double angle = static_cast<double>(pos) * std::exp(-increment * static_cast<double>(i));
            values[static_cast<size_t>(pos * channels + i)] = static_cast<float>(std::sin(angle));
            values[static_cast<size_t>(pos * channels + half + i)] = static_cast<float>(std::cos(angle));
        }
    }
}

} // namespace

void WhisperModelWriter::forEachRandomParameter(const WhisperDimensions& d, std::uint64_t seed,
                                                const std::function<bool(const Tensor&)>& visit) {
    SplitMix random(seed);
    Tensor tensor;
    for (auto& p : parameterPlan(d)) {
        makeValues(p, random, tensor.values);
        tensor.name = std::move(p.name);
        tensor.shape = std::move(p.shape);
        if (!visit(tensor)) return;
    }
}

std::vector<WhisperModelWriter::Tensor> WhisperModelWriter::randomParameters(const WhisperDimensions& d,
                                                                             std::uint64_t seed) {
    std::vector<Tensor> tensors;
    forEachRandomParameter(d, seed, [&](const Tensor& t) {
        tensors.push_back(t);
        return true;
    });
    return tensors;
}

std::vector<WhisperModelWriter::ParameterShape>
WhisperModelWriter::parameterShapes(const WhisperDimensions& d) {
    std::vector<ParameterShape> shapes;
    for (auto& p : parameterPlan(d)) shapes.push_back({std::move(p.name), std::move(p.shape)});
    return shapes;
}

Result<void, Error> WhisperModelWriter::writeRandomVariant(const std::filesystem::path& folder,
                                                           const RandomOptions& options) {
    const auto& d = options.dimensions;
    std::vector<Tensor> all = randomParameters(d, options.seed);
    std::vector<Tensor> encoder, decoder;
    for (auto& t : all) (t.name.rfind("encoder.", 0) == 0 ? encoder : decoder).push_back(std::move(t));
    const auto mel = folder / "MelSpectrogram.mlmodelc";
    const auto enc = folder / "AudioEncoder.mlmodelc";
    const auto dec = folder / "TextDecoder.mlmodelc";
    if (auto ok = writeDescription(mel, CompiledModelKind::MelSpectrogram, d, options.cacheLength, {}); !ok)
        return ok;
    if (auto ok = writeDescription(enc, CompiledModelKind::AudioEncoder, d, options.cacheLength, {}); !ok)
        return ok;
    if (auto ok = writeDescription(dec, CompiledModelKind::TextDecoder, d, options.cacheLength,
                                   options.alignmentHeads);
        !ok) {
        return ok;
    }
    if (auto ok = writeSafeTensors(enc / "weights.safetensors", encoder, options.halfWeights); !ok) return ok;
    return writeSafeTensors(dec / "weights.safetensors", decoder, options.halfWeights);
}

std::string WhisperModelWriter::standardParameterName(const std::string& name) {
    static const std::pair<const char*, const char*> kWhole[] = {
        {"encoder.positional_embedding", "encoder.embed_positions.weight"},
        {"decoder.positional_embedding", "decoder.embed_positions.weight"},
        {"decoder.token_embedding.weight", "decoder.embed_tokens.weight"},
        {"encoder.ln_post.weight", "encoder.layer_norm.weight"},
        {"encoder.ln_post.bias", "encoder.layer_norm.bias"},
        {"decoder.ln.weight", "decoder.layer_norm.weight"},
        {"decoder.ln.bias", "decoder.layer_norm.bias"}};
    for (const auto& [ours, theirs] : kWhole) {
        if (name == ours) return std::string("model.") + theirs;
    }
    // "<side>.blocks.<n>.<part>" -> "<side>.layers.<n>.<their part>"
    static const std::pair<const char*, const char*> kParts[] = {
        {"attn_ln.", "self_attn_layer_norm."},
        {"cross_attn_ln.", "encoder_attn_layer_norm."},
        {"mlp_ln.", "final_layer_norm."},
        {"mlp.0.", "fc1."},
        {"mlp.2.", "fc2."},
        {"attn.query.", "self_attn.q_proj."},
        {"attn.key.", "self_attn.k_proj."},
        {"attn.value.", "self_attn.v_proj."},
        {"attn.out.", "self_attn.out_proj."},
        {"cross_attn.query.", "encoder_attn.q_proj."},
        {"cross_attn.key.", "encoder_attn.k_proj."},
        {"cross_attn.value.", "encoder_attn.v_proj."},
        {"cross_attn.out.", "encoder_attn.out_proj."}};
    const auto blocks = name.find(".blocks.");
    if (blocks != std::string::npos) {
        const auto dot = name.find('.', blocks + 8);
        const std::string rest = name.substr(dot + 1);
        for (const auto& [ours, theirs] : kParts) {
            const std::string prefix = ours;
            if (rest.rfind(prefix, 0) == 0) {
                return "model." + name.substr(0, blocks) + ".layers." +
                       name.substr(blocks + 8, dot - blocks - 8) + "." + theirs + rest.substr(prefix.size());
            }
        }
    }
    return "model." + name; // the convolutions keep their names
}

namespace {

Result<void, Error> writeJson(const std::filesystem::path& path, const nlohmann::ordered_json& json) {
    std::ofstream out(path, std::ios::trunc);
    out << json.dump(2) << "\n";
    if (!out.good()) return fail(writeError(path));
    return {};
}

std::uint16_t floatToBFloat16(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x7fffffffu) > 0x7f800000u) return static_cast<std::uint16_t>((bits >> 16) | 0x40u);
    bits += 0x7fffu + ((bits >> 16) & 1u); // round to nearest even
    return static_cast<std::uint16_t>(bits >> 16);
}

} // namespace

Result<void, Error> WhisperModelWriter::writeStandardCheckpoint(const std::filesystem::path& folder,
                                                                const StandardCheckpointOptions& options) {
    using DType = SafeTensorsFile::DType;
    const auto& d = options.dimensions;
    if (options.dtype != DType::F32 && options.dtype != DType::F16 && options.dtype != DType::BF16) {
        return fail(MLModelError::make(MLModelError::InvalidInput,
                                       "A checkpoint is written in F32, F16 or BF16 only."));
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const bool english = d.nVocab < 51865;
    nlohmann::ordered_json config = {{"architectures", {"WhisperForConditionalGeneration"}},
                                     {"model_type", "whisper"},
                                     {"num_mel_bins", d.nMels},
                                     {"d_model", d.nAudioState},
                                     {"encoder_layers", d.nAudioLayer},
                                     {"encoder_attention_heads", d.nAudioHead},
                                     {"encoder_ffn_dim", 4 * d.nAudioState},
                                     {"decoder_layers", d.nTextLayer},
                                     {"decoder_attention_heads", d.nTextHead},
                                     {"decoder_ffn_dim", 4 * d.nTextState},
                                     {"vocab_size", d.nVocab},
                                     {"max_source_positions", d.nAudioCtx},
                                     {"max_target_positions", d.nTextCtx},
                                     {"activation_function", "gelu"},
                                     {"scale_embedding", false},
                                     {"tie_word_embeddings", true},
                                     {"bos_token_id", english ? 50256 : 50257},
                                     {"eos_token_id", english ? 50256 : 50257},
                                     {"pad_token_id", english ? 50256 : 50257},
                                     {"decoder_start_token_id", english ? 50257 : 50258},
                                     {"torch_dtype", options.dtype == DType::F32   ? "float32"
                                                     : options.dtype == DType::F16 ? "float16"
                                                                                   : "bfloat16"}};
    if (auto ok = writeJson(folder / "config.json", config); !ok) return ok;
    nlohmann::ordered_json generation = {{"decoder_start_token_id", english ? 50257 : 50258},
                                         {"eos_token_id", english ? 50256 : 50257},
                                         {"is_multilingual", !english},
                                         {"max_length", d.nTextCtx}};
    if (!options.alignmentHeads.empty()) {
        auto heads = nlohmann::ordered_json::array();
        for (const auto& [layer, head] : options.alignmentHeads) heads.push_back({layer, head});
        generation["alignment_heads"] = heads;
    }
    if (auto ok = writeJson(folder / "generation_config.json", generation); !ok) return ok;
    nlohmann::ordered_json preprocessor = {{"chunk_length", 30},
                                           {"feature_extractor_type", "WhisperFeatureExtractor"},
                                           {"feature_size", d.nMels},
                                           {"hop_length", CompiledModelDescription::kHopLength},
                                           {"n_fft", 400},
                                           {"n_samples", 320 * d.nAudioCtx},
                                           {"nb_max_frames", 2 * d.nAudioCtx},
                                           {"padding_side", "right"},
                                           {"padding_value", 0.0},
                                           {"processor_class", "WhisperProcessor"},
                                           {"return_attention_mask", false},
                                           {"sampling_rate", 16000}};
    if (auto ok = writeJson(folder / "preprocessor_config.json", preprocessor); !ok) return ok;

    // The header first (it only needs the shapes), then the values tensor by tensor.
    const size_t elementSize = SafeTensorsFile::dtypeSize(options.dtype);
    const auto shapes = parameterShapes(d);
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    header["__metadata__"] = {{"format", "pt"}};
    std::uint64_t offset = 0;
    auto describe = [&](const std::string& name, const std::vector<std::int64_t>& shape) {
        std::uint64_t count = 1;
        for (auto n : shape) count *= static_cast<std::uint64_t>(n);
        const std::uint64_t bytes = count * elementSize;
        header[name] = {{"dtype", SafeTensorsFile::dtypeName(options.dtype)},
                        {"shape", shape},
                        {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    };
    for (const auto& s : shapes) {
        describe(standardParameterName(s.name), s.shape);
        if (options.tiedProjection && s.name == "decoder.token_embedding.weight")
            describe("proj_out.weight", s.shape);
    }
    const std::string prologue = SafeTensorsFile::encodeHeader(header.dump());
    const auto path = folder / "model.safetensors";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeError(path));
    out.write(prologue.data(), static_cast<std::streamsize>(prologue.size()));
    std::vector<char> buffer;
    forEachRandomParameter(d, options.seed, [&](const Tensor& t) {
        buffer.resize(t.values.size() * elementSize);
        for (size_t i = 0; i < t.values.size(); ++i) {
            if (options.dtype == DType::F32) {
                std::memcpy(buffer.data() + 4 * i, &t.values[i], 4);
            } else {
                const std::uint16_t h =
                    options.dtype == DType::F16 ? floatToHalf(t.values[i]) : floatToBFloat16(t.values[i]);
                std::memcpy(buffer.data() + 2 * i, &h, 2);
            }
        }
        const int copies = options.tiedProjection && t.name == "decoder.token_embedding.weight" ? 2 : 1;
        for (int c = 0; c < copies; ++c)
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        return out.good();
    });
    out.flush();
    if (!out.good()) return fail(writeError(path));
    return {};
}

bool WhisperModelWriter::dimensionsOf(const std::string& size, WhisperDimensions& out) {
    struct Known {
        const char* name;
        int mels, state, heads, layers, textLayers, vocabulary;
    };
    static const Known kKnown[] = {
        {"tiny", 80, 384, 6, 4, 4, 51865},          {"base", 80, 512, 8, 6, 6, 51865},
        {"small", 80, 768, 12, 12, 12, 51865},      {"medium", 80, 1024, 16, 24, 24, 51865},
        {"large-v3", 128, 1280, 20, 32, 32, 51866}, {"large-v3-turbo", 128, 1280, 20, 32, 4, 51866}};
    for (const auto& k : kKnown) {
        if (size == k.name) {
            out = WhisperDimensions{k.mels,       1500, k.state, k.heads, k.layers,
                                    k.vocabulary, 448,  k.state, k.heads, k.textLayers};
            return true;
        }
    }
    return false;
}

} // namespace talvora
