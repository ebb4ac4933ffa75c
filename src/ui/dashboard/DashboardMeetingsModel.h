#pragma once

#include "foundation/Signal.h"
#include "ui/dashboard/DashboardMeetings.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvora {

class AudioFilePlayer;
class FeatureCoordinator;
class MeetingDetailViewModel;
class MeetingProcessingPipeline;
class MeetingStore;
class NotificationCenter;
class OnDeviceLanguageModel;
class Pasteboard;
class Scheduler;
class SerialQueue;

// The meetings list: one row per stored meeting, newest first. A store change that keeps the same
// meetings in the same order updates the rows in place (a chip turns from Processing to Ready without
// the list moving).
class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MeetingIdRole = Qt::UserRole + 1,
        TitleRole,
        SnippetRole,
        DateTextRole,
        DurationTextRole,
        StatusRole,
        StatusTextRole,
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<DashboardMeetings::Row> rows);
    const std::vector<DashboardMeetings::Row>& rows() const { return rows_; }

private:
    std::vector<DashboardMeetings::Row> rows_;
};

// The dashboard's meetings page: the list of stored meetings, the record and import commands (posted to
// the application for the feature coordinator), and the meeting the user opened.
class DashboardMeetingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* meetings READ meetings CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyMessage READ emptyMessage CONSTANT)
    Q_PROPERTY(QString importLabel READ importLabel CONSTANT)
    // Why the stored meetings could not be read or the last change not saved; empty when all is well.
    Q_PROPERTY(QString storeProblem READ storeProblem NOTIFY listChanged)
    Q_PROPERTY(QString recordLabel READ recordLabel NOTIFY recordChanged)
    Q_PROPERTY(QString recordSymbol READ recordSymbol NOTIFY recordChanged)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY recordChanged)
    Q_PROPERTY(bool recordingDot READ recordingDot NOTIFY recordChanged)
    Q_PROPERTY(QString recordTooltip READ recordTooltip NOTIFY recordChanged)
    // The screen of the opened meeting (a MeetingDetailViewModel); null while the list shows.
    Q_PROPERTY(QObject* detail READ detail NOTIFY openedChanged)
public:
    // Asks the user for an audio file to import; nothing when they cancel.
    using AudioChooser = std::function<std::optional<std::filesystem::path>()>;

    struct Dependencies {
        MeetingStore* store = nullptr;             // null: no meetings are listed
        FeatureCoordinator* coordinator = nullptr; // null: the record button stays idle
        NotificationCenter* notifications = nullptr;
        AudioChooser chooseAudio;
        std::string displayName;
        // BCP 47 locale and time zone (empty: the system's) of the rows' dates.
        std::string locale;
        std::string timeZone;
        // What an opened meeting's screen works with: the clock of its delayed save, the clipboard of its
        // copy button, a player per track with the queue that reads the waveform (null: the screen plays
        // nothing), and the pipeline that writes notes again (null: regenerating fails).
        Scheduler* main = nullptr;
        Pasteboard* pasteboard = nullptr;
        AudioFilePlayer* micPlayer = nullptr;
        AudioFilePlayer* systemPlayer = nullptr;
        SerialQueue* waveformQueue = nullptr;
        MeetingProcessingPipeline* pipeline = nullptr;
        // The language model that writes notes, and its changes, for what the screen says about notes
        // that could not be made (both may be null).
        OnDeviceLanguageModel* languageModel = nullptr;
        Signal<>* languageModelChanged = nullptr;
    };

    explicit DashboardMeetingsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DashboardMeetingsModel() override;

    QObject* meetings() { return &list_; }
    int count() const { return list_.rowCount(); }
    QString title() const;
    QString subtitle() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    QString importLabel() const;
    QString storeProblem() const;

    QString recordLabel() const;
    QString recordSymbol() const;
    bool recordEnabled() const;
    bool recordingDot() const;
    QString recordTooltip() const;

    QObject* detail() const;
    MeetingDetailViewModel* openedDetail() const { return detail_; }

    // The page is built afresh each time it is shown: it starts on the list. Leaving the page (or the
    // window closing) closes the opened meeting, storing its last edits.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // A row click; an id the store does not hold changes nothing. Needs `main` and `pasteboard`.
    Q_INVOKABLE void open(const QString& id);
    // The opened meeting's back action (Escape).
    Q_INVOKABLE void back();
    // Starts a meeting recording, or finishes the running one; nothing while a meeting is processing.
    Q_INVOKABLE void toggleRecording();
    // Asks for an audio file and hands it to the application to import as a new meeting.
    Q_INVOKABLE void importAudio();

Q_SIGNALS:
    void listChanged();
    void recordChanged();
    void openedChanged();

private:
    void reloadList();
    DashboardMeetings::RecordButton button() const;
    // Stores the opened meeting's pending edits and drops its screen.
    void closeDetail();

    Dependencies deps_;
    MeetingListModel list_;
    std::unique_ptr<DashboardMeetings::DateFormatter> dates_;
    MeetingDetailViewModel* detail_ = nullptr;
    // Used when no players or waveform queue are given.
    std::unique_ptr<AudioFilePlayer> silentPlayer_;
    std::unique_ptr<SerialQueue> ownWaveformQueue_;
    std::vector<Connection> connections_;
};

} // namespace talvora
