#pragma once

// A Whisper pipeline on scripted stages for the engine and session tests: each window decodes to the
// token 1000 + its level × 10 (so "w1005" for a window that starts at level 0.5), and a gate can
// hold decodes until the test lets them go.

#include "Murmant/Core/PipelineTestSupport.h"
#include "Transcription/TranscriptionEngine.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvora::testing {

// Holds every decode that reaches it while closed; each wait is bounded so a fault fails, not hangs.
class DecodeGate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }
    // Waits until `count` decodes have arrived in total.
    bool waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int arrived_ = 0;
};

// Hands the padded window on with its first element replaced by the sample a quarter second in, so the
// decoder names a window by its level and not by the resampler's start-up ramp.
class LevelFeatureExtractor : public murmant::FeatureExtracting {
public:
    static constexpr int kProbe = 4000;
    std::optional<int> melCount() const override { return 80; }
    std::optional<int> windowSamples() const override { return 480000; }
    Result<murmant::ArrayPointer, Error> logMelSpectrogram(const murmant::ArrayPointer& audio,
                                                           std::stop_token stop) override {
        if (stop.stop_requested()) return fail(Error::cancelled());
        auto copy = keldrin::float32Copy(*audio);
        if (!copy) return fail(copy.error());
        keldrin::writeElement(**copy, 0, keldrin::readElement(**copy, kProbe));
        return *copy;
    }
};

struct ScriptedWhisper {
    std::shared_ptr<DecodeGate> gate = std::make_shared<DecodeGate>();
    std::shared_ptr<murmant::testing::ScriptedTextDecoder> decoder;
    std::shared_ptr<murmant::Murmant> pipeline;

    ScriptedWhisper() {
        decoder = std::make_shared<murmant::testing::ScriptedTextDecoder>(
            [gate = gate](const murmant::testing::ScriptedTextDecoder::Call& call) {
                gate->pass();
                return murmant::testing::decodingResult(
                    {1000 + static_cast<int>(std::lround(call.firstSample * 10))});
            });
        murmant::MurmantConfig config;
        config.download = false;
        config.featureExtractor = std::make_shared<LevelFeatureExtractor>();
        config.audioEncoder = std::make_shared<murmant::testing::PassThroughEncoder>();
        config.textDecoder = decoder;
        config.segmentSeeker =
            std::make_shared<murmant::testing::ScriptedSeeker>(murmant::testing::segmentPerWindow());
        pipeline = std::make_shared<murmant::Murmant>(config);
        pipeline->setTokenizer(murmant::testing::makeLayoutTokenizer());
        pipeline->setModelState(keldrin::ModelState::loaded);
    }
    size_t decodes() const { return decoder->calls().size(); }
};

// `seconds` of the recorder's live audio (16-bit mono, 24 kHz) at a constant level, in 100 ms chunks.
inline void appendRecorderAudio(TranscriptionSession& session, double seconds, float level) {
    const auto sample = static_cast<std::int16_t>(std::lround(level * 32767.0f));
    std::vector<std::uint8_t> chunk(2400 * 2);
    for (size_t i = 0; i < chunk.size(); i += 2) {
        chunk[i] = static_cast<std::uint8_t>(sample & 0xFF);
        chunk[i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 10)); ++i) session.appendPCM16(chunk);
}

// Collects partial transcripts from whatever thread they arrive on.
class PartialSink {
public:
    TranscriptionSession::PartialCallback callback() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
            changed_.notify_all();
        };
    }
    bool waitForCount(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= count; });
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// A text completion to wait for.
struct TextPromise {
    std::shared_ptr<std::promise<Result<std::string, Error>>> promise =
        std::make_shared<std::promise<Result<std::string, Error>>>();
    std::future<Result<std::string, Error>> future = promise->get_future();
    TextCompletion completion() {
        return [promise = promise](Result<std::string, Error> text) { promise->set_value(std::move(text)); };
    }
    // The outcome, or a time-out error when none came within 10 s.
    Result<std::string, Error> get() {
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return fail(Error("Test", 1, "no answer within 10 s"));
        return future.get();
    }
    bool ready() { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

} // namespace talvora::testing
