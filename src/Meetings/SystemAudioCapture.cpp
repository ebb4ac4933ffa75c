#include "Meetings/SystemAudioCapture.h"

#include "Meetings/SystemAudioMixer.h"
#include "Transcription/WavFileWriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <vector>

namespace talvora {

namespace fs = std::filesystem;

namespace {

// What the sound server is asked to deliver: it mixes each stream down and resamples it itself, so the
// mixer usually has nothing to convert.
const AudioStreamFormat& preferredTapFormat() {
    static const AudioStreamFormat format{
        AudioSampleType::Float32, SystemAudioMixer::kSampleRate, 1, true, {}};
    return format;
}

std::string describe(const PlaybackStreamInfo& stream) {
    std::string text =
        stream.applicationName.empty() ? std::string("an application") : stream.applicationName;
    text += " (";
    text += stream.processId ? "process " + std::to_string(*stream.processId) : std::string("no process");
    if (!stream.processBinary.empty()) text += ", " + stream.processBinary;
    return text + ")";
}

} // namespace

struct SystemAudioCapture::Run {
    SystemAudioScope scope = SystemAudioScope::meetingAppsOnly;
    fs::path outputURL;
    double startTime = 0;
    std::atomic<int> wantedStreams{0};

    // Processing queue only.
    std::unique_ptr<WavFileWriter> writer;
    std::unique_ptr<SystemAudioMixer> mixer;
    std::vector<std::int16_t> pcm;
    std::int64_t framesWritten = 0;
    std::optional<std::string> writeError;
    std::set<std::uint32_t> heard;
    std::set<std::uint32_t> unreadable;
    double levelSquares = 0;
    std::int64_t levelFrames = 0;
    std::optional<double> lastLevelEmit;
    bool finished = false;
};

const AudioStreamFormat& SystemAudioCapture::fileTargetFormat() {
    static const AudioStreamFormat format{AudioSampleType::Int16, SystemAudioMixer::kSampleRate, 1, true, {}};
    return format;
}

SystemAudioCapture::SystemAudioCapture(Environment environment)
    : main_(environment.main), tap_(environment.tap),
      isMeetingStream_(std::move(environment.isMeetingStream)),
      queue_(environment.applicationIdentifier + ".meeting.systemaudio") {}

SystemAudioCapture::~SystemAudioCapture() { stop(); }

Result<void, Error> SystemAudioCapture::start(SystemAudioScope scope, const fs::path& outputURL) {
    if (capturing_.load()) return fail(SystemAudioCaptureError::alreadyCapturing());

    auto created = WavFileWriter::create(outputURL, SystemAudioMixer::kSampleRate, 1);
    if (!created) {
        const Error& error = created.error();
        log_.error("could not create the system-audio file: %s", error.message.c_str());
        return fail(SystemAudioCaptureError::audioFileCreationFailed(
            std::error_code(error.code, std::generic_category()).message()));
    }

    auto run = std::make_shared<Run>();
    run->scope = scope;
    run->outputURL = outputURL;
    run->writer = std::move(created.value());
    run->mixer = std::make_unique<SystemAudioMixer>(
        [this, raw = run.get()](std::span<const float> mixed) { write(*raw, mixed); });
    run->startTime = main_.now();

    SystemAudioTap::Handlers handlers;
    handlers.wants = [scope, isMeeting = isMeetingStream_](const PlaybackStreamInfo& stream) {
        // Our own sounds (alerts, the recording player) never belong on a meeting's track.
        if (stream.fromThisProcess) return false;
        if (scope == SystemAudioScope::allSystemAudio) return true;
        return isMeeting && isMeeting(stream);
    };
    handlers.streamStarted = [this, run](const PlaybackStreamInfo& stream) {
        ++run->wantedStreams;
        log_.info("recording the playback of %s", describe(stream).c_str());
    };
    handlers.streamEnded = [this, run](std::uint32_t id) {
        queue_.async([run, id] {
            if (!run->finished) run->mixer->removeStream(id);
        });
    };
    handlers.audio = [this, run](std::uint32_t id, AudioSampleBuffer buffer) {
        const double arrival = main_.now();
        auto shared = std::make_shared<const AudioSampleBuffer>(std::move(buffer));
        queue_.async([this, run, id, shared, arrival] {
            if (!run->finished) process(*run, id, *shared, arrival);
        });
    };

    if (auto started = tap_.start(std::move(handlers), preferredTapFormat()); !started) {
        const SystemAudioTapError& error = started.error();
        log_.error("system-audio tap failed: %s", error.description.c_str());
        // Audio the tap handed over before it gave up goes nowhere; only the file this start created goes.
        queue_.sync([&] {
            run->finished = true;
            run->writer.reset();
        });
        std::error_code ignored;
        fs::remove(outputURL, ignored);
        return fail(error.kind == SystemAudioTapError::Kind::Unavailable
                        ? SystemAudioCaptureError::tapCreationFailed(error.status)
                        : SystemAudioCaptureError::ioProcFailed(error.status));
    }

    run_ = run;
    capturing_.store(true);
    tick_ = main_.every(kLevelInterval, lifetime_.guard([this, run] {
        const double now = main_.now();
        queue_.async([this, run, now] {
            if (run->finished) return;
            const double mixed =
                static_cast<double>(run->mixer->mixedFrames()) / SystemAudioMixer::kSampleRate;
            advance(run, now, std::min(now - run->startTime - kMixLatencySeconds, mixed + kMaxMixStepSeconds),
                    true);
        });
    }));
    log_.info("system-audio capture started at %s (scope=%s)", outputURL.c_str(), storedString(scope));
    if (scope == SystemAudioScope::meetingAppsOnly && run->wantedStreams.load() == 0)
        log_.info("no meeting application is playing; the system-audio track stays silent until one does");
    return {};
}

std::optional<double> SystemAudioCapture::startTime() const {
    return run_ ? std::optional<double>(run_->startTime) : std::nullopt;
}

std::optional<fs::path> SystemAudioCapture::stop() {
    if (!capturing_.exchange(false)) return std::nullopt;
    tick_.cancel();
    tap_.stop();
    std::shared_ptr<Run> run = std::move(run_);
    const double now = main_.now();
    // Everything the tap handed over before it stopped is queued ahead of this.
    queue_.sync([&] {
        advance(run, now, now - run->startTime, false);
        if (auto finished = run->writer->finish(); !finished && !run->writeError) {
            run->writeError = finished.error().message;
            log_.error("system-audio file write failed: %s", finished.error().message.c_str());
        }
        run->writer.reset();
        run->finished = true;
    });

    SystemAudioRunSummary summary;
    summary.outputURL = run->outputURL;
    summary.scope = run->scope;
    summary.framesWritten = run->framesWritten;
    summary.streamsHeard = static_cast<int>(run->heard.size());
    summary.noMeetingAudio = run->scope == SystemAudioScope::meetingAppsOnly && run->heard.empty();
    summary.writeError = run->writeError;
    lastRun_ = summary;

    log_.info("system-audio capture stopped (%lld frames)", static_cast<long long>(run->framesWritten));
    if (summary.noMeetingAudio)
        log_.info("no meeting application played during the recording; the system-audio track is silent");
    return run->outputURL;
}

void SystemAudioCapture::process(Run& run, std::uint32_t stream, const AudioSampleBuffer& buffer,
                                 double arrival) {
    const bool heard = buffer.captureTime.has_value();
    const double at = (heard ? *buffer.captureTime : arrival) - run.startTime;
    const auto frame = std::llround(at * SystemAudioMixer::kSampleRate);
    switch (run.mixer->add(stream, buffer, frame,
                           heard ? SystemAudioMixer::Timing::heard : SystemAudioMixer::Timing::arrival)) {
    case SystemAudioMixer::AddOutcome::Placed: run.heard.insert(stream); break;
    case SystemAudioMixer::AddOutcome::Unsupported:
        // Once per stream: a stream in a format we cannot read would otherwise log every few milliseconds.
        if (run.unreadable.insert(stream).second)
            log_.error("system-audio conversion failed: stream %u delivers audio in a format that cannot be "
                       "converted",
                       stream);
        break;
    case SystemAudioMixer::AddOutcome::Empty:
    case SystemAudioMixer::AddOutcome::Late: break;
    }
}

void SystemAudioCapture::advance(const std::shared_ptr<Run>& shared, double now, double until,
                                 bool reportLevel) {
    Run& run = *shared;
    run.mixer->mixUntil(std::llround(until * SystemAudioMixer::kSampleRate));
    if (!reportLevel || run.levelFrames == 0) return;
    // A hair of slack, so ticks exactly one interval apart are not taken as early by rounding.
    if (run.lastLevelEmit && now - *run.lastLevelEmit < kLevelInterval - 1e-6) return;
    run.lastLevelEmit = now;
    const auto level = static_cast<float>(std::sqrt(run.levelSquares / static_cast<double>(run.levelFrames)));
    run.levelSquares = 0;
    run.levelFrames = 0;
    // A report that reaches the main thread after its run stopped is dropped.
    main_.post(lifetime_.guard([this, level, weak = std::weak_ptr<Run>(shared)] {
        if (onLevel && run_ && run_ == weak.lock()) onLevel(std::min(level, 1.0f));
    }));
}

void SystemAudioCapture::write(Run& run, std::span<const float> mixed) {
    run.pcm.resize(mixed.size());
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const float v = mixed[i];
        run.levelSquares += static_cast<double>(v) * v;
        run.pcm[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
    }
    run.levelFrames += static_cast<std::int64_t>(mixed.size());
    if (run.writeError || mixed.empty()) return;
    if (auto written = run.writer->write(run.pcm); !written) {
        // The file takes nothing more after a failure; the summary says so.
        run.writeError = written.error().message;
        log_.error("system-audio file write failed: %s", written.error().message.c_str());
        return;
    }
    run.framesWritten += static_cast<std::int64_t>(mixed.size());
}

} // namespace talvora
