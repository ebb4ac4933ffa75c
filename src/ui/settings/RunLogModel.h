#pragma once

#include "foundation/SerialQueue.h"
#include "foundation/Signal.h"
#include "history/TestCaseExporter.h"
#include "ui/settings/AudioPlayerController.h"
#include "ui/settings/CopyFeedback.h"

#include <QAbstractListModel>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace talvora {

class AppState;
class AlertPresenter;
class AudioFilePlayer;
class Pasteboard;
class Scheduler;

// The Run Log page: the controller's stored runs, newest first, one card each, with the cards' view
// state (open, prompts shown, copy feedback) kept by the run's id, so a card keeps it while other runs
// come and go. Runs change only through the controller's history operations.
class RunLogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString caption READ caption CONSTANT)
public:
    struct Services {
        AppState& appState;
        Scheduler& main;
        Pasteboard& pasteboard;
        AlertPresenter& alerts;
        AudioFilePlayer& audioPlayer;
        // The save dialog of an export: the chosen file, or nothing when the user cancelled.
        std::function<std::optional<std::filesystem::path>(const TestCaseExporter::SavePanelRequest&)>
            chooseExportDestination;
        // Where exports put their work folders; the system's temporary folder when empty.
        std::filesystem::path temporaryDirectory;
    };

    enum Role {
        IdRole = Qt::UserRole + 1,
        TimestampTextRole,
        HeaderTextRole,
        IsFailedRole,
        RecoveryActionRole, // "none", "retry", "recover"
        RecoveryTooltipRole,
        IsRetryingRole,
        CanCopyRole,
        CopiedRole,
        CopiedRawRole,
        CopiedCleanedRole,
        ExpandedRole,
        ShowContextPromptRole,
        ShowPostProcessingPromptRole,
        HasAudioRole,
        HasVocabularyRole,
        VocabularyTermsRole,
        ScreenshotUrlRole,
        ContextPromptRole,
        ContextSummaryRole,
        RawTranscriptRole,
        PostProcessedTranscriptRole,
        PostProcessingStatusRole,
        PostProcessingPromptRole,
    };

    RunLogModel(Services services, QObject* parent = nullptr);
    ~RunLogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    QString caption() const;

    // The page came on screen: every card starts closed. It went: the sound stops.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

    Q_INVOKABLE void toggleExpanded(const QString& id);
    Q_INVOKABLE void toggleContextPrompt(const QString& id);
    Q_INVOKABLE void togglePostProcessingPrompt(const QString& id);
    // Retry of a failed run, recovery of a dismissed one (both need the saved audio).
    Q_INVOKABLE void performRecovery(const QString& id);
    Q_INVOKABLE void exportRun(const QString& id);
    Q_INVOKABLE void copyTranscript(const QString& id);
    Q_INVOKABLE void copyRawTranscript(const QString& id);
    Q_INVOKABLE void copyCleanedTranscript(const QString& id);
    // Both confirmed by the page first.
    Q_INVOKABLE void deleteRun(const QString& id);
    Q_INVOKABLE void clearHistory();
    // A player for the run's saved recording, owned by the caller (the view).
    Q_INVOKABLE QObject* makePlayer(const QString& id);

    // The image of a run's screenshot (empty when there is none or it does not decode).
    QImage screenshot(const QString& id) const;
    // The page's one sound.
    const std::shared_ptr<AudioPlayerSlot>& playerSlot() const { return playerSlot_; }

Q_SIGNALS:
    void countChanged();

private:
    struct CardState {
        bool expanded = false;
        bool showContextPrompt = false;
        bool showPostProcessingPrompt = false;
        std::unique_ptr<CopyFeedback> copied, copiedRaw, copiedCleaned;
    };
    void syncRows(const std::vector<PipelineHistoryItem>& next);
    int rowOf(const QString& id) const;
    const PipelineHistoryItem* itemOf(const QString& id) const;
    CardState& cardState(const Uuid& id);
    const CardState* findCardState(const Uuid& id) const;
    void rowChanged(const Uuid& id, const QList<int>& roles);
    void copy(const QString& id, const std::string& text, std::unique_ptr<CopyFeedback> CardState::*feedback,
              int role);

    Services services_;
    std::vector<PipelineHistoryItem> rows_;
    std::map<Uuid, CardState> cards_;
    std::shared_ptr<AudioPlayerSlot> playerSlot_ = std::make_shared<AudioPlayerSlot>();
    std::unique_ptr<SerialQueue> exportQueue_;
    std::vector<Connection> connections_;
};

} // namespace talvora
