#include "Transcription/SpeechModelManager.h"

#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechLocaleResolver.h"

#include <algorithm>

namespace talvora {

std::string SpeechModelManager::Status::description() const {
    switch (kind) {
    case Kind::UnsupportedLanguage: return detail + " is not supported by the on-device speech model.";
    case Kind::NeedsDownload: return "The " + detail + " speech model needs to be downloaded.";
    case Kind::Downloading: return "Downloading the " + detail + " speech model...";
    case Kind::Installed: return "The " + detail + " speech model is installed.";
    case Kind::Failed: return "Speech model error: " + detail;
    case Kind::Unknown: return "Checking speech model...";
    case Kind::Unavailable: return "On-device transcription is unavailable on this computer.";
    }
    return "Checking speech model...";
}

SpeechModelManager::SpeechModelManager(SpeechAnalyzerEnvironment environment)
    : environment_(std::move(environment)) {}

SpeechModelManager::~SpeechModelManager() {
    if (refreshTask_) refreshTask_->cancelled = true;
}

std::shared_ptr<SpeechModelManager::Task> SpeechModelManager::replaceTask() {
    if (refreshTask_) refreshTask_->cancelled = true;
    refreshTask_ = std::make_shared<Task>();
    return refreshTask_;
}

void SpeechModelManager::refresh(const std::string& localePreference) {
    auto task = replaceTask();
    environment_.scheduler.post(
        lifetime_.guard([this, task, localePreference] { check(task, localePreference); }));
}

void SpeechModelManager::download(const std::string& localePreference) {
    auto task = replaceTask();
    environment_.scheduler.post(
        lifetime_.guard([this, task, localePreference] { install(task, localePreference); }));
}

std::string SpeechModelManager::displayName(const std::string& identifier) const {
    return SpeechLocale::displayNameOrIdentifier(identifier,
                                                 SpeechLocale(environment_.systemLocale.currentIdentifier()));
}

void SpeechModelManager::resolveFor(std::shared_ptr<Task> task, const std::string& preference,
                                    std::function<void(const std::string&, const std::string&)> next) {
    if (!environment_.speech.isTranscriberAvailable()) {
        status_.set(Status::unavailable());
        return;
    }
    SpeechLocaleResolver::resolve(
        environment_, preference,
        lifetime_.guard([this, task, preference, next = std::move(next)](Result<SpeechLocale, Error> locale) {
            if (!locale) {
                if (task->cancelled) return;
                // The preference exactly as passed, named when the system knows a name for it.
                status_.set(Status::unsupportedLanguage(displayName(preference)));
                return;
            }
            next(locale->identifier(), displayName(locale->identifier()));
        }));
}

void SpeechModelManager::check(std::shared_ptr<Task> task, const std::string& preference) {
    resolveFor(task, preference, [this, task](const std::string& identifier, const std::string& name) {
        OnDeviceSpeech* speech = &environment_.speech;
        SpeechAnalyzerService::bounded<std::vector<std::string>>(
            environment_.scheduler, SpeechAnalyzerService::kQueryTimeout,
            [speech](std::function<void(std::vector<std::string>)> reply) {
                speech->installedLocales(std::move(reply));
            },
            lifetime_.guard(
                [this, task, identifier, name](std::optional<std::vector<std::string>> installed) {
                    if (task->cancelled) return;
                    if (!installed)
                        SpeechAnalyzerService::log().error("installed locales did not arrive in time");
                    const bool isInstalled =
                        installed &&
                        std::any_of(installed->begin(), installed->end(), [&](const std::string& id) {
                            return SpeechLocale(id).identifier() == identifier;
                        });
                    status_.set(isInstalled ? Status::installed(name) : Status::needsDownload(name));
                }));
    });
}

void SpeechModelManager::install(std::shared_ptr<Task> task, const std::string& preference) {
    resolveFor(task, preference, [this, task](const std::string& identifier, const std::string& name) {
        if (task->cancelled) return;
        status_.set(Status::downloading(name));
        SpeechAnalyzerService::ensureAssets(
            environment_, SpeechTranscriberOptions{identifier, false}, SpeechLocale(identifier),
            lifetime_.guard([this, task, name](Result<void, Error> assets) {
                if (task->cancelled) return;
                status_.set(assets ? Status::installed(name) : Status::failed(assets.error().message));
            }));
    });
}

} // namespace talvora
