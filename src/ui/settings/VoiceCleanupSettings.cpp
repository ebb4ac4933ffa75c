#include "ui/settings/VoiceCleanupSettings.h"

#include "app/AppState.h"
#include "foundation/SettingsStore.h"
#include "postprocessing/DictionaryStore.h"

#include <algorithm>
#include <cstdio>

namespace talvora {

VoiceCleanupSettings::VoiceCleanupSettings(AppState& appState, SettingsStore& defaults,
                                           DictionaryStore& dictionary, OnDeviceLanguageModel* languageModel,
                                           LanguageModelLibrary* languageModels)
    : appState_(appState), defaults_(defaults), dictionary_(dictionary), languageModel_(languageModel),
      languageModels_(languageModels) {}

// ---- Cleanup mode ----

std::string VoiceCleanupSettings::modeTitle(SmartCleanupMode mode) {
    switch (mode) {
    case SmartCleanupMode::Smart: return "Smart";
    case SmartCleanupMode::Basic: return "Basic";
    case SmartCleanupMode::Exact: return "Exact";
    }
    return "Smart";
}

std::string VoiceCleanupSettings::modeCaption(SmartCleanupMode mode) {
    switch (mode) {
    case SmartCleanupMode::Smart:
        return "Removes fillers, resolves corrections, and improves punctuation using on-device "
               "intelligence.";
    case SmartCleanupMode::Basic:
        return "Instant deterministic cleanup for fillers, stutters, repeated words, and spacing.";
    case SmartCleanupMode::Exact:
        return "Preserves the words you spoke, with only the minimum formatting needed for insertion.";
    }
    return {};
}

SmartCleanupMode VoiceCleanupSettings::mode() const { return appState_.smartCleanupMode(); }

void VoiceCleanupSettings::setMode(SmartCleanupMode mode) { appState_.smartCleanupMode.set(mode); }

VoiceCleanupSettings::ModelReadiness
VoiceCleanupSettings::readiness(const LanguageModelAvailability& availability) {
    if (availability.isAvailable) return {true, "The on-device language model is ready"};
    switch (availability.reason) {
    case LanguageModelUnavailableReason::DeviceNotEligible:
        // What this computer always reports when it has no language model at all.
        return {false, "Smart Cleanup: no language model on this computer \u2014 using basic cleanup"};
    case LanguageModelUnavailableReason::AppleIntelligenceNotEnabled:
        return {false,
                "The on-device language model is turned off \u2014 Smart Cleanup is using Basic fallback."};
    case LanguageModelUnavailableReason::ModelNotReady:
        return {false, "Basic fallback active: the on-device language model is not ready yet"};
    }
    return {false, "Smart Cleanup: no language model on this computer \u2014 using basic cleanup"};
}

VoiceCleanupSettings::ModelReadiness VoiceCleanupSettings::readModelReadiness() const {
    if (!languageModel_)
        return readiness(
            LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
    return readiness(languageModel_->availability());
}

// ---- Language model ----

std::string VoiceCleanupSettings::sizeText(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1'000'000'000)
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    else
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>((bytes + 500'000) / 1'000'000));
    return text;
}

VoiceCleanupSettings::LanguageModelRow
VoiceCleanupSettings::languageModelRow(const LanguageModelCatalog::Entry& entry, bool selected,
                                       const LanguageModelLibrary::ModelStatus& status) {
    using Kind = LanguageModelLibrary::ModelStatus::Kind;
    LanguageModelRow row;
    row.title = entry.title;
    if (&entry == &LanguageModelCatalog::defaultModel()) row.title += " (recommended)";
    row.detail = sizeText(entry.approximateBytes) + " \u00b7 " + entry.license;
    row.selected = selected;
    switch (status.kind) {
    case Kind::NotDownloaded:
        row.status = "Not downloaded";
        row.showsDownload = true;
        break;
    case Kind::Downloading: {
        const int percent = int(std::clamp(status.progress, 0.0, 1.0) * 100.0);
        row.status = "Downloading\u2026 " + std::to_string(percent) + "%";
        row.showsProgress = true;
        row.progress = std::clamp(status.progress, 0.0, 1.0);
        break;
    }
    case Kind::Downloaded: row.status = "Downloaded"; break;
    case Kind::Loading: row.status = "Loading\u2026"; break;
    case Kind::Ready:
        row.status = "Ready";
        row.tint = "green";
        break;
    case Kind::Failed:
        row.status = status.message.empty() ? "Failed" : "Failed: " + status.message;
        row.tint = "orange";
        row.showsDownload = true;
        break;
    }
    return row;
}

std::vector<VoiceCleanupSettings::LanguageModelRow> VoiceCleanupSettings::languageModelRows() const {
    std::vector<LanguageModelRow> rows;
    if (!languageModels_) return rows;
    const std::string chosen = languageModels_->selected();
    for (const auto& entry : LanguageModelCatalog::models())
        rows.push_back(languageModelRow(entry, entry.id == chosen, languageModels_->status(entry.id)));
    return rows;
}

void VoiceCleanupSettings::chooseLanguageModel(int index) {
    const auto& models = LanguageModelCatalog::models();
    if (!languageModels_ || index < 0 || std::size_t(index) >= models.size()) return;
    languageModels_->select(models[std::size_t(index)].id);
}

// ---- Output language ----

const std::vector<std::string>& VoiceCleanupSettings::outputLanguageOptions() {
    static const std::vector<std::string> options{"",
                                                  "English",
                                                  "Chinese (Simplified)",
                                                  "Chinese (Traditional)",
                                                  "Spanish",
                                                  "French",
                                                  "Japanese",
                                                  "Korean",
                                                  "German",
                                                  "Portuguese",
                                                  "Hindi",
                                                  "Hinglish",
                                                  "Gujarati",
                                                  "Gujlish"};
    return options;
}

std::string VoiceCleanupSettings::outputLanguageTitle(const std::string& option) {
    return option.empty() ? kSameAsSpoken : option;
}

const std::string& VoiceCleanupSettings::outputLanguage() const { return appState_.outputLanguage(); }

void VoiceCleanupSettings::setOutputLanguage(const std::string& language) {
    appState_.outputLanguage.set(language);
}

// ---- Formality ----

const std::vector<VoiceCleanupSettings::FormalityRow>& VoiceCleanupSettings::formalityRows() {
    static const std::vector<FormalityRow> rows{{AppWritingContext::Email, "Email"},
                                                {AppWritingContext::WorkChat, "Work chat"},
                                                {AppWritingContext::CasualChat, "Personal chat"},
                                                {AppWritingContext::Document, "Documents"},
                                                {AppWritingContext::Neutral, "Everything else"}};
    return rows;
}

std::string VoiceCleanupSettings::formalityTitle(WritingFormality formality) {
    switch (formality) {
    case WritingFormality::Casual: return "Casual";
    case WritingFormality::Balanced: return "Balanced";
    case WritingFormality::Formal: return "Formal";
    }
    return "Balanced";
}

WritingFormality VoiceCleanupSettings::formality(AppWritingContext context) const {
    return appState_.writingFormality(context);
}

void VoiceCleanupSettings::setFormality(AppWritingContext context, WritingFormality formality) {
    appState_.setWritingFormality(formality, context);
}

// ---- Emoji ----

std::string VoiceCleanupSettings::emojiTitle(EmojiPolicy policy) {
    switch (policy) {
    case EmojiPolicy::Never: return "Never";
    case EmojiPolicy::WhenSpoken: return "Only when I say them";
    case EmojiPolicy::Expressive: return "When I say them, and where they fit";
    }
    return "Never";
}

EmojiPolicy VoiceCleanupSettings::emojiPolicy() const { return currentEmojiPolicy(defaults_); }

void VoiceCleanupSettings::setEmojiPolicy(EmojiPolicy policy) {
    defaults_.set(std::string(kEmojiPolicySettingKey), std::string(rawValue(policy)));
}

// ---- Dictionary tuning ----

bool VoiceCleanupSettings::automaticLearningEnabled() const { return dictionary_.automaticLearningEnabled(); }

void VoiceCleanupSettings::setAutomaticLearningEnabled(bool enabled) {
    dictionary_.setAutomaticLearningEnabled(enabled);
}

const std::string& VoiceCleanupSettings::wordCorrections() const { return appState_.wordCorrections(); }

void VoiceCleanupSettings::setWordCorrections(const std::string& text) {
    appState_.wordCorrections.set(text);
}

} // namespace talvora
