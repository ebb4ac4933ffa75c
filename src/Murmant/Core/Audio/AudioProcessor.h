#pragma once

#include "Murmant/Core/Audio/AudioConverter.h"
#include "Murmant/Core/Audio/AudioFile.h"
#include "Murmant/Core/Audio/AudioPCMBuffer.h"
#include "Murmant/Core/Audio/AudioProcessing.h"
#include "Murmant/Core/AudioInputConfig.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace talvora::murmant {

using ChannelMode = AudioInputConfig::ChannelMode;

// The energies of one captured buffer: relative energy (0 ... 1), RMS, largest and smallest magnitude.
struct AudioEnergy {
    float rel = 0;
    float avg = 0;
    float max = 0;
    float min = 0;
    bool operator==(const AudioEnergy&) const = default;
};

// A raw image of samples: width × height 32-bit pixels whose bytes are those of the samples.
struct WaveformImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The engine's standard audio processor: audio files to 16 kHz mono samples (class-level operations),
// window padding, and live capture through an AudioInputBackend with energies per buffer. Live capture
// state is guarded: the capture thread appends while other threads read.
class AudioProcessor : public AudioProcessing, public std::enable_shared_from_this<AudioProcessor> {
public:
    static constexpr int kSampleRate = 16000;
    // Frames copied at a time by convertBufferToArray.
    static constexpr std::uint32_t kCopyChunk = 1024;
    // Seconds loaded at a time by loadAudioAsFloatArray.
    static constexpr double kFloatArrayChunkSeconds = 600.0;
    // Longest audio loaded from a file (12 hours, 2.6 GB of 16 kHz samples). A longer one is refused
    // before anything is allocated for it.
    static constexpr double kMaxLoadSeconds = 12 * 3600.0;

    // Without a backend live capture fails with microphoneUnavailable.
    static std::shared_ptr<AudioProcessor> make(std::shared_ptr<AudioInputBackend> backend = nullptr);
    ~AudioProcessor() override;

    // ---- File side (class-level) ----

    // The file's samples between the times (seconds; from the start / to the end when absent) as one
    // 16 kHz mono buffer, read in blocks of `maxReadFrameSize` frames (default 1,323,000).
    static Result<std::shared_ptr<AudioPCMBuffer>, Error>
    loadAudio(const std::string& path, ChannelMode channelMode = ChannelMode::sumChannels(),
              std::optional<double> startTime = std::nullopt, std::optional<double> endTime = std::nullopt,
              std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);
    static Result<std::shared_ptr<AudioPCMBuffer>, Error>
    loadAudio(AudioFile& file, ChannelMode channelMode = ChannelMode::sumChannels(),
              std::optional<double> startTime = std::nullopt, std::optional<double> endTime = std::nullopt,
              std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);
    // The samples, loaded in 600-second pieces; a start at or after the end gives no samples.
    static Result<std::vector<float>, Error>
    loadAudioAsFloatArray(const std::string& path, ChannelMode channelMode = ChannelMode::sumChannels(),
                          std::optional<double> startTime = std::nullopt,
                          std::optional<double> endTime = std::nullopt);
    // Every file at once on a few worker threads; one outcome per path, in path order. A stop request
    // makes the files not yet loaded fail with the cancellation error.
    static std::vector<Result<std::vector<float>, Error>>
    loadAudio(const std::vector<std::string>& paths, ChannelMode channelMode, std::stop_token stop = {});
    // The whole file, all channels summed.
    static Result<std::shared_ptr<AudioPCMBuffer>, Error> loadAudioAsync(const std::string& path);

    // The frames from the file's read position on (all of them when frameCount is absent) at the target
    // rate and channel count; the channels are first folded by the channel mode. One converter serves the
    // whole range, so block boundaries leave no trace. Nothing after an error log.
    static std::shared_ptr<AudioPCMBuffer> resampleAudio(AudioFile& file, double sampleRate,
                                                         std::uint32_t channelCount, ChannelMode channelMode,
                                                         std::optional<std::uint32_t> frameCount,
                                                         std::uint32_t maxReadFrameSize);
    static std::shared_ptr<AudioPCMBuffer> resampleAudio(const AudioPCMBuffer& buffer, double sampleRate,
                                                         std::uint32_t channelCount);
    // Converts the buffer with the converter (whose state carries on to the next buffer).
    static Result<std::shared_ptr<AudioPCMBuffer>, Error> resampleBuffer(const AudioPCMBuffer& buffer,
                                                                         AudioConverter& converter);
    // One channel by the mode; a buffer of one channel comes back as it is.
    static std::shared_ptr<AudioPCMBuffer> convertToMono(const std::shared_ptr<AudioPCMBuffer>& buffer,
                                                         const ChannelMode& mode);
    // The first channel's samples; each copied piece of the buffer is cleared afterwards.
    static std::vector<float> convertBufferToArray(AudioPCMBuffer& buffer,
                                                   std::uint32_t chunkSize = kCopyChunk);
    // Nothing when there are fewer than width × height samples or the size is not positive.
    static std::optional<WaveformImage> createWaveformImage(const std::vector<float>& samples, double width,
                                                            double height);

    // ---- Energy (class-level) ----

    static float calculateAverageEnergy(const std::vector<float>& samples);
    static AudioEnergy calculateEnergy(const std::vector<float>& samples);
    static float calculateRelativeEnergy(const std::vector<float>& samples, std::optional<float> reference);
    static bool isVoiceDetected(const std::vector<float>& relativeEnergies, float nextBufferInSeconds,
                                float silenceThreshold);
    // One decision per chunk; chunks that would start beyond the samples count as silent.
    static std::vector<bool> calculateVoiceActivityInChunks(const std::vector<float>& samples, int chunkCount,
                                                            int frameLengthSamples, int frameOverlapSamples,
                                                            float energyThreshold);
    static std::vector<std::pair<int, int>> calculateNonSilentChunks(const std::vector<float>& samples);

    // ---- Live side ----

    std::vector<float> audioSamples() const override;
    void purgeAudioSamples(int keepingLast) override;
    std::vector<float> relativeEnergy() const override;
    int relativeEnergyWindow() const override;
    void setRelativeEnergyWindow(int window) override;
    std::vector<AudioEnergy> audioEnergy() const;
    std::uint32_t minBufferLength() const;
    void setMinBufferLength(std::uint32_t frames);
    bool isInputSuppressed() const;
    void setInputSuppressed(bool suppressed);
    AudioBufferCallback audioBufferCallback() const;
    void setAudioBufferCallback(AudioBufferCallback callback);
    bool isCapturing() const;

    Result<void, Error> startRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                                           AudioBufferCallback callback = {}) override;
    std::shared_ptr<AudioSampleStream>
    startStreamingRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt) override;
    void pauseRecording() override;
    void stopRecording() override;
    Result<void, Error> resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                                            AudioBufferCallback callback = {}) override;

    // The microphone permission (granted when the backend says so; none means not granted).
    bool requestRecordPermission() const;
    std::vector<AudioDevice> getAudioDevices() const;

    // One converted 16 kHz mono buffer from the tap: appended, measured and handed to the callback.
    void processBuffer(const std::vector<float>& samples);
    void suppressInputIfNeeded(std::vector<float>& samples) const;

private:
    explicit AudioProcessor(std::shared_ptr<AudioInputBackend> backend);

    struct Capture {
        std::unique_ptr<AudioInputEngine> engine;
    };
    Result<Capture, Error> setupEngine(std::optional<AudioDeviceID> inputDeviceID);
    static void stopCapture(Capture& capture);

    std::shared_ptr<AudioInputBackend> backend_;
    // Serialises start, resume and stop (engine hand-over); never held while a buffer is processed.
    mutable std::mutex engineMutex_;
    Capture capture_;
    std::optional<AudioDeviceID> lastInputDevice_;

    mutable std::mutex stateMutex_;
    std::vector<float> audioSamples_;
    std::vector<AudioEnergy> audioEnergy_;
    int relativeEnergyWindow_ = 20;
    std::uint32_t minBufferLength_ = 1600;
    bool inputSuppressed_ = false;
    AudioBufferCallback audioBufferCallback_;
};

} // namespace talvora::murmant
