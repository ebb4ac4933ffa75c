#pragma once

#include "Meetings/NotesEditorController.h"
#include "Meetings/NotesText.h"
#include "Meetings/NotesUndoManager.h"
#include "ui/notes/NotesTextDocument.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTextDocument;

namespace talvora {

// The notes editor behind its text area: loads the Markdown into the text document the area shows, reports
// the whole text as Markdown after every change the user makes, runs the formatting toolbar's commands on
// the shown text, and keeps one undo history for typing and formatting.
//
// The text area tells the model where its selection is (setSelection) and hands it Return and the undo
// keys; the model asks the area to select through selectRequested. Everything the model changes itself
// (loading, commands, undo, the line after a heading) rewrites the document as one edit.
class NotesEditorPaneModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryLabelColor READ secondaryLabelColor WRITE setSecondaryLabelColor NOTIFY colorsChanged)
    Q_PROPERTY(int selectionTick READ selectionTick NOTIFY selectionTickChanged)

public:
    enum Block { Body = 0, Heading1 = 1, Heading2 = 2, BulletedList = 3, NumberedList = 4 };
    Q_ENUM(Block)

    explicit NotesEditorPaneModel(QObject* parent = nullptr);
    ~NotesEditorPaneModel() override;

    QQuickTextDocument* textDocument() const { return quickDocument_; }
    void setTextDocument(QQuickTextDocument* document);
    // Works on a plain text document (what the text area's document is underneath).
    void attach(QTextDocument* document);

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    int revision() const { return revision_; }
    void setRevision(int revision);
    bool editable() const { return editable_; }
    void setEditable(bool editable);
    QColor labelColor() const { return colors_.label; }
    void setLabelColor(const QColor& color);
    QColor secondaryLabelColor() const { return colors_.secondaryLabel; }
    void setSecondaryLabelColor(const QColor& color);
    int selectionTick() const { return controller_.selectionTick(); }

    // The text area's selection (anchor and position in either order), after each change.
    Q_INVOKABLE void setSelection(int start, int end);

    Q_INVOKABLE void toggleBold();
    Q_INVOKABLE void toggleItalic();
    Q_INVOKABLE void toggleStrikethrough();
    Q_INVOKABLE void applyBlock(int block);

    // Return with no modifier: true when the model inserted the line itself (after a heading); otherwise
    // the text area inserts it.
    Q_INVOKABLE bool returnPressed();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    bool canUndo() const { return undoManager_->canUndo(); }
    bool canRedo() const { return undoManager_->canRedo(); }

    // What the editor holds now (the text as shown, its selection).
    const NotesText& text() const { return view_->text; }
    NotesRange selection() const { return selection_; }

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void textDocumentChanged();
    void markdownChanged();
    void revisionChanged();
    void editableChanged();
    void colorsChanged();
    void selectionTickChanged();
    // The whole notes as Markdown, after every change the user made.
    void edited(const QString& markdown);
    // Asks the text area to select from `start` to `end` (the caret ends at `end`).
    void selectRequested(int start, int end);

private:
    struct Snapshot {
        NotesText text;
        NotesRange selection;
    };
    struct TypingStep {
        Snapshot before;
        Snapshot after;
    };
    enum class TypingKind { insert, remove, other };

    void load();
    void contentsChanged(int position, int removed, int added);
    void command(const std::function<void()>& run);
    void showView();
    void applySnapshot(const Snapshot& snapshot);
    void registerTypingUndo(const std::shared_ptr<TypingStep>& step, bool toBefore);
    void closeTyping();
    void select(NotesRange range);
    void report();
    NotesAttributes typingAttributesAt(size_t caret) const;

    QPointer<QQuickTextDocument> quickDocument_;
    QPointer<QTextDocument> document_;
    QMetaObject::Connection contentsConnection_;
    QString markdown_;
    int revision_ = 0;
    int lastRevision_ = -1;
    bool editable_ = true;
    bool completed_ = true;
    NotesTextDocument::Colors colors_;

    NotesEditorController controller_;
    std::shared_ptr<NotesUndoManager> undoManager_;
    std::shared_ptr<NotesTextView> view_;
    NotesRange selection_;
    bool programmatic_ = false;

    // The typing step still growing, and where its caret stands.
    std::shared_ptr<TypingStep> openTyping_;
    TypingKind openTypingKind_ = TypingKind::other;
    size_t typingCaret_ = 0;
    // The caret for which a command chose what is typed next (the view's typing attributes).
    std::optional<size_t> typingAttributesAt_;
};

// Makes the model available to the views as "import Talvora.Notes" (once per process).
void registerNotesEditorQmlType();

} // namespace talvora
