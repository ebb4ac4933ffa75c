#pragma once

// The parts the feature coordinator drives, as fakes that record what they were asked.

#include "Meetings/MeetingParts.h"
#include "Meetings/MeetingStore.h"

#include <vector>

namespace talvora::testing {

class FakeMeetingDetection final : public MeetingDetection {
public:
    void start() override {
        ++starts;
        running = true;
    }
    void stop() override {
        ++stops;
        running = false;
    }
    bool running = false;
    int starts = 0, stops = 0;
};

// Records as the real recorder does, without audio: a stop returns the record for processing and the
// final record is reported when the test says so.
class FakeMeetingRecording final : public MeetingRecording {
public:
    Result<MeetingSession, Error> start(SystemAudioScope scope, const MeetingSession& session, MeetingStore& store,
                                        const std::optional<std::string>& deviceUID) override {
        if (startError) return fail(*startError);
        if (isRecording()) return fail(Error{"MeetingRecorderError", 1, "A meeting recording is already in progress."});
        lastScope = scope;
        lastDevice = deviceUID;
        folder = store.sessionDirectory(session.id);
        current = session;
        current->status = MeetingStatus::recording;
        current->micAudioFileName = "mic.wav";
        current->systemAudioFileName = "system.wav";
        isRecording.set(true);
        return *current;
    }
    std::optional<MeetingSession> stop() override {
        if (!isRecording()) return std::nullopt;
        isRecording.set(false);
        if (!current) {
            if (onAborted) onAborted();
            return std::nullopt;
        }
        current->status = MeetingStatus::processing;
        current->durationSeconds = elapsed();
        pendingFinal = current;
        return current;
    }
    void cancel() override {
        isRecording.set(false);
        ++cancels;
        current.reset();
    }
    // The microphone's file is in place: the final record goes out.
    void finalize() {
        if (!pendingFinal) return;
        auto final = *std::exchange(pendingFinal, std::nullopt);
        if (onFinalized) onFinalized(final);
    }

    std::optional<Error> startError;
    std::optional<SystemAudioScope> lastScope;
    std::optional<std::string> lastDevice;
    std::optional<MeetingSession> current, pendingFinal;
    std::filesystem::path folder;
    int cancels = 0;
};

class FakeMeetingOverlay final : public MeetingOverlay {
public:
    void showMeetingPrompt(const std::string& sourceName, const std::string&, const std::optional<std::string>&,
                           SystemAudioScope defaultScope, std::function<bool(SystemAudioScope)> onStart,
                           std::function<void(const std::string&)> onMute, std::function<void()>) override {
        prompts.push_back(sourceName);
        promptScope = defaultScope;
        start = std::move(onStart);
        mute = std::move(onMute);
        showing = "prompt";
    }
    void showRecordingIndicator(std::function<double()>, std::function<void()> onStop,
                                std::function<void()> onCancel) override {
        stop = std::move(onStop);
        cancel = std::move(onCancel);
        showing = "indicator";
    }
    void dismiss() override {
        ++dismissals;
        showing.clear();
    }

    std::vector<std::string> prompts;
    std::optional<SystemAudioScope> promptScope;
    std::function<bool(SystemAudioScope)> start;
    std::function<void(const std::string&)> mute;
    std::function<void()> stop, cancel;
    std::string showing;
    int dismissals = 0;
};

class FakeMeetingProcessing final : public MeetingProcessingQueue {
public:
    struct Job {
        Uuid id;
        std::string locale;
        std::function<void()> done;
    };
    void process(const Uuid& id, const std::string& locale, std::function<void()> done) override {
        jobs.push_back({id, locale, std::move(done)});
    }
    void importAudio(const std::filesystem::path& file, const std::string& locale) override {
        imports.push_back(file);
        importLocale = locale;
    }
    void cancel(const Uuid& id) override { cancelled.push_back(id); }

    std::vector<Job> jobs;
    std::vector<std::filesystem::path> imports;
    std::string importLocale;
    std::vector<Uuid> cancelled;
};

} // namespace talvora::testing
