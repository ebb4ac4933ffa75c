#pragma once

#include "foundation/Date.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "history/PipelineHistoryItem.h"
#include "platform/Alerts.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

// Turns one run-history record into a ZIP archive for examining or replaying the run elsewhere:
// "case.json" describing the run, the run's saved audio under its own name and its context screenshot,
// all at the archive's root. The run log's export button calls it.
class TestCaseExporter {
public:
    class ExportError {
    public:
        enum class Kind {
            tempDirectoryCreationFailed,
            zipFailed,
            missingAudioFile,
            invalidAudioFileName,
            screenshotDecodeFailed,
            // Any other file-system failure, described by the system's own reason.
            fileOperationFailed,
        };

        ExportError() = default;
        static ExportError tempDirectoryCreationFailed(std::optional<std::string> underlying);
        static ExportError zipFailed(std::string reason);
        static ExportError missingAudioFile(std::string fileName);
        static ExportError invalidAudioFileName(std::string fileName);
        static ExportError screenshotDecodeFailed();
        static ExportError fileOperationFailed(std::string description);

        Kind kind() const { return kind_; }
        // The sentence the "Export Failed" alert shows.
        const std::string& localizedDescription() const { return description_; }

    private:
        ExportError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
        Kind kind_ = Kind::fileOperationFailed;
        std::string description_;
    };

    // What an export needs of the machine: where work folders go (removed after use) and the clock for
    // the export moment.
    struct Environment {
        std::filesystem::path temporaryDirectory;
        std::function<Date()> now;
    };

    // The save panel the run log shows before an export.
    struct SavePanelRequest {
        std::string title;
        std::string message;
        std::string nameFieldValue;
        std::string allowedExtension;
    };

    // The record's time in UTC as "yyyy-MM-ddTHH-mm-ss" (colons as hyphens), whatever the time zone.
    static std::string exportTimestampText(Date timestamp);
    // Title, message, "talvora-case-<export timestamp>.zip" and "zip".
    static SavePanelRequest savePanelRequest(const PipelineHistoryItem& item);
    // The "case.json" object (its keys are written in lexicographic order).
    static Json caseDocument(const PipelineHistoryItem& item, const std::string& timestampText,
                             Date exportedAt, const std::optional<std::string>& screenshotPath,
                             const std::optional<std::string>& audioPath);
    // "case.json" as written: indented, sorted keys, "/" escaped as "\/", UTF-8.
    static std::string caseFileText(const Json& document);

    // Writes the archive at `destination`, replacing a file there only once the archive is complete;
    // leaves no temporary files behind. `audioDirectory` is the folder of saved dictation audio.
    static Result<void, ExportError> writeZip(const PipelineHistoryItem& item,
                                              const std::filesystem::path& audioDirectory,
                                              const std::string& timestampText,
                                              const std::filesystem::path& destination,
                                              const Environment& environment);

    // The run log's export once the user chose `destination` in the save panel: writes the archive on
    // `worker` and, on `main`, shows the "Export Failed" alert when it failed (success shows nothing).
    static void exportInBackground(PipelineHistoryItem item, std::filesystem::path audioDirectory,
                                   std::filesystem::path destination, Environment environment,
                                   SerialQueue& worker, Scheduler& main, AlertPresenter& alerts);
};

} // namespace talvora
