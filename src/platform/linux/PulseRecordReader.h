#pragma once

#include "platform/AudioCapture.h"

#include <cstdint>
#include <optional>

struct pa_sample_spec;
struct pa_stream;

namespace talvora {

// Our format names for a sound-server stream's sample format (formats we do not read come as Other, with
// their name).
AudioStreamFormat audioFormatOf(const pa_sample_spec& sampleSpec);

// Reads one record stream and times its frames by their count: each frame was captured one frame's length
// after the one before it, whenever it is read. Audio held up on its way to us (our process stalled) keeps
// the time it was heard at, and consecutive buffers lie exactly their length apart. Frame 0 is timed at the
// first read; the stream's frames are timed afresh after a suspension, when the device heard nothing.
class PulseRecordReader {
public:
    // What waits to be read at the first read. A source's waiting audio was heard before now; a monitor
    // hands audio over as the device renders it, which may be ahead of its playing, so it counts from now.
    enum class Waiting { heardBefore, renderedNow };

    explicit PulseRecordReader(Waiting waiting) : waiting_(waiting) {}

    // A new stream: the next frame read is its frame 0.
    void restart() {
        framesRead_ = 0;
        origin_.reset();
    }
    // The stream resumes after a suspension.
    void retime() { origin_.reset(); }

    // Reads everything waiting in `stream`, buffer by buffer, in our format and timed; `deliver` gets each
    // (a hole in the stream comes as silence of its length). Skips the data when `wanted` is false.
    template <class Deliver> void readAll(pa_stream* stream, bool wanted, Deliver&& deliver) {
        const auto frameBytes = prepare(stream);
        while (auto buffer = next(stream, frameBytes, wanted))
            if (buffer->frameCount > 0) deliver(std::move(*buffer));
    }

private:
    // Bytes per frame (0: the stream has no usable format), timing frame 0 on the first read.
    std::size_t prepare(pa_stream* stream);
    // The next buffer waiting (empty with no frames when unwanted); nothing when none waits.
    std::optional<AudioSampleBuffer> next(pa_stream* stream, std::size_t frameBytes, bool wanted);

    Waiting waiting_;
    std::uint64_t framesRead_ = 0;
    // Steady-clock time of frame 0 (QtScheduler::steadyNow()).
    std::optional<double> origin_;
};

} // namespace talvora
