#include "platform/linux/PulseAudioSystemAudioStatus.h"

#include "platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

namespace talvora {

namespace {

constexpr double kConnectTimeout = 2.0;
constexpr double kAnswerTimeout = 2.0;

struct SinkState {
    PulseAudioConnection* connection = nullptr;
    bool answered = false;
    bool muted = false;
};

} // namespace

PulseAudioSystemAudioStatus::PulseAudioSystemAudioStatus(std::string clientName)
    : connection_(std::make_unique<PulseAudioConnection>(std::move(clientName))) {}

PulseAudioSystemAudioStatus::~PulseAudioSystemAudioStatus() = default;

bool PulseAudioSystemAudioStatus::isDefaultOutputMuted() {
    if (!connection_->ensureConnected(kConnectTimeout)) return false;
    PulseAudioConnection::Lock lock(*connection_);
    SinkState state{connection_.get()};
    auto sinkInfo = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* s = static_cast<SinkState*>(userdata);
        if (eol == 0 && info) {
            s->answered = true;
            s->muted = info->mute != 0;
        }
    };
    // "@DEFAULT_SINK@" names whatever sink the server uses by default at this moment.
    if (!connection_->waitFor(
            pa_context_get_sink_info_by_name(connection_->context(), "@DEFAULT_SINK@", sinkInfo, &state),
            kAnswerTimeout))
        return false;
    return state.answered && state.muted;
}

bool PulseAudioSystemAudioStatus::setDefaultOutputMuted(bool muted) {
    if (!connection_->ensureConnected(kConnectTimeout)) return false;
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
                              kAnswerTimeout))
        return false;
    return outcome.success;
}

} // namespace talvora
