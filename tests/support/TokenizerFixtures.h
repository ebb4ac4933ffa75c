#pragma once

// Tokenizer files for tests, built from the GPT-2 byte-level vocabulary in tests/data/gpt2-bpe:
// Whisper's English-only vocabulary is that vocabulary
// with Whisper's control, language and timestamp tokens added from id 50257 on.

#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace talvora::testing {

inline std::filesystem::path gpt2DataFolder() {
#ifdef TALVORA_SOURCE_DIR
    return std::filesystem::path(TALVORA_SOURCE_DIR) / "tests" / "data" / "gpt2-bpe";
#else
    return std::filesystem::path("tests/data/gpt2-bpe");
#endif
}

// Whisper's language codes in token order.
inline const std::vector<std::string>& whisperLanguageCodes() {
    static const std::vector<std::string> codes{
        "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
        "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
        "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
        "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
        "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
        "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
    return codes;
}

// Plain (sorted) JSON objects: an order-keeping object with 50,000 keys would take seconds to build.
struct WhisperVocabulary {
    nlohmann::json tokenizer; // the contents of tokenizer.json
    nlohmann::json config;    // the contents of tokenizer_config.json
};

// Nothing when the GPT-2 data is not there.
inline std::optional<WhisperVocabulary> whisperEnglishVocabulary(bool withTemplate = false) {
    auto folder = gpt2DataFolder();
    std::ifstream encoderFile(folder / "encoder.json");
    std::ifstream mergesFile(folder / "vocab.bpe");
    if (!encoderFile || !mergesFile) return std::nullopt;
    nlohmann::json vocab = nlohmann::json::parse(encoderFile, nullptr, false);
    if (vocab.is_discarded()) return std::nullopt;
    nlohmann::json merges = nlohmann::json::array();
    std::string line;
    while (std::getline(mergesFile, line)) {
        if (line.empty() || line.rfind("#version", 0) == 0) continue;
        merges.push_back(line);
    }

    nlohmann::json added = nlohmann::json::array();
    auto add = [&](int id, const std::string& content) {
        added.push_back({{"id", id},
                         {"content", content},
                         {"single_word", false},
                         {"lstrip", false},
                         {"rstrip", false},
                         {"normalized", false},
                         {"special", true}});
    };
    int id = 50256;
    add(id++, "<|endoftext|>");
    add(id++, "<|startoftranscript|>");
    for (const auto& code : whisperLanguageCodes()) add(id++, "<|" + code + "|>");
    add(id++, "<|translate|>");
    add(id++, "<|transcribe|>");
    add(id++, "<|startoflm|>");
    add(id++, "<|startofprev|>");
    add(id++, "<|nocaptions|>");
    add(id++, "<|notimestamps|>");
    for (int i = 0; i <= 1500; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "<|%.2f|>", i * 0.02);
        add(id++, text);
    }

    WhisperVocabulary result;
    result.tokenizer = {
        {"version", "1.0"},
        {"truncation", nullptr},
        {"padding", nullptr},
        {"added_tokens", added},
        {"normalizer", nullptr},
        {"pre_tokenizer",
         {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}},
        {"post_processor", nullptr},
        {"decoder",
         {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}},
        {"model",
         {{"type", "BPE"},
          {"dropout", nullptr},
          {"unk_token", nullptr},
          {"continuing_subword_prefix", ""},
          {"end_of_word_suffix", ""},
          {"fuse_unk", false},
          {"byte_fallback", false},
          {"vocab", vocab},
          {"merges", merges}}}};
    if (withTemplate) {
        auto special = [](const std::string& token) {
            return nlohmann::json{{"SpecialToken", {{"id", token}, {"type_id", 0}}}};
        };
        result.tokenizer["post_processor"] = {
            {"type", "TemplateProcessing"},
            {"single",
             {special("<|startoftranscript|>"),
              special("<|notimestamps|>"),
              {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
              special("<|endoftext|>")}},
            {"special_tokens",
             {{"<|startoftranscript|>",
               {{"id", "<|startoftranscript|>"}, {"ids", {50257}}, {"tokens", {"<|startoftranscript|>"}}}},
              {"<|notimestamps|>",
               {{"id", "<|notimestamps|>"}, {"ids", {50362}}, {"tokens", {"<|notimestamps|>"}}}},
              {"<|endoftext|>",
               {{"id", "<|endoftext|>"}, {"ids", {50256}}, {"tokens", {"<|endoftext|>"}}}}}}};
    }
    result.config = {{"tokenizer_class", "WhisperTokenizer"},
                     {"bos_token", "<|endoftext|>"},
                     {"eos_token", "<|endoftext|>"},
                     {"unk_token", "<|endoftext|>"},
                     {"model_max_length", 1024}};
    return result;
}

inline std::string dumped(const nlohmann::json& json) { return json.dump(); }

// Writes tokenizer.json and (unless left out) tokenizer_config.json into the folder.
inline bool writeWhisperEnglishTokenizer(const std::filesystem::path& folder, bool withConfig = true) {
    auto vocabulary = whisperEnglishVocabulary();
    if (!vocabulary) return false;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tokenizer.json") << vocabulary->tokenizer.dump();
    if (withConfig) std::ofstream(folder / "tokenizer_config.json") << vocabulary->config.dump();
    return true;
}

} // namespace talvora::testing
