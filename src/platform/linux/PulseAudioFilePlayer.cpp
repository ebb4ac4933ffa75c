#include "platform/linux/PulseAudioFilePlayer.h"

#include "Murmant/Core/Audio/AudioFile.h"
#include "Murmant/Core/Audio/WavFileReader.h"
#include "foundation/Log.h"
#include "platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <vector>

namespace talvora {

namespace {

constexpr double kFilePlayerConnectTimeout = 2.0;
constexpr double kFilePlayerStreamTimeout = 2.0;
// How often the streaming loop looks at the stop flag and the playback clock.
constexpr double kPollInterval = 0.05;
// Frames read from the file and handed to the server at a time.
constexpr std::uint64_t kChunkFrames = 16384;

const Logger& filePlayerLog() {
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
    double start = 0;                // where in the recording streaming began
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

// The recording's samples from a place on, mixed to one channel, read from the file a chunk at a time so
// that an hour-long recording never sits in memory and nothing is read on the caller's thread.
class MonoFrames {
public:
    MonoFrames(const std::filesystem::path& file, const WavLayout& layout, std::uint64_t firstFrame)
        : layout_(layout), in_(file, std::ios::binary), next_(firstFrame),
          stored_(kChunkFrames * layout.bytesPerFrame()),
          planes_(layout.channels, std::vector<float>(kChunkFrames)) {
        for (auto& plane : planes_) planePointers_.push_back(plane.data());
        ok_ = in_ &&
              in_.seekg(static_cast<std::streamoff>(layout.dataOffset + firstFrame * layout.bytesPerFrame()));
    }
    std::uint64_t remaining() const { return next_ < layout_.frameCount ? layout_.frameCount - next_ : 0; }
    // The next chunk; empty at the end, and when the file cannot be read (it was cut short meanwhile).
    const std::vector<float>& read() {
        mono_.clear();
        const std::uint64_t frames = std::min(kChunkFrames, remaining());
        if (!ok_ || frames == 0) return mono_;
        const std::uint64_t bytes = frames * layout_.bytesPerFrame();
        in_.read(reinterpret_cast<char*>(stored_.data()), static_cast<std::streamsize>(bytes));
        if (static_cast<std::uint64_t>(in_.gcount()) != bytes) {
            ok_ = false;
            return mono_;
        }
        WavFileReader::decodeFrames(layout_, stored_.data(), frames, planePointers_.data());
        mono_.resize(frames);
        const float scale = 1.0f / static_cast<float>(layout_.channels);
        for (std::uint64_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (const auto& plane : planes_) sum += plane[f];
            mono_[f] = sum * scale;
        }
        next_ += frames;
        return mono_;
    }

private:
    WavLayout layout_;
    std::ifstream in_;
    std::uint64_t next_;
    bool ok_ = false;
    std::vector<std::uint8_t> stored_;
    std::vector<std::vector<float>> planes_;
    std::vector<float*> planePointers_;
    std::vector<float> mono_;
};

// Streams the samples (mono floats) and returns whether the end was played (false when stopped or failed).
bool streamSamples(PulseAudioConnection& connection, MonoFrames& source, std::uint32_t rate,
                   std::atomic<bool>& stopRequested, std::atomic<double>& position) {
    const double totalSeconds = static_cast<double>(source.remaining()) / rate;
    if (auto connected = connection.ensureConnected(kFilePlayerConnectTimeout); !connected) {
        filePlayerLog().error("recording not played: %s", connected.error().c_str());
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
            position.store(std::min(static_cast<double>(played) / 1e6, totalSeconds));
        }
    };

    bool finished = false;
    if (pa_stream_connect_playback(stream, nullptr, nullptr, flags, nullptr, nullptr) == 0 &&
        connection.waitFor([&] { return state.settled || stopped(); }, kFilePlayerStreamTimeout) &&
        state.ready) {
        // The chunk read last and how much of it the server has taken.
        const std::vector<float>* chunk = &source.read();
        size_t offset = 0;
        const size_t expected = static_cast<size_t>(totalSeconds * rate + 0.5);
        size_t streamed = 0;
        bool failed = false;
        while (!stopped() && !failed) {
            if (offset == chunk->size() * sizeof(float)) {
                if (streamed == expected) break;
                chunk = &source.read();
                offset = 0;
                if (chunk->empty()) { // the file was cut short while it played
                    failed = true;
                    break;
                }
            }
            const size_t writable = pa_stream_writable_size(stream);
            if (writable == static_cast<size_t>(-1)) {
                failed = true;
                break;
            }
            const size_t left = chunk->size() * sizeof(float) - offset;
            // Whole samples only.
            const size_t bytes = std::min(writable, left) / sizeof(float) * sizeof(float);
            if (bytes > 0) {
                const auto* data = reinterpret_cast<const std::uint8_t*>(chunk->data());
                if (pa_stream_write(stream, data + offset, bytes, nullptr, 0, PA_SEEK_RELATIVE) != 0) {
                    failed = true;
                    break;
                }
                offset += bytes;
                streamed += bytes / sizeof(float);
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
            const double deadline = totalSeconds + kFilePlayerStreamTimeout;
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
            if (finished) position.store(totalSeconds);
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

std::unique_ptr<AudioPlayback> PulseAudioFilePlayer::play(const std::filesystem::path& file,
                                                          double fromSeconds,
                                                          std::function<void()> onFinish) {
    // Only the headers are read here; the samples are read while they stream, on the playback queue.
    auto layout = WavFileReader::readLayout(file);
    if (!layout || !playableRate(layout->sampleRate) || layout->channels == 0 || layout->bytesPerFrame() == 0)
        return nullptr;
    const std::uint32_t rate = layout->sampleRate;
    auto shared = std::make_shared<Shared>();
    std::uint64_t first = 0;
    if (std::isfinite(fromSeconds) && fromSeconds > 0) {
        first = std::min<std::uint64_t>(
            layout->frameCount, static_cast<std::uint64_t>(std::llround(std::min(fromSeconds, 1e9) * rate)));
        shared->start = static_cast<double>(first) / rate;
    }
    queue_.async([connection = connection_, shared, file, layout = *layout, first, rate,
                  onFinish = std::move(onFinish)] {
        if (shared->stopRequested.load()) return;
        MonoFrames source(file, layout, first);
        const bool finished =
            streamSamples(*connection, source, rate, shared->stopRequested, shared->position);
        shared->playing.store(false);
        if (finished && !shared->stopRequested.load() && onFinish) onFinish();
    });
    return std::make_unique<Playback>(shared, connection_);
}

void PulseAudioFilePlayer::waitUntilIdle() { queue_.drain(); }

} // namespace talvora
