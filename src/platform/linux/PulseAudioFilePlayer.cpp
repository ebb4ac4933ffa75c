#include "platform/linux/PulseAudioFilePlayer.h"

#include "Murmant/Core/Audio/AudioFile.h"
#include "Murmant/Core/Audio/WavFileReader.h"
#include "foundation/Log.h"
#include "platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace talvora {

namespace {

constexpr double kConnectTimeout = 2.0;
constexpr double kStreamTimeout = 2.0;
// How often the streaming loop looks at the stop flag and the playback clock.
constexpr double kPollInterval = 0.05;
// Recordings above this size are not loaded for playback (hours of dictation audio).
constexpr std::uint64_t kMaxFileBytes = 512ull << 20;

const Logger& log() {
    static const Logger logger("Audio");
    return logger;
}

bool playableRate(double rate) {
    return std::isfinite(rate) && rate >= murmant::AudioFile::kMinSampleRate &&
           rate <= murmant::AudioFile::kMaxSampleRate;
}

} // namespace

// What the caller's playback object and the streaming task share.
struct PulseAudioFilePlayer::Shared {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> playing{true};
    std::atomic<double> position{0}; // seconds streamed since the start
    double start = 0;                  // where in the recording streaming began
};

class PulseAudioFilePlayer::Playback final : public AudioPlayback {
public:
    Playback(std::shared_ptr<Shared> shared, std::shared_ptr<PulseAudioConnection> connection)
        : shared_(std::move(shared)), connection_(std::move(connection)) {}
    ~Playback() override { stop(); }
    double currentTime() const override { return shared_->start + shared_->position.load(); }
    bool isPlaying() const override { return shared_->playing.load(); }
    void stop() override {
        if (shared_->stopRequested.exchange(true)) return;
        shared_->playing.store(false);
        PulseAudioConnection::Lock lock(*connection_);
        connection_->signal();
    }

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<PulseAudioConnection> connection_;
};

namespace {

// Streams the samples (mono floats) and returns whether the end was played (false when stopped or failed).
bool streamSamples(PulseAudioConnection& connection, const std::vector<float>& samples, std::uint32_t rate,
                   std::atomic<bool>& stopRequested, std::atomic<double>& position) {
    if (auto connected = connection.ensureConnected(kConnectTimeout); !connected) {
        log().error("recording not played: %s", connected.error().c_str());
        return false;
    }
    PulseAudioConnection::Lock lock(connection);
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 1};
    pa_stream* stream = pa_stream_new(connection.context(), "recording", &format, nullptr);
    if (!stream) return false;
    PulseAudioConnection::StreamState state(connection);
    state.watch(stream);
    pa_stream_set_write_callback(
        stream, [](pa_stream*, size_t, void* self) { static_cast<PulseAudioConnection*>(self)->signal(); },
        &connection);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    auto stopped = [&stopRequested] { return stopRequested.load(); };
    auto updatePosition = [&] {
        pa_usec_t played = 0;
        if (pa_stream_get_time(stream, &played) == 0) {
            const double total = static_cast<double>(samples.size()) / rate;
            position.store(std::min(static_cast<double>(played) / 1e6, total));
        }
    };

    bool finished = false;
    if (pa_stream_connect_playback(stream, nullptr, nullptr, flags, nullptr, nullptr) == 0 &&
        connection.waitFor([&] { return state.settled || stopped(); }, kStreamTimeout) && state.ready) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        const size_t total = samples.size() * sizeof(float);
        size_t offset = 0;
        bool failed = false;
        while (!stopped() && offset < total && !failed) {
            const size_t writable = pa_stream_writable_size(stream);
            if (writable == static_cast<size_t>(-1)) {
                failed = true;
                break;
            }
            // Whole samples only.
            const size_t chunk = std::min(writable, total - offset) / sizeof(float) * sizeof(float);
            if (chunk > 0) {
                if (pa_stream_write(stream, bytes + offset, chunk, nullptr, 0, PA_SEEK_RELATIVE) != 0) {
                    failed = true;
                    break;
                }
                offset += chunk;
                continue;
            }
            updatePosition();
            connection.waitFor([&] { return stopped() || pa_stream_writable_size(stream) > 0; },
                               kPollInterval);
        }
        if (!stopped() && !failed) {
            struct Drain {
                PulseAudioConnection* connection;
                bool done = false;
                bool succeeded = false;
            } drain{&connection};
            pa_operation* operation = pa_stream_drain(
                stream,
                [](pa_stream*, int success, void* userdata) {
                    auto* d = static_cast<Drain*>(userdata);
                    d->done = true;
                    d->succeeded = success != 0;
                    d->connection->signal();
                },
                &drain);
            // Draining takes as long as the audio still buffered on the server plus its latency.
            const double deadline = static_cast<double>(samples.size()) / rate + kStreamTimeout;
            double waited = 0;
            while (operation && !drain.done && !stopped() && waited < deadline) {
                connection.waitFor([&] { return drain.done || stopped(); }, kPollInterval);
                waited += kPollInterval;
                updatePosition();
            }
            if (operation) {
                if (!drain.done) pa_operation_cancel(operation);
                pa_operation_unref(operation);
            }
            finished = drain.done && drain.succeeded && !stopped();
            if (finished) position.store(static_cast<double>(samples.size()) / rate);
        }
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return finished;
}

} // namespace

PulseAudioFilePlayer::PulseAudioFilePlayer(std::string applicationIdentifier)
    : connection_(std::make_shared<PulseAudioConnection>(applicationIdentifier + " playback")),
      queue_(applicationIdentifier + ".recording-playback") {}

PulseAudioFilePlayer::~PulseAudioFilePlayer() { queue_.drain(); }

std::optional<double> PulseAudioFilePlayer::duration(const std::filesystem::path& file) {
    auto layout = WavFileReader::readLayout(file);
    if (!layout || !playableRate(layout->sampleRate) || layout->channels == 0) return std::nullopt;
    return static_cast<double>(layout->frameCount) / layout->sampleRate;
}

std::unique_ptr<AudioPlayback> PulseAudioFilePlayer::play(const std::filesystem::path& file, double fromSeconds,
                                                          std::function<void()> onFinish) {
    auto audio = WavFileReader::read(file, kMaxFileBytes);
    if (!audio || !playableRate(audio->format.sampleRate) || audio->format.channelCount == 0) return nullptr;
    auto samples = audio->monoFloatSamples();
    const auto rate = static_cast<std::uint32_t>(audio->format.sampleRate);
    auto shared = std::make_shared<Shared>();
    if (std::isfinite(fromSeconds) && fromSeconds > 0) {
        const auto skip = std::min(samples.size(), static_cast<size_t>(std::llround(fromSeconds * rate)));
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip));
        shared->start = static_cast<double>(skip) / rate;
    }
    queue_.async([connection = connection_, shared, samples = std::move(samples), rate,
                  onFinish = std::move(onFinish)] {
        if (shared->stopRequested.load()) return;
        const bool finished =
            streamSamples(*connection, samples, rate, shared->stopRequested, shared->position);
        shared->playing.store(false);
        if (finished && !shared->stopRequested.load() && onFinish) onFinish();
    });
    return std::make_unique<Playback>(shared, connection_);
}

void PulseAudioFilePlayer::waitUntilIdle() { queue_.drain(); }

} // namespace talvora
