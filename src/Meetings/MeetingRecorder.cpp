#include "Meetings/MeetingRecorder.h"

#include "Meetings/MeetingStore.h"
#include "foundation/Paths.h"

#include <algorithm>
#include <system_error>

namespace talvora {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Moves `from` to `to`, across file systems too; false when it could not.
bool moveFile(const fs::path& from, const fs::path& to, std::string& why) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        why = ec.message();
        removeQuietly(to);
        return false;
    }
    removeQuietly(from);
    return true;
}

} // namespace

MeetingRecorder::MeetingRecorder(Environment environment)
    : main_(environment.main),
      // The microphone track keeps the meeting's clock, as the system track does, so the two lie side by
      // side: a microphone that starts late or stalls leaves silence at its place.
      micRecorder_(AudioRecorder::Environment{environment.main, environment.devices, environment.capture,
                                              environment.applicationIdentifier + ".meeting",
                                              environment.microphoneFolder, WavFileWriter::kMaxDataBytes,
                                              /*keepsClock=*/true}),
      systemCapture_(SystemAudioCapture::Environment{environment.main, environment.tap,
                                                     environment.applicationIdentifier,
                                                     std::move(environment.isMeetingStream)}) {
    // The meeting goes on with the system track alone.
    micRecorder_.onRecordingFailure =
        lifetime_.guard([this](const Error& error, const std::optional<fs::path>& audio) {
            micLegFailed_ = true;
            log_.error("mic leg failed mid-meeting: %s", error.message.c_str());
            // What the microphone heard before it failed is not part of the meeting's tracks.
            if (audio) micRecorder_.cleanup(*audio);
        });
}

MeetingRecorder::~MeetingRecorder() {
    timer_.cancel();
    systemCapture_.onLevel = nullptr;
}

Result<MeetingSession, Error> MeetingRecorder::start(SystemAudioScope scope, const MeetingSession& session,
                                                     MeetingStore& store,
                                                     const std::optional<std::string>& deviceUID) {
    if (isRecording()) return fail(MeetingRecorderError::make(MeetingRecorderError::alreadyRecording));
    const fs::path directory = store.sessionDirectory(session.id);
    const fs::path systemFile = directory / meetingAudio::kSystemFileName;
    removeQuietly(systemFile);

    systemCapture_.onLevel = lifetime_.guard([this](float value) {
        systemLevel_ = value;
        updateLevel();
    });
    if (auto started = systemCapture_.start(scope, systemFile); !started) {
        systemCapture_.onLevel = nullptr;
        return fail(started.error());
    }
    // Both tracks count from the system track's start, however long the sound server took to start it.
    if (auto started = micRecorder_.startRecording(deviceUID, systemCapture_.startTime()); !started) {
        (void)systemCapture_.stop();
        systemCapture_.onLevel = nullptr;
        removeQuietly(systemFile);
        return fail(started.error());
    }
    micLevelConnection_ = micRecorder_.audioLevel.observe(lifetime_.guard([this](const float& value) {
        micLevel_ = value;
        updateLevel();
    }));

    MeetingSession recorded = session;
    recorded.status = MeetingStatus::recording;
    recorded.micAudioFileName = meetingAudio::kMicrophoneFileName;
    recorded.systemAudioFileName = meetingAudio::kSystemFileName;
    session_ = recorded;
    sessionDirectory_ = directory;

    micLevel_ = systemLevel_ = 0;
    level.set(0);
    elapsed.set(0);
    startInstant_ = main_.now();
    hasFiredTerminalCallback_ = false;
    micLegFailed_ = false;
    isRecording.set(true);
    startTimer();
    log_.info("meeting recording started (scope=%s)", storedString(scope));
    return recorded;
}

void MeetingRecorder::updateLevel() { level.set(std::max(micLevel_, systemLevel_)); }

void MeetingRecorder::startTimer() {
    timer_.cancel();
    timer_ = main_.every(1.0, lifetime_.guard([this] {
        if (startInstant_) elapsed.set(main_.now() - *startInstant_);
    }));
}

std::optional<MeetingSession> MeetingRecorder::stop() {
    if (!isRecording()) return std::nullopt;
    isRecording.set(false);
    timer_.cancel();
    timer_ = {};
    const double duration = startInstant_ ? main_.now() - *startInstant_ : elapsed();
    startInstant_.reset();
    (void)systemCapture_.stop();
    systemCapture_.onLevel = nullptr;
    micLevelConnection_ = {};
    micLevel_ = systemLevel_ = 0;
    level.set(0);

    if (!session_) {
        micRecorder_.cancelRecording();
        sessionDirectory_.reset();
        log_.error("meeting stop with no session \u2014 aborting cleanly");
        if (onAborted) onAborted();
        return std::nullopt;
    }
    MeetingSession stopped = *session_;
    stopped.durationSeconds = duration;
    stopped.status = MeetingStatus::processing;
    const auto& systemRun = systemCapture_.lastRunSummary();
    stopped.noMeetingAudio = systemRun && systemRun->noMeetingAudio && sessionDirectory_ &&
                             systemRun->outputURL == *sessionDirectory_ / meetingAudio::kSystemFileName;
    if (stopped.noMeetingAudio) log_.info("no meeting application was heard; the others' track is silent");
    session_ = stopped;
    const fs::path directory = sessionDirectory_.value_or(fs::path());
    micRecorder_.stopRecording(lifetime_.guard([this, directory, stopped](std::optional<fs::path> file) {
        finalizeMicLeg(file, directory, stopped);
    }));
    log_.info("meeting recording stopped (%.1fs)", duration);
    return stopped;
}

void MeetingRecorder::finalizeMicLeg(const std::optional<fs::path>& tempURL, const fs::path& directory,
                                     MeetingSession session) {
    if (hasFiredTerminalCallback_) return;
    hasFiredTerminalCallback_ = true;
    if (micLegFailed_) {
        log_.error("mic leg failed; finalizing with system audio only");
        session.micAudioFileName.reset();
        if (tempURL) removeQuietly(*tempURL);
    } else if (tempURL) {
        const fs::path target = directory / meetingAudio::kMicrophoneFileName;
        removeQuietly(target);
        std::string why;
        if (moveFile(*tempURL, target, why)) {
            session.micAudioFileName = meetingAudio::kMicrophoneFileName;
        } else {
            log_.error("failed to move mic file: %s", why.c_str());
            removeQuietly(*tempURL);
            session.micAudioFileName.reset();
        }
    } else {
        session.micAudioFileName.reset();
    }
    session_ = session;
    if (onFinalized) onFinalized(session);
}

void MeetingRecorder::cancel() {
    timer_.cancel();
    timer_ = {};
    isRecording.set(false);
    micLevelConnection_ = {};
    systemCapture_.onLevel = nullptr;
    micRecorder_.cancelRecording();
    (void)systemCapture_.stop();
    if (sessionDirectory_) {
        std::error_code ignored;
        fs::remove_all(*sessionDirectory_, ignored);
    }
    session_.reset();
    sessionDirectory_.reset();
    startInstant_.reset();
    micLevel_ = systemLevel_ = 0;
    level.set(0);
    elapsed.set(0);
    hasFiredTerminalCallback_ = true;
    micLegFailed_ = false;
    log_.info("meeting recording cancelled");
}

bool MeetingRecorder::movePendingMicrophoneFile(const fs::path& microphoneFolder, const fs::path& directory,
                                                Date since) {
    const fs::path target = directory / meetingAudio::kMicrophoneFileName;
    std::error_code ec;
    if (fs::exists(target, ec)) return false;
    // The newest non-empty recording written since the meeting started (one meeting records at a time).
    std::optional<fs::path> newest;
    fs::file_time_type newestTime{};
    for (fs::directory_iterator it(microphoneFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".wav") continue;
        if (it->file_size(ec) <= 44 || ec) continue;
        const auto written = it->last_write_time(ec);
        if (ec) continue;
        const auto writtenWall = std::chrono::file_clock::to_sys(written);
        if (Date::fromSystemClock(writtenWall).secondsSince1970 < since.secondsSince1970) continue;
        if (!newest || written > newestTime) {
            newest = it->path();
            newestTime = written;
        }
    }
    if (!newest) return false;
    std::string why;
    return moveFile(*newest, target, why);
}

} // namespace talvora
