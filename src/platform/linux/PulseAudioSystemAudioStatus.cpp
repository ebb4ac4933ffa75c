#include "platform/linux/PulseAudioSystemAudioStatus.h"

#include "platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

namespace talvora {

namespace {

constexpr double kSystemAudioStatusConnectTimeout = 2.0;
constexpr double kSystemAudioStatusAnswerTimeout = 2.0;

struct SinkState {
    PulseAudioConnection* connection = nullptr;
    bool answered = false;
    bool muted = false;
    pa_volume_t volume = PA_VOLUME_MUTED;
};

void readSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* s = static_cast<SinkState*>(userdata);
    if (eol == 0 && info) {
        s->answered = true;
        s->muted = info->mute != 0;
        // The loudest channel, as the server's own slider shows a sink with unequal channels.
        s->volume = pa_cvolume_max(&info->volume);
    }
}

} // namespace

PulseAudioSystemAudioStatus::PulseAudioSystemAudioStatus(std::string clientName)
    : connection_(std::make_unique<PulseAudioConnection>(std::move(clientName))) {}

PulseAudioSystemAudioStatus::~PulseAudioSystemAudioStatus() = default;

// "@DEFAULT_SINK@" names whatever sink the server uses by default at this moment.
std::optional<PulseAudioSystemAudioStatus::SinkReading> PulseAudioSystemAudioStatus::readDefaultSink() {
    if (!connection_->ensureConnected(kSystemAudioStatusConnectTimeout)) return std::nullopt;
    PulseAudioConnection::Lock lock(*connection_);
    SinkState state{connection_.get()};
    if (!connection_->waitFor(
            pa_context_get_sink_info_by_name(connection_->context(), "@DEFAULT_SINK@", &readSinkInfo, &state),
            kSystemAudioStatusAnswerTimeout) ||
        !state.answered)
        return std::nullopt;
    return SinkReading{state.muted, static_cast<float>(static_cast<double>(state.volume) / PA_VOLUME_NORM)};
}

bool PulseAudioSystemAudioStatus::isDefaultOutputMuted() {
    const auto sink = readDefaultSink();
    return sink && sink->muted;
}

std::optional<float> PulseAudioSystemAudioStatus::defaultOutputVolume() {
    const auto sink = readDefaultSink();
    if (!sink) return std::nullopt;
    return sink->volume;
}

bool PulseAudioSystemAudioStatus::setDefaultOutputMuted(bool muted) {
    if (!connection_->ensureConnected(kSystemAudioStatusConnectTimeout)) return false;
    PulseAudioConnection::Lock lock(*connection_);
    struct Outcome {
        PulseAudioConnection* connection;
        bool success = false;
    } outcome{connection_.get()};
    auto done = [](pa_context*, int success, void* userdata) {
        static_cast<Outcome*>(userdata)->success = success != 0;
    };
    if (!connection_->waitFor(pa_context_set_sink_mute_by_name(connection_->context(), "@DEFAULT_SINK@",
                                                               muted ? 1 : 0, done, &outcome),
                              kSystemAudioStatusAnswerTimeout))
        return false;
    return outcome.success;
}

} // namespace talvora
