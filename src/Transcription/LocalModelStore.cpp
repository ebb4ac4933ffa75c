#include "Transcription/LocalModelStore.h"

#include "Transcription/LocalModelSelection.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace talvora {

namespace fs = std::filesystem;

LocalModelStore::LocalModelStore(SettingsStore& defaults, LocalModelPaths paths)
    : defaults_(defaults), paths_(std::move(paths)) {}

void LocalModelStore::select(const std::string& variant, TranscriptionEngineID engine) {
    defaults_.set(LocalModelSelection::key(engine), variant);
    changed.emit();
}

Result<void, Error> LocalModelStore::remove(const LocalModel& model) {
    auto folder = paths_.modelFolder(model.engine, model.variant, LocalModelPaths::kSearchDepthLimit);
    if (!folder) return {};
    std::error_code ec;
    fs::remove_all(*folder, ec);
    if (ec) {
        log_.error("could not remove %s: %s", model.id().c_str(), ec.message().c_str());
        return fail(LocalModelFileError::make("remove", *folder, ec));
    }
    removePreparation(model.id());
    diskUsageBytes.set(paths_.diskUsageBytes());
    changed.emit();
    return {};
}

Result<void, Error> LocalModelStore::removeDownloads(TranscriptionEngineID engine) {
    auto folder = paths_.modelDirectory(engine);
    if (!folder) return fail(folder.error());
    std::error_code ec;
    std::vector<fs::path> entries;
    fs::directory_iterator it(*folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    if (ec) return fail(LocalModelFileError::make("list", *folder, ec));
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (entry.filename() == LocalModelPaths::kMarkerFileName) continue;
        fs::remove_all(entry, ec);
        if (ec) return fail(LocalModelFileError::make("remove", entry, ec));
    }
    refreshDiskUsage();
    changed.emit();
    return {};
}

void LocalModelStore::report(const ModelPreparationProgress& progress, const LocalModel& model) {
    if (progress.phase == ModelPreparationProgress::Phase::Ready) {
        removePreparation(model.id());
        refreshDiskUsage();
    } else {
        setPreparation(model.id(), progress);
    }
}

void LocalModelStore::setPreparation(const std::string& key, const ModelPreparationProgress& progress) {
    PreparationMap map = preparing.get();
    map[key] = progress;
    preparing.set(std::move(map));
    changed.emit();
}

void LocalModelStore::removePreparation(const std::string& key) {
    if (!preparing.get().count(key)) return;
    PreparationMap map = preparing.get();
    map.erase(key);
    preparing.set(std::move(map));
    changed.emit();
}

void LocalModelStore::refreshDiskUsage() {
    diskUsageBytes.set(paths_.diskUsageBytes());
    changed.emit();
}

} // namespace talvora
