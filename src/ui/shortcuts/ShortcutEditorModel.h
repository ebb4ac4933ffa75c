#pragma once

#include "platform/DesktopShortcuts.h"
#include "ui/shortcuts/DictationShortcutEditor.h"
#include "ui/shortcuts/ShortcutWindowContext.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace talvora {

class ShortcutRowModel;

// The dictation shortcut editor (settings) or the setup window's shortcut sections, for their views.
class ShortcutEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> rows READ rows CONSTANT)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(QString fnHint READ fnHint NOTIFY changed)
    Q_PROPERTY(QString keyboardSettingsMessage READ keyboardSettingsMessage NOTIFY changed)
    Q_PROPERTY(bool anyRecording READ anyRecording NOTIFY changed)
    // How this session's desktop lets the shortcuts through (empty: nothing to say).
    Q_PROPERTY(QString desktopNote READ desktopNote NOTIFY changed)
    Q_PROPERTY(bool desktopNoteIsWarning READ desktopNoteIsWarning NOTIFY changed)
    // The desktop's keyboard settings can take a dictation shortcut the user has not added yet.
    Q_PROPERTY(bool offersDesktopShortcut READ offersDesktopShortcut NOTIFY changed)
public:
    ShortcutEditorModel(DictationShortcutEditor::Layout layout,
                        std::shared_ptr<ShortcutWindowContext> context,
                        std::function<bool()> openKeyboardSettings, QObject* parent = nullptr);
    ~ShortcutEditorModel() override;

    QList<QObject*> rows() const { return rows_; }
    QString introText() const;
    QString warning() const;
    QString fnHint() const;
    QString keyboardSettingsMessage() const;
    bool anyRecording() const { return editor_->activeCaptureRole().has_value(); }
    QString desktopNote() const;
    bool desktopNoteIsWarning() const;
    bool offersDesktopShortcut() const;
    // Shows the desktop's side of the shortcuts (null: an X11 session, nothing shown). The status must
    // outlive the model. `addCommandShortcut` adds the dictation shortcut to the desktop's own keyboard
    // settings, where the desktop offers that.
    void showDesktopShortcuts(DesktopShortcutsStatus* status, std::string appDisplayName,
                              std::function<void()> addCommandShortcut = {});

    // "Add Keyboard Shortcut": the user agreed to the desktop's shortcut.
    Q_INVOKABLE void addDesktopShortcut();

    Q_INVOKABLE void openKeyboardSettings() { editor_->openKeyboardSettings(); }
    // The view came on screen / went away.
    Q_INVOKABLE void appeared() { editor_->appear(); }
    Q_INVOKABLE void disappeared() { editor_->disappear(); }

    DictationShortcutEditor& editor() { return *editor_; }
    ShortcutRowModel* row(ShortcutRole role) const;

Q_SIGNALS:
    void changed();

private:
    void showDesktopKeys();

    std::shared_ptr<ShortcutWindowContext> context_;
    std::unique_ptr<DictationShortcutEditor> editor_;
    QList<QObject*> rows_;
    Connection connection_;
    const DesktopShortcutsStatus* desktopShortcuts_ = nullptr;
    std::string appDisplayName_;
    std::function<void()> addCommandShortcut_;
    Connection desktopConnection_;
};

} // namespace talvora
