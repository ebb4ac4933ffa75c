#include "platform/ml/WhisperModelWriter.h"

#include "platform/ml/Half.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>

namespace talvora {

namespace {

Error writeError(const std::filesystem::path& path) {
    return MLModelError::make(MLModelError::InvalidModel, "Could not write " + path.string() + ".");
}

// Small, fast and reproducible: splitmix64 and a normal variate by the sum of uniforms.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    float uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }
    float normal() {
        // Irwin-Hall with four terms, scaled to unit variance.
        const float sum = uniform() + uniform() + uniform() + uniform() - 2.0f;
        return sum * 1.7320508f;
    }

private:
    std::uint64_t state_;
};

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
    std::string text = header.dump();
    while ((text.size() + 8) % 8 != 0) text.push_back(' '); // keeps the data 8-byte aligned
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeError(path));
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>((text.size() >> (8 * i)) & 0xff);
    out.write(reinterpret_cast<const char*>(length), 8);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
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

std::vector<WhisperModelWriter::Tensor> WhisperModelWriter::randomParameters(const WhisperDimensions& d,
                                                                             std::uint64_t seed) {
    Random random(seed);
    std::vector<Tensor> tensors;
    auto add = [&](std::string name, std::vector<std::int64_t> shape, float scale, float mean = 0.0f) {
        std::int64_t count = 1;
        for (auto n : shape) count *= n;
        Tensor t{std::move(name), std::move(shape), std::vector<float>(static_cast<size_t>(count))};
        for (auto& v : t.values) v = mean + scale * random.normal();
        tensors.push_back(std::move(t));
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
    {
        // The sinusoidal table Whisper uses for the encoder positions.
        Tensor positions{"encoder.positional_embedding",
                         {d.nAudioCtx, a},
                         std::vector<float>(static_cast<size_t>(d.nAudioCtx * a))};
        const std::int64_t half = a / 2;
        const double increment = std::log(10000.0) / static_cast<double>(std::max<std::int64_t>(1, half - 1));
        for (std::int64_t p = 0; p < d.nAudioCtx; ++p) {
            for (std::int64_t i = 0; i < half; ++i) {
                const double angle = static_cast<double>(p) * std::exp(-increment * static_cast<double>(i));
                positions.values[static_cast<size_t>(p * a + i)] = static_cast<float>(std::sin(angle));
                positions.values[static_cast<size_t>(p * a + half + i)] = static_cast<float>(std::cos(angle));
            }
        }
        tensors.push_back(std::move(positions));
    }
    for (int l = 0; l < d.nAudioLayer; ++l) block("encoder.blocks." + std::to_string(l) + ".", a, false);
    norm("encoder.ln_post", a);
    add("decoder.token_embedding.weight", {d.nVocab, t}, 0.5f);
    add("decoder.positional_embedding", {d.nTextCtx, t}, 0.2f);
    for (int l = 0; l < d.nTextLayer; ++l) block("decoder.blocks." + std::to_string(l) + ".", t, true);
    norm("decoder.ln", t);
    return tensors;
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

bool WhisperModelWriter::dimensionsOf(const std::string& size, WhisperDimensions& out) {
    struct Known {
        const char* name;
        int mels, state, heads, layers;
    };
    static const Known kKnown[] = {{"tiny", 80, 384, 6, 4},
                                   {"base", 80, 512, 8, 6},
                                   {"small", 80, 768, 12, 12},
                                   {"medium", 80, 1024, 16, 24},
                                   {"large-v3", 128, 1280, 20, 32}};
    for (const auto& k : kKnown) {
        if (size == k.name) {
            out = WhisperDimensions{
                k.mels, 1500,    k.state, k.heads, k.layers, size == "large-v3" ? 51866 : 51865,
                448,    k.state, k.heads, k.layers};
            return true;
        }
    }
    return false;
}

} // namespace talvora
