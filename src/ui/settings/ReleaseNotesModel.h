#pragma once

#include "services/ReleaseNotes.h"

#include <QAbstractListModel>
#include <QSizeF>
#include <QVariantList>

namespace talvora {

// The release-notes window's content for its view: one row per paragraph of the notes, with its kind
// ("text", "heading2", "heading3", "bullet"), the bullet's marker, and its runs as styled text (bold in
// <b>, everything else escaped, runs of spaces kept).
class ReleaseNotesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString informativeText READ informativeText CONSTANT)
    Q_PROPERTY(bool offersWebPage READ offersWebPage CONSTANT)
    Q_PROPERTY(QVariantList iconRects READ iconRects CONSTANT)
    Q_PROPERTY(QSizeF iconGrid READ iconGrid CONSTANT)

public:
    enum Role { KindRole = Qt::UserRole + 1, MarkerRole, StyledTextRole };

    explicit ReleaseNotesModel(ReleaseNotesWindowContent content, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const;
    QString informativeText() const;
    bool offersWebPage() const { return content_.offersWebPage; }
    QVariantList iconRects() const;
    QSizeF iconGrid() const;

    // A paragraph's runs as styled text.
    static QString styledText(const std::vector<release_notes::Run>& runs);

    // The buttons: OK (0) or the web page (1).
    Q_INVOKABLE void choose(int button);

Q_SIGNALS:
    void chosen(int button);

private:
    ReleaseNotesWindowContent content_;
};

} // namespace talvora
