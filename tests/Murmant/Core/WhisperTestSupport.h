#pragma once

// Small fixtures for the Whisper engine tests: a tokenizer with a tiny vocabulary and a decoder model
// whose logits each test scripts step by step.

#include "Murmant/Core/WhisperTokenizerWrapper.h"

#include "KeldrinCore/MLMultiArrayUtilities.h"
#include "KeldrinCore/TokenizerWrapper.h"

#include "foundation/Text.h"
#include "platform/ml/MLModel.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvora::murmant::testing {

// Vocabulary: text tokens 0 ... 99, then the control tokens, then 51 timestamps (0.00 ... 1.00 s).
namespace vocab {
constexpr int kEnd = 100;
constexpr int kStartOfTranscript = 101;
constexpr int kEnglish = 102;
constexpr int kGerman = 103;
constexpr int kFrench = 104;
constexpr int kTranslate = 105;
constexpr int kTranscribe = 106;
constexpr int kStartOfPrevious = 107;
constexpr int kNoSpeech = 108;
constexpr int kNoTimestamps = 109;
constexpr int kKlingon = 110; // a language token whose code is not a supported language
constexpr int kTimeBegin = 111;
constexpr int kTimestamps = 51;
constexpr int kSize = kTimeBegin + kTimestamps; // 162
inline int T(int steps) { return kTimeBegin + steps; }

// A few text tokens with fixed texts.
constexpr int kHello = 1;  // " hello"
constexpr int kWorld = 2;  // " world"
constexpr int kComma = 3;  // ","
constexpr int kPeriod = 4; // "."
constexpr int kOpen = 5;   // " ("
constexpr int kIng = 6;    // "ing" (no leading space)
constexpr int kSpace = 7;  // " "
constexpr int kNiHalf = 8; // first two bytes of U+65E5
constexpr int kNiTail = 9; // last byte of U+65E5
constexpr int kHon = 10;   // U+672C (whole character)
constexpr int kQuote = 11; // " \"" (opening quote with space)
constexpr int kClose = 12; // ")"
} // namespace vocab

class TestTokenizer : public keldrin::TokenizerWrapper {
public:
    TestTokenizer() {
        using namespace vocab;
        for (int i = 0; i < 100; ++i) pieces_[i] = " w" + std::to_string(i);
        pieces_[kHello] = " hello";
        pieces_[kWorld] = " world";
        pieces_[kComma] = ",";
        pieces_[kPeriod] = ".";
        pieces_[kOpen] = " (";
        pieces_[kIng] = "ing";
        pieces_[kSpace] = " ";
        pieces_[kNiHalf] = "\xE6\x97";
        pieces_[kNiTail] = "\xA5";
        pieces_[kHon] = "\xE6\x9C\xAC";
        pieces_[kQuote] = " \"";
        pieces_[kClose] = ")";
        pieces_[kEnd] = "<|endoftext|>";
        pieces_[kStartOfTranscript] = "<|startoftranscript|>";
        pieces_[kEnglish] = "<|en|>";
        pieces_[kGerman] = "<|de|>";
        pieces_[kFrench] = "<|fr|>";
        pieces_[kTranslate] = "<|translate|>";
        pieces_[kTranscribe] = "<|transcribe|>";
        pieces_[kStartOfPrevious] = "<|startofprev|>";
        pieces_[kNoSpeech] = "<|nospeech|>";
        pieces_[kNoTimestamps] = "<|notimestamps|>";
        pieces_[kKlingon] = "<|tlh|>";
        for (int i = 0; i < kTimestamps; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "<|%.2f|>", i * 0.02);
            pieces_[kTimeBegin + i] = text;
        }
        for (const auto& [id, piece] : pieces_) ids_[piece] = id;
    }

    std::vector<int> encode(const std::string& text) const override {
        auto it = ids_.find(text);
        return it == ids_.end() ? std::vector<int>{} : std::vector<int>{it->second};
    }
    std::string decode(const std::vector<int>& tokens) const override {
        std::string bytes;
        for (int id : tokens) {
            auto it = pieces_.find(id);
            if (it != pieces_.end()) bytes += it->second;
        }
        // Incomplete byte sequences decode to U+FFFD, as a byte-level tokenizer does.
        std::string text;
        size_t pos = 0;
        while (pos < bytes.size()) {
            char32_t c = talvora::text::decodeUtf8(bytes, pos);
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                text.push_back(static_cast<char>(0xC0 | (c >> 6)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                text.push_back(static_cast<char>(0xE0 | (c >> 12)));
                text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                text.push_back(static_cast<char>(0xF0 | (c >> 18)));
                text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return text;
    }
    std::optional<int> convertTokenToId(const std::string& token) const override {
        auto it = ids_.find(token);
        return it == ids_.end() ? std::nullopt : std::optional<int>(it->second);
    }
    std::optional<std::string> convertIdToToken(int id) const override {
        auto it = pieces_.find(id);
        return it == pieces_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    std::map<int, std::string> pieces_;
    std::map<std::string, int> ids_;
};

inline std::shared_ptr<WhisperTokenizerWrapper> makeTestTokenizer() {
    return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<TestTokenizer>(), std::nullopt);
}

inline std::shared_ptr<MLMultiArray> floatArray(std::vector<std::int64_t> shape,
                                                const std::vector<float>& values) {
    auto array = keldrin::makeMultiArray(std::move(shape), MLMultiArrayDataType::Float32).value();
    for (size_t i = 0; i < values.size() && static_cast<std::int64_t>(i) < array->count(); ++i) {
        array->mutablePointer<float>()[i] = values[i];
    }
    return array;
}

// Logits of one position over the test vocabulary: every token at `base`, the listed ones as given.
inline std::vector<float> logitsVector(std::map<int, float> scores = {}, float base = 0.0f,
                                       int size = vocab::kSize) {
    std::vector<float> values(static_cast<size_t>(size), base);
    for (const auto& [id, score] : scores) values[static_cast<size_t>(id)] = score;
    return values;
}

inline std::shared_ptr<MLMultiArray> logitsArray(std::map<int, float> scores = {}, float base = 0.0f,
                                                 int size = vocab::kSize) {
    return floatArray({1, 1, size}, logitsVector(std::move(scores), base, size));
}

inline std::vector<float> readAll(const MLMultiArray& array) { return keldrin::toFloatVector(array); }

// A decoder model whose logits a test scripts per call. Each key/value update holds cacheLength + 1
// (keys) and -(cacheLength + 1) (values) in every component, so tests can see where they were written.
class ScriptedDecoderModel : public MLModel {
public:
    struct Step {
        int inputId;
        int cacheLength;
    };
    using Script = std::function<std::vector<float>(int call, const Step& step)>;

    ScriptedDecoderModel(Script script, int embed = 4, int cacheLength = 32, int window = 6,
                         bool alignment = false, int vocabulary = vocab::kSize,
                         MLMultiArrayDataType logitsType = MLMultiArrayDataType::Float16)
        : script_(std::move(script)), embed_(embed), window_(window), vocabulary_(vocabulary),
          alignment_(alignment), logitsType_(logitsType) {
        description_.inputs = {{"input_ids", MLMultiArrayDataType::Int32, {1}},
                               {"cache_length", MLMultiArrayDataType::Int32, {1}},
                               {"key_cache", MLMultiArrayDataType::Float16, {1, embed, 1, cacheLength}},
                               {"value_cache", MLMultiArrayDataType::Float16, {1, embed, 1, cacheLength}},
                               {"kv_cache_update_mask", MLMultiArrayDataType::Int32, {1, cacheLength}},
                               {"encoder_output_embeds", MLMultiArrayDataType::Float16, {1, 8, 1, window}},
                               {"decoder_key_padding_mask", MLMultiArrayDataType::Float16, {1, cacheLength}}};
        description_.outputs = {{"logits", MLMultiArrayDataType::Float16, {1, 1, vocabulary}},
                                {"key_cache_updates", MLMultiArrayDataType::Float16, {1, embed, 1, 1}},
                                {"value_cache_updates", MLMultiArrayDataType::Float16, {1, embed, 1, 1}}};
        if (alignment)
            description_.outputs.push_back(
                {"alignment_heads_weights", MLMultiArrayDataType::Float16, {1, window}});
    }

    const MLModelDescription& modelDescription() const override { return description_; }

    Result<std::shared_ptr<MLFeatureProvider>, Error> prediction(const MLFeatureProvider& input,
                                                                 std::stop_token stop) override {
        if (stop.stop_requested()) return fail(Error::cancelled());
        Step step{static_cast<int>(keldrin::readElement(*input.featureValue("input_ids"), 0)),
                  static_cast<int>(keldrin::readElement(*input.featureValue("cache_length"), 0))};
        int call = 0;
        {
            std::lock_guard guard(mutex_);
            call = static_cast<int>(steps_.size());
            steps_.push_back(step);
            paddingMasks_.push_back(keldrin::toFloatVector(*input.featureValue("decoder_key_padding_mask")));
            updateMasks_.push_back(keldrin::toFloatVector(*input.featureValue("kv_cache_update_mask")));
        }
        std::vector<float> scores = script_(call, step);
        auto logits = keldrin::makeMultiArray({1, 1, vocabulary_}, logitsType_).value();
        for (int i = 0; i < vocabulary_ && i < static_cast<int>(scores.size()); ++i)
            keldrin::writeElement(*logits, i, scores[static_cast<size_t>(i)]);
        auto keys = keldrin::makeMultiArray({1, embed_, 1, 1}, MLMultiArrayDataType::Float16,
                                            float(step.cacheLength + 1))
                        .value();
        auto values = keldrin::makeMultiArray({1, embed_, 1, 1}, MLMultiArrayDataType::Float16,
                                              -float(step.cacheLength + 1))
                          .value();
        auto provider = std::make_shared<MLDictionaryFeatureProvider>();
        provider->set("logits", logits);
        provider->set("key_cache_updates", keys);
        provider->set("value_cache_updates", values);
        if (alignment_) {
            // A one-hot row: the step at cache position p attends to frame min(p, window - 1).
            auto weights = keldrin::makeMultiArray({1, window_}, MLMultiArrayDataType::Float16, 0.0f).value();
            keldrin::writeElement(*weights, std::min(step.cacheLength, window_ - 1), 1.0);
            provider->set("alignment_heads_weights", weights);
        }
        return std::shared_ptr<MLFeatureProvider>(provider);
    }

    std::vector<Step> steps() const {
        std::lock_guard guard(mutex_);
        return steps_;
    }
    std::vector<std::vector<float>> paddingMasks() const {
        std::lock_guard guard(mutex_);
        return paddingMasks_;
    }
    std::vector<std::vector<float>> updateMasks() const {
        std::lock_guard guard(mutex_);
        return updateMasks_;
    }
    MLModelDescription& description() { return description_; }

private:
    Script script_;
    int embed_;
    int window_;
    int vocabulary_;
    bool alignment_;
    MLMultiArrayDataType logitsType_;
    MLModelDescription description_;
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
    std::vector<std::vector<float>> paddingMasks_;
    std::vector<std::vector<float>> updateMasks_;
};

} // namespace talvora::murmant::testing
