#include "platform/linux/PulseAudioSystemAudioTap.h"

#include "foundation/Log.h"
#include "platform/linux/PulseAudioConnection.h"
#include "platform/linux/PulseRecordReader.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace talvora {

namespace {

constexpr double kTapConnectTimeout = 5.0;
constexpr double kTapAnswerTimeout = 3.0;
// A monitor stream that keeps failing without delivering anything is given up after this many tries.
constexpr int kMaxReopens = 3;

const Logger& systemAudioTapLog() {
    static const Logger logger("MeetingAudio");
    return logger;
}

std::string tapProperty(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? std::string(value) : std::string();
}

pa_sample_spec tapSampleSpecFor(const AudioStreamFormat& format) {
    pa_sample_spec sampleSpec{};
    sampleSpec.format = format.sampleType == AudioSampleType::Int16   ? PA_SAMPLE_S16LE
                        : format.sampleType == AudioSampleType::Int32 ? PA_SAMPLE_S32LE
                                                                      : PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = format.sampleRate >= 1 && format.sampleRate <= PA_RATE_MAX
                          ? static_cast<std::uint32_t>(format.sampleRate)
                          : 16000;
    sampleSpec.channels = static_cast<std::uint8_t>(
        format.channelCount >= 1 && format.channelCount <= PA_CHANNELS_MAX ? format.channelCount : 1);
    return sampleSpec;
}

} // namespace

// One wanted sink input and the monitor stream that records it.
struct PulseAudioSystemAudioTap::Monitor {
    enum class State { Opening, Open, Dead };
    PulseAudioSystemAudioTap* tap = nullptr;
    PlaybackStreamInfo info;
    std::uint32_t sink = PA_INVALID_INDEX;
    pa_stream* stream = nullptr;
    State state = State::Opening;
    int failures = 0;
    // The device renders a stream's audio as it plays it, and its monitor hands it over then.
    PulseRecordReader reader{PulseRecordReader::Waiting::renderedNow};
};

// A question to the server about one sink input (its details, or its device's), answered on the event
// thread. Owned by the tap until answered, so stop() can cancel what is still open.
struct PulseAudioSystemAudioTap::Query {
    PulseAudioSystemAudioTap* tap = nullptr;
    std::uint32_t sinkInput = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    pa_operation* operation = nullptr;
    bool answered = false;
};

PulseAudioSystemAudioTap::PulseAudioSystemAudioTap(std::string clientName)
    : connection_(std::make_unique<PulseAudioConnection>(std::move(clientName))) {}

PulseAudioSystemAudioTap::~PulseAudioSystemAudioTap() { stop(); }

Result<void, SystemAudioTapError> PulseAudioSystemAudioTap::start(Handlers handlers,
                                                                  const AudioStreamFormat& preferred) {
    stop();
    if (auto connected = connection_->ensureConnected(kTapConnectTimeout); !connected) {
        PulseAudioConnection::Lock lock(*connection_);
        const int status = connection_->context() ? pa_context_errno(connection_->context()) : 0;
        return fail(SystemAudioTapError{SystemAudioTapError::Kind::Unavailable, status, connected.error()});
    }
    PulseAudioConnection::Lock lock(*connection_);
    pa_context* context = connection_->context();
    handlers_ = std::move(handlers);
    preferred_ = preferred;
    running_ = true;

    // Listen for comings and goings first, so no stream slips in between the listing and the listening.
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
            subscribed(static_cast<int>(event), index, self);
        },
        this);
    if (!connection_->waitFor(
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr),
            kTapAnswerTimeout)) {
        SystemAudioTapError error{
            SystemAudioTapError::Kind::Unavailable, pa_context_errno(context),
            "The sound server does not report its playback streams: " + connection_->lastError() + "."};
        stopLocked();
        return fail(error);
    }

    auto listed = [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        if (eol == 0 && info) static_cast<PulseAudioSystemAudioTap*>(self)->consider(*info);
    };
    if (!connection_->waitFor(pa_context_get_sink_input_info_list(context, listed, this),
                              kTapAnswerTimeout)) {
        SystemAudioTapError error{
            SystemAudioTapError::Kind::ListingFailed, pa_context_errno(context),
            "The sound server did not list its playback streams: " + connection_->lastError() + "."};
        stopLocked();
        return fail(error);
    }
    return {};
}

void PulseAudioSystemAudioTap::stop() {
    PulseAudioConnection::Lock lock(*connection_);
    stopLocked();
}

void PulseAudioSystemAudioTap::stopLocked() {
    if (!running_ && monitors_.empty() && queries_.empty()) return;
    running_ = false;
    if (pa_context* context = connection_->context()) {
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        if (pa_context_get_state(context) == PA_CONTEXT_READY)
            if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr))
                pa_operation_unref(op);
    }
    for (Query& query : queries_) {
        if (!query.operation) continue;
        pa_operation_cancel(query.operation);
        pa_operation_unref(query.operation);
    }
    queries_.clear();
    for (auto& [id, monitor] : monitors_) closeStream(*monitor);
    monitors_.clear();
    ignored_.clear();
    handlers_ = {};
}

PlaybackStreamInfo PulseAudioSystemAudioTap::describe(const pa_sink_input_info& info) const {
    PlaybackStreamInfo stream;
    stream.id = info.index;
    const std::string pid = tapProperty(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid.empty()) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(pid.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && value > 0) stream.processId = value;
    }
    stream.processBinary = tapProperty(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.applicationName = tapProperty(info.proplist, PA_PROP_APPLICATION_NAME);
    stream.applicationId = tapProperty(info.proplist, PA_PROP_APPLICATION_ID);
    stream.fromThisProcess = stream.processId && *stream.processId == static_cast<long long>(getpid());
    return stream;
}

void PulseAudioSystemAudioTap::subscribed(int event, std::uint32_t index, void* self) {
    auto* tap = static_cast<PulseAudioSystemAudioTap*>(self);
    if (!tap->running_ || (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        tap->end(index);
        return;
    }
    // New, or changed (moved to another device, for one): look at it again. Streams we do not want
    // were asked about once and stay left out.
    if (tap->ignored_.count(index)) return;
    tap->requery(index);
}

void PulseAudioSystemAudioTap::requery(std::uint32_t sinkInput) {
    Query& query = addQuery(sinkInput, PA_INVALID_INDEX);
    query.operation =
        pa_context_get_sink_input_info(connection_->context(), sinkInput, &sinkInputAnswered, &query);
    if (!query.operation) {
        finishQuery(query);
        end(sinkInput);
    }
}

void PulseAudioSystemAudioTap::sinkInputAnswered(pa_context*, const pa_sink_input_info* info, int eol,
                                                 void* userdata) {
    auto& query = *static_cast<Query*>(userdata);
    PulseAudioSystemAudioTap* tap = query.tap;
    if (eol == 0 && info) {
        query.answered = true;
        if (tap->running_) tap->consider(*info);
        return;
    }
    const bool gone = !query.answered;
    const std::uint32_t sinkInput = query.sinkInput;
    tap->finishQuery(query);
    // No answer: the stream went away before we could look at it.
    if (gone && tap->running_) tap->end(sinkInput);
}

void PulseAudioSystemAudioTap::consider(const pa_sink_input_info& info) {
    if (ignored_.count(info.index)) return;
    if (auto it = monitors_.find(info.index); it != monitors_.end()) {
        Monitor& monitor = *it->second;
        if (monitor.sink == info.sink && monitor.state != Monitor::State::Dead) return;
        // Moved to another device, or its monitor stream died: record it where it plays now.
        closeStream(monitor);
        monitor.sink = info.sink;
        requestOpen(monitor);
        return;
    }
    PlaybackStreamInfo stream = describe(info);
    if (!handlers_.wants || !handlers_.wants(stream)) {
        ignored_.insert(info.index);
        return;
    }
    auto monitor = std::make_unique<Monitor>();
    monitor->tap = this;
    monitor->info = stream;
    monitor->sink = info.sink;
    Monitor& added = *monitor;
    monitors_[info.index] = std::move(monitor);
    if (handlers_.streamStarted) handlers_.streamStarted(stream);
    requestOpen(added);
}

// A sink input is recorded through its device's monitor source, which the device's details name.
void PulseAudioSystemAudioTap::requestOpen(Monitor& monitor) {
    monitor.state = Monitor::State::Opening;
    Query& query = addQuery(monitor.info.id, monitor.sink);
    query.operation =
        pa_context_get_sink_info_by_index(connection_->context(), monitor.sink, &sinkAnswered, &query);
    if (!query.operation) {
        finishQuery(query);
        lost(monitor);
    }
}

void PulseAudioSystemAudioTap::sinkAnswered(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto& query = *static_cast<Query*>(userdata);
    PulseAudioSystemAudioTap* tap = query.tap;
    auto it = tap->running_ ? tap->monitors_.find(query.sinkInput) : tap->monitors_.end();
    // Only the answer for the device the stream plays on now counts (it may have moved meanwhile).
    Monitor* monitor = it != tap->monitors_.end() && it->second->state == Monitor::State::Opening &&
                               it->second->sink == query.sink
                           ? it->second.get()
                           : nullptr;
    if (eol == 0 && info) {
        query.answered = true;
        if (monitor) tap->openStream(*monitor, info->monitor_source);
        return;
    }
    const bool unanswered = !query.answered;
    tap->finishQuery(query);
    if (unanswered && monitor) tap->lost(*monitor);
}

void PulseAudioSystemAudioTap::openStream(Monitor& monitor, std::uint32_t monitorSource) {
    pa_context* context = connection_->context();
    const pa_sample_spec sampleSpec = tapSampleSpecFor(preferred_);
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    monitor.stream = pa_stream_new(context, "Meeting system audio", &sampleSpec, &map);
    if (!monitor.stream) {
        systemAudioTapLog().error("could not record the playback of stream %u: %s", monitor.info.id,
                                  connection_->lastError().c_str());
        lost(monitor);
        return;
    }
    pa_stream_set_monitor_stream(monitor.stream, monitor.info.id);
    pa_stream_set_state_callback(monitor.stream, &streamStateChanged, &monitor);
    pa_stream_set_suspended_callback(monitor.stream, &streamSuspended, &monitor);
    monitor.reader.restart();
    pa_stream_set_read_callback(monitor.stream, &streamReadable, &monitor);

    pa_buffer_attr attributes;
    std::memset(&attributes, 0xFF, sizeof attributes); // server defaults, except:
    attributes.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(kFragmentSeconds * 1e6), &sampleSpec));
    // Not moved by the server (we follow the sink input ourselves), and never the reason an idle device
    // stays awake.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    const std::string source = std::to_string(monitorSource);
    monitor.state = Monitor::State::Open;
    if (pa_stream_connect_record(monitor.stream, source.c_str(), &attributes, flags) < 0) {
        systemAudioTapLog().error("could not record the playback of stream %u: %s", monitor.info.id,
                                  connection_->lastError().c_str());
        lost(monitor);
    }
}

void PulseAudioSystemAudioTap::closeStream(Monitor& monitor) {
    if (!monitor.stream) return;
    pa_stream_set_state_callback(monitor.stream, nullptr, nullptr);
    pa_stream_set_read_callback(monitor.stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(monitor.stream, nullptr, nullptr);
    if (pa_stream_get_state(monitor.stream) == PA_STREAM_READY ||
        pa_stream_get_state(monitor.stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(monitor.stream);
    pa_stream_unref(monitor.stream);
    monitor.stream = nullptr;
}

// The monitor stream failed (its sink input moved, its device went, the server refused it): look at the
// sink input again, which reopens it where it plays now or ends it when it is gone.
void PulseAudioSystemAudioTap::lost(Monitor& monitor) {
    monitor.state = Monitor::State::Dead;
    if (++monitor.failures > kMaxReopens) {
        systemAudioTapLog().error(
            "giving up on recording the playback of stream %u: its monitor stream keeps failing",
            monitor.info.id);
        end(monitor.info.id);
        return;
    }
    requery(monitor.info.id);
}

void PulseAudioSystemAudioTap::end(std::uint32_t sinkInput) {
    ignored_.erase(sinkInput);
    auto it = monitors_.find(sinkInput);
    if (it == monitors_.end()) return;
    closeStream(*it->second);
    monitors_.erase(it);
    if (handlers_.streamEnded) handlers_.streamEnded(sinkInput);
}

PulseAudioSystemAudioTap::Query& PulseAudioSystemAudioTap::addQuery(std::uint32_t sinkInput,
                                                                    std::uint32_t sink) {
    queries_.push_back(Query{this, sinkInput, sink, nullptr, false});
    return queries_.back();
}

void PulseAudioSystemAudioTap::finishQuery(Query& query) {
    if (query.operation) pa_operation_unref(query.operation);
    queries_.remove_if([&](const Query& q) { return &q == &query; });
}

void PulseAudioSystemAudioTap::streamStateChanged(pa_stream* stream, void* userdata) {
    auto& monitor = *static_cast<Monitor*>(userdata);
    const auto state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && monitor.tap->running_ &&
        monitor.state == Monitor::State::Open) {
        // The stream object is released when it is replaced or closed, outside its own callback.
        monitor.tap->lost(monitor);
    }
}

void PulseAudioSystemAudioTap::streamSuspended(pa_stream* stream, void* userdata) {
    // The device played nothing while suspended: what it plays after is timed afresh.
    if (pa_stream_is_suspended(stream) == 0) static_cast<Monitor*>(userdata)->reader.retime();
}

void PulseAudioSystemAudioTap::streamReadable(pa_stream* stream, std::size_t, void* userdata) {
    auto& monitor = *static_cast<Monitor*>(userdata);
    PulseAudioSystemAudioTap* tap = monitor.tap;
    monitor.reader.readAll(stream, tap->running_ && tap->handlers_.audio, [&](AudioSampleBuffer buffer) {
        monitor.failures = 0;
        tap->handlers_.audio(monitor.info.id, std::move(buffer));
    });
}

} // namespace talvora
