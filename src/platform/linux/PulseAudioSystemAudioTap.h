#pragma once

#include "platform/SystemAudioTap.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_sink_input_info;
struct pa_sink_info;
struct pa_stream;

namespace talvora {

class PulseAudioConnection;

// The playback streams of the sound server (its sink inputs). A wanted stream is recorded through a
// monitor stream of that one sink input, so only its own audio arrives, whatever else plays on the same
// device; the server converts it to the format asked for. Sink inputs that appear later are offered as
// they appear; one that moves to another device is followed; one that goes away ends. A stream counts as
// this application's own when its process is this process.
class PulseAudioSystemAudioTap final : public SystemAudioTap {
public:
    explicit PulseAudioSystemAudioTap(std::string clientName = "Talvora");
    ~PulseAudioSystemAudioTap() override;
    PulseAudioSystemAudioTap(const PulseAudioSystemAudioTap&) = delete;
    PulseAudioSystemAudioTap& operator=(const PulseAudioSystemAudioTap&) = delete;

    Result<void, SystemAudioTapError> start(Handlers handlers, const AudioStreamFormat& preferred) override;
    void stop() override;

    // Length of one delivered fragment.
    static constexpr double kFragmentSeconds = 0.040;

private:
    struct Monitor;
    struct Query;

    // On the connection's event thread (or with its lock held).
    void stopLocked();
    void consider(const pa_sink_input_info& info);
    void requestOpen(Monitor& monitor);
    void openStream(Monitor& monitor, std::uint32_t monitorSource);
    void closeStream(Monitor& monitor);
    void lost(Monitor& monitor);
    void requery(std::uint32_t sinkInput);
    void end(std::uint32_t sinkInput);
    Query& addQuery(std::uint32_t sinkInput, std::uint32_t sink);
    void finishQuery(Query& query);
    PlaybackStreamInfo describe(const pa_sink_input_info& info) const;

    static void subscribed(int event, std::uint32_t index, void* self);
    static void sinkInputAnswered(pa_context* context, const pa_sink_input_info* info, int eol, void* query);
    static void sinkAnswered(pa_context* context, const pa_sink_info* info, int eol, void* query);
    static void streamStateChanged(pa_stream* stream, void* monitor);
    static void streamSuspended(pa_stream* stream, void* monitor);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* monitor);

    // Under the connection's lock.
    bool running_ = false;
    Handlers handlers_;
    AudioStreamFormat preferred_;
    std::map<std::uint32_t, std::unique_ptr<Monitor>> monitors_;
    std::set<std::uint32_t> ignored_;
    std::list<Query> queries_;

    // Declared last: destroyed first, so its event thread has stopped before the state above goes.
    std::unique_ptr<PulseAudioConnection> connection_;
};

} // namespace talvora
