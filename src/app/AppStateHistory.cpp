// Saved dictation audio, the recording flag file and the history operations.
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "history/SavedAudioFileName.h"

#include <charconv>

namespace talvora {

std::optional<std::filesystem::path> AppState::audioStorageDirectory() const {
    if (services_.paths.dataDirectory.empty()) return std::nullopt;
    auto folder = services_.paths.dataDirectory / "audio";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
    return folder;
}

std::optional<AppState::SavedAudioFile> AppState::saveAudioFile(const std::filesystem::path& source) {
    const std::string name = SavedAudioFileName::make(Uuid::random());
    auto folder = audioStorageDirectory();
    if (!folder) return std::nullopt;
    auto destination = SavedAudioFileName::path(*folder, name);
    std::error_code ec;
    if (destination && std::filesystem::copy_file(source, *destination, ec) && !ec)
        return SavedAudioFile{name, *destination};
    log_.error("failed to persist audio file %s from %s to %s : %s", name.c_str(), source.c_str(),
               destination ? destination->c_str() : "", ec ? ec.message().c_str() : "invalid name");
    return std::nullopt;
}

void AppState::deleteAudioFile(const std::string& fileName) {
    // Only names of our own form are joined to the folder; anything else is left alone.
    if (auto folder = audioStorageDirectory()) SavedAudioFileName::remove(*folder, fileName);
}

bool AppState::showRunHistoryProblemIfNeeded() {
    const auto& problem = pipelineHistoryStore_->loadProblem();
    if (!problem || runHistoryProblemShown_) return false;
    runHistoryProblemShown_ = true;
    const std::string& name = AppName::displayName();
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.iconSymbol = "exclamationmark.triangle.fill";
    alert.informativeText = *problem;
    alert.buttons = {"OK"};
    if (pipelineHistoryStore_->location() == PipelineHistoryStoreLocation::onDisk) {
        // A damaged history was set aside and a new one started: dictations are kept from here on.
        alert.message = "The run history was started over";
    } else {
        alert.message = "Dictations of this session will not be kept";
        std::string folder = services_.paths.dataDirectory.string();
        alert.informativeText +=
            "\n\nThis usually means another copy of " + name +
            " is running and holds the history. Quit every copy of " + name +
            (folder.empty() ? std::string() : ", make sure you can write to \"" + folder + "\",") +
            " then open " + name + " again to keep your dictations.";
    }
    services_.alerts.runModal(alert);
    return true;
}

std::optional<std::filesystem::path> AppState::recordingStateFlagURL() const {
    if (services_.paths.dataDirectory.empty()) return std::nullopt;
    return services_.paths.dataDirectory / "is-recording";
}

void AppState::writeRecordingStateFlag(bool recording) {
    auto url = recordingStateFlagURL();
    if (!url) return;
    std::optional<std::string> text;
    if (recording) {
        char buffer[64];
        const double now = services_.main.wallNow().secondsSince1970;
        auto end = std::to_chars(buffer, buffer + sizeof buffer, now).ptr;
        text = std::string(buffer, end);
    }
    recordingStateFlagQueue_.async([url = *url, text] {
        std::error_code ec;
        if (text) {
            std::filesystem::create_directories(url.parent_path(), ec);
            (void)files::writeAtomically(url, *text);
        } else {
            std::filesystem::remove(url, ec);
        }
    });
}

void AppState::waitForRecordingFlagWrites() { recordingStateFlagQueue_.drain(); }

void AppState::clearPipelineHistory() {
    auto names = pipelineHistoryStore_->deleteHistory(PipelineHistoryDeletionRange::everything,
                                                      services_.main.wallNow());
    if (!names) {
        errorMessage.set("Unable to clear run history: " + names.error().localizedDescription());
        return;
    }
    for (const auto& name : *names) deleteAudioFile(name);
    pipelineHistory.set({});
}

void AppState::deleteHistoryEntry(const Uuid& id) {
    auto list = pipelineHistory();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const PipelineHistoryItem& item) { return item.id == id; });
    if (it == list.end()) return;
    auto name = pipelineHistoryStore_->deleteEntry(id);
    if (!name) {
        errorMessage.set("Unable to delete run history entry: " + name.error().localizedDescription());
        return;
    }
    if (*name) deleteAudioFile(**name);
    list.erase(it);
    pipelineHistory.set(std::move(list));
}

std::optional<PipelineHistoryItem>
AppState::recentDictationHistoryItem(const std::optional<AppContext>& context, Date now) const {
    auto present = [](const std::optional<std::string>& value) { return appstate::nonEmptyTrimmed(value); };
    for (const auto& item : pipelineHistory()) {
        if (appstate::trimmed(item.postProcessedTranscript).empty()) continue;
        if (previousDictationInvalidatedAt && !(item.timestamp > *previousDictationInvalidatedAt)) continue;
        const double age = now.timeIntervalSince(item.timestamp);
        if (age < 0 || age > wakeCommandPreviousTextWindow) continue;
        if (context) {
            auto itemBundle = present(item.contextBundleIdentifier);
            auto bundle = present(context->bundleIdentifier);
            if (itemBundle && bundle && *itemBundle != *bundle) continue;
            auto itemTitle = present(item.contextWindowTitle);
            auto title = present(context->windowTitle);
            if (itemTitle && title && text::lowercased(*itemTitle) != text::lowercased(*title)) continue;
        }
        return item;
    }
    return std::nullopt;
}

} // namespace talvora
