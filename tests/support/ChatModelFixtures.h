#pragma once

// Tokenizer files in the shape of the Qwen2.5 and Llama 3 instruct checkpoints, for tests: the models'
// real split patterns, steps and special tokens with their flags, their chat templates (from
// tests/data/chat-templates) and generation configurations, over a small vocabulary written here: the
// 256 byte-level characters and merge chains that build a few words.

#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace talvora::testing {

enum class ChatModelFamily { qwen2, llama3 };

inline const char* kQwen2SplitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
inline const char* kLlama3SplitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

inline std::filesystem::path chatTemplateFolder() {
#ifdef TALVORA_SOURCE_DIR
    return std::filesystem::path(TALVORA_SOURCE_DIR) / "tests" / "data" / "chat-templates";
#else
    return std::filesystem::path("tests/data/chat-templates");
#endif
}

// A chat template of tests/data/chat-templates (empty when the file is missing).
inline std::string chatTemplateFile(const std::string& name) {
    std::ifstream in(chatTemplateFolder() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The model's chat template text, as its tokenizer_config.json holds it (Qwen2.5, Llama 3.1).
inline std::string chatTemplateText(ChatModelFamily family) {
    return chatTemplateFile(family == ChatModelFamily::qwen2 ? "qwen2.5-instruct.template"
                                                             : "llama-3.1-instruct.template");
}

// The byte-level character (UTF-8) of each byte, and the bytes in the order of their characters.
inline std::string byteLevelText(const std::string& bytes) {
    auto character = [](unsigned char b) {
        bool direct = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
        char32_t c = b;
        if (!direct) {
            int shifted = 256;
            for (int x = 0; x < b; ++x) {
                bool d = (x >= 33 && x <= 126) || (x >= 161 && x <= 172) || (x >= 174);
                if (!d) ++shifted;
            }
            c = static_cast<char32_t>(shifted);
        }
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    std::string out;
    for (unsigned char b : bytes) out += character(b);
    return out;
}

// Words the default vocabulary builds whole (each from its bytes, merged left to right).
inline const std::vector<std::string>& defaultChatWords() {
    static const std::vector<std::string> words{
        " the", "Hello", " world", " you", "user", "system", "assistant",    "\n\n",
        "{\"",  "\":",   " \"",    "\"}",  "\",",  " true",  " false",       "123",
        "12",   "ing",   " is",    "'s",   "  ",   "   ",    "\u00e9t\u00e9"};
    return words;
}

struct ChatModelFiles {
    nlohmann::json tokenizer;  // tokenizer.json
    nlohmann::json config;     // tokenizer_config.json
    nlohmann::json generation; // generation_config.json
    int vocabularySize = 0;    // ids 0 ... vocabularySize - 1 are used
    std::map<std::string, int> specialIds;
};

inline ChatModelFiles chatModelFiles(ChatModelFamily family,
                                     const std::vector<std::string>& words = defaultChatWords()) {
    // Byte-level characters in code point order: ids 0 ... 255.
    std::vector<std::pair<std::string, int>> alphabet;
    for (int b = 0; b < 256; ++b)
        alphabet.emplace_back(byteLevelText(std::string(1, static_cast<char>(b))), b);
    auto codePoint = [](const std::string& s) {
        auto c0 = static_cast<unsigned char>(s[0]);
        if (c0 < 0x80) return static_cast<int>(c0);
        return ((c0 & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F);
    };
    std::sort(alphabet.begin(), alphabet.end(),
              [&](const auto& a, const auto& b) { return codePoint(a.first) < codePoint(b.first); });
    nlohmann::json vocab = nlohmann::json::object();
    int next = 0;
    for (const auto& [character, byte] : alphabet) vocab[character] = next++;
    nlohmann::json merges = nlohmann::json::array();
    for (const auto& word : words) {
        std::string current = byteLevelText(word.substr(0, 1));
        // Walk whole characters of the byte-level text.
        std::string mapped = byteLevelText(word);
        std::vector<std::string> characters;
        for (size_t i = 0; i < mapped.size();) {
            size_t length = static_cast<unsigned char>(mapped[i]) < 0x80 ? 1 : 2;
            characters.push_back(mapped.substr(i, length));
            i += length;
        }
        current = characters[0];
        for (size_t i = 1; i < characters.size(); ++i) {
            std::string merged = current + characters[i];
            if (!vocab.contains(merged)) {
                vocab[merged] = next++;
                merges.push_back(nlohmann::json::array({current, characters[i]}));
            }
            current = merged;
        }
    }

    ChatModelFiles files;
    auto addedToken = [&](int id, const std::string& content, bool special) {
        files.specialIds[content] = id;
        return nlohmann::json{{"id", id},          {"content", content}, {"single_word", false},
                              {"lstrip", false},   {"rstrip", false},    {"normalized", false},
                              {"special", special}};
    };
    nlohmann::json added = nlohmann::json::array();
    nlohmann::json decoderConfig = nlohmann::json::object();
    const int base = next;
    if (family == ChatModelFamily::qwen2) {
        added.push_back(addedToken(base, "<|endoftext|>", true));
        added.push_back(addedToken(base + 1, "<|im_start|>", true));
        added.push_back(addedToken(base + 2, "<|im_end|>", true));
        added.push_back(addedToken(base + 3, "<tool_call>", false));
        added.push_back(addedToken(base + 4, "</tool_call>", false));
    } else {
        const char* names[] = {"<|begin_of_text|>",
                               "<|end_of_text|>",
                               "<|reserved_special_token_0|>",
                               "<|reserved_special_token_1|>",
                               "<|finetune_right_pad_id|>",
                               "<|reserved_special_token_2|>",
                               "<|start_header_id|>",
                               "<|end_header_id|>",
                               "<|eom_id|>",
                               "<|eot_id|>",
                               "<|python_tag|>"};
        int id = base;
        for (const char* name : names) added.push_back(addedToken(id++, name, true));
    }
    files.vocabularySize = base + static_cast<int>(added.size());
    for (const auto& token : added) decoderConfig[std::to_string(token["id"].get<int>())] = token;

    const bool qwen = family == ChatModelFamily::qwen2;
    auto byteLevel = [](bool addPrefixSpace, bool trimOffsets, bool useRegex) {
        return nlohmann::json{{"type", "ByteLevel"},
                              {"add_prefix_space", addPrefixSpace},
                              {"trim_offsets", trimOffsets},
                              {"use_regex", useRegex}};
    };
    nlohmann::json preTokenizer = {
        {"type", "Sequence"},
        {"pretokenizers",
         {{{"type", "Split"},
           {"pattern", {{"Regex", qwen ? kQwen2SplitPattern : kLlama3SplitPattern}}},
           {"behavior", "Isolated"},
           {"invert", false}},
          byteLevel(false, !qwen, false)}}};
    nlohmann::json postProcessor;
    if (qwen) {
        postProcessor = byteLevel(false, false, false);
    } else {
        int bos = base;
        auto special = [](const char* id) {
            return nlohmann::json{{"SpecialToken", {{"id", id}, {"type_id", 0}}}};
        };
        auto sequence = [](const char* id, int type) {
            return nlohmann::json{{"Sequence", {{"id", id}, {"type_id", type}}}};
        };
        postProcessor = {
            {"type", "Sequence"},
            {"processors",
             {byteLevel(true, false, true),
              {{"type", "TemplateProcessing"},
               {"single", {special("<|begin_of_text|>"), sequence("A", 0)}},
               {"pair",
                {special("<|begin_of_text|>"), sequence("A", 0), special("<|begin_of_text|>"),
                 sequence("B", 1)}},
               {"special_tokens",
                {{"<|begin_of_text|>",
                  {{"id", "<|begin_of_text|>"}, {"ids", {bos}}, {"tokens", {"<|begin_of_text|>"}}}}}}}}}};
    }
    files.tokenizer = {{"version", "1.0"},
                       {"truncation", nullptr},
                       {"padding", nullptr},
                       {"added_tokens", added},
                       {"normalizer", qwen ? nlohmann::json{{"type", "NFC"}} : nlohmann::json()},
                       {"pre_tokenizer", preTokenizer},
                       {"post_processor", postProcessor},
                       {"decoder", byteLevel(!qwen, !qwen, !qwen)},
                       {"model",
                        {{"type", "BPE"},
                         {"dropout", nullptr},
                         {"unk_token", nullptr},
                         {"continuing_subword_prefix", qwen ? nlohmann::json("") : nlohmann::json()},
                         {"end_of_word_suffix", qwen ? nlohmann::json("") : nlohmann::json()},
                         {"fuse_unk", false},
                         {"byte_fallback", false},
                         {"ignore_merges", !qwen},
                         {"vocab", vocab},
                         {"merges", merges}}}};
    if (qwen) {
        files.config = {{"add_bos_token", false},
                        {"add_prefix_space", false},
                        {"added_tokens_decoder", decoderConfig},
                        {"additional_special_tokens", {"<|im_start|>", "<|im_end|>"}},
                        {"bos_token", nullptr},
                        {"chat_template", chatTemplateText(family)},
                        {"clean_up_tokenization_spaces", false},
                        {"eos_token", "<|im_end|>"},
                        {"errors", "replace"},
                        {"model_max_length", 131072},
                        {"pad_token", "<|endoftext|>"},
                        {"split_special_tokens", false},
                        {"tokenizer_class", "Qwen2Tokenizer"},
                        {"unk_token", nullptr}};
        files.generation = {{"bos_token_id", base},
                            {"pad_token_id", base},
                            {"do_sample", true},
                            {"eos_token_id", {base + 2, base}},
                            {"repetition_penalty", 1.1},
                            {"temperature", 0.7},
                            {"top_p", 0.8},
                            {"top_k", 20}};
    } else {
        files.config = {{"added_tokens_decoder", decoderConfig},
                        {"bos_token", "<|begin_of_text|>"},
                        {"chat_template", chatTemplateText(family)},
                        {"clean_up_tokenization_spaces", true},
                        {"eos_token", "<|eot_id|>"},
                        {"model_input_names", {"input_ids", "attention_mask"}},
                        {"model_max_length", 131072},
                        {"tokenizer_class", "PreTrainedTokenizerFast"}};
        files.generation = {{"bos_token_id", base},
                            {"do_sample", true},
                            {"eos_token_id", {base + 1, base + 8, base + 9}},
                            {"temperature", 0.6},
                            {"top_p", 0.9}};
    }
    return files;
}

// Writes tokenizer.json, tokenizer_config.json and generation_config.json into the folder.
inline ChatModelFiles writeChatModelFiles(const std::filesystem::path& folder, ChatModelFamily family) {
    ChatModelFiles files = chatModelFiles(family);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tokenizer.json") << files.tokenizer.dump();
    std::ofstream(folder / "tokenizer_config.json") << files.config.dump();
    std::ofstream(folder / "generation_config.json") << files.generation.dump();
    return files;
}

} // namespace talvora::testing
