#pragma once

#include "Murmant/Core/Audio/AudioInputEngine.h"
#include "Murmant/Core/Audio/AudioSampleStream.h"

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLMultiArray.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvora::murmant {

// What padOrTrim gives the feature extractor: a one-dimensional 32-bit float array.
using AudioProcessorOutputType = std::shared_ptr<MLMultiArray>;

using AudioBufferCallback = std::function<void(const std::vector<float>&)>;

// The engine's audio interface: the window padding that every transcription uses, and live capture with
// its sample buffer and energies. The file loading is class-level and lives on AudioProcessor.
class AudioProcessing {
public:
    virtual ~AudioProcessing() = default;

    // Every sample captured since the last start, 16 kHz mono.
    virtual std::vector<float> audioSamples() const = 0;
    // Keeps only the newest `keepingLast` samples (a negative count keeps none).
    virtual void purgeAudioSamples(int keepingLast) = 0;
    // The relative energy (0 ... 1) of every captured buffer, oldest first.
    virtual std::vector<float> relativeEnergy() const = 0;
    virtual int relativeEnergyWindow() const = 0;
    virtual void setRelativeEnergyWindow(int window) = 0;

    virtual Result<void, Error> startRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                                                   AudioBufferCallback callback = {}) = 0;
    // Capture delivered as a stream; a start failure finishes the stream with that error, and ending the
    // stream (either side) stops the capture.
    virtual std::shared_ptr<AudioSampleStream>
    startStreamingRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt) = 0;
    virtual void pauseRecording() = 0;
    virtual void stopRecording() = 0;
    virtual Result<void, Error> resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                                                    AudioBufferCallback callback = {}) = 0;

    // `toLength` samples from `startAt`, zero-padded at the end; nothing (after an error log) for a start
    // outside the samples or a length below 1.
    virtual AudioProcessorOutputType padOrTrim(const std::vector<float>& audioArray, int startAt,
                                               int toLength);

    // The algorithm behind padOrTrim; `saveSegment` has no effect.
    static std::shared_ptr<MLMultiArray> padOrTrimAudio(const std::vector<float>& audioArray, int startAt,
                                                        int toLength, bool saveSegment = false);
};

} // namespace talvora::murmant
