#pragma once

#include "ui/settings/InstructionEditor.h"

#include <QObject>
#include <QString>

#include <memory>

namespace talvora {

// One instruction editor for its view: the working text, its status line and Reset.
class InstructionEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showsReset READ showsReset NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
public:
    explicit InstructionEditorModel(std::unique_ptr<InstructionEditor> editor, QObject* parent = nullptr);

    QString text() const { return QString::fromStdString(editor_->text()); }
    void setText(const QString& text) { editor_->setText(text.toStdString()); }
    QString statusText() const { return QString::fromUtf8(editor_->statusText()); }
    bool showsReset() const { return editor_->showsReset(); }
    bool showsPlaceholder() const { return editor_->showsPlaceholder(); }

    // The editor gained or lost the keyboard focus (losing it commits).
    Q_INVOKABLE void focusChanged(bool focused) { editor_->focusChanged(focused); }
    Q_INVOKABLE void reset() { editor_->reset(); }

    InstructionEditor& editor() { return *editor_; }

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<InstructionEditor> editor_;
    Connection connection_;
};

} // namespace talvora
