#include "platform/linux/PulseAudioAlertSoundPlayer.h"

#include "foundation/Log.h"
#include "platform/linux/AlertSoundSynthesizer.h"
#include "platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

namespace talvora {

namespace {

constexpr double kAlertConnectTimeout = 2.0;
constexpr double kAlertStreamTimeout = 2.0;

const Logger& alertSoundLog() {
    static const Logger logger("Recording");
    return logger;
}

// Plays the samples on a new playback stream and waits until the server has played them.
bool playSamples(PulseAudioConnection& connection, const std::vector<std::int16_t>& samples) {
    if (auto connected = connection.ensureConnected(kAlertConnectTimeout); !connected) {
        alertSoundLog().error("alert sound not played: %s", connected.error().c_str());
        return false;
    }
    PulseAudioConnection::Lock lock(connection);
    pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, AlertSoundSynthesizer::kSampleRate, 1};
    pa_stream* stream = pa_stream_new(connection.context(), "alert", &sampleSpec, nullptr);
    if (!stream) return false;
    PulseAudioConnection::StreamState state(connection);
    state.watch(stream);
    bool played = false;
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0 &&
        connection.waitFor([&] { return state.settled; }, kAlertStreamTimeout) && state.ready) {
        const size_t bytes = samples.size() * sizeof(std::int16_t);
        if (pa_stream_write(stream, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0) {
            const double seconds = static_cast<double>(samples.size()) / AlertSoundSynthesizer::kSampleRate;
            played =
                connection.waitFor(pa_stream_drain(stream, nullptr, nullptr), seconds + kAlertStreamTimeout);
        }
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return played;
}

} // namespace

PulseAudioAlertSoundPlayer::PulseAudioAlertSoundPlayer(std::string applicationIdentifier)
    : connection_(std::make_unique<PulseAudioConnection>(applicationIdentifier + " alerts")),
      queue_(applicationIdentifier + ".alert-sounds") {}

PulseAudioAlertSoundPlayer::~PulseAudioAlertSoundPlayer() { queue_.drain(); }

std::vector<std::string> PulseAudioAlertSoundPlayer::soundNames() const {
    return AlertSoundSynthesizer::names();
}

bool PulseAudioAlertSoundPlayer::play(const std::string& name, float volume) {
    auto samples = AlertSoundSynthesizer::render(name, volume);
    if (!samples) return false;
    queue_.async([this, samples = std::move(*samples)] { playSamples(*connection_, samples); });
    return true;
}

void PulseAudioAlertSoundPlayer::waitUntilPlayed() { queue_.drain(); }

} // namespace talvora
