#pragma once

#include "Murmant/Core/Audio/AudioEncoder.h"
#include "Murmant/Core/Audio/AudioProcessing.h"
#include "Murmant/Core/Audio/FeatureExtractor.h"
#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/SegmentSeeker.h"
#include "Murmant/Core/TextDecoder.h"
#include "Murmant/Core/TranscriptionProgress.h"
#include "Murmant/Core/TranscriptionResult.h"
#include "Murmant/Core/WhisperTokenizer.h"

#include "KeldrinCore/Progress.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::murmant {

// Told the final segments of each window; may be called from any thread.
using SegmentDiscoveryCallback = std::function<void(const std::vector<TranscriptionSegment>&)>;

// Transcribes one array of 16 kHz mono samples window by window into one result: each window is padded
// to the model's length, turned into log-mel features and encoder output, decoded with temperature
// fallback, cut into segments (with word timings when asked) and the seek moves on. One task serves one
// run; its stages are handed in and shared with whoever else uses them.
//
// The loop always makes progress and never drops audio it has not looked at:
// - a clip's first window is decoded however short the clip (a one-second dictation is transcribed);
// - after that, a window starts while more than windowClipTime of the clip remains, or while part of the
//   clip has not been inside any window yet (the tail after a full window);
// - a window whose next seek would not lie after its own start moves on past its audio;
// - clip ranges are clamped to the audio.
class TranscribeTask {
public:
    // An absent progress object or audio processor is replaced by a new one.
    TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<keldrin::Progress> progress,
                   std::shared_ptr<AudioProcessing> audioProcessor,
                   std::shared_ptr<AudioEncoding> audioEncoder,
                   std::shared_ptr<FeatureExtracting> featureExtractor,
                   std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
                   std::shared_ptr<const WhisperTokenizer> tokenizer);
    virtual ~TranscribeTask() = default;

    const TranscriptionTimings& timings() const { return timings_; }
    const std::shared_ptr<keldrin::Progress>& progress() const { return progress_; }
    virtual std::shared_ptr<const WhisperTokenizer> tokenizer() const { return tokenizer_; }
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) {
        tokenizer_ = std::move(tokenizer);
    }
    virtual SegmentDiscoveryCallback segmentDiscoveryCallback() const { return segmentDiscoveryCallback_; }
    virtual void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback) {
        segmentDiscoveryCallback_ = std::move(callback);
    }

    // Hooks around each window: before its features are computed, and on its segments before they are
    // reported (the default keeps them).
    virtual void windowPreprocess(const AudioProcessorOutputType& paddedWindow, int seek, int segmentSize);
    virtual std::vector<TranscriptionSegment>
    windowPostProcess(int seek, int segmentSize, std::vector<TranscriptionSegment> originalSegments);

    // Absent options mean the defaults. The progress callback's answer false ends the current window's
    // decoding early. Fails with the cancellation error on a stop request, with transcriptionFailed when a
    // stage yields nothing, and with the stages' own errors.
    virtual Result<std::shared_ptr<TranscriptionResult>, Error>
    run(const std::vector<float>& audioArray, const std::optional<DecodingOptions>& decodeOptions,
        TranscriptionCallback callback = {}, std::stop_token stop = {});

    // The text of all text tokens (trimmed of spaces and tabs), the segments, the language ("en" when
    // none was found) and the timings.
    virtual std::shared_ptr<TranscriptionResult>
    finalizeTranscriptionResult(const std::vector<int>& tokens, std::vector<TranscriptionSegment> segments,
                                const std::optional<std::string>& language,
                                const TranscriptionTimings& timings);

protected:
    // One window decoded at rising temperatures until a result needs no fallback (or the last one).
    Result<DecodingResult, Error> decodeWithFallback(const ArrayPointer& encoderSegment,
                                                     const DecodingOptions& options,
                                                     std::shared_ptr<DecodingInputs>& decoderInputs,
                                                     std::optional<std::string>& detectedLanguage,
                                                     const TranscriptionCallback& callback,
                                                     std::stop_token stop);

    TranscriptionTimings timings_;

private:
    Result<std::shared_ptr<TranscriptionResult>, Error>
    runWindows(const std::vector<float>& audioArray, const std::optional<DecodingOptions>& decodeOptions,
               const TranscriptionCallback& callback, std::stop_token stop);

    std::shared_ptr<keldrin::Progress> progress_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    SegmentDiscoveryCallback segmentDiscoveryCallback_;
};

} // namespace talvora::murmant
