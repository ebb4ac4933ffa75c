#pragma once

#include "foundation/Signal.h"
#include "ui/dashboard/BackupControlsModel.h"
#include "ui/dashboard/KeyedListModel.h"
#include "ui/dashboard/SnippetsPage.h"

#include <QObject>
#include <QString>

#include <memory>

namespace talvora {

class SnippetStore;

// The dashboard's snippets page for its view: the list (rows: snippetId, trigger, expansion, isEnabled), latest
// change first, the editor sheet while one is open, and the backup row.
class DashboardSnippetsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QObject* snippets READ snippets CONSTANT)
    Q_PROPERTY(QObject* backup READ backup CONSTANT)
    // The sheet: open while an editor target is set.
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorChanged)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY editorChanged)
    Q_PROPERTY(QString editorTrigger READ editorTrigger WRITE setEditorTrigger NOTIFY editorChanged)
    Q_PROPERTY(QString editorExpansion READ editorExpansion WRITE setEditorExpansion NOTIFY editorChanged)
    Q_PROPERTY(QString editorError READ editorError NOTIFY editorChanged)
public:
    DashboardSnippetsModel(const QString& appName, SnippetStore& store, BackupTransfer transfer,
                           BackupControlsModel::Choosers choosers, std::function<Date()> now,
                           QObject* parent = nullptr);

    QString subtitle() const { return subtitle_; }
    QObject* snippets() { return &snippets_; }
    QObject* backup() { return &backup_; }
    KeyedListModel& snippetList() { return snippets_; }

    bool editorOpen() const { return editor_ != nullptr; }
    QString editorTitle() const;
    QString editorTrigger() const;
    void setEditorTrigger(const QString& text);
    QString editorExpansion() const;
    void setEditorExpansion(const QString& text);
    QString editorError() const;

    // The page was built: no sheet, no backup line.
    Q_INVOKABLE void appeared();
    // "Add new" and a row's edit button open a fresh sheet.
    Q_INVOKABLE void openNew();
    Q_INVOKABLE void openEditor(const QString& id);
    // Cancel or Escape.
    Q_INVOKABLE void closeEditor();
    // Save: the sheet closes when the snippet was stored, else it shows why not.
    Q_INVOKABLE void saveEditor();
    Q_INVOKABLE void setEnabled(const QString& id, bool enabled);
    Q_INVOKABLE void deleteSnippet(const QString& id);

Q_SIGNALS:
    void editorChanged();

private:
    void refresh();

    SnippetStore& store_;
    SnippetsPage page_;
    QString subtitle_;
    KeyedListModel snippets_;
    BackupControlsModel backup_;
    std::unique_ptr<SnippetEditor> editor_;
    Connection observation_;
};

} // namespace talvora
