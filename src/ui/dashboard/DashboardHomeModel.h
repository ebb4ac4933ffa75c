#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "history/PipelineHistoryItem.h"
#include "ui/dashboard/DashboardHome.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class ActivationManager;
class AppState;
class DictationStatsStore;
class Pasteboard;
class StatusBar;

// The home page's list of recent runs after the range and the search: one row per run, newest first.
// A row's copied state stays with its run while the list changes around it.
class DashboardHistoryModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TimeTextRole,
        TextRole,
        IsDismissedRole,
        SummaryRole,
        IsRecoveringRole,
        RecoveryErrorRole,
        CopiedRole,
    };

    // `locale`, `timeZone`: BCP 47 and Olson names of the rows' times (empty: the system's).
    DashboardHistoryModel(AppState& appState, const std::string& locale, const std::string& timeZone = "",
                          QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }

    // A new history: the index is rebuilt and the list filtered again.
    void setHistory(std::vector<PipelineHistoryItem> history);
    // The range or the search changed.
    void setFilter(std::optional<DashboardDayRange> range, std::string query);
    // The controller's recovery state or a copy changed: rows re-read these roles.
    void refreshRoles(const QList<int>& roles);

    const PipelineHistoryItem* item(const QString& id) const;
    int rowOf(const QString& id) const;
    void setCopied(const Uuid& id, bool copied);

Q_SIGNALS:
    void countChanged();

private:
    void refilter();

    AppState& appState_;
    std::optional<std::filesystem::path> audioFolder_;
    std::unique_ptr<LocalizedDateFormat> times_;
    std::vector<PipelineHistoryItem> history_;
    DashboardHistoryIndex index_;
    std::optional<DashboardDayRange> range_;
    std::string query_;
    std::vector<std::size_t> rows_; // positions in index_.entries()
    std::map<Uuid, bool> copied_;
};

// The dashboard's home page: greeting, time range, statistics, microphone choice and the recent runs
// with copy and recovery of dismissed dictations. The page is built afresh each time it is shown, and
// so is this model: range and search start from their defaults.
class DashboardHomeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting CONSTANT)
    Q_PROPERTY(QStringList rangeLabels READ rangeLabels CONSTANT)
    Q_PROPERTY(int rangeIndex READ rangeIndex WRITE setRangeIndex NOTIFY rangeChanged)
    Q_PROPERTY(bool showsCustomRange READ showsCustomRange NOTIFY rangeChanged)
    Q_PROPERTY(QDateTime customStart READ customStart WRITE setCustomStart NOTIFY rangeChanged)
    Q_PROPERTY(QDateTime customEnd READ customEnd WRITE setCustomEnd NOTIFY rangeChanged)
    Q_PROPERTY(QDateTime latestPickableDate READ latestPickableDate NOTIFY rangeChanged)
    Q_PROPERTY(QString wordsText READ wordsText NOTIFY statisticsChanged)
    Q_PROPERTY(QString dictationsText READ dictationsText NOTIFY statisticsChanged)
    Q_PROPERTY(int currentStreak READ currentStreak NOTIFY statisticsChanged)
    Q_PROPERTY(QString currentStreakLabel READ currentStreakLabel NOTIFY statisticsChanged)
    Q_PROPERTY(int longestStreak READ longestStreak NOTIFY statisticsChanged)
    Q_PROPERTY(QStringList microphoneLabels READ microphoneLabels NOTIFY microphoneChanged)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY microphoneChanged)
    Q_PROPERTY(QString microphoneText READ microphoneText NOTIFY microphoneChanged)
    Q_PROPERTY(bool microphoneUnplugged READ microphoneUnplugged NOTIFY microphoneChanged)
    Q_PROPERTY(QString microphoneCaption READ microphoneCaption NOTIFY microphoneChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QObject* history READ history CONSTANT)
    // A desktop without a status area has no tray menu to start a dictation from: the page offers it.
    Q_PROPERTY(bool offersDictation READ offersDictation NOTIFY dictationChanged)
    Q_PROPERTY(QString dictationButtonTitle READ dictationButtonTitle NOTIFY dictationChanged)
    Q_PROPERTY(bool dictationButtonEnabled READ dictationButtonEnabled NOTIFY dictationChanged)
    // The privacy card's text: the sync is mentioned only while an account session exists.
    Q_PROPERTY(QString privacyText READ privacyText NOTIFY accountChanged)
public:
    struct Services {
        AppState& appState;
        DictationStatsStore& stats;
        Scheduler& main;
        Pasteboard& pasteboard;
        // The account's full name, for the greeting.
        std::string fullUserName;
        // BCP 47 locale and Olson time zone of the runs' times (empty: the system's).
        std::string locale;
        std::string timeZone;
        // Whether the desktop shows status icons (null: the page offers no dictation of its own).
        StatusBar* statusBar = nullptr;
        // The account session, whose sync the privacy card mentions while signed in (null: never).
        ActivationManager* activation = nullptr;
    };
    // How long a row shows its check mark after a copy.
    static constexpr double kCopiedDuration = 1.2;

    DashboardHomeModel(Services services, QObject* parent = nullptr);
    ~DashboardHomeModel() override;

    QString greeting() const;
    QStringList rangeLabels() const;
    int rangeIndex() const;
    void setRangeIndex(int index);
    bool showsCustomRange() const { return range_ == DashboardStatsRange::custom; }
    QDateTime customStart() const;
    void setCustomStart(const QDateTime& date);
    QDateTime customEnd() const;
    void setCustomEnd(const QDateTime& date);
    QDateTime latestPickableDate() const;

    QString wordsText() const;
    QString dictationsText() const;
    int currentStreak() const;
    QString currentStreakLabel() const;
    int longestStreak() const;

    QStringList microphoneLabels() const;
    // -1 while the stored device is not connected: the menu has no entry for it.
    int microphoneIndex() const;
    // What the menu's button shows: the chosen entry, or the name of the stored device that is gone.
    QString microphoneText() const;
    bool microphoneUnplugged() const;
    QString microphoneCaption() const;

    QString query() const { return QString::fromStdString(query_); }
    void setQuery(const QString& query);
    QObject* history() { return &history_; }
    bool offersDictation() const;
    QString dictationButtonTitle() const;
    bool dictationButtonEnabled() const;
    QString privacyText() const;

    // The page came on screen: range and search start from their defaults and the microphone list is
    // read again. Or it went.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void selectMicrophone(int index);
    // Copies the run's text and shows the check mark for a moment.
    Q_INVOKABLE void copy(const QString& id);
    // Asks the controller to transcribe a dismissed run's kept recording after all.
    Q_INVOKABLE void recover(const QString& id);
    // Starts a dictation, or stops the one running (as the tray's command does).
    Q_INVOKABLE void toggleDictation();

    std::optional<DashboardDayRange> dayRange() const;

Q_SIGNALS:
    void rangeChanged();
    void statisticsChanged();
    void microphoneChanged();
    void queryChanged();
    void dictationChanged();
    void accountChanged();

private:
    // The range or the counts changed: the figures are worked out once and the page told.
    void refreshStatistics();
    void filterHistory();

    Services services_;
    DashboardStatsRange range_ = DashboardStatsRange::allTime;
    Date customStart_;
    Date customEnd_;
    std::string query_;
    DashboardStatLines statLines_;
    DashboardHistoryModel history_;
    std::vector<Connection> connections_;
    Lifetime lifetime_;
};

} // namespace talvora
