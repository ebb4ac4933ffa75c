#pragma once

// Fixtures for the pipeline tests: a tokenizer with Whisper's own id layout (for the random models),
// tiny random variant folders, and scripted stages for the window loop.

#include "Murmant/Core/Audio/AudioEncoder.h"
#include "Murmant/Core/Audio/AudioInputEngine.h"
#include "Murmant/Core/Audio/FeatureExtractor.h"
#include "Murmant/Core/Murmant.h"
#include "Murmant/Core/SegmentSeeker.h"
#include "Murmant/Core/TextDecoder.h"
#include "Murmant/Core/WhisperError.h"
#include "Murmant/Core/WhisperTokenizerWrapper.h"

#include "KeldrinCore/MLMultiArrayUtilities.h"
#include "KeldrinCore/TokenizerWrapper.h"

#include "platform/ml/WhisperModelWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvora::murmant::testing {

// Whisper's multilingual layout: text ids 0 ... 50256 (" w<id>"), <|endoftext|> 50257, start of transcript
// 50258, 99 language tokens 50259 ..., task and control tokens 50358 ... 50363, timestamps 50364 ... 51864.
class WhisperLayoutTokenizer : public keldrin::TokenizerWrapper {
public:
    static constexpr int kEnd = 50257;
    static constexpr int kStartOfTranscript = 50258;
    static constexpr int kFirstLanguage = 50259;
    static constexpr int kTranslate = 50358;
    static constexpr int kTranscribe = 50359;
    static constexpr int kStartOfPrevious = 50361;
    static constexpr int kNoSpeech = 50362;
    static constexpr int kNoTimestamps = 50363;
    static constexpr int kTimeBegin = 50364;
    static constexpr int kSize = 51865;
    static int time(double seconds) { return kTimeBegin + static_cast<int>(seconds / 0.02 + 0.5); }

    WhisperLayoutTokenizer() {
        static const char* const kLanguages[] = {
            "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
            "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
            "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
            "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
            "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
            "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
            "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
        add(kEnd, "<|endoftext|>");
        add(kStartOfTranscript, "<|startoftranscript|>");
        int id = kFirstLanguage;
        for (const char* code : kLanguages) add(id++, std::string("<|") + code + "|>");
        add(kTranslate, "<|translate|>");
        add(kTranscribe, "<|transcribe|>");
        add(50360, "<|startoflm|>");
        add(kStartOfPrevious, "<|startofprev|>");
        add(kNoSpeech, "<|nospeech|>");
        add(kNoTimestamps, "<|notimestamps|>");
        for (int i = 0; i < 1501; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "<|%.2f|>", i * 0.02);
            add(kTimeBegin + i, text);
        }
    }

    std::vector<int> encode(const std::string& text) const override {
        auto id = convertTokenToId(text);
        return id ? std::vector<int>{*id} : std::vector<int>{};
    }
    std::string decode(const std::vector<int>& tokens) const override {
        std::string text;
        for (int id : tokens) text += convertIdToToken(id).value_or("");
        return text;
    }
    std::optional<int> convertTokenToId(const std::string& token) const override {
        auto it = ids_.find(token);
        if (it != ids_.end()) return it->second;
        if (token.size() > 2 && token.rfind(" w", 0) == 0) {
            try {
                const int id = std::stoi(token.substr(2));
                if (id >= 0 && id < kEnd) return id;
            } catch (...) {
            }
        }
        return std::nullopt;
    }
    std::optional<std::string> convertIdToToken(int id) const override {
        if (id >= 0 && id < kEnd) return " w" + std::to_string(id);
        auto it = pieces_.find(id);
        return it == pieces_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    void add(int id, const std::string& piece) {
        pieces_[id] = piece;
        ids_[piece] = id;
    }
    std::map<int, std::string> pieces_;
    std::map<std::string, int> ids_;
};

inline std::shared_ptr<WhisperTokenizerWrapper> makeLayoutTokenizer() {
    return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<WhisperLayoutTokenizer>(),
                                                     std::nullopt);
}

// Writes a WAV file from channel planes: 16-bit integer samples, or 32-bit floats when `floats`.
inline void writeWav(const std::filesystem::path& path, int rate,
                     const std::vector<std::vector<float>>& planes, bool floats = false) {
    const std::uint16_t channels = static_cast<std::uint16_t>(planes.size());
    const std::uint32_t frames = planes.empty() ? 0 : static_cast<std::uint32_t>(planes[0].size());
    const std::uint16_t bytes = floats ? 4 : 2;
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    };
    auto tag = [&](const char* text) { out.insert(out.end(), text, text + 4); };
    const std::uint32_t dataBytes = frames * channels * bytes;
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(floats ? 3 : 1, 2);
    put(channels, 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * channels * bytes, 4);
    put(static_cast<std::uint32_t>(channels * bytes), 2);
    put(bytes * 8u, 2);
    tag("data");
    put(dataBytes, 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float value = planes[c][f];
            if (floats) {
                std::uint32_t bits;
                std::memcpy(&bits, &value, 4);
                put(bits, 4);
            } else {
                const long q = std::lround(std::clamp(value, -1.0f, 32767.0f / 32768.0f) * 32768.0f);
                put(static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(q))), 2);
            }
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

inline std::vector<float> sine(int rate, double frequency, double seconds, float amplitude,
                               double phase = 0) {
    std::vector<float> samples(static_cast<size_t>(std::llround(rate * seconds)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(
                                     std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate + phase));
    return samples;
}

// A tiny random variant with the real window (1500 encoder frames, 480,000 samples) and vocabulary.
inline WhisperDimensions tinyDimensions(int vocabulary = WhisperLayoutTokenizer::kSize) {
    return WhisperDimensions{80, 1500, 64, 2, 1, vocabulary, 448, 64, 2, 1};
}

inline void writeTinyVariant(const std::filesystem::path& folder,
                             int vocabulary = WhisperLayoutTokenizer::kSize) {
    WhisperModelWriter::RandomOptions options;
    options.dimensions = tinyDimensions(vocabulary);
    options.cacheLength = 64;
    options.alignmentHeads = {{0, 0}};
    options.seed = 7;
    auto written = WhisperModelWriter::writeRandomVariant(folder, options);
    if (!written) throw std::runtime_error("Could not write the test model: " + written.error().message);
}

// A pipeline whose tokenizer comes from the test layout instead of the hub.
class TestMurmant : public Murmant {
public:
    using Murmant::Murmant;
    std::atomic<int> tokenizerLoads{0};
    std::shared_ptr<const WhisperTokenizer> tokenizerToLoad = makeLayoutTokenizer();
    std::vector<std::filesystem::path> searchPathsSeen;

    static Result<std::shared_ptr<TestMurmant>, Error> create(const MurmantConfig& config) {
        auto pipeline = std::make_shared<TestMurmant>(config);
        auto ready = pipeline->setup(config);
        if (!ready) return fail(ready.error());
        return pipeline;
    }

protected:
    Result<std::shared_ptr<const WhisperTokenizer>, Error>
    loadTokenizer(ModelVariant, const std::optional<std::filesystem::path>&,
                  const std::vector<std::filesystem::path>& additionalSearchPaths, bool,
                  std::stop_token) override {
        ++tokenizerLoads;
        searchPathsSeen = additionalSearchPaths;
        if (!tokenizerToLoad) return fail(WhisperError::tokenizerUnavailable("No test tokenizer"));
        return tokenizerToLoad;
    }
};

// ---- A capture engine driven by the test ----

// What a capture engine the processor owns was asked to do, and the test's hand on it. The processor
// destroys its engines when it stops with them; this record outlives them, so a test can still look at
// what happened (and deliver() on it then does nothing, as no tap is left).
class FakeEngine {
public:
    explicit FakeEngine(AudioFormat format) : format_(format) {}

    // Delivers one buffer of `frames` frames of the value, as the hardware would.
    void deliver(std::uint32_t frames, float value) {
        if (!running || !tap) return;
        auto buffer = AudioPCMBuffer::make(format_, frames);
        buffer->setFrameLength(frames);
        for (std::uint32_t c = 0; c < format_.channelCount; ++c)
            std::fill(buffer->channelData(c), buffer->channelData(c) + frames, value);
        tap(*buffer);
    }
    const AudioFormat& format() const { return format_; }

    std::optional<AudioDeviceID> device;
    std::uint32_t bufferSize = 0;
    AudioInputEngine::TapBlock tap;
    int starts = 0;
    bool running = false;
    bool stopped = false;
    bool failStart = false;
    // The processor let go of the engine.
    bool destroyed = false;

private:
    AudioFormat format_;
};

// The engine handed to the processor: it acts on its FakeEngine record.
class FakeEngineHandle : public AudioInputEngine {
public:
    explicit FakeEngineHandle(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
    ~FakeEngineHandle() override {
        engine_->running = false;
        engine_->tap = nullptr;
        engine_->destroyed = true;
    }
    Result<void, Error> setInputDevice(AudioDeviceID device) override {
        engine_->device = device;
        return {};
    }
    AudioFormat inputFormat() const override { return engine_->format(); }
    void installTap(std::uint32_t size, const AudioFormat&, TapBlock block) override {
        engine_->bufferSize = size;
        engine_->tap = std::move(block);
    }
    void removeTap() override { engine_->tap = nullptr; }
    Result<void, Error> start() override {
        ++engine_->starts;
        if (engine_->failStart) return fail(Error("FakeEngine", 1, "The device is busy."));
        engine_->running = true;
        return {};
    }
    void pause() override { engine_->running = false; }
    void stop() override {
        engine_->running = false;
        engine_->stopped = true;
    }

private:
    std::shared_ptr<FakeEngine> engine_;
};

class FakeBackend : public AudioInputBackend {
public:
    AudioFormat format{16000, 1};
    bool failStart = false;
    // Every engine made, in order; they outlive the processor's engines.
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::vector<AudioDevice> inputDevices() override { return {{7, "USB Microphone"}}; }
    std::unique_ptr<AudioInputEngine> makeEngine() override {
        auto engine = std::make_shared<FakeEngine>(format);
        engine->failStart = failStart;
        engines.push_back(engine);
        return std::make_unique<FakeEngineHandle>(std::move(engine));
    }
    bool requestRecordPermission() override { return true; }
};

// ---- Scripted stages for the window loop ----

// Hands the padded window on as the "features"; remembers each window's first sample.
class PassThroughFeatureExtractor : public FeatureExtracting {
public:
    std::optional<int> window = 480000;
    bool returnNothing = false;
    std::vector<float> firstSamples;
    std::optional<int> melCount() const override { return 80; }
    std::optional<int> windowSamples() const override { return window; }
    Result<ArrayPointer, Error> logMelSpectrogram(const ArrayPointer& audio, std::stop_token stop) override {
        if (stop.stop_requested()) return fail(Error::cancelled());
        std::lock_guard guard(mutex_);
        firstSamples.push_back(audio && audio->count() ? keldrin::readElement(*audio, 0) : 0.0f);
        if (returnNothing) return ArrayPointer();
        return audio;
    }

private:
    std::mutex mutex_;
};

class PassThroughEncoder : public AudioEncoding {
public:
    bool returnNothing = false;
    std::optional<int> embedSize() const override { return 64; }
    Result<ArrayPointer, Error> encodeFeatures(const ArrayPointer& features, std::stop_token stop) override {
        if (stop.stop_requested()) return fail(Error::cancelled());
        if (returnNothing) return ArrayPointer();
        return features;
    }
};

// A decoder whose results a script gives per call. The encoder output reaching it is the padded window,
// so a script can tell windows (and arrays) apart by their samples.
class ScriptedTextDecoder : public TextDecoding {
public:
    struct Call {
        int index;
        float temperature;
        DecodingOptions options;
        float firstSample;
        std::vector<int> prompt;
    };
    using Script = std::function<DecodingResult(const Call&)>;

    explicit ScriptedTextDecoder(Script script) : script_(std::move(script)) {}

    std::function<Result<DecodingResult, Error>(const Call&)> languageScript;
    // A decode that fails instead (when it returns an error).
    std::function<std::optional<Error>(const Call&)> failure;
    // Progress reports sent during each decodeText (their answers are collected): `progressReports` of
    // them with the texts "step <n>", or one per entry of `progressTexts`.
    int progressReports = 0;
    std::vector<std::string> progressTexts;
    std::vector<std::optional<bool>> answers;

    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<Call> languageCalls() const {
        std::lock_guard guard(mutex_);
        return languageCalls_;
    }

    std::shared_ptr<const WhisperTokenizer> tokenizer() const override {
        std::lock_guard guard(mutex_);
        return tokenizer_;
    }
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) override {
        std::lock_guard guard(mutex_);
        tokenizer_ = std::move(tokenizer);
    }
    bool isModelMultilingual() const override { return multilingual_; }
    void setModelMultilingual(bool multilingual) override { multilingual_ = multilingual; }
    bool supportsWordTimestamps() const override { return true; }
    std::optional<int> logitsSize() const override { return vocabulary; }
    LogitsFilterList logitsFilters() const override { return {}; }
    void setLogitsFilters(LogitsFilterList) override {}
    std::optional<int> kvCacheEmbedDim() const override { return 4; }
    std::optional<int> kvCacheMaxSequenceLength() const override { return 16; }
    std::optional<int> windowSize() const override { return 6; }
    std::optional<int> embedSize() const override { return 64; }
    Result<TextDecoderMLMultiArrayOutputType, Error> predictLogits(const TextDecoderMLMultiArrayInputType&,
                                                                   std::stop_token) override {
        return TextDecoderMLMultiArrayOutputType{};
    }

    Result<DecodingResult, Error> decodeText(const ArrayPointer& encoderOutput,
                                             const std::shared_ptr<DecodingInputs>& inputs,
                                             TokenSampling& sampler, const DecodingOptions& options,
                                             TranscriptionCallback callback, std::stop_token stop) override {
        if (stop.stop_requested()) return fail(Error::cancelled());
        Call call = makeCall(encoderOutput, inputs, sampler, options);
        {
            std::lock_guard guard(mutex_);
            call.index = static_cast<int>(calls_.size());
            calls_.push_back(call);
        }
        if (failure) {
            if (auto error = failure(call)) return fail(*error);
        }
        const int reports = progressTexts.empty() ? progressReports : static_cast<int>(progressTexts.size());
        for (int i = 0; i < reports && callback; ++i) {
            TranscriptionProgress progress;
            progress.text =
                progressTexts.empty() ? "step " + std::to_string(i) : progressTexts[static_cast<size_t>(i)];
            progress.tokens = {i};
            auto answer = callback(progress);
            std::lock_guard guard(mutex_);
            answers.push_back(answer);
        }
        return script_(call);
    }

    Result<DecodingResult, Error> detectLanguage(const ArrayPointer& encoderOutput,
                                                 const std::shared_ptr<DecodingInputs>& inputs,
                                                 TokenSampling& sampler, const DecodingOptions& options,
                                                 float, std::stop_token stop) override {
        if (stop.stop_requested()) return fail(Error::cancelled());
        Call call = makeCall(encoderOutput, inputs, sampler, options);
        {
            std::lock_guard guard(mutex_);
            call.index = static_cast<int>(languageCalls_.size());
            languageCalls_.push_back(call);
        }
        if (!languageScript) return fail(WhisperError::decodingFailed("no language script"));
        return languageScript(call);
    }

    int vocabulary = WhisperLayoutTokenizer::kSize;

private:
    static Call makeCall(const ArrayPointer& encoderOutput, const std::shared_ptr<DecodingInputs>& inputs,
                         TokenSampling& sampler, const DecodingOptions& options) {
        auto* greedy = dynamic_cast<GreedyTokenSampler*>(&sampler);
        return Call{0, greedy ? greedy->temperature : -1.0f, options,
                    encoderOutput && encoderOutput->count() ? keldrin::readElement(*encoderOutput, 0) : 0.0f,
                    inputs ? inputs->initialPrompt : std::vector<int>{}};
    }

    Script script_;
    mutable std::mutex mutex_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    std::atomic<bool> multilingual_{false};
    std::vector<Call> calls_;
    std::vector<Call> languageCalls_;
};

// A seeker whose answers a script gives per window.
class ScriptedSeeker : public SegmentSeeking {
public:
    struct Window {
        int seek;
        int segmentSize;
        int allSegmentsCount;
    };
    // Returns the next seek and the segments (none for a silent window).
    using Script = std::function<SeekPointAndSegments(const Window&, const DecodingResult&)>;
    using WordScript = std::function<std::optional<std::vector<TranscriptionSegment>>(
        const std::vector<TranscriptionSegment>&, int seek)>;

    explicit ScriptedSeeker(Script script, WordScript words = {})
        : script_(std::move(script)), words_(std::move(words)) {}

    std::vector<Window> windows() const {
        std::lock_guard guard(mutex_);
        return windows_;
    }

    SeekPointAndSegments findSeekPointAndSegments(const DecodingResult& result, const DecodingOptions&,
                                                  int allSegmentsCount, int currentSeek, int segmentSize, int,
                                                  int, int, const WhisperTokenizer&) const override {
        Window window{currentSeek, segmentSize, allSegmentsCount};
        {
            std::lock_guard guard(mutex_);
            windows_.push_back(window);
        }
        return script_(window, result);
    }
    Result<std::optional<std::vector<TranscriptionSegment>>, Error>
    addWordTimestamps(const std::vector<TranscriptionSegment>& segments, const MLMultiArray&,
                      const WhisperTokenizer&, int seek, int, const std::string&, const std::string&, float,
                      const DecodingOptions&, const TranscriptionTimings&) const override {
        if (!words_) return std::optional<std::vector<TranscriptionSegment>>(segments);
        return words_(segments, seek);
    }

private:
    Script script_;
    WordScript words_;
    mutable std::mutex mutex_;
    mutable std::vector<Window> windows_;
};

// One segment per window, tokens [id] where id tells the window apart; the seek moves by `advance`
// samples (the whole window when 0).
inline ScriptedSeeker::Script segmentPerWindow(int advance = 0) {
    return [advance](const ScriptedSeeker::Window& window, const DecodingResult& result) {
        TranscriptionSegment segment;
        segment.id = window.allSegmentsCount;
        segment.seek = window.seek;
        segment.start = static_cast<float>(window.seek) / 16000.0f;
        segment.end = static_cast<float>(window.seek + window.segmentSize) / 16000.0f;
        segment.tokens = result.tokens;
        segment.text = result.text;
        return SeekPointAndSegments{window.seek + (advance > 0 ? advance : window.segmentSize),
                                    std::vector<TranscriptionSegment>{segment}};
    };
}

// A decoding result with the given text tokens and, optionally, a fallback verdict.
inline DecodingResult decodingResult(std::vector<int> tokens,
                                     std::optional<DecodingFallback> fallback = std::nullopt,
                                     std::string language = "en") {
    DecodingResult result;
    result.tokens = std::move(tokens);
    result.language = std::move(language);
    result.fallback = std::move(fallback);
    TranscriptionTimings timings;
    timings.totalDecodingLoops = static_cast<double>(result.tokens.size());
    result.timings = timings;
    return result;
}

} // namespace talvora::murmant::testing
