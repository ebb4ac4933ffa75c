#include "ui/dashboard/MeetingTranscriptViewModel.h"
#include "ui/QtText.h"

#include "Meetings/MeetingStore.h"
#include "ui/dashboard/MeetingText.h"

namespace talvora {

namespace {

const char* speakerKey(MeetingSpeaker speaker) { return storedString(speaker); }

QString defaultName(MeetingSpeaker speaker) {
    return speaker == MeetingSpeaker::you ? QStringLiteral("You") : QStringLiteral("Others");
}

} // namespace

namespace transcriptLines {

QString highlightedHtml(const QString& text, const std::vector<TranscriptHighlight>& highlights) {
    // Kept in step with the kit's colours (Theme.orange, Theme.primaryText).
    static const QString current =
        QStringLiteral("<span style=\"background-color:#e07b00; color:#ffffff;\">");
    static const QString other =
        QStringLiteral("<span style=\"background-color:rgba(255,204,0,0.55); color:#1d1d1f;\">");
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap;\">");
    qsizetype at = 0;
    for (const auto& mark : highlights) {
        const qsizetype start = mark.start;
        const qsizetype end = start + mark.length;
        // Marks come in order from the same text; one that does not fit is left unmarked.
        if (start < at || end > text.size() || mark.length <= 0) continue;
        html += text.mid(at, start - at).toHtmlEscaped();
        html += mark.current ? current : other;
        html += text.mid(start, mark.length).toHtmlEscaped();
        html += QStringLiteral("</span>");
        at = end;
    }
    html += text.mid(at).toHtmlEscaped();
    html += QStringLiteral("</span>");
    return html;
}

} // namespace transcriptLines

MeetingTranscriptLineModel::MeetingTranscriptLineModel(MeetingTranscriptViewModel& owner) : owner_(owner) {}

int MeetingTranscriptLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QVariant MeetingTranscriptLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= ids_.size()) return {};
    const auto* meeting = owner_.stored();
    const auto row = static_cast<size_t>(index.row());
    if (!meeting || row >= meeting->segments.size()) return {};
    const auto& line = meeting->segments[row];
    switch (role) {
    case LineIdRole: return toQString(line.id.string());
    case TimeTextRole: return toQString("[" + mmss(line.start) + "]");
    case SpeakerRole: return QString::fromLatin1(speakerKey(line.speaker));
    case SpeakerNameRole: return toQString(meeting->displayName(line.speaker));
    case TextRole: return toQString(line.text);
    case RichTextRole: {
        const auto marks = owner_.highlights(index.row());
        return marks.empty() ? QString() : transcriptLines::highlightedHtml(toQString(line.text), marks);
    }
    case ActiveRole: return owner_.activeLine() == index.row();
    default: return {};
    }
}

QHash<int, QByteArray> MeetingTranscriptLineModel::roleNames() const {
    return {{LineIdRole, "lineId"},   {TimeTextRole, "timeText"},
            {SpeakerRole, "speaker"}, {SpeakerNameRole, "speakerName"},
            {TextRole, "text"},       {RichTextRole, "richText"},
            {ActiveRole, "active"}};
}

void MeetingTranscriptLineModel::setLines(std::vector<Uuid> ids) {
    if (ids == ids_) {
        rowsChanged();
        return;
    }
    beginResetModel();
    ids_ = std::move(ids);
    endResetModel();
}

void MeetingTranscriptLineModel::marksChanged() {
    // Only the rows the list has made are asked again.
    if (ids_.empty()) return;
    Q_EMIT dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1), {RichTextRole, ActiveRole});
}

void MeetingTranscriptLineModel::marksChanged(int row) {
    if (row < 0 || static_cast<size_t>(row) >= ids_.size()) return;
    Q_EMIT dataChanged(index(row), index(row), {RichTextRole, ActiveRole});
}

void MeetingTranscriptLineModel::rowsChanged() {
    if (ids_.empty()) return;
    Q_EMIT dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1));
}

MeetingTranscriptViewModel::MeetingTranscriptViewModel(MeetingStore& store, Uuid sessionID, QObject* parent)
    : QObject(parent), store_(store), sessionID_(sessionID), model_(store, sessionID), lines_(*this),
      speakers_({"key", "placeholder", "storedName"}) {
    reloadLines();
    reloadSpeakers();
    research(std::nullopt);
}

MeetingTranscriptViewModel::~MeetingTranscriptViewModel() = default;

const MeetingSession* MeetingTranscriptViewModel::stored() const {
    for (const auto& meeting : store_.sessions()) {
        if (meeting.id == sessionID_) return &meeting;
    }
    return nullptr;
}

void MeetingTranscriptViewModel::storeChanged() {
    reloadLines();
    reloadSpeakers();
    research(std::nullopt);
}

void MeetingTranscriptViewModel::reloadLines() {
    const auto* meeting = stored();
    std::vector<Uuid> ids;
    if (meeting) {
        ids.reserve(meeting->segments.size());
        for (const auto& line : meeting->segments) ids.push_back(line.id);
    }
    const bool had = hasMeeting_;
    const bool hadLines = hasLines();
    hasMeeting_ = meeting != nullptr;
    lines_.setLines(std::move(ids));
    if (had != hasMeeting_ || hadLines != hasLines()) Q_EMIT meetingChanged();
}

void MeetingTranscriptViewModel::reloadSpeakers() {
    std::vector<KeyedListModel::Row> rows;
    for (MeetingSpeaker speaker : model_.speakersPresent()) {
        rows.push_back({QString::fromLatin1(speakerKey(speaker)), defaultName(speaker),
                        toQString(model_.storedName(speaker))});
    }
    speakers_.setRows(std::move(rows));
}

void MeetingTranscriptViewModel::research(std::optional<int> previousMatch, bool stepped) {
    const int leftLine = activeLine();
    needle_ = model_.needle();
    const auto all = model_.matches();
    matchCount_ = static_cast<int>(all.size());
    active_ = all.empty()
                  ? std::nullopt
                  : std::optional<TranscriptMatch>(
                        all[currentMatch() >= 0 && currentMatch() < matchCount_ ? currentMatch() : 0]);
    counter_ = model_.counterText();
    // A step changes two lines at most; every mark is redrawn otherwise, a costly thing on a long meeting.
    if (stepped) {
        lines_.marksChanged(leftLine);
        if (activeLine() != leftLine) lines_.marksChanged(activeLine());
    } else {
        lines_.marksChanged();
    }
    Q_EMIT searchChanged();
    if (previousMatch && *previousMatch != currentMatch() && active_)
        Q_EMIT scrollRequested(active_->segment);
}

std::vector<TranscriptHighlight> MeetingTranscriptViewModel::highlights(int line) const {
    std::vector<TranscriptHighlight> out;
    const auto* meeting = stored();
    if (needle_.empty() || !meeting || line < 0 || static_cast<size_t>(line) >= meeting->segments.size())
        return out;
    const int activeOccurrence = active_ && active_->segment == line ? active_->occurrence : -1;
    int number = 0;
    for (const auto& hit :
         transcriptSearch::hits(needle_, meeting->segments[static_cast<size_t>(line)].text)) {
        out.push_back({hit.start, hit.length, number == activeOccurrence});
        ++number;
    }
    return out;
}

QString MeetingTranscriptViewModel::query() const { return toQString(model_.query()); }

void MeetingTranscriptViewModel::setQuery(const QString& query) {
    auto text = query.toStdString();
    if (text == model_.query()) return;
    const int previous = currentMatch();
    model_.setQuery(std::move(text));
    research(previous);
}

QString MeetingTranscriptViewModel::searchPlaceholder() const { return QStringLiteral("Search transcript"); }
bool MeetingTranscriptViewModel::clearVisible() const { return !model_.query().empty(); }
bool MeetingTranscriptViewModel::searching() const { return !needle_.empty(); }
QString MeetingTranscriptViewModel::counterText() const {
    return counter_ ? toQString(*counter_) : QString();
}

QString MeetingTranscriptViewModel::emptyIcon() const { return QStringLiteral("text.bubble"); }
QString MeetingTranscriptViewModel::emptyTitle() const { return QStringLiteral("No transcript"); }
QString MeetingTranscriptViewModel::emptyMessage() const {
    return QStringLiteral("This meeting has no transcript to show.");
}

void MeetingTranscriptViewModel::next() {
    const int previous = currentMatch();
    model_.next();
    research(previous, true);
}

void MeetingTranscriptViewModel::previous() {
    const int previous = currentMatch();
    model_.previous();
    research(previous, true);
}

void MeetingTranscriptViewModel::clearQuery() { setQuery(QString()); }

void MeetingTranscriptViewModel::rename(const QString& speaker, const QString& name) {
    const auto which = meetingSpeaker(speaker.toStdString());
    if (!which) return;
    model_.rename(*which, name.toStdString());
    storeChanged();
}

} // namespace talvora
