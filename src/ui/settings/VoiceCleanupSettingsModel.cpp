#include "ui/settings/VoiceCleanupSettingsModel.h"

#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppState.h"
#include "foundation/SettingsStore.h"
#include "postprocessing/DictionaryStore.h"

#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace talvora {

namespace {

template <class List, class Value> int indexIn(const List& list, const Value& value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

} // namespace

VoiceCleanupSettingsModel::VoiceCleanupSettingsModel(Dependencies d, QWindow* window, QObject* parent)
    : QObject(parent), appState_(d.appState),
      settings_(d.appState, d.defaults, d.dictionary, d.languageModel, d.languageModels),
      transcription_(d.appState, d.engines, d.speechModels),
      cleanupEditor_(new InstructionEditorModel(
          std::make_unique<InstructionEditor>(d.appState.customSystemPrompt,
                                              d.appState.customSystemPromptLastModified, d.today),
          this)),
      contextEditor_(new InstructionEditorModel(
          std::make_unique<InstructionEditor>(d.appState.customContextPrompt,
                                              d.appState.customContextPromptLastModified, d.today),
          this)) {
    auto redrawOnChange = [this](auto&&...) { redraw(); };
    connections_.push_back(appState_.smartCleanupMode.observe(redrawOnChange));
    connections_.push_back(appState_.outputLanguage.observe(redrawOnChange));
    connections_.push_back(appState_.writingFormalityByContext.observe(redrawOnChange));
    connections_.push_back(appState_.transcriptionLanguage.observe(redrawOnChange));
    connections_.push_back(appState_.wordCorrections.observe(redrawOnChange));
    connections_.push_back(d.dictionary.observeAutomaticLearningEnabled(redrawOnChange));
    connections_.push_back(d.defaults.observe(std::string(kEmojiPolicySettingKey), redrawOnChange));
    connections_.push_back(
        d.defaults.observe(TranscriptionEngineRegistry::kSelectedEngineKey, redrawOnChange));
    if (d.speechModels) connections_.push_back(d.speechModels->status().observe(redrawOnChange));
    if (d.languageModels) connections_.push_back(d.languageModels->changed.connect(redrawOnChange));
    if (window) {
        // Closing the window hides it: what is being typed is kept, as when the tab is left.
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible && shown_) commitEditors();
        });
    }
    redraw();
}

VoiceCleanupSettingsModel::~VoiceCleanupSettingsModel() {
    // A window torn down with the tab on screen still keeps what was typed.
    disappeared();
    connections_.clear();
}

void VoiceCleanupSettingsModel::appeared() {
    shown_ = true;
    cleanupInstructions().load();
    contextInstructions().load();
    showsPlatformSection_ = transcription_.showsPlatformSection();
    if (showsPlatformSection_) transcription_.rowAppeared();
    redraw();
}

void VoiceCleanupSettingsModel::disappeared() {
    if (!shown_) return;
    shown_ = false;
    commitEditors();
}

void VoiceCleanupSettingsModel::commitEditors() {
    cleanupInstructions().commit();
    contextInstructions().commit();
}

QVariantList VoiceCleanupSettingsModel::languageModelRows() const {
    QVariantList rows;
    for (const auto& row : languageModelRows_) {
        QVariantMap map;
        map[QStringLiteral("title")] = QString::fromStdString(row.title);
        map[QStringLiteral("detail")] = QString::fromStdString(row.detail);
        map[QStringLiteral("selected")] = row.selected;
        map[QStringLiteral("status")] = QString::fromStdString(row.status);
        map[QStringLiteral("tint")] = QString::fromStdString(row.tint);
        map[QStringLiteral("showsProgress")] = row.showsProgress;
        map[QStringLiteral("progress")] = row.progress;
        map[QStringLiteral("showsDownload")] = row.showsDownload;
        rows.push_back(map);
    }
    return rows;
}

void VoiceCleanupSettingsModel::redraw() {
    const bool platform = transcription_.showsPlatformSection();
    // The status row comes on screen when the engine becomes the system's own while the tab is shown.
    const bool rowAppears = shown_ && platform && !showsPlatformSection_;
    showsPlatformSection_ = platform;
    readiness_ = settings_.readModelReadiness();
    languageModelRows_ = settings_.languageModelRows();
    statusRow_ = OnDeviceTranscriptionSettings::statusRow(transcription_.status());
    Q_EMIT changed();
    if (rowAppears) transcription_.rowAppeared();
}

// ---- Transcription card ----

QStringList VoiceCleanupSettingsModel::languageNames() const {
    QStringList names;
    for (const auto& option : transcription_.languageOptions())
        names << QString::fromStdString(option.second);
    return names;
}

int VoiceCleanupSettingsModel::languageIndex() const {
    const auto& options = transcription_.languageOptions();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].first == transcription_.language()) return static_cast<int>(i);
    return -1;
}

void VoiceCleanupSettingsModel::setLanguageIndex(int index) {
    const auto& options = transcription_.languageOptions();
    if (index < 0 || index >= static_cast<int>(options.size())) return;
    transcription_.setLanguage(options[static_cast<size_t>(index)].first);
}

QString VoiceCleanupSettingsModel::statusTint() const {
    switch (statusRow_.tint) {
    case OnDeviceTranscriptionSettings::StatusRow::Tint::Green: return QStringLiteral("green");
    case OnDeviceTranscriptionSettings::StatusRow::Tint::Orange: return QStringLiteral("orange");
    case OnDeviceTranscriptionSettings::StatusRow::Tint::Secondary: break;
    }
    return QStringLiteral("secondary");
}

// ---- Cleanup card ----

QStringList VoiceCleanupSettingsModel::modeTitles() const {
    QStringList titles;
    for (auto mode : kSmartCleanupModes)
        titles << QString::fromStdString(VoiceCleanupSettings::modeTitle(mode));
    return titles;
}

int VoiceCleanupSettingsModel::modeIndex() const { return indexIn(kSmartCleanupModes, settings_.mode()); }

void VoiceCleanupSettingsModel::setModeIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kSmartCleanupModes.size())) return;
    const auto mode = kSmartCleanupModes[static_cast<size_t>(index)];
    if (mode != settings_.mode()) settings_.setMode(mode);
}

QString VoiceCleanupSettingsModel::modeCaption() const {
    return QString::fromStdString(VoiceCleanupSettings::modeCaption(settings_.mode()));
}

// ---- Output language ----

QStringList VoiceCleanupSettingsModel::outputLanguageTitles() const {
    QStringList titles;
    for (const auto& option : VoiceCleanupSettings::outputLanguageOptions())
        titles << QString::fromStdString(VoiceCleanupSettings::outputLanguageTitle(option));
    return titles;
}

int VoiceCleanupSettingsModel::outputLanguageIndex() const {
    return indexIn(VoiceCleanupSettings::outputLanguageOptions(), settings_.outputLanguage());
}

void VoiceCleanupSettingsModel::setOutputLanguageIndex(int index) {
    const auto& options = VoiceCleanupSettings::outputLanguageOptions();
    if (index < 0 || index >= static_cast<int>(options.size())) return;
    // A choice is stored even when it is the value shown (an absent setting shows as "Same as spoken").
    settings_.setOutputLanguage(options[static_cast<size_t>(index)]);
}

// ---- Writing style ----

QStringList VoiceCleanupSettingsModel::formalityTitles() const {
    QStringList titles;
    for (auto formality : kWritingFormalities)
        titles << QString::fromStdString(VoiceCleanupSettings::formalityTitle(formality));
    return titles;
}

QVariantList VoiceCleanupSettingsModel::formalityRows() const {
    QVariantList rows;
    for (const auto& row : VoiceCleanupSettings::formalityRows()) {
        QVariantMap map;
        map[QStringLiteral("title")] = QString::fromStdString(row.title);
        map[QStringLiteral("index")] = indexIn(kWritingFormalities, settings_.formality(row.context));
        rows << map;
    }
    return rows;
}

void VoiceCleanupSettingsModel::setFormality(int row, int index) {
    const auto& rows = VoiceCleanupSettings::formalityRows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    if (index < 0 || index >= static_cast<int>(kWritingFormalities.size())) return;
    const auto context = rows[static_cast<size_t>(row)].context;
    const auto formality = kWritingFormalities[static_cast<size_t>(index)];
    if (formality != settings_.formality(context)) settings_.setFormality(context, formality);
}

// ---- Emoji ----

QStringList VoiceCleanupSettingsModel::emojiTitles() const {
    QStringList titles;
    for (auto policy : kEmojiPolicies)
        titles << QString::fromStdString(VoiceCleanupSettings::emojiTitle(policy));
    return titles;
}

int VoiceCleanupSettingsModel::emojiIndex() const { return indexIn(kEmojiPolicies, settings_.emojiPolicy()); }

void VoiceCleanupSettingsModel::setEmojiIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kEmojiPolicies.size())) return;
    settings_.setEmojiPolicy(kEmojiPolicies[static_cast<size_t>(index)]);
}

// ---- Dictionary tuning ----

void VoiceCleanupSettingsModel::setAutomaticLearningEnabled(bool enabled) {
    if (enabled != settings_.automaticLearningEnabled()) settings_.setAutomaticLearningEnabled(enabled);
}

void VoiceCleanupSettingsModel::setWordCorrections(const QString& text) {
    const std::string value = text.toStdString();
    if (value != settings_.wordCorrections()) settings_.setWordCorrections(value);
}

} // namespace talvora
