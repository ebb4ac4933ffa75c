#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "ui/settings/TranscriptionHistoryCard.h"
#include "ui/settings/UpdatesCard.h"

#include "ui/kit/AppIconShape.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace talvora {

class AppState;
class OnDeviceLanguageModel;

// The General tab: the application's header, the App card (launch at login, hiding the status icon),
// the Updates card and the Transcription History card with its confirmation.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QVariantList appIconRects READ appIconRects CONSTANT)
    Q_PROPERTY(QSizeF appIconGrid READ appIconGrid CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY languageModelChanged)
    Q_PROPERTY(QString launchLabel READ launchLabel CONSTANT)
    Q_PROPERTY(QString hideIconText READ hideIconText CONSTANT)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY appChanged)
    Q_PROPERTY(bool loginItemNeedsApproval READ loginItemNeedsApproval NOTIFY appChanged)
    Q_PROPERTY(bool hideMenuBarIcon READ hideMenuBarIcon WRITE setHideMenuBarIcon NOTIFY appChanged)

    Q_PROPERTY(bool hasUpdater READ hasUpdater CONSTANT)
    Q_PROPERTY(bool autoCheckEnabled READ autoCheckEnabled WRITE setAutoCheckEnabled NOTIFY updatesChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY updatesChanged)
    Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY updatesChanged)
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY updatesChanged)
    Q_PROPERTY(bool updatePanelVisible READ updatePanelVisible NOTIFY updatesChanged)
    Q_PROPERTY(QString updatePhase READ updatePhase NOTIFY updatesChanged)
    Q_PROPERTY(QString availabilityTitle READ availabilityTitle NOTIFY updatesChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY updatesChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY updatesChanged)
    Q_PROPERTY(QString updateErrorText READ updateErrorText NOTIFY updatesChanged)

    Q_PROPERTY(QStringList rangeLabels READ rangeLabels CONSTANT)
    Q_PROPERTY(int deletionRange READ deletionRange WRITE setDeletionRange NOTIFY historyChanged)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY historyChanged)
    Q_PROPERTY(QString historySummary READ historySummary NOTIFY historyChanged)
    Q_PROPERTY(QString historyExplanation READ historyExplanation CONSTANT)
    Q_PROPERTY(bool confirmationOpen READ confirmationOpen NOTIFY pendingChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY pendingChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage CONSTANT)
public:
    // `updater` may be null: the tab then shows no Updates card. `languageModel` (null: this computer has
    // none) decides what the description promises of Smart Cleanup, read again whenever
    // `modelChanged` fires.
    GeneralSettingsModel(QString displayName, AppState& appState, Scheduler& main,
                         UpdatesCardService* updater, OnDeviceLanguageModel* languageModel = nullptr,
                         Signal<>* modelChanged = nullptr, QObject* parent = nullptr);
    ~GeneralSettingsModel() override;

    QString displayName() const { return displayName_; }
    QVariantList appIconRects() const { return talvora::appIconRects(); }
    QSizeF appIconGrid() const { return talvora::appIconGrid(); }
    QString versionText() const;
    QString descriptionText() const;
    QString launchLabel() const { return "Launch " + displayName_ + " at login"; }
    QString hideIconText() const;
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool enabled);
    bool loginItemNeedsApproval() const;
    bool hideMenuBarIcon() const;
    void setHideMenuBarIcon(bool hidden);

    bool hasUpdater() const { return updater_ != nullptr; }
    bool autoCheckEnabled() const;
    void setAutoCheckEnabled(bool enabled);
    bool isChecking() const;
    bool checkEnabled() const;
    QString lastCheckText() const;
    bool updatePanelVisible() const;
    QString updatePhase() const;
    QString availabilityTitle() const;
    double downloadProgress() const;
    QString percentText() const;
    QString updateErrorText() const;
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void whatsNew();
    Q_INVOKABLE void install();
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void retry();

    QStringList rangeLabels() const;
    int deletionRange() const { return static_cast<int>(deletionRange_); }
    void setDeletionRange(int index);
    bool deleteEnabled() const { return !matchingHistoryIDs().empty(); }
    QString historySummary() const;
    QString historyExplanation() const { return QString::fromUtf8(history_card::kExplanation); }
    bool confirmationOpen() const { return pending_.has_value(); }
    QString confirmationTitle() const;
    QString confirmationMessage() const { return QString::fromUtf8(history_card::kConfirmationMessage); }
    // "Delete...": fixes the runs the chosen range matches now and asks for confirmation.
    Q_INVOKABLE void requestDeletion();
    // The dialog's "Delete": deletes exactly the runs it named.
    Q_INVOKABLE void confirmDeletion();
    // "Cancel", Esc or a click outside.
    Q_INVOKABLE void cancelDeletion();

    // The tab came on screen: the login item's real state is read and the tab's choices start afresh.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

    std::vector<Uuid> matchingHistoryIDs() const;

Q_SIGNALS:
    void appChanged();
    void languageModelChanged();
    void updatesChanged();
    void historyChanged();
    void pendingChanged();

private:
    std::optional<UpdatesCardService::State> updaterState() const;

    QString displayName_;
    AppState& appState_;
    Scheduler& main_;
    UpdatesCardService* updater_;
    OnDeviceLanguageModel* languageModel_;
    PipelineHistoryDeletionRange deletionRange_ = PipelineHistoryDeletionRange::everything;
    std::optional<PendingHistoryDeletion> pending_;
    std::vector<Connection> connections_;
};

} // namespace talvora
