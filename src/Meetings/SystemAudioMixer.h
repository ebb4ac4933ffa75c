#pragma once

#include "Transcription/StreamingResampler.h"
#include "platform/AudioCapture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace talvora {

// Lays the audio of several playback streams on one 16 kHz mono timeline and mixes it, so the system
// track keeps the length of the wall-clock time it covers (silence where nothing played) and stays
// aligned with the microphone track. Streams come and go at any time; each is converted (mixed down,
// resampled) on its own, with its resampler state kept from one buffer to the next.
//
// Placement: a buffer the stream timed (where it was heard) lies at that time; it continues its stream
// seamlessly when it begins within kHeardSlackFrames of where the stream left off (conversion rounding),
// so audio handed over late, after a stall, keeps its place. Otherwise a buffer is placed by its arrival:
// the sound server hands a stream's audio over as it renders it, just before it is heard, and a device
// with a long buffer renders seconds at once. So such a buffer begins where its stream left off, as long
// as that is neither behind its arrival by more than kResyncFrames (delivery jitter, a short stall) nor
// ahead of it by more than kMaxAheadFrames (audio rendered ahead); a stream that paused or strayed
// further begins again at its arrival. Memory is one ring of `capacityFrames`, whatever the
// length of the recording: what falls before the mixed part is dropped, and a buffer that would run past
// the ring first pushes the oldest frames out to the output. One thread at a time.
class SystemAudioMixer {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::int64_t kResyncFrames = kSampleRate / 4;
    static constexpr std::int64_t kMaxAheadFrames = 4 * kSampleRate;
    static constexpr std::int64_t kHeardSlackFrames = kSampleRate / 100;
    static constexpr std::size_t kDefaultCapacityFrames = 8 * kSampleRate;

    // Receives the mixed frames in timeline order; samples are the plain sum of the streams (full scale
    // ±1, not clipped).
    using Output = std::function<void(std::span<const float> mixed)>;

    enum class AddOutcome {
        Placed,      // at least part of the buffer is on the timeline
        Empty,       // nothing to place (no frames, or the resampler holds them for the next buffer)
        Late,        // every frame fell before the part already mixed
        Unsupported, // a format the mixer cannot read; the buffer is dropped
    };

    explicit SystemAudioMixer(Output output, std::size_t capacityFrames = kDefaultCapacityFrames);
    SystemAudioMixer(const SystemAudioMixer&) = delete;
    SystemAudioMixer& operator=(const SystemAudioMixer&) = delete;

    // What a buffer's frame says: where it was heard, or when it arrived.
    enum class Timing { heard, arrival };
    // A buffer of one stream, heard at `frame` on the timeline, or arriving when the timeline stood there.
    AddOutcome add(std::uint32_t stream, const AudioSampleBuffer& buffer, std::int64_t frame,
                   Timing timing = Timing::arrival);
    // Forgets a stream that went away; frames it already laid stay.
    void removeStream(std::uint32_t stream);
    // Hands every frame before `frame` to the output; nothing when that part is out already.
    void mixUntil(std::int64_t frame);

    std::int64_t mixedFrames() const { return mixed_; }
    std::size_t streamCount() const { return streams_.size(); }

private:
    struct Stream {
        bool placed = false;
        std::int64_t next = 0;
        int inputRate = 0;
        std::unique_ptr<StreamingResampler> resampler;
    };
    bool convert(Stream& stream, const AudioSampleBuffer& buffer);
    void accumulate(std::int64_t start, std::span<const float> samples);

    Output output_;
    std::vector<float> ring_;
    std::int64_t mixed_ = 0;
    std::map<std::uint32_t, Stream> streams_;
    // Scratch, reused from buffer to buffer.
    std::vector<float> mono_;
    std::vector<float> converted_;
};

} // namespace talvora
