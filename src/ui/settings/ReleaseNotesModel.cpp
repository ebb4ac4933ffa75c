#include "ui/settings/ReleaseNotesModel.h"
#include "ui/QtText.h"

#include "ui/kit/AppIconShape.h"

namespace talvora {

namespace {

const char* kindName(release_notes::Paragraph::Kind kind) {
    using Kind = release_notes::Paragraph::Kind;
    switch (kind) {
    case Kind::heading2: return "heading2";
    case Kind::heading3: return "heading3";
    case Kind::bullet: return "bullet";
    case Kind::text: break;
    }
    return "text";
}

// Escapes the markup characters and keeps runs of spaces and tabs, which styled text would fold into
// one space: a space after a space (or at the start) becomes a non-breaking one.
QString escaped(const QString& text, bool& afterSpace) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('&')) {
            out += QLatin1String("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
        } else if (c == QLatin1Char('\t')) {
            out += QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;");
            afterSpace = true;
            continue;
        } else if (c == QLatin1Char(' ')) {
            out += afterSpace ? QLatin1String("&nbsp;") : QLatin1String(" ");
            afterSpace = true;
            continue;
        } else {
            out += c;
        }
        afterSpace = false;
    }
    return out;
}

} // namespace

ReleaseNotesModel::ReleaseNotesModel(ReleaseNotesWindowContent content, QObject* parent)
    : QAbstractListModel(parent), content_(std::move(content)) {}

int ReleaseNotesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(content_.paragraphs.size());
}

QVariant ReleaseNotesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& paragraph = content_.paragraphs[static_cast<size_t>(index.row())];
    switch (role) {
    case KindRole: return QString::fromLatin1(kindName(paragraph.kind));
    case MarkerRole: return toQString(paragraph.marker);
    case StyledTextRole: return styledText(paragraph.runs);
    default: return {};
    }
}

QHash<int, QByteArray> ReleaseNotesModel::roleNames() const {
    return {{KindRole, "kind"}, {MarkerRole, "marker"}, {StyledTextRole, "styledText"}};
}

QString ReleaseNotesModel::title() const { return toQString(content_.title); }
QString ReleaseNotesModel::informativeText() const { return toQString(content_.informativeText); }
QVariantList ReleaseNotesModel::iconRects() const { return appIconRects(); }
QSizeF ReleaseNotesModel::iconGrid() const { return appIconGrid(); }

QString ReleaseNotesModel::styledText(const std::vector<release_notes::Run>& runs) {
    QString out;
    bool afterSpace = true;
    for (const auto& run : runs) {
        QString text = escaped(toQString(run.text), afterSpace);
        if (run.bold)
            out += QLatin1String("<b>") + text + QLatin1String("</b>");
        else
            out += text;
    }
    return out;
}

void ReleaseNotesModel::choose(int button) { Q_EMIT chosen(button); }

} // namespace talvora
