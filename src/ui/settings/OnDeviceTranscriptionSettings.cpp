#include "ui/settings/OnDeviceTranscriptionSettings.h"

#include "ui/settings/SpeechModelStatusSymbol.h"

#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppState.h"

namespace talvora {

OnDeviceTranscriptionSettings::OnDeviceTranscriptionSettings(AppState& appState,
                                                             TranscriptionEngineRegistry& engines,
                                                             SpeechModelManager* manager)
    : appState_(appState), engines_(engines), manager_(manager) {}

TranscriptionEngineID OnDeviceTranscriptionSettings::engine() const { return engines_.selectedID(); }

std::string OnDeviceTranscriptionSettings::otherEngineLine() const {
    return "Speech is transcribed on this computer by " + std::string(displayName(engine())) +
           ". Audio never leaves your computer for transcription.";
}

const std::vector<std::pair<std::string, std::string>>&
OnDeviceTranscriptionSettings::languageOptions() const {
    return appState_.transcriptionLanguageOptions;
}

const std::string& OnDeviceTranscriptionSettings::language() const {
    return appState_.transcriptionLanguage();
}

void OnDeviceTranscriptionSettings::setLanguage(const std::string& code) {
    if (code == language()) return;
    appState_.transcriptionLanguage.set(code);
}

std::string OnDeviceTranscriptionSettings::statusSymbol(SpeechModelManager::Status::Kind kind) {
    return speechModelStatusSymbol(kind);
}

OnDeviceTranscriptionSettings::StatusRow
OnDeviceTranscriptionSettings::statusRow(const SpeechModelManager::Status& status) {
    using Kind = SpeechModelManager::Status::Kind;
    StatusRow row;
    row.text = status.description();
    row.showsDownload = status.kind == Kind::NeedsDownload || status.kind == Kind::Failed;
    if (status.kind == Kind::Downloading) {
        row.spinner = true;
        return row;
    }
    row.symbol = statusSymbol(status.kind);
    switch (status.kind) {
    case Kind::Installed: row.tint = StatusRow::Tint::Green; break;
    case Kind::NeedsDownload:
    case Kind::Unknown: row.tint = StatusRow::Tint::Secondary; break;
    default: row.tint = StatusRow::Tint::Orange; break;
    }
    return row;
}

SpeechModelManager::Status OnDeviceTranscriptionSettings::status() const {
    return manager_ ? manager_->currentStatus() : SpeechModelManager::Status::unavailable();
}

void OnDeviceTranscriptionSettings::rowAppeared() {
    if (manager_) manager_->refresh(language());
}

void OnDeviceTranscriptionSettings::download() {
    if (manager_) manager_->download(language());
}

} // namespace talvora
