#include "history/TestCaseExporter.h"

#include "foundation/Uuid.h"
#include "history/SavedAudioFileName.h"
#include "history/ScreenshotImage.h"
#include "history/ZipArchiveWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace talvora {

namespace {

namespace fs = std::filesystem;

std::tm utcFields(Date date) {
    std::time_t t = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}

std::string formatUtc(Date date, char timeSeparator, const char* suffix) {
    std::tm utc = utcFields(date);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d%c%02d%c%02d%s", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, timeSeparator, utc.tm_min, timeSeparator, utc.tm_sec, suffix);
    return text;
}

// An ISO 8601 internet date-time in UTC, whole seconds: 2025-01-31T14:05:09Z.
std::string internetDateTime(Date date) { return formatUtc(date, ':', "Z"); }

// Removes the work folder however the export ends.
class WorkFolder {
public:
    explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

using ExportError = TestCaseExporter::ExportError;

// Puts the finished archive at the destination in one step, so an existing file there is replaced only by
// a complete archive. Across file systems the archive is first copied beside the destination.
Result<void, ExportError> moveIntoPlace(const fs::path& archive, const fs::path& destination) {
    std::error_code error;
    fs::rename(archive, destination, error);
    if (!error) return {};
    if (error != std::errc::cross_device_link) {
        return fail(ExportError::fileOperationFailed("Could not save the archive at " + destination.string() +
                                                     ": " + error.message()));
    }
    fs::path partial = destination.parent_path() /
                       ("." + destination.filename().string() + ".partial-" + Uuid::random().string());
    fs::copy_file(archive, partial, error);
    if (!error) fs::rename(partial, destination, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return fail(ExportError::fileOperationFailed("Could not save the archive at " + destination.string() +
                                                     ": " + error.message()));
    }
    return {};
}

} // namespace

ExportError ExportError::tempDirectoryCreationFailed(std::optional<std::string> underlying) {
    return {Kind::tempDirectoryCreationFailed,
            underlying ? "Could not create temporary export directory: " + *underlying
                       : "Could not create temporary export directory"};
}

ExportError ExportError::zipFailed(std::string reason) {
    return {Kind::zipFailed, "Could not write the ZIP archive: " + reason};
}

ExportError ExportError::missingAudioFile(std::string fileName) {
    return {Kind::missingAudioFile, "Missing audio file for export: " + fileName};
}

ExportError ExportError::invalidAudioFileName(std::string fileName) {
    return {Kind::invalidAudioFileName, "Invalid audio file name for export: " + fileName};
}

ExportError ExportError::screenshotDecodeFailed() {
    return {Kind::screenshotDecodeFailed, "Could not decode screenshot data URL"};
}

ExportError ExportError::fileOperationFailed(std::string description) {
    return {Kind::fileOperationFailed, std::move(description)};
}

std::string TestCaseExporter::exportTimestampText(Date timestamp) { return formatUtc(timestamp, '-', ""); }

TestCaseExporter::SavePanelRequest TestCaseExporter::savePanelRequest(const PipelineHistoryItem& item) {
    return {"Export Test Case", "Choose where to save the test case ZIP.",
            "talvora-case-" + exportTimestampText(item.timestamp) + ".zip", "zip"};
}

Json TestCaseExporter::caseDocument(const PipelineHistoryItem& item, const std::string& timestampText,
                                    Date exportedAt, const std::optional<std::string>& screenshotPath,
                                    const std::optional<std::string>& audioPath) {
    auto orEmpty = [](const std::optional<std::string>& text) { return text.value_or(""); };
    Json metadata = {
        {"app_name", orEmpty(item.contextAppName)},
        {"bundle_identifier", orEmpty(item.contextBundleIdentifier)},
        {"window_title", orEmpty(item.contextWindowTitle)},
        {"selected_text", item.capturedSelection ? *item.capturedSelection : orEmpty(item.selectedText)},
    };
    Json pipeline = {
        {"raw_transcript", item.rawTranscript},
        {"post_processed_transcript", item.postProcessedTranscript},
        {"context_summary", item.contextSummary},
        {"context_prompt", orEmpty(item.contextPrompt)},
        {"post_processing_prompt", orEmpty(item.postProcessingPrompt)},
        {"post_processing_status", item.postProcessingStatus},
        {"screenshot_status", item.contextScreenshotStatus},
    };
    if (screenshotPath) pipeline["screenshot_path"] = *screenshotPath;
    if (audioPath) pipeline["audio_path"] = *audioPath;
    Json settings = {
        {"custom_vocabulary", item.customVocabulary},
        {"system_prompt", orEmpty(item.systemPrompt)},
        {"context_system_prompt", orEmpty(item.contextSystemPrompt)},
    };
    return Json{
        {"id", "case-" + timestampText},
        {"exported_at", internetDateTime(exportedAt)},
        {"intent", std::string(rawValue(item.intent))},
        {"run_uuid", item.id.string()},
        {"run_timestamp", internetDateTime(item.timestamp)},
        {"metadata", std::move(metadata)},
        {"pipeline", std::move(pipeline)},
        {"settings", std::move(settings)},
    };
}

std::string TestCaseExporter::caseFileText(const Json& document) {
    // Json keeps object keys sorted. Text that is not valid UTF-8 is written as U+FFFD rather than
    // failing the export.
    std::string text = document.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    // A "/" only occurs inside strings in JSON text, so every one of them is escaped.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

Result<void, ExportError> TestCaseExporter::writeZip(const PipelineHistoryItem& item,
                                                     const fs::path& audioDirectory,
                                                     const std::string& timestampText,
                                                     const fs::path& destination,
                                                     const Environment& environment) {
    std::error_code error;
    fs::path temporary = environment.temporaryDirectory;
    if (temporary.empty()) temporary = fs::temp_directory_path(error);
    if (error || temporary.empty()) return fail(ExportError::tempDirectoryCreationFailed(error.message()));
    fs::path workPath = temporary / ("talvora-case-" + Uuid::random().string());
    // The case holds the user's audio and words: in a new folder only they can open.
    const auto makeWorkFolder = [&workPath] { return ::mkdir(workPath.c_str(), 0700) == 0 ? 0 : errno; };
    int made = makeWorkFolder();
    if (made == ENOENT) {
        fs::create_directories(temporary, error);
        if (error) return fail(ExportError::tempDirectoryCreationFailed(error.message()));
        made = makeWorkFolder();
    }
    if (made != 0) return fail(ExportError::tempDirectoryCreationFailed(std::string(std::strerror(made))));
    WorkFolder work(workPath);

    std::optional<ScreenshotImage> screenshot;
    std::optional<std::string> screenshotPath;
    if (item.contextScreenshotDataURL) {
        // The file type comes from the bytes: a data URL can claim any media type.
        screenshot = imageFromDataURL(*item.contextScreenshotDataURL);
        if (!screenshot) return fail(ExportError::screenshotDecodeFailed());
        screenshotPath = "./screenshot." + std::string(screenshot->fileExtension());
    }

    std::optional<fs::path> audioSource;
    std::optional<std::string> audioPath;
    if (item.audioFileName) {
        audioSource = SavedAudioFileName::path(audioDirectory, *item.audioFileName);
        if (!audioSource) return fail(ExportError::invalidAudioFileName(*item.audioFileName));
        if (!fs::is_regular_file(*audioSource, error))
            return fail(ExportError::missingAudioFile(*item.audioFileName));
        audioPath = "./" + *item.audioFileName;
    }

    Date exportedAt = environment.now ? environment.now() : Date::now();
    std::string caseFile =
        caseFileText(caseDocument(item, timestampText, exportedAt, screenshotPath, audioPath));

    fs::path archivePath = work.path() / (Uuid::random().string() + ".zip");
    auto archive = ZipArchiveWriter::create(archivePath);
    if (!archive) return fail(ExportError::zipFailed(archive.error()));
    auto added = archive.value()->addData("case.json", std::move(caseFile));
    if (added && screenshot) {
        added = archive.value()->addData("screenshot." + std::string(screenshot->fileExtension()),
                                         std::string(screenshot->bytes.begin(), screenshot->bytes.end()),
                                         /*compress=*/false);
    }
    if (added && audioSource) added = archive.value()->addFile(*item.audioFileName, *audioSource);
    if (added) added = archive.value()->close();
    if (!added) return fail(ExportError::zipFailed(added.error()));

    return moveIntoPlace(archivePath, destination);
}

void TestCaseExporter::exportInBackground(PipelineHistoryItem item, fs::path audioDirectory,
                                          fs::path destination, Environment environment, SerialQueue& worker,
                                          Scheduler& main, AlertPresenter& alerts) {
    worker.runThenPost(
        main,
        [item = std::move(item), audioDirectory = std::move(audioDirectory),
         destination = std::move(destination), environment = std::move(environment)] {
            return writeZip(item, audioDirectory, exportTimestampText(item.timestamp), destination,
                            environment);
        },
        [&alerts](Result<void, ExportError> result) {
            if (result) return;
            Alert alert;
            alert.style = AlertStyle::Warning;
            alert.message = "Export Failed";
            alert.informativeText = result.error().localizedDescription();
            alert.buttons = {"OK"};
            alerts.runModal(alert);
        });
}

} // namespace talvora
