#pragma once

#include "foundation/Signal.h"
#include "ui/settings/SpeechModelSettings.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <vector>

namespace talvora {

class LocalModelStore;

// The Language & Model tab for its view: SpeechModelSettings's texts and states as properties, its
// actions as invokables. Bursts of changes (download progress) are folded into one refresh per turn of
// the event loop.
class SpeechModelSettingsModel : public QObject {
    Q_OBJECT
    // One map per model row, in list order: id, isCurrent, title, downloaded, covers, summary, speed,
    // accuracy, technicalLine, warning, hasProgress, progressFailed, progressText, actionTitle,
    // actionEnabled, showsTrash, trashHelp, trashLabel, opacity.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed)
    Q_PROPERTY(QString bannerDetail READ bannerDetail NOTIFY changed)
    Q_PROPERTY(QString bannerButtonTitle READ bannerButtonTitle NOTIFY changed)
    // Maps of code and name.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QVariantList addableLanguages READ addableLanguages NOTIFY changed)
    Q_PROPERTY(QString languageFootnote READ languageFootnote NOTIFY changed)
    Q_PROPERTY(QString diskUsageText READ diskUsageText NOTIFY changed)
    Q_PROPERTY(bool canDeleteAll READ canDeleteAll NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY changed)
    Q_PROPERTY(bool confirmingDeleteAll READ confirmingDeleteAll NOTIFY changed)
    Q_PROPERTY(QString deleteAllTitle READ deleteAllTitle NOTIFY changed)
    Q_PROPERTY(QString deleteAllMessage READ deleteAllMessage NOTIFY changed)
    Q_PROPERTY(QString storageNote READ storageNote CONSTANT)

public:
    SpeechModelSettingsModel(std::unique_ptr<SpeechModelSettings> settings, LocalModelStore& store,
                             QObject* parent = nullptr);
    ~SpeechModelSettingsModel() override;

    QVariantList rows() const { return rows_; }
    bool hasBanner() const { return hasBanner_; }
    QString bannerTitle() const { return banner_.title; }
    QString bannerDetail() const { return banner_.detail; }
    QString bannerButtonTitle() const { return banner_.button; }
    QVariantList chips() const { return chips_; }
    QVariantList addableLanguages() const { return addable_; }
    QString languageFootnote() const { return footnote_; }
    QString diskUsageText() const { return diskUsage_; }
    bool canDeleteAll() const { return canDeleteAll_; }
    bool confirmingDelete() const { return settings_->deleteTarget().has_value(); }
    QString deleteTitle() const { return deleteTitle_; }
    QString deleteMessage() const { return deleteMessage_; }
    bool confirmingDeleteAll() const { return settings_->isConfirmingDeleteAll(); }
    QString deleteAllTitle() const { return deleteAllTitle_; }
    QString deleteAllMessage() const { return deleteAllMessage_; }
    static QString storageNote();

    // The tab is shown / left.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // Chooses the row's option (the row, its button and the banner's button).
    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void acceptBanner();
    Q_INVOKABLE void addLanguage(const QString& code);
    Q_INVOKABLE void removeLanguage(const QString& code);
    Q_INVOKABLE void detectAutomatically();
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void requestDeleteAll();
    Q_INVOKABLE void confirmDeleteAll();
    Q_INVOKABLE void cancelDeleteAll();

    SpeechModelSettings& settings() { return *settings_; }
    // Reads everything again now (normally after the current turn of the event loop).
    void refresh();

Q_SIGNALS:
    void changed();

private:
    void scheduleRefresh();

    std::unique_ptr<SpeechModelSettings> settings_;
    std::vector<EngineOption> options_;
    std::optional<EngineOption> suggested_;
    QVariantList rows_, chips_, addable_;
    bool hasBanner_ = false;
    struct {
        QString title, detail, button;
    } banner_;
    QString footnote_, diskUsage_, deleteTitle_, deleteMessage_, deleteAllTitle_, deleteAllMessage_;
    bool canDeleteAll_ = false;
    std::atomic<bool> refreshPending_{false};
    std::vector<Connection> connections_;
};

} // namespace talvora
