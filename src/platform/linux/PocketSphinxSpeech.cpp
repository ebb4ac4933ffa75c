#include "platform/linux/PocketSphinxSpeech.h"

#include "Transcription/SharedSerialQueue.h"
#include "foundation/Log.h"
#include "platform/linux/PocketSphinxAnalyzer.h"
#include "platform/linux/PocketSphinxAudioFile.h"

#include <algorithm>

#ifndef TALVORA_POCKETSPHINX_MODELDIR
#define TALVORA_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace talvora {

std::filesystem::path PocketSphinxSpeech::defaultModelDirectory() { return TALVORA_POCKETSPHINX_MODELDIR; }

PocketSphinxSpeech::PocketSphinxSpeech(std::filesystem::path modelDirectory, std::string queueLabel)
    : modelDirectory_(std::move(modelDirectory)), queueLabel_(std::move(queueLabel)),
      queue_(makeSharedSerialQueue(queueLabel_)), pool_(std::make_shared<PocketSphinxDecoderPool>()),
      contextNoticeLogged_(std::make_shared<std::atomic<bool>>(false)),
      models_(PocketSphinxModel::scan(modelDirectory_)) {}

PocketSphinxSpeech::~PocketSphinxSpeech() {
    // Its tasks use the members below: stop the queues first (a task still running is waited for).
    queue_.reset();
    preloadQueue_.reset();
    // A load dropped with its queue is waited for no more by the sessions that outlive this object.
    pool_->withdrawPreloads();
}

Error PocketSphinxSpeech::unsupported(const std::string& locale) {
    return OnDeviceSpeechError::make(OnDeviceSpeechError::UnsupportedLocale,
                                     "No speech model for " + locale + " is installed on this system.");
}

std::vector<PocketSphinxModel> PocketSphinxSpeech::rescan() {
    auto models = PocketSphinxModel::scan(modelDirectory_);
    std::lock_guard lock(mutex_);
    models_ = models;
    return models;
}

std::optional<PocketSphinxModel> PocketSphinxSpeech::model(const std::string& locale) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(models_.begin(), models_.end(),
                              [&](const PocketSphinxModel& model) { return model.locale == locale; });
    if (found == models_.end()) return std::nullopt;
    return *found;
}

bool PocketSphinxSpeech::isTranscriberAvailable() {
    std::lock_guard lock(mutex_);
    return !models_.empty();
}

void PocketSphinxSpeech::supportedLocales(LocalesCompletion completion) {
    // Every installed model is all there is: nothing else can be downloaded.
    installedLocales(std::move(completion));
}

void PocketSphinxSpeech::installedLocales(LocalesCompletion completion) {
    queue_->async([this, completion = std::move(completion)] {
        std::vector<std::string> locales;
        for (const auto& model : rescan()) locales.push_back(model.locale);
        completion(std::move(locales));
    });
}

Result<std::shared_ptr<SpeechAssetInstallation>, Error>
PocketSphinxSpeech::assetInstallationRequest(const SpeechTranscriberOptions& transcriber) {
    if (!model(transcriber.locale)) return fail(unsupported(transcriber.locale));
    return std::shared_ptr<SpeechAssetInstallation>(); // installed with the system's packages
}

std::vector<std::string> PocketSphinxSpeech::reservedLocales() {
    std::lock_guard lock(mutex_);
    return reserved_;
}

void PocketSphinxSpeech::releaseLocale(const std::string& locale) {
    std::lock_guard lock(mutex_);
    std::erase(reserved_, locale);
}

Result<void, Error> PocketSphinxSpeech::reserveLocale(const std::string& locale) {
    auto found = model(locale);
    if (!found) return fail(unsupported(locale));
    std::lock_guard lock(mutex_);
    if (std::find(reserved_.begin(), reserved_.end(), locale) != reserved_.end()) return {};
    reserved_.push_back(locale);
    // Announced before the load is queued: a dictation that starts meanwhile waits for this decoder
    // instead of loading one of its own.
    if (!pool_->announcePreload(locale)) return {};
    if (!preloadQueue_) preloadQueue_ = makeSharedSerialQueue(queueLabel_ + ".preload");
    preloadQueue_->async([pool = pool_, model = *found] {
        if (auto loaded = pool->preload(model); !loaded)
            Logger("SpeechAnalyzer")
                .error("the %s speech model could not be loaded ahead: %s", model.locale.c_str(),
                       loaded.error().message.c_str());
    });
    return {};
}

Result<std::shared_ptr<SpeechAnalyzer>, Error>
PocketSphinxSpeech::makeAnalyzer(const SpeechTranscriberOptions& transcriber) {
    auto found = model(transcriber.locale);
    if (!found) return fail(unsupported(transcriber.locale));
    // Cheap: the model loads on the analyser's own queue when it starts.
    return std::shared_ptr<SpeechAnalyzer>(std::make_shared<PocketSphinxAnalyzer>(
        *found, transcriber, pool_, contextNoticeLogged_, queueLabel_ + ".decoder"));
}

void PocketSphinxSpeech::openAudioFile(
    const std::filesystem::path& path,
    std::function<void(Result<std::shared_ptr<SpeechAudioFile>, Error>)> completion) {
    queue_->async([path, completion = std::move(completion)] {
        auto file = PocketSphinxAudioFile::open(path);
        if (!file) return completion(fail(file.error()));
        completion(std::shared_ptr<SpeechAudioFile>(file.value()));
    });
}

} // namespace talvora
