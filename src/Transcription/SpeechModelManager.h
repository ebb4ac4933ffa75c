#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "foundation/Lifetime.h"
#include "foundation/Signal.h"

#include <memory>
#include <string>

namespace talvora {

// Whether the on-device speech model for the chosen spoken language can be used, and its download on
// request. Lives on the main thread (the environment's scheduler); only one check or download runs at a
// time, and a newer one discards the results of the older.
class SpeechModelManager {
public:
    struct Status {
        enum class Kind {
            UnsupportedLanguage,
            NeedsDownload,
            Downloading,
            Installed,
            Failed,
            Unknown,
            Unavailable
        };
        Kind kind = Kind::Unknown;
        // The display name (of the preference or the locale), or the error's message for Failed.
        std::string detail;

        static Status unsupportedLanguage(std::string name) {
            return {Kind::UnsupportedLanguage, std::move(name)};
        }
        static Status needsDownload(std::string name) { return {Kind::NeedsDownload, std::move(name)}; }
        static Status downloading(std::string name) { return {Kind::Downloading, std::move(name)}; }
        static Status installed(std::string name) { return {Kind::Installed, std::move(name)}; }
        static Status failed(std::string message) { return {Kind::Failed, std::move(message)}; }
        static Status unknown() { return {Kind::Unknown, {}}; }
        static Status unavailable() { return {Kind::Unavailable, {}}; }

        // The sentence shown to the user.
        std::string description() const;
        bool operator==(const Status&) const = default;
    };

    explicit SpeechModelManager(SpeechAnalyzerEnvironment environment);
    ~SpeechModelManager();
    SpeechModelManager(const SpeechModelManager&) = delete;
    SpeechModelManager& operator=(const SpeechModelManager&) = delete;

    Published<Status>& status() { return status_; }
    const Status& currentStatus() const { return status_.get(); }

    // Checks whether the model for the preference is installed. Returns at once.
    void refresh(const std::string& localePreference);
    // Installs the model for the preference. Returns at once.
    void download(const std::string& localePreference);

private:
    struct Task {
        bool cancelled = false;
    };
    std::shared_ptr<Task> replaceTask();
    void check(std::shared_ptr<Task> task, const std::string& preference);
    void install(std::shared_ptr<Task> task, const std::string& preference);
    // Common first steps: availability, then the locale (or a status for a preference that has none).
    void resolveFor(std::shared_ptr<Task> task, const std::string& preference,
                    std::function<void(const std::string& identifier, const std::string& name)> next);
    std::string displayName(const std::string& identifier) const;

    SpeechAnalyzerEnvironment environment_;
    Published<Status> status_{Status::unknown()};
    std::shared_ptr<Task> refreshTask_;
    Lifetime lifetime_;
};

} // namespace talvora
