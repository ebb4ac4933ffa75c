#pragma once

#include "foundation/Result.h"
#include "platform/AudioCapture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

// One stream another application plays (on the sound server: a sink input), as its player describes it.
struct PlaybackStreamInfo {
    // Names the stream while the tap runs.
    std::uint32_t id = 0;
    // The playing process, when the player says.
    std::optional<std::int64_t> processId;
    // The program's file name ("zoom", "firefox-esr"); empty when unknown.
    std::string processBinary;
    // The player's own name ("Firefox") and identifier ("org.mozilla.firefox"); empty when unknown.
    std::string applicationName;
    std::string applicationId;
    // Played by this application itself (its alert sounds, its recording player).
    bool fromThisProcess = false;

    bool operator==(const PlaybackStreamInfo&) const = default;
};

// Why the tap could not start.
struct SystemAudioTapError {
    enum class Kind {
        // The sound server could not be reached or refused to report its streams' comings and goings.
        Unavailable,
        // The streams playing at the start could not be listed.
        ListingFailed,
    };
    Kind kind = Kind::Unavailable;
    // The sound server's error number; 0 when it gave none (no answer in time).
    int status = 0;
    std::string description;
};

// Listens to what other applications play, stream by stream: while it runs, every playback stream
// (those playing at the start and those that begin later) is offered to `wants`, and the audio of each
// wanted stream is delivered as the sound server plays it. The tap does no mixing and keeps no timeline:
// a stream delivers only while it plays.
class SystemAudioTap {
public:
    struct Handlers {
        // Whether a stream's audio is wanted; asked once per stream, when it appears.
        std::function<bool(const PlaybackStreamInfo&)> wants;
        // Audio of one wanted stream, in play order, in the format the buffer names, handed over as the
        // server renders it (just before it is heard); timed (captureTime) by when it was rendered where the
        // tap can tell, so audio held up on its way keeps its time.
        std::function<void(std::uint32_t streamId, AudioSampleBuffer buffer)> audio;
        // A wanted stream's audio begins to be delivered, and it has ended (the stream went away).
        std::function<void(const PlaybackStreamInfo&)> streamStarted;
        std::function<void(std::uint32_t streamId)> streamEnded;
    };

    virtual ~SystemAudioTap() = default;

    // Starts listening. `preferred` is the format asked for (the server converts); buffers may come in
    // another one. Returns once the streams playing now have been offered. Every handler runs on the
    // tap's own thread: they must be quick and must not call back into the tap.
    virtual Result<void, SystemAudioTapError> start(Handlers handlers,
                                                    const AudioStreamFormat& preferred) = 0;
    // Stops listening; once it returns no handler runs again. Harmless when not running.
    virtual void stop() = 0;
};

} // namespace talvora
