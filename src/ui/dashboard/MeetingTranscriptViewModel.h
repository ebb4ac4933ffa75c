#pragma once

#include "Meetings/MeetingTranscriptSearch.h"
#include "foundation/Uuid.h"
#include "ui/dashboard/KeyedListModel.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace talvora {

class MeetingStore;
class MeetingTranscriptViewModel;

namespace transcriptLines {

// A transcript line's text as rich text with its marked stretches (UTF-16 offsets into the line):
// the current match white on orange, every other one on a light yellow. The line's own text is escaped,
// so "<b>" in a transcript shows as it reads, and its spaces and line breaks are kept.
QString highlightedHtml(const QString& text, const std::vector<TranscriptHighlight>& highlights);

} // namespace transcriptLines

// The lines of the transcript for a ListView. Each row is made when the view asks for it, from the record
// the store holds now, so a long meeting costs only the rows on screen.
class MeetingTranscriptLineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        LineIdRole = Qt::UserRole + 1,
        TimeTextRole, // "[1:15]"
        SpeakerRole,  // "you" or "others"
        SpeakerNameRole,
        TextRole,     // the line as stored (plain text)
        RichTextRole, // the line with its matches marked; empty when it has none
        ActiveRole,   // the line holds the current match
    };

    explicit MeetingTranscriptLineModel(MeetingTranscriptViewModel& owner);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class MeetingTranscriptViewModel;
    void setLines(std::vector<Uuid> ids);
    // Every row's marks, one row's marks, or everything shown of every row may have changed.
    void marksChanged();
    void marksChanged(int row);
    void rowsChanged();

    MeetingTranscriptViewModel& owner_;
    std::vector<Uuid> ids_;
};

// The transcript tab of one stored meeting: the speaker names, the search with its counter and current
// match, and the lines with their matches marked. It keeps no copy of the meeting: its owner calls
// storeChanged() whenever the stored meetings change, and everything shown is read from the store again.
class MeetingTranscriptViewModel : public QObject {
    Q_OBJECT
    // False while the store has no such meeting (deleted, or not stored yet): the tab shows nothing.
    Q_PROPERTY(bool hasMeeting READ hasMeeting NOTIFY meetingChanged)
    Q_PROPERTY(bool hasLines READ hasLines NOTIFY meetingChanged)
    Q_PROPERTY(QObject* lines READ lines CONSTANT)
    // The speakers that have lines ("you" before "others"): key, placeholder (the default name) and
    // storedName (the custom name, "" when there is none).
    Q_PROPERTY(QObject* speakers READ speakers CONSTANT)

    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY searchChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    // The clear button shows while anything is typed, spaces too.
    Q_PROPERTY(bool clearVisible READ clearVisible NOTIFY searchChanged)
    // The counter and the arrows show while there is something to search for.
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY searchChanged)
    Q_PROPERTY(bool hasMatches READ hasMatches NOTIFY searchChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY searchChanged)
    Q_PROPERTY(int currentMatch READ currentMatch NOTIFY searchChanged)
    // The row of the current match; -1 without one.
    Q_PROPERTY(int activeLine READ activeLine NOTIFY searchChanged)

    Q_PROPERTY(QString emptyIcon READ emptyIcon CONSTANT)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyMessage READ emptyMessage CONSTANT)
public:
    MeetingTranscriptViewModel(MeetingStore& store, Uuid sessionID, QObject* parent = nullptr);
    ~MeetingTranscriptViewModel() override;

    // The owner calls this after every change of the stored meetings.
    void storeChanged();

    bool hasMeeting() const { return hasMeeting_; }
    bool hasLines() const { return lines_.rowCount() > 0; }
    QObject* lines() { return &lines_; }
    QObject* speakers() { return &speakers_; }

    QString query() const;
    void setQuery(const QString& query);
    QString searchPlaceholder() const;
    bool clearVisible() const;
    bool searching() const;
    QString counterText() const;
    bool hasMatches() const { return matchCount_ > 0; }
    int matchCount() const { return matchCount_; }
    int currentMatch() const { return model_.currentMatch(); }
    int activeLine() const { return active_ ? active_->segment : -1; }

    QString emptyIcon() const;
    QString emptyTitle() const;
    QString emptyMessage() const;

    // Return in the search field and the down arrow; the up arrow. Both wrap around.
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void clearQuery();
    // Return in a speaker's field ("you" or "others"): stores the name, or removes it when blank.
    Q_INVOKABLE void rename(const QString& speaker, const QString& name);

    // The marked stretches of a line, in order (for the view's tests and the line model).
    std::vector<TranscriptHighlight> highlights(int line) const;
    const MeetingSession* stored() const;

Q_SIGNALS:
    void meetingChanged();
    void searchChanged();
    // The current match moved to another place: the list brings `line` to its middle.
    void scrollRequested(int line);

private:
    void reloadLines();
    void reloadSpeakers();
    // Finds the matches again and redraws the marks (only those of the lines the current match left and
    // reached when `stepped`: the search itself is the same); asks the list to scroll when the current
    // match took another number than `previousMatch`.
    void research(std::optional<int> previousMatch, bool stepped = false);

    MeetingStore& store_;
    Uuid sessionID_;
    MeetingTranscriptModel model_;
    MeetingTranscriptLineModel lines_;
    KeyedListModel speakers_;
    bool hasMeeting_ = false;
    std::string needle_;
    int matchCount_ = 0;
    std::optional<std::string> counter_;
    std::optional<TranscriptMatch> active_;
};

} // namespace talvora
