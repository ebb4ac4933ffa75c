#pragma once

#include "foundation/Signal.h"
#include "ui/settings/InstructionEditorModel.h"
#include "ui/settings/OnDeviceTranscriptionSettings.h"
#include "ui/settings/VoiceCleanupSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace talvora {

class AppState;
class DictionaryStore;
class SettingsStore;
class TranscriptionEngineRegistry;

// The Voice & Cleanup tab for its view. Every value is read from its owner when the tab is drawn (each
// change of a setting on it redraws it, and reads the language model's readiness anew); the instruction
// editors keep their working texts until they commit.
class VoiceCleanupSettingsModel : public QObject {
    Q_OBJECT
    // Transcription card.
    Q_PROPERTY(bool showsPlatformSection READ showsPlatformSection NOTIFY changed)
    Q_PROPERTY(QString otherEngineLine READ otherEngineLine NOTIFY changed)
    Q_PROPERTY(QStringList languageNames READ languageNames NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex WRITE setLanguageIndex NOTIFY changed)
    Q_PROPERTY(bool statusSpinner READ statusSpinner NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    // "secondary", "green" or "orange".
    Q_PROPERTY(QString statusTint READ statusTint NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showsDownload READ showsDownload NOTIFY changed)
    // Cleanup card.
    Q_PROPERTY(QStringList modeTitles READ modeTitles CONSTANT)
    Q_PROPERTY(int modeIndex READ modeIndex WRITE setModeIndex NOTIFY changed)
    Q_PROPERTY(QString modeCaption READ modeCaption NOTIFY changed)
    Q_PROPERTY(bool showsModelReadiness READ showsModelReadiness NOTIFY changed)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY changed)
    Q_PROPERTY(QString modelReadinessText READ modelReadinessText NOTIFY changed)
    // The language-model picker: one map per model (title, detail, selected, status, tint, showsProgress,
    // progress, showsDownload).
    Q_PROPERTY(bool showsLanguageModels READ showsLanguageModels NOTIFY changed)
    Q_PROPERTY(QVariantList languageModelRows READ languageModelRows NOTIFY changed)
    // Output language card.
    Q_PROPERTY(QStringList outputLanguageTitles READ outputLanguageTitles CONSTANT)
    Q_PROPERTY(int outputLanguageIndex READ outputLanguageIndex WRITE setOutputLanguageIndex NOTIFY changed)
    // Writing style card: one map per row (title, index).
    Q_PROPERTY(QStringList formalityTitles READ formalityTitles CONSTANT)
    Q_PROPERTY(QVariantList formalityRows READ formalityRows NOTIFY changed)
    // Emoji card.
    Q_PROPERTY(QStringList emojiTitles READ emojiTitles CONSTANT)
    Q_PROPERTY(int emojiIndex READ emojiIndex WRITE setEmojiIndex NOTIFY changed)
    // Instruction editors.
    Q_PROPERTY(QObject* cleanupEditor READ cleanupEditor CONSTANT)
    Q_PROPERTY(QObject* contextEditor READ contextEditor CONSTANT)
    // Dictionary tuning.
    Q_PROPERTY(bool automaticLearningEnabled READ automaticLearningEnabled WRITE setAutomaticLearningEnabled
                   NOTIFY changed)
    Q_PROPERTY(QString wordCorrections READ wordCorrections WRITE setWordCorrections NOTIFY changed)

public:
    struct Dependencies {
        AppState& appState;
        SettingsStore& defaults;
        DictionaryStore& dictionary;
        TranscriptionEngineRegistry& engines;
        SpeechModelManager* speechModels = nullptr;
        OnDeviceLanguageModel* languageModel = nullptr;
        std::function<Date()> today = &Date::now;
        LanguageModelLibrary* languageModels = nullptr;
    };
    // `window`: when it is hidden (closed) the editors commit, as when the tab is left.
    explicit VoiceCleanupSettingsModel(Dependencies dependencies, QWindow* window = nullptr,
                                       QObject* parent = nullptr);
    ~VoiceCleanupSettingsModel() override;

    bool showsPlatformSection() const { return showsPlatformSection_; }
    QString otherEngineLine() const { return QString::fromStdString(transcription_.otherEngineLine()); }
    QStringList languageNames() const;
    int languageIndex() const;
    void setLanguageIndex(int index);
    bool statusSpinner() const { return statusRow_.spinner; }
    QString statusSymbol() const { return QString::fromStdString(statusRow_.symbol); }
    QString statusTint() const;
    QString statusText() const { return QString::fromStdString(statusRow_.text); }
    bool showsDownload() const { return statusRow_.showsDownload; }

    QStringList modeTitles() const;
    int modeIndex() const;
    void setModeIndex(int index);
    QString modeCaption() const;
    bool showsModelReadiness() const { return settings_.showsModelReadiness(); }
    bool modelReady() const { return readiness_.ready; }
    QString modelReadinessText() const { return QString::fromStdString(readiness_.text); }
    bool showsLanguageModels() const { return settings_.showsLanguageModels(); }
    QVariantList languageModelRows() const;
    Q_INVOKABLE void chooseLanguageModel(int index) { settings_.chooseLanguageModel(index); }

    QStringList outputLanguageTitles() const;
    int outputLanguageIndex() const;
    void setOutputLanguageIndex(int index);

    QStringList formalityTitles() const;
    QVariantList formalityRows() const;
    Q_INVOKABLE void setFormality(int row, int index);

    QStringList emojiTitles() const;
    int emojiIndex() const;
    void setEmojiIndex(int index);

    QObject* cleanupEditor() { return cleanupEditor_; }
    QObject* contextEditor() { return contextEditor_; }

    bool automaticLearningEnabled() const { return settings_.automaticLearningEnabled(); }
    void setAutomaticLearningEnabled(bool enabled);
    QString wordCorrections() const { return QString::fromStdString(settings_.wordCorrections()); }
    void setWordCorrections(const QString& text);

    // The tab is shown: the editors load the stored texts, the speech model is checked again and the
    // language model's readiness read anew.
    Q_INVOKABLE void appeared();
    // The tab is left: both editors commit, cleanup instructions first.
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void download() { transcription_.download(); }

    VoiceCleanupSettings& settings() { return settings_; }
    OnDeviceTranscriptionSettings& transcription() { return transcription_; }
    InstructionEditor& cleanupInstructions() { return cleanupEditor_->editor(); }
    InstructionEditor& contextInstructions() { return contextEditor_->editor(); }

Q_SIGNALS:
    void changed();

private:
    // Reads what the tab shows again (the model's readiness too) and tells the view.
    void redraw();
    // Cleanup instructions first, then the app context.
    void commitEditors();

    AppState& appState_;
    VoiceCleanupSettings settings_;
    OnDeviceTranscriptionSettings transcription_;
    InstructionEditorModel* cleanupEditor_;
    InstructionEditorModel* contextEditor_;
    VoiceCleanupSettings::ModelReadiness readiness_;
    std::vector<VoiceCleanupSettings::LanguageModelRow> languageModelRows_;
    OnDeviceTranscriptionSettings::StatusRow statusRow_;
    bool showsPlatformSection_ = false;
    // Between appeared() and disappeared(): the tab's page exists.
    bool shown_ = false;
    std::vector<Connection> connections_;
};

} // namespace talvora
