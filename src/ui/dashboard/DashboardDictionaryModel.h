#pragma once

#include "foundation/Signal.h"
#include "ui/dashboard/BackupControlsModel.h"
#include "ui/dashboard/DictionaryPage.h"
#include "ui/dashboard/KeyedListModel.h"

#include <QObject>
#include <QString>

namespace talvora {

class DictionaryStore;

// The dashboard's dictionary page for its view: the add field, its message, the search, the listed
// entries (rows: entryId, term, suggested, isEnabled, starred) and the backup row. The list follows every
// change of the store, from this page or from dictation.
class DashboardDictionaryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString newTerm READ newTerm WRITE setNewTerm NOTIFY newTermChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newTermChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QObject* entries READ entries CONSTANT)
    Q_PROPERTY(QObject* backup READ backup CONSTANT)
public:
    DashboardDictionaryModel(const QString& appName, DictionaryStore& store, BackupTransfer transfer,
                             BackupControlsModel::Choosers choosers, std::function<Date()> now,
                             QObject* parent = nullptr);

    QString subtitle() const { return subtitle_; }
    QString newTerm() const { return QString::fromStdString(page_.newTerm()); }
    void setNewTerm(const QString& text);
    bool canAdd() const { return page_.canAdd(); }
    QString errorMessage() const;
    QString query() const { return QString::fromStdString(page_.query()); }
    void setQuery(const QString& text);
    QObject* entries() { return &entries_; }
    QObject* backup() { return &backup_; }
    KeyedListModel& entryList() { return entries_; }

    // The page was built (its fields, message and backup line start empty).
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void addTerm();
    Q_INVOKABLE void toggleStar(const QString& id);
    Q_INVOKABLE void acceptSuggestion(const QString& id);
    Q_INVOKABLE void setEnabled(const QString& id, bool enabled);
    Q_INVOKABLE void deleteEntry(const QString& id);

Q_SIGNALS:
    void newTermChanged();
    void errorMessageChanged();
    void queryChanged();

private:
    void refresh();

    DictionaryStore& store_;
    DictionaryPage page_;
    QString subtitle_;
    KeyedListModel entries_;
    BackupControlsModel backup_;
    Connection observation_;
};

} // namespace talvora
