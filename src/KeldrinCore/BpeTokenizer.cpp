#include "KeldrinCore/BpeTokenizer.h"

#include "KeldrinCore/Logging.h"
#include "KeldrinCore/TokenizerError.h"
#include "foundation/JsonReader.h"

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/ml/TokenizerFileLimits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <queue>

namespace talvora::keldrin {

namespace {

constexpr const char* kGpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";
constexpr std::size_t kCacheLimit = 50'000;
// Matching work a split pattern from the file may do per encoding (see Regex::WorkBudget): a fixed
// allowance plus a share per byte, far above what real patterns need (the GPT-2 pattern uses about one
// unit per kilobyte) and far below a hang.
constexpr std::uint64_t kSplitWorkBase = 200;
constexpr std::uint64_t kSplitWorkBytesPerUnit = 64;
// The loaders recurse through nested steps, so a deeper file is refused before they see it. Real tokenizer
// files nest about six levels.
constexpr size_t kMaxNesting = 64;
// Ids index tables of the whole vocabulary, so a file naming an id far beyond any real vocabulary (the
// largest have a few hundred thousand entries) is refused.
constexpr int kMaxTokenId = (1 << 24) - 1;

// The member, or null when there is none: a reference where Json::value would copy it (the merges are
// most of a large tokenizer).
const Json& memberOrNull(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string utf8(char32_t c) {
    std::string out;
    text::appendUtf8(out, c);
    return out;
}

// GPT-2's reversible byte alphabet: printable Latin-1 bytes stand for themselves, the others are moved
// to U+0100 and up so that no byte becomes white space or a control character.
struct ByteLevelAlphabet {
    std::array<std::string, 256> characters;
    std::unordered_map<std::string, std::uint8_t> bytes;

    ByteLevelAlphabet() {
        std::array<bool, 256> direct{};
        for (int b = 33; b <= 126; ++b) direct[static_cast<size_t>(b)] = true;
        for (int b = 161; b <= 172; ++b) direct[static_cast<size_t>(b)] = true;
        for (int b = 174; b <= 255; ++b) direct[static_cast<size_t>(b)] = true;
        char32_t shifted = 256;
        for (int b = 0; b < 256; ++b) {
            char32_t c = direct[static_cast<size_t>(b)] ? static_cast<char32_t>(b) : shifted++;
            characters[static_cast<size_t>(b)] = utf8(c);
            bytes[characters[static_cast<size_t>(b)]] = static_cast<std::uint8_t>(b);
        }
    }
};

const ByteLevelAlphabet& alphabet() {
    static const ByteLevelAlphabet table;
    return table;
}

// Length in bytes of the UTF-8 character starting with this byte (1 for a stray byte).
size_t characterLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t length = std::min(characterLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
        out.push_back(text.substr(pos, length));
        pos += length;
    }
    return out;
}

std::optional<std::string> tokenText(const Json& config, const char* key) {
    if (!config.is_object() || !config.contains(key)) return std::nullopt;
    const Json& value = config[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) return json::stringField(value, "content");
    return std::nullopt;
}

bool isWordByte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte >= 0x80;
}

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

const std::string& BpeTokenizer::byteLevelCharacter(std::uint8_t byte) { return alphabet().characters[byte]; }

std::string BpeTokenizer::decodeUtf8Lossy(std::string_view bytes) {
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3, high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4, high = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool complete = true;
        for (size_t k = 1; k < length; ++k, ++j) {
            if (j >= n) {
                complete = false;
                break;
            }
            auto byte = static_cast<unsigned char>(bytes[j]);
            unsigned char min = k == 1 ? low : 0x80;
            unsigned char max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max) {
                complete = false;
                break;
            }
        }
        if (complete) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            // The valid beginning of a character that does not go on: one replacement for all of it.
            out += kReplacement;
            i = j;
        }
    }
    return out;
}

Result<std::shared_ptr<const BpeTokenizer>, Error>
BpeTokenizer::make(const Json& tokenizerData, const Json& tokenizerConfig, bool strict) {
    if (json::nestedDeeperThan(tokenizerData, kMaxNesting))
        return fail(TokenizerError::malformedData("tokenizer.json is nested too deeply"));
    if (json::nestedDeeperThan(tokenizerConfig, kMaxNesting))
        return fail(TokenizerError::malformedData("tokenizer_config.json is nested too deeply"));
    std::shared_ptr<BpeTokenizer> tokenizer(new BpeTokenizer());
    auto loaded = tokenizer->load(tokenizerData, tokenizerConfig, strict);
    if (!loaded) return fail(loaded.error());
    return std::shared_ptr<const BpeTokenizer>(std::move(tokenizer));
}

Result<std::shared_ptr<const BpeTokenizer>, Error>
BpeTokenizer::fromFolder(const std::filesystem::path& folder, bool strict) {
    std::error_code ec;
    if (!std::filesystem::exists(folder / "tokenizer_config.json", ec)) {
        return fail(TokenizerError::missingConfiguration());
    }
    auto configText = files::read(folder / "tokenizer_config.json", ml::kMaxTokenizerConfigBytes);
    if (!configText)
        return fail(TokenizerError::malformedData("tokenizer_config.json: " + configText.error()));
    auto config = json::parse(*configText, {.maxDepth = kMaxNesting,
                                            .maxBytes = ml::kMaxTokenizerConfigBytes,
                                            .maxMemory = ml::kMaxTokenizerConfigMemory});
    if (!config || !config->is_object()) {
        return fail(TokenizerError::malformedData("tokenizer_config.json is not a JSON object"));
    }
    if (!std::filesystem::exists(folder / "tokenizer.json", ec))
        return fail(TokenizerError::missingTokenizerData());
    auto dataText = files::read(folder / "tokenizer.json", ml::kMaxTokenizerFileBytes);
    if (!dataText) return fail(TokenizerError::malformedData("tokenizer.json: " + dataText.error()));
    auto data = json::parse(*dataText, {.maxDepth = kMaxNesting,
                                        .maxBytes = ml::kMaxTokenizerFileBytes,
                                        .maxMemory = ml::kMaxTokenizerMemory});
    if (!data || !data->is_object())
        return fail(TokenizerError::malformedData("tokenizer.json is not a JSON object"));
    return make(*data, *config, strict);
}

Result<void, Error> BpeTokenizer::load(const Json& data, const Json& config, bool strict) {
    if (!data.is_object()) return fail(TokenizerError::malformedData("tokenizer.json is not a JSON object"));
    if (!data.contains("model") || !data["model"].is_object()) {
        return fail(TokenizerError::malformedData("tokenizer.json has no model"));
    }
    if (auto loaded = loadModel(data["model"], strict); !loaded) return loaded;
    if (auto loaded = loadAddedTokens(data, config); !loaded) return loaded;
    if (auto loaded = loadNormalizer(memberOrNull(data, "normalizer"), strict); !loaded) return loaded;
    if (auto loaded = loadPreTokenizer(memberOrNull(data, "pre_tokenizer"), strict); !loaded) return loaded;
    if (auto loaded = loadPostProcessor(memberOrNull(data, "post_processor"), strict); !loaded) return loaded;
    if (auto loaded = loadDecoder(memberOrNull(data, "decoder"), strict); !loaded) return loaded;
    bosToken_ = tokenText(config, "bos_token");
    eosToken_ = tokenText(config, "eos_token");
    if (config.is_object()) tokenizerClass_ = json::stringField(config, "tokenizer_class");
    return {};
}

Result<void, Error> BpeTokenizer::loadModel(const Json& model, bool strict) {
    auto type = json::stringField(model, "type");
    if (type && *type != "BPE") return fail(TokenizerError::unsupported("model type " + *type));
    if (!model.contains("vocab") || !model["vocab"].is_object()) {
        return fail(TokenizerError::malformedData("the model has no vocabulary"));
    }
    for (const auto& [token, id] : model["vocab"].items()) {
        if (!id.is_number_integer())
            return fail(TokenizerError::malformedData("a vocabulary id is not an integer"));
        if (id.get<std::int64_t>() < 0 || id.get<std::int64_t>() > kMaxTokenId)
            return fail(TokenizerError::malformedData("a vocabulary id is out of range"));
        int value = id.get<int>();
        vocabulary_[token] = value;
        idToToken_.emplace(value, token);
    }
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        auto affix = json::stringField(model, key);
        if (affix && !affix->empty() && strict)
            return fail(TokenizerError::unsupported(std::string(key) + " " + *affix));
    }
    if (model.value("byte_fallback", false) && strict)
        return fail(TokenizerError::unsupported("byte fallback"));
    ignoreMerges_ = model.value("ignore_merges", false);
    if (auto unknown = json::stringField(model, "unk_token")) {
        unknownToken_ = unknown;
        if (auto it = vocabulary_.find(*unknown); it != vocabulary_.end()) unknownTokenId_ = it->second;
    }

    if (model.contains("merges") && !model["merges"].is_array()) {
        return fail(TokenizerError::malformedData("the merges are not a list"));
    }
    int rank = 0;
    for (const auto& merge : memberOrNull(model, "merges")) {
        std::string left, right;
        if (merge.is_string()) {
            const std::string& line = merge.get_ref<const std::string&>();
            size_t space = line.find(' ');
            if (space == std::string::npos)
                return fail(TokenizerError::malformedData("a merge is not a pair"));
            left = line.substr(0, space);
            right = line.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else {
            return fail(TokenizerError::malformedData("a merge is not a pair"));
        }
        auto leftId = vocabulary_.find(left);
        auto rightId = vocabulary_.find(right);
        auto mergedId = vocabulary_.find(left + right);
        int thisRank = rank++;
        if (leftId == vocabulary_.end() || rightId == vocabulary_.end() || mergedId == vocabulary_.end())
            continue;
        std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(leftId->second)) << 32) |
                            static_cast<std::uint32_t>(rightId->second);
        merges_.emplace(key, std::make_pair(thisRank, mergedId->second)); // the first (best) rank wins
    }
    return {};
}

Result<void, Error> BpeTokenizer::loadAddedTokens(const Json& data, const Json& config) {
    auto add = [this](AddedToken token) {
        if (token.content.empty() || addedTokenIds_.count(token.content)) return;
        if (addedTokenIndex_.count(token.id)) return;
        addedTokenIds_[token.content] = token.id;
        addedTokenIndex_[token.id] = addedTokens_.size();
        addedTokens_.push_back(std::move(token));
    };
    auto parse = [](const Json& entry, int id) -> std::optional<AddedToken> {
        if (!entry.is_object()) return std::nullopt;
        auto content = json::stringField(entry, "content");
        if (!content) return std::nullopt;
        AddedToken token;
        token.id = id;
        token.content = *content;
        token.special = entry.value("special", false);
        token.singleWord = entry.value("single_word", false);
        token.lstrip = entry.value("lstrip", false);
        token.rstrip = entry.value("rstrip", false);
        return token;
    };
    if (data.contains("added_tokens")) {
        if (!data["added_tokens"].is_array())
            return fail(TokenizerError::malformedData("added_tokens is not a list"));
        for (const auto& entry : data["added_tokens"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()) {
                return fail(TokenizerError::malformedData("an added token has no id"));
            }
            if (entry["id"].get<std::int64_t>() < 0 || entry["id"].get<std::int64_t>() > kMaxTokenId)
                return fail(TokenizerError::malformedData("an added token id is out of range"));
            auto token = parse(entry, entry["id"].get<int>());
            if (!token) return fail(TokenizerError::malformedData("an added token has no content"));
            add(std::move(*token));
        }
    }
    // The configuration may name further added tokens by id.
    if (config.is_object() && config.contains("added_tokens_decoder") &&
        config["added_tokens_decoder"].is_object()) {
        for (const auto& [key, entry] : config["added_tokens_decoder"].items()) {
            int id = 0;
            try {
                size_t used = 0;
                id = std::stoi(key, &used);
                if (used != key.size() || id < 0 || id > kMaxTokenId) continue;
            } catch (...) {
                continue;
            }
            if (auto token = parse(entry, id)) add(std::move(*token));
        }
    }
    addedTrie_ = std::make_unique<TrieNode>();
    for (size_t index = 0; index < addedTokens_.size(); ++index) {
        TrieNode* node = addedTrie_.get();
        for (char c : addedTokens_[index].content) {
            auto& next = node->next[static_cast<unsigned char>(c)];
            if (!next) next = std::make_unique<TrieNode>();
            node = next.get();
        }
        node->addedIndex = static_cast<int>(index);
    }
    return {};
}

Result<void, Error> BpeTokenizer::loadNormalizer(const Json& normalizer, bool strict) {
    if (normalizer.is_null()) return {};
    auto type = json::stringField(normalizer, "type").value_or("");
    if (type == "NFC") {
        normalizeNfc_ = true;
        return {};
    }
    if (type == "Sequence" && normalizer.contains("normalizers") && normalizer["normalizers"].is_array()) {
        for (const auto& step : normalizer["normalizers"]) {
            if (auto loaded = loadNormalizer(step, strict); !loaded) return loaded;
        }
        return {};
    }
    if (strict) return fail(TokenizerError::unsupported("normalizer " + type));
    Logging::error("Tokenizer normalizer not supported, skipped:", type);
    return {};
}

Result<void, Error> BpeTokenizer::loadPreTokenizer(const Json& preTokenizer, bool strict) {
    if (preTokenizer.is_null()) return {};
    auto type = json::stringField(preTokenizer, "type").value_or("");
    if (type == "ByteLevel") {
        ByteLevelStep step;
        step.addPrefixSpace = preTokenizer.value("add_prefix_space", false);
        step.useRegex = preTokenizer.value("use_regex", true);
        preTokenizer_.emplace_back(step);
        return {};
    }
    if (type == "Sequence" && preTokenizer.contains("pretokenizers") &&
        preTokenizer["pretokenizers"].is_array()) {
        for (const auto& step : preTokenizer["pretokenizers"]) {
            if (auto loaded = loadPreTokenizer(step, strict); !loaded) return loaded;
        }
        return {};
    }
    if (type == "Split" && preTokenizer.contains("pattern") && preTokenizer["pattern"].is_object() &&
        !preTokenizer.value("invert", false)) {
        SplitStep step;
        const Json& pattern = preTokenizer["pattern"];
        if (auto regex = json::stringField(pattern, "Regex")) {
            auto compiled = Regex::make(*regex);
            if (!compiled) return fail(TokenizerError::malformedData("split pattern: " + compiled.error()));
            step.regex = std::move(compiled.value());
        } else if (auto literal = json::stringField(pattern, "String"); literal && !literal->empty()) {
            step.literal = *literal;
        } else {
            return fail(TokenizerError::malformedData("a split step has no pattern"));
        }
        auto behavior = json::stringField(preTokenizer, "behavior").value_or("Isolated");
        if (behavior == "Isolated") {
            step.behavior = SplitStep::Behavior::isolated;
        } else if (behavior == "Removed") {
            step.behavior = SplitStep::Behavior::removed;
        } else if (behavior == "MergedWithPrevious") {
            step.behavior = SplitStep::Behavior::mergedWithPrevious;
        } else if (behavior == "MergedWithNext") {
            step.behavior = SplitStep::Behavior::mergedWithNext;
        } else if (strict) {
            return fail(TokenizerError::unsupported("split behaviour " + behavior));
        }
        preTokenizer_.emplace_back(std::move(step));
        return {};
    }
    if (strict) return fail(TokenizerError::unsupported("pre-tokenizer " + type));
    Logging::error("Tokenizer pre-tokenizer not supported, skipped:", type);
    return {};
}

Result<void, Error> BpeTokenizer::loadPostProcessor(const Json& processor, bool strict) {
    if (processor.is_null()) return {};
    auto type = json::stringField(processor, "type").value_or("");
    if (type == "ByteLevel") return {}; // only adjusts offsets
    if (type == "Sequence" && processor.contains("processors") && processor["processors"].is_array()) {
        for (const auto& step : processor["processors"]) {
            if (auto loaded = loadPostProcessor(step, strict); !loaded) return loaded;
        }
        return {};
    }
    if (type == "TemplateProcessing" && processor.contains("single") && processor["single"].is_array()) {
        std::vector<TemplateItem> items;
        const Json& specials = memberOrNull(processor, "special_tokens");
        for (const auto& item : processor["single"]) {
            if (item.contains("Sequence")) {
                items.emplace_back(std::nullopt);
                continue;
            }
            if (!item.contains("SpecialToken")) return fail(TokenizerError::malformedData("a template item"));
            auto name = json::stringField(item["SpecialToken"], "id");
            if (!name) return fail(TokenizerError::malformedData("a template item has no token"));
            std::vector<int> ids;
            if (specials.is_object() && specials.contains(*name) && specials[*name].contains("ids") &&
                specials[*name]["ids"].is_array()) {
                for (const auto& id : specials[*name]["ids"]) {
                    if (!id.is_number_integer()) return fail(TokenizerError::malformedData("a template id"));
                    ids.push_back(id.get<int>());
                }
            } else if (auto id = convertTokenToId(*name)) {
                ids.push_back(*id);
            } else {
                return fail(TokenizerError::malformedData("the template names an unknown token " + *name));
            }
            items.emplace_back(std::move(ids));
        }
        template_ = std::move(items);
        return {};
    }
    if (type == "RobertaProcessing" || type == "BertProcessing") {
        auto idOf = [&](const char* key) -> std::optional<int> {
            if (!processor.contains(key) || !processor[key].is_array() || processor[key].size() != 2 ||
                !processor[key][1].is_number_integer())
                return std::nullopt;
            return processor[key][1].get<int>();
        };
        auto cls = idOf("cls");
        auto sep = idOf("sep");
        if (!cls || !sep) return fail(TokenizerError::malformedData("post-processor " + type));
        template_ = std::vector<TemplateItem>{std::vector<int>{*cls}, std::nullopt, std::vector<int>{*sep}};
        return {};
    }
    if (strict) return fail(TokenizerError::unsupported("post-processor " + type));
    Logging::error("Tokenizer post-processor not supported, skipped:", type);
    return {};
}

Result<void, Error> BpeTokenizer::loadDecoder(const Json& decoder, bool strict) {
    if (decoder.is_null()) return {};
    auto type = json::stringField(decoder, "type").value_or("");
    if (type == "ByteLevel") {
        byteLevelDecoder_ = true;
        return {};
    }
    if (type == "Sequence" && decoder.contains("decoders") && decoder["decoders"].is_array()) {
        for (const auto& step : decoder["decoders"]) {
            if (auto loaded = loadDecoder(step, strict); !loaded) return loaded;
        }
        return {};
    }
    if (strict) return fail(TokenizerError::unsupported("decoder " + type));
    Logging::error("Tokenizer decoder not supported, skipped:", type);
    return {};
}

std::vector<std::pair<std::string, int>>
BpeTokenizer::splitOnAddedTokens(const std::string& text, const std::vector<bool>* plainBytes) const {
    std::vector<std::pair<std::string, int>> pieces;
    std::string plain;
    size_t pos = 0;
    while (pos < text.size()) {
        // Longest added token starting here.
        int found = -1;
        size_t foundEnd = pos;
        const TrieNode* node = addedTrie_.get();
        for (size_t i = pos; node && i < text.size(); ++i) {
            auto it = node->next.find(static_cast<unsigned char>(text[i]));
            if (it == node->next.end()) break;
            node = it->second.get();
            if (node->addedIndex >= 0) {
                found = node->addedIndex;
                foundEnd = i + 1;
            }
        }
        if (found >= 0 && plainBytes &&
            std::any_of(plainBytes->begin() + static_cast<std::ptrdiff_t>(pos),
                        plainBytes->begin() + static_cast<std::ptrdiff_t>(foundEnd),
                        [](bool b) { return b; })) {
            found = -1;
        }
        if (found >= 0) {
            const AddedToken& token = addedTokens_[static_cast<size_t>(found)];
            bool standsAlone =
                !token.singleWord ||
                ((pos == 0 || !isWordByte(static_cast<unsigned char>(text[pos - 1]))) &&
                 (foundEnd == text.size() || !isWordByte(static_cast<unsigned char>(text[foundEnd]))));
            if (standsAlone) {
                if (token.lstrip) {
                    while (!plain.empty() && isSpaceByte(plain.back())) plain.pop_back();
                }
                if (!plain.empty()) pieces.emplace_back(std::move(plain), -1);
                plain.clear();
                pieces.emplace_back(token.content, found);
                pos = foundEnd;
                if (token.rstrip) {
                    while (pos < text.size() && isSpaceByte(text[pos])) ++pos;
                }
                continue;
            }
        }
        size_t length = std::min(characterLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
        plain.append(text, pos, length);
        pos += length;
    }
    if (!plain.empty()) pieces.emplace_back(std::move(plain), -1);
    return pieces;
}

Result<std::vector<std::string>, Error> BpeTokenizer::preTokenize(const std::string& text,
                                                                  Regex::WorkBudget& budget) const {
    std::vector<std::string> pieces{normalizeNfc_ ? text::precomposed(text) : text};
    std::optional<Error> failure;
    bool byteLevelApplied = false;
    auto splitWith = [](const std::vector<std::string>& input, const auto& findMatches,
                        SplitStep::Behavior behavior) {
        std::vector<std::string> output;
        for (const auto& piece : input) {
            std::vector<std::pair<size_t, size_t>> matches = findMatches(piece);
            size_t last = 0;
            std::string carry; // a match waiting to be merged with the next gap
            for (const auto& [begin, end] : matches) {
                std::string gap = piece.substr(last, begin - last);
                std::string match = piece.substr(begin, end - begin);
                switch (behavior) {
                case SplitStep::Behavior::isolated:
                    if (!gap.empty()) output.push_back(gap);
                    output.push_back(match);
                    break;
                case SplitStep::Behavior::removed:
                    if (!gap.empty()) output.push_back(gap);
                    break;
                case SplitStep::Behavior::mergedWithPrevious: output.push_back(gap + match); break;
                case SplitStep::Behavior::mergedWithNext:
                    if (!carry.empty() || !gap.empty()) output.push_back(carry + gap);
                    carry = match;
                    break;
                }
                last = end;
            }
            std::string tail = carry + piece.substr(last);
            if (!tail.empty()) output.push_back(tail);
        }
        return output;
    };
    for (const auto& step : preTokenizer_) {
        if (const auto* split = std::get_if<SplitStep>(&step)) {
            auto findMatches = [split, &budget, &failure](const std::string& piece) {
                std::vector<std::pair<size_t, size_t>> matches;
                if (failure) return matches;
                if (split->regex) {
                    auto found = split->regex->allMatchesWithin(piece, budget);
                    if (!found) {
                        failure =
                            TokenizerError::malformedData("the split pattern " + split->regex->pattern() +
                                                          " cannot be used: " + found.error());
                        return matches;
                    }
                    for (const auto& match : found.value()) {
                        if (match.range.length() > 0)
                            matches.emplace_back(match.range.begin, match.range.end);
                    }
                } else {
                    size_t at = 0;
                    while ((at = piece.find(split->literal, at)) != std::string::npos) {
                        matches.emplace_back(at, at + split->literal.size());
                        at += split->literal.size();
                    }
                }
                return matches;
            };
            pieces = splitWith(pieces, findMatches, split->behavior);
            if (failure) return fail(*failure);
        } else {
            const auto& byteLevel = std::get<ByteLevelStep>(step);
            if (byteLevel.addPrefixSpace) {
                for (auto& piece : pieces) {
                    if (!piece.empty() && piece.front() != ' ') piece.insert(piece.begin(), ' ');
                }
            }
            if (byteLevel.useRegex) {
                static const Regex gpt2 = Regex::compile(kGpt2Pattern);
                auto findMatches = [](const std::string& piece) {
                    std::vector<std::pair<size_t, size_t>> matches;
                    for (const auto& match : gpt2.allMatches(piece)) {
                        if (match.range.length() > 0)
                            matches.emplace_back(match.range.begin, match.range.end);
                    }
                    return matches;
                };
                pieces = splitWith(pieces, findMatches, SplitStep::Behavior::isolated);
            }
            byteLevelApplied = true;
            for (auto& piece : pieces) {
                std::string mapped;
                for (char c : piece) mapped += alphabet().characters[static_cast<unsigned char>(c)];
                piece = std::move(mapped);
            }
        }
    }
    // Our vocabularies are byte-level: without a byte-level step the bytes are still mapped.
    if (!byteLevelApplied) {
        for (auto& piece : pieces) {
            std::string mapped;
            for (char c : piece) mapped += alphabet().characters[static_cast<unsigned char>(c)];
            piece = std::move(mapped);
        }
    }
    return pieces;
}

std::vector<int> BpeTokenizer::bytePairMerge(const std::string& word) const {
    {
        std::lock_guard guard(cacheMutex_);
        if (auto it = cache_.find(word); it != cache_.end()) return it->second;
    }
    std::vector<int> result;
    if (ignoreMerges_) {
        if (auto it = vocabulary_.find(word); it != vocabulary_.end()) result.push_back(it->second);
    }
    if (result.empty()) {
        struct Node {
            int id;
            int prev;
            int next;
        };
        std::vector<Node> nodes;
        for (const auto& character : characters(word)) {
            auto it = vocabulary_.find(character);
            if (it != vocabulary_.end()) {
                nodes.push_back({it->second, 0, 0});
            } else if (unknownTokenId_) {
                nodes.push_back({*unknownTokenId_, 0, 0});
            }
        }
        const int count = static_cast<int>(nodes.size());
        for (int i = 0; i < count; ++i) {
            nodes[static_cast<size_t>(i)].prev = i - 1;
            nodes[static_cast<size_t>(i)].next = i + 1 < count ? i + 1 : -1;
        }
        struct Candidate {
            int rank;
            int position;
            int left;
            int right;
            bool operator>(const Candidate& other) const {
                return rank != other.rank ? rank > other.rank : position > other.position;
            }
        };
        std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
        auto consider = [&](int position) {
            if (position < 0) return;
            int next = nodes[static_cast<size_t>(position)].next;
            if (next < 0) return;
            int left = nodes[static_cast<size_t>(position)].id;
            int right = nodes[static_cast<size_t>(next)].id;
            std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) |
                                static_cast<std::uint32_t>(right);
            auto it = merges_.find(key);
            if (it != merges_.end()) queue.push({it->second.first, position, left, right});
        };
        std::vector<bool> alive(nodes.size(), true);
        for (int i = 0; i < count; ++i) consider(i);
        while (!queue.empty()) {
            Candidate best = queue.top();
            queue.pop();
            auto& node = nodes[static_cast<size_t>(best.position)];
            if (!alive[static_cast<size_t>(best.position)] || node.id != best.left || node.next < 0) continue;
            auto& next = nodes[static_cast<size_t>(node.next)];
            if (next.id != best.right) continue;
            std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(best.left)) << 32) |
                                static_cast<std::uint32_t>(best.right);
            node.id = merges_.at(key).second;
            alive[static_cast<size_t>(node.next)] = false;
            int after = next.next;
            node.next = after;
            if (after >= 0) nodes[static_cast<size_t>(after)].prev = best.position;
            consider(node.prev);
            consider(best.position);
        }
        for (int i = count > 0 ? 0 : -1; i >= 0; i = nodes[static_cast<size_t>(i)].next) {
            result.push_back(nodes[static_cast<size_t>(i)].id);
        }
    }
    std::lock_guard guard(cacheMutex_);
    if (cache_.size() >= kCacheLimit) cache_.clear();
    cache_.emplace(word, result);
    return result;
}

Result<void, Error> BpeTokenizer::encodeText(const std::string& text, std::vector<int>& ids,
                                             Regex::WorkBudget& budget) const {
    auto pieces = preTokenize(text, budget);
    if (!pieces) return fail(pieces.error());
    for (const auto& piece : pieces.value()) {
        auto merged = bytePairMerge(piece);
        ids.insert(ids.end(), merged.begin(), merged.end());
    }
    return {};
}

Result<std::vector<int>, Error>
BpeTokenizer::encodeWithoutPostProcessing(const std::string& text, const std::vector<bool>* plain) const {
    std::vector<int> ids;
    // One budget for all pieces of the text, so many short pieces cannot add up to a hang either.
    Regex::WorkBudget budget;
    for (const auto& step : preTokenizer_) {
        if (const auto* split = std::get_if<SplitStep>(&step); split && split->regex)
            budget.units += kSplitWorkBase + text.size() / kSplitWorkBytesPerUnit;
    }
    for (const auto& [piece, added] : splitOnAddedTokens(text, plain)) {
        if (added >= 0) {
            ids.push_back(addedTokens_[static_cast<size_t>(added)].id);
        } else if (auto encoded = encodeText(piece, ids, budget); !encoded) {
            return fail(encoded.error());
        }
    }
    return ids;
}

Result<std::vector<int>, Error> BpeTokenizer::encodeChecked(const std::string& text,
                                                            bool addSpecialTokens) const {
    return encodeChecked(text, {}, addSpecialTokens);
}

Result<std::vector<int>, Error> BpeTokenizer::encodeChecked(const std::string& text,
                                                            const ByteRanges& plainText,
                                                            bool addSpecialTokens) const {
    std::vector<bool> plain;
    if (!plainText.empty()) {
        plain.assign(text.size(), false);
        for (const auto& [begin, end] : plainText) {
            for (size_t i = begin; i < std::min(end, text.size()); ++i) plain[i] = true;
        }
    }
    auto encoded = encodeWithoutPostProcessing(text, plainText.empty() ? nullptr : &plain);
    if (!encoded) return fail(encoded.error());
    std::vector<int> ids = std::move(encoded).value();
    if (!addSpecialTokens || !template_) return ids;
    std::vector<int> out;
    for (const auto& item : *template_) {
        if (item) {
            out.insert(out.end(), item->begin(), item->end());
        } else {
            out.insert(out.end(), ids.begin(), ids.end());
        }
    }
    return out;
}

std::vector<int> BpeTokenizer::encode(const std::string& text) const { return encode(text, true); }

std::vector<int> BpeTokenizer::encode(const std::string& text, bool addSpecialTokens) const {
    auto ids = encodeChecked(text, addSpecialTokens);
    if (ids) return std::move(ids).value();
    Logging::error("Tokenizer could not encode a text of " + std::to_string(text.size()) +
                   " bytes: " + ids.error().message);
    return {};
}

std::vector<std::string> BpeTokenizer::tokenize(const std::string& text) const {
    std::vector<std::string> tokens;
    auto ids = encodeWithoutPostProcessing(text, nullptr);
    if (!ids) {
        Logging::error("Tokenizer could not encode a text of " + std::to_string(text.size()) +
                       " bytes: " + ids.error().message);
        return tokens;
    }
    for (int id : ids.value()) {
        if (auto token = convertIdToToken(id)) tokens.push_back(*token);
    }
    return tokens;
}

std::string BpeTokenizer::decode(const std::vector<int>& tokens) const { return decode(tokens, false); }

std::string BpeTokenizer::decode(const std::vector<int>& tokens, bool skipSpecialTokens) const {
    std::string out;
    std::string pending; // bytes of ordinary tokens not yet turned into text
    auto flush = [&] {
        out += decodeUtf8Lossy(pending);
        pending.clear();
    };
    for (int id : tokens) {
        if (auto added = addedTokenIndex_.find(id); added != addedTokenIndex_.end()) {
            const AddedToken& token = addedTokens_[added->second];
            if (skipSpecialTokens && token.special) continue;
            flush();
            out += token.content;
            continue;
        }
        auto it = idToToken_.find(id);
        if (it == idToToken_.end()) continue;
        if (!byteLevelDecoder_) {
            pending += it->second;
            continue;
        }
        for (const auto& character : characters(it->second)) {
            auto byte = alphabet().bytes.find(character);
            if (byte != alphabet().bytes.end()) {
                pending.push_back(static_cast<char>(byte->second));
            } else {
                pending += character;
            }
        }
    }
    flush();
    return out;
}

std::optional<int> BpeTokenizer::convertTokenToId(const std::string& token) const {
    if (auto it = addedTokenIds_.find(token); it != addedTokenIds_.end()) return it->second;
    if (auto it = vocabulary_.find(token); it != vocabulary_.end()) return it->second;
    return unknownTokenId_;
}

std::optional<std::string> BpeTokenizer::convertIdToToken(int id) const {
    if (auto it = addedTokenIndex_.find(id); it != addedTokenIndex_.end())
        return addedTokens_[it->second].content;
    if (auto it = idToToken_.find(id); it != idToToken_.end()) return it->second;
    return std::nullopt;
}

std::vector<std::optional<int>>
BpeTokenizer::convertTokensToIds(const std::vector<std::string>& tokens) const {
    std::vector<std::optional<int>> ids;
    for (const auto& token : tokens) ids.push_back(convertTokenToId(token));
    return ids;
}

std::vector<std::optional<std::string>> BpeTokenizer::convertIdsToTokens(const std::vector<int>& ids) const {
    std::vector<std::optional<std::string>> tokens;
    for (int id : ids) tokens.push_back(convertIdToToken(id));
    return tokens;
}

std::optional<int> BpeTokenizer::bosTokenId() const {
    return bosToken_ ? convertTokenToId(*bosToken_) : std::nullopt;
}
std::optional<int> BpeTokenizer::eosTokenId() const {
    return eosToken_ ? convertTokenToId(*eosToken_) : std::nullopt;
}
std::optional<int> BpeTokenizer::unknownTokenId() const { return unknownTokenId_; }

std::size_t BpeTokenizer::vocabularySize() const {
    std::size_t size = idToToken_.size();
    for (const auto& token : addedTokens_) {
        if (!idToToken_.count(token.id)) ++size;
    }
    return size;
}

std::size_t BpeTokenizer::idLimit() const {
    int largest = -1;
    for (const auto& [id, token] : idToToken_) largest = std::max(largest, id);
    for (const auto& token : addedTokens_) largest = std::max(largest, token.id);
    return static_cast<std::size_t>(largest + 1);
}

std::vector<std::string> BpeTokenizer::tokenBytes() const {
    std::vector<std::string> bytes(idLimit());
    for (const auto& [id, token] : idToToken_) {
        std::string& out = bytes[static_cast<size_t>(id)];
        if (!byteLevelDecoder_) {
            out = token;
            continue;
        }
        for (const auto& character : characters(token)) {
            auto byte = alphabet().bytes.find(character);
            if (byte != alphabet().bytes.end())
                out.push_back(static_cast<char>(byte->second));
            else
                out += character;
        }
    }
    for (const auto& token : addedTokens_) bytes[static_cast<size_t>(token.id)] = token.content;
    return bytes;
}

std::vector<bool> BpeTokenizer::controlTokenMask() const {
    std::vector<bool> control(idLimit(), true);
    for (const auto& [id, token] : idToToken_) control[static_cast<size_t>(id)] = false;
    for (const auto& token : addedTokens_) control[static_cast<size_t>(token.id)] = token.special;
    return control;
}

bool BpeTokenizer::isSpecialToken(int id) const {
    auto it = addedTokenIndex_.find(id);
    return it != addedTokenIndex_.end() && addedTokens_[it->second].special;
}

} // namespace talvora::keldrin
