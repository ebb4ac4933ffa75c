#include "postprocessing/LanguageModelLibrary.h"

#include "KeldrinCore/HubApiWrapper.h"
#include "KeldrinCore/Repo.h"
#include "KeldrinCore/TransferFailure.h"

#include <algorithm>
#include <system_error>

namespace talvora {

namespace fs = std::filesystem;

// ---- Catalogue ----

const std::vector<LanguageModelCatalog::Entry>& LanguageModelCatalog::models() {
    static const std::vector<Entry> entries{
        {"Qwen/Qwen2.5-1.5B-Instruct", "Qwen2.5 1.5B Instruct", 3'100'000'000, "Apache-2.0"},
        {"Qwen/Qwen2.5-0.5B-Instruct", "Qwen2.5 0.5B Instruct", 1'000'000'000, "Apache-2.0"},
    };
    return entries;
}

const LanguageModelCatalog::Entry& LanguageModelCatalog::defaultModel() { return models().front(); }

const LanguageModelCatalog::Entry* LanguageModelCatalog::find(std::string_view id) {
    for (const auto& entry : models())
        if (entry.id == id) return &entry;
    return nullptr;
}

const std::vector<std::string>& LanguageModelCatalog::languages() {
    static const std::vector<std::string> list{"zh", "en", "fr", "es", "pt", "de", "it",
                                               "ru", "ja", "ko", "vi", "th", "ar"};
    return list;
}

const std::vector<std::string>& LanguageModelCatalog::filePatterns() {
    static const std::vector<std::string> patterns{"config.json",
                                                   "generation_config.json",
                                                   "model.safetensors",
                                                   "model.safetensors.index.json",
                                                   "model-*-of-*.safetensors",
                                                   "tokenizer.json",
                                                   "tokenizer_config.json"};
    return patterns;
}

std::vector<std::string> LanguageModelCatalog::missingFiles(const fs::path& folder) {
    std::vector<std::string> missing;
    std::error_code ec;
    for (const char* file : {"config.json", "tokenizer.json", "tokenizer_config.json"})
        if (!fs::is_regular_file(folder / file, ec)) missing.emplace_back(file);
    if (!fs::is_regular_file(folder / "model.safetensors", ec) &&
        !fs::is_regular_file(folder / "model.safetensors.index.json", ec))
        missing.emplace_back("model.safetensors");
    return missing;
}

// ---- Hub storage ----

namespace {

constexpr const char* kRevision = "main";

std::string joinedModelNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

HubLanguageModelStorage::HubLanguageModelStorage(fs::path downloadBase, std::optional<std::string> endpoint,
                                                 std::optional<bool> offlineMode)
    : downloadBase_(std::move(downloadBase)), endpoint_(std::move(endpoint)), offlineMode_(offlineMode) {}

namespace {
keldrin::HubApiWrapper hubFor(const fs::path& downloadBase, const std::optional<std::string>& endpoint,
                              std::optional<bool> offlineMode) {
    keldrin::ModelHubClient::Settings settings;
    settings.downloadBase = downloadBase;
    settings.endpoint = endpoint;
    settings.offlineMode = offlineMode;
    return keldrin::HubApiWrapper(std::move(settings));
}
} // namespace

std::optional<fs::path> HubLanguageModelStorage::installedFolder(const std::string& id) {
    if (!LanguageModelCatalog::find(id)) return std::nullopt;
    auto folder = hubFor(downloadBase_, endpoint_, offlineMode_)
                      .localSnapshot(keldrin::Repo{id, keldrin::RepoType::models}, kRevision,
                                     LanguageModelCatalog::filePatterns());
    if (!folder || !LanguageModelCatalog::missingFiles(*folder).empty()) return std::nullopt;
    return *folder;
}

Result<fs::path, Error> HubLanguageModelStorage::download(const std::string& id,
                                                          const std::function<void(double)>& progress,
                                                          std::stop_token stop) {
    if (!LanguageModelCatalog::find(id))
        return fail(Error("LanguageModelLibrary", 1, "\"" + id + "\" is not a known language model."));
    auto folder =
        hubFor(downloadBase_, endpoint_, offlineMode_)
            .snapshot(
                keldrin::Repo{id, keldrin::RepoType::models}, kRevision, LanguageModelCatalog::filePatterns(),
                [&](const keldrin::Progress& done) {
                    if (progress) progress(done.fractionCompleted());
                },
                stop);
    if (!folder) return fail(folder.error());
    if (auto missing = LanguageModelCatalog::missingFiles(*folder); !missing.empty())
        return fail(Error("LanguageModelLibrary", 2, id + " lacks " + joinedModelNames(missing) + "."));
    return *folder;
}

// ---- Library ----

LanguageModelLibrary::LanguageModelLibrary(Scheduler& main, SettingsStore& defaults,
                                           LocalLanguageModel& model, LanguageModelStorage& storage)
    : main_(main), defaults_(defaults), model_(model), storage_(storage), queue_("language-model-library") {
    // A load that ends (ready or failed) is news for the settings.
    auto alive = alive_;
    Scheduler* scheduler = &main_;
    model_.setStateObserver([this, alive, scheduler](const LocalLanguageModel::State&) {
        scheduler->post([this, alive] {
            if (*alive) changed.emit();
        });
    });
}

LanguageModelLibrary::~LanguageModelLibrary() {
    *alive_ = false;
    model_.setStateObserver(nullptr);
    if (downloadStop_) downloadStop_->request_stop();
}

std::string LanguageModelLibrary::selected() const {
    const auto stored = defaults_.stringValue(kSelectedModelKey);
    if (stored && LanguageModelCatalog::find(*stored)) return *stored;
    return LanguageModelCatalog::defaultModel().id;
}

void LanguageModelLibrary::start(bool smartCleanupOn) {
    smartCleanupOn_ = smartCleanupOn;
    auto alive = alive_;
    queue_.runThenPost(
        main_,
        [this] {
            std::set<std::string> found;
            for (const auto& entry : LanguageModelCatalog::models())
                if (storage_.installedFolder(entry.id)) found.insert(entry.id);
            return found;
        },
        [this, alive](std::set<std::string> found) {
            if (!*alive) return;
            installed_ = std::move(found);
            ensureSelected(true);
        });
}

void LanguageModelLibrary::smartCleanupChanged(bool on) {
    const bool turnedOn = on && !smartCleanupOn_;
    smartCleanupOn_ = on;
    if (turnedOn) request();
}

void LanguageModelLibrary::select(const std::string& id) {
    if (!LanguageModelCatalog::find(id)) return;
    defaults_.set(kSelectedModelKey, id);
    // Picking a model whose download failed tries it again.
    failures_.erase(id);
    request();
}

void LanguageModelLibrary::download() {
    failures_.erase(selected());
    request();
}

void LanguageModelLibrary::request() {
    defaults_.set(kRequestedKey, true);
    ensureSelected();
}

// Brings the on-device model to the chosen one: loaded when it is here, downloading when it was asked for,
// otherwise none.
void LanguageModelLibrary::ensureSelected(bool atLaunch) {
    const std::string id = selected();
    const auto state = model_.state();
    const bool current = state.model == id && (state.phase == LocalLanguageModel::State::Phase::Ready ||
                                               state.phase == LocalLanguageModel::State::Phase::Loading);
    if (current || downloading_ == id) return;
    stopDownload();
    const std::uint64_t generation = ++generation_;
    auto alive = alive_;
    queue_.runThenPost(
        main_, [this, id] { return storage_.installedFolder(id); },
        [this, alive, generation, id, atLaunch](std::optional<fs::path> folder) {
            if (!*alive || generation != generation_) return;
            if (folder) {
                installed_.insert(id);
                model_.load(id, *folder, LanguageModelCatalog::languages());
            } else if (defaults_.boolValue(kRequestedKey).value_or(false) && !failures_.count(id)) {
                installed_.erase(id);
                startDownload(id, atLaunch);
            } else {
                installed_.erase(id);
                if (failures_.count(id))
                    model_.showFailed(id, failures_[id]);
                else
                    model_.showNoModel();
            }
            changed.emit();
        });
}

void LanguageModelLibrary::startDownload(const std::string& id, bool atLaunch) {
    downloading_ = id;
    downloadProgress_ = 0;
    downloadStop_ = std::make_shared<std::stop_source>();
    model_.showDownloading(id, 0);
    log_.info("downloading the language model %s", id.c_str());
    const std::uint64_t generation = generation_;
    auto alive = alive_;
    auto stop = downloadStop_;
    queue_.runThenPost(
        main_,
        [this, id, alive, generation, stop] {
            return storage_.download(
                id,
                [this, alive, generation, id](double fraction) {
                    main_.post([this, alive, generation, id, fraction] {
                        if (!*alive || generation != generation_ || downloading_ != id) return;
                        downloadProgress_ = fraction;
                        model_.showDownloading(id, fraction);
                        changed.emit();
                    });
                },
                stop->get_token());
        },
        [this, alive, generation, id, atLaunch](Result<fs::path, Error> folder) {
            if (!*alive || generation != generation_) return;
            downloading_.reset();
            downloadStop_.reset();
            if (folder) {
                installed_.insert(id);
                model_.load(id, *folder, LanguageModelCatalog::languages());
            } else if (!folder.error().isCancellation()) {
                using keldrin::TransferFailure;
                failures_[id] =
                    TransferFailure::inUserWords(folder.error(), TransferFailure::kModelHub).message;
                // The whole cause goes to the log, once; the row says it in the user's words. A download
                // going on from an earlier launch meets an unreachable hub at every launch while the
                // computer is offline: that is the model's state, shown in its row, not a fault.
                if (atLaunch && failures_[id] == TransferFailure::unreachable(TransferFailure::kModelHub))
                    log_.info("the language model %s waits for the model hub: %s", id.c_str(),
                              folder.error().message.c_str());
                else
                    log_.error("downloading the language model %s failed: %s", id.c_str(),
                               folder.error().message.c_str());
                model_.showFailed(id, failures_[id]);
            }
            changed.emit();
        });
    changed.emit();
}

void LanguageModelLibrary::stopDownload() {
    if (downloadStop_) downloadStop_->request_stop();
    downloadStop_.reset();
    downloading_.reset();
}

LanguageModelLibrary::ModelStatus LanguageModelLibrary::status(const std::string& id) const {
    using Kind = ModelStatus::Kind;
    using Phase = LocalLanguageModel::State::Phase;
    if (downloading_ == id) return {Kind::Downloading, downloadProgress_, {}};
    if (auto failure = failures_.find(id); failure != failures_.end())
        return {Kind::Failed, 0, failure->second};
    const auto state = model_.state();
    if (state.model == id) {
        switch (state.phase) {
        case Phase::Loading: return {Kind::Loading, 0, {}};
        case Phase::Ready: return {Kind::Ready, 0, {}};
        case Phase::Failed: return {Kind::Failed, 0, state.message};
        case Phase::Downloading: return {Kind::Downloading, state.progress, {}};
        case Phase::NoModel: break;
        }
    }
    return {installed_.count(id) ? Kind::Downloaded : Kind::NotDownloaded, 0, {}};
}

} // namespace talvora
