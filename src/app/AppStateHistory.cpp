// Saved dictation audio, the recording flag file and the history operations.
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "history/SavedAudioFileName.h"

#include <charconv>
#include <set>

namespace talvora {

namespace {

// When a damaged history (or its log) set aside in `folder` was last written: audio saved until then may
// belong to its runs, which the user may still want back.
std::optional<std::filesystem::file_time_type> newestSetAsideHistory(const std::filesystem::path& folder) {
    const std::string prefix = std::string(PipelineHistoryStore::kFileName) + ".damaged-";
    std::optional<std::filesystem::file_time_type> newest;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        std::error_code timeError;
        const auto written = it->last_write_time(timeError);
        if (!timeError && (!newest || written > *newest)) newest = written;
    }
    return newest;
}

} // namespace

std::optional<std::filesystem::path> AppState::audioStorageDirectory() const {
    if (services_.paths.dataDirectory.empty()) return std::nullopt;
    auto folder = services_.paths.dataDirectory / "audio";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
    return folder;
}

std::optional<AppState::SavedAudioFile> AppState::saveAudioFile(const std::filesystem::path& source) {
    const std::string name = SavedAudioFileName::make(Uuid::random());
    if (services_.paths.dataDirectory.empty()) return std::nullopt;
    const auto destination = services_.paths.dataDirectory / "audio" / name;
    // The recording is read inside the folder it was made in, and the copy made inside the audio folder
    // as checked: someone who renames a folder along either path meanwhile neither gets the user's
    // speech nor has theirs kept as the user's. Whole or not at all: a copy cut short (a crash, a full
    // disk) never lies there under a real name.
    Status copied;
    const auto recordedIn = audioRecorder_.folderOf(source);
    auto store = paths::openPrivateDirectory(destination.parent_path());
    if (!recordedIn)
        copied = fail(std::string("not a recording of this session"));
    else if (!store)
        copied = fail(store.error());
    else
        copied = files::copyAtomically(*recordedIn, source.filename().string(), **store, name);
    if (copied) return SavedAudioFile{name, destination};
    log_.error("failed to persist audio file %s from %s to %s : %s", name.c_str(), source.c_str(),
               destination.c_str(), copied.error().c_str());
    return std::nullopt;
}

void AppState::removeLeftoverRecordings(std::filesystem::file_time_type launchedAt) {
    // Recordings of dictations that ended with the process that made them, in the application's own
    // folder only (without one, the recorder writes where other programs do too).
    if (!services_.paths.temporaryDirectory.empty())
        if (const size_t removed = audioRecorder_.removeRecordingsLeftBefore(launchedAt))
            log_.info("removed %zu recordings an earlier run left behind", removed);
    // Saved audio that no run names: its run was never stored (the process ended first) and nothing
    // could ever play, retry or delete it. Only a history read from its file can tell.
    auto& store = *pipelineHistoryStore_;
    if (store.location() != PipelineHistoryStoreLocation::onDisk || services_.paths.dataDirectory.empty())
        return;
    auto named = store.audioFileNames();
    if (!named) return;
    const std::filesystem::path folder = services_.paths.dataDirectory / "audio";
    const auto keepUntil = newestSetAsideHistory(services_.paths.dataDirectory);
    const std::set<std::string> kept(named->begin(), named->end());
    std::vector<std::string> orphans;
    std::set<std::filesystem::path> copies;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code timeError;
        const bool mayBelongToSetAside = keepUntil && it->last_write_time(timeError) <= *keepUntil;
        if (SavedAudioFileName::isValid(name) && !kept.contains(name) && !mayBelongToSetAside)
            orphans.push_back(name);
        // A copy cut short: its process is gone unless it is this one.
        if (auto at = name.find(".tmp-");
            at != std::string::npos && SavedAudioFileName::isValid(name.substr(0, at)))
            copies.insert(folder / name.substr(0, at));
    }
    size_t removed = 0;
    for (const auto& name : orphans) removed += SavedAudioFileName::remove(folder, name) ? 1 : 0;
    for (const auto& copy : copies) removed += files::removeStaleTemporaries(copy);
    if (removed > 0) log_.info("removed %zu saved recordings that no run names", removed);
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
        const std::string folder = services_.paths.dataDirectory.string();
        const std::string again = " then open " + name + " again to keep your dictations.";
        std::string advice;
        switch (pipelineHistoryStore_->loadProblemCause().value_or(PipelineHistoryStoreCause::other)) {
        case PipelineHistoryStoreCause::locked:
            advice = "This usually means another copy of " + name + " is running and holds the history. " +
                     "Quit every copy of " + name + "," + again;
            break;
        case PipelineHistoryStoreCause::diskFull:
            advice = "The disk that holds \"" + folder + "\" is full. Free some space on it," + again;
            break;
        case PipelineHistoryStoreCause::readOnly:
            advice = name + " cannot write to \"" + folder + "\". Make sure you can write to it," + again;
            break;
        case PipelineHistoryStoreCause::notAFile:
            advice = "Something other than a file stands where the history goes, in \"" + folder +
                     "\". Move it out of the way," + again;
            break;
        case PipelineHistoryStoreCause::other:
            advice = folder.empty() ? "Open " + name + " again to keep your dictations."
                                    : "Make sure you can write to \"" + folder + "\"," + again;
            break;
        }
        alert.informativeText += "\n\n" + advice;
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
