#pragma once

#include "Selection/Transform.h"
#include "foundation/Signal.h"
#include "ui/dashboard/DashboardTransforms.h"
#include "ui/shortcuts/TransformShortcutRow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace talvora {

class AppState;
class ShortcutWindowContext;
class TransformKeybindingStore;

// One transform's shortcut row for its view (TransformShortcutRow.qml). It holds the window's shortcut
// context, so the row's recorder always goes before the arbiter it reports to, whenever Qt deletes it.
class TransformShortcutRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayedName READ displayedName NOTIFY changed)
    Q_PROPERTY(bool usesMonospace READ usesMonospace NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(QString secondaryTitle READ secondaryTitle NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
public:
    TransformShortcutRowModel(std::shared_ptr<ShortcutWindowContext> context,
                              std::unique_ptr<TransformShortcutRow> row, QObject* parent = nullptr);
    ~TransformShortcutRowModel() override;

    QString displayedName() const;
    bool usesMonospace() const { return row_->displayedUsesMonospace(); }
    QString subtitle() const;
    QString primaryTitle() const;
    QString secondaryTitle() const;
    QString hint() const;
    bool recording() const { return row_->isRecording(); }

    Q_INVOKABLE void primary() { row_->primary(); }
    Q_INVOKABLE void secondary() { row_->secondary(); }
    Q_INVOKABLE void disappear() { row_->disappear(); }

    TransformShortcutRow& row() { return *row_; }

Q_SIGNALS:
    void changed();

private:
    // Declared first: destroyed after the row.
    std::shared_ptr<ShortcutWindowContext> context_;
    std::unique_ptr<TransformShortcutRow> row_;
    Connection connection_;
};

// The transforms page: one card per transform, the editor sheet with its shortcut row, and deleting.
class DashboardTransformsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString shortcutExplanation READ shortcutExplanation CONSTANT)
    // {key, name, instruction, builtIn, canDelete, shortcut, accessibleName}, in list order.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorChanged)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY editorChanged)
    Q_PROPERTY(QString editorName READ editorName WRITE setEditorName NOTIFY editorTextChanged)
    Q_PROPERTY(QString editorInstruction READ editorInstruction WRITE setEditorInstruction NOTIFY editorTextChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY editorTextChanged)
    Q_PROPERTY(QString keybindWarning READ keybindWarning NOTIFY keybindWarningChanged)
    Q_PROPERTY(QObject* shortcutRow READ shortcutRow NOTIFY editorChanged)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY deleteRequestChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deleteRequestChanged)
    Q_PROPERTY(bool deleteRequested READ deleteRequested NOTIFY deleteRequestChanged)
public:
    DashboardTransformsModel(QString appName, AppState& appState, TransformKeybindingStore& bindings,
                             std::shared_ptr<ShortcutWindowContext> shortcuts, QObject* parent = nullptr);
    ~DashboardTransformsModel() override;

    QString subtitle() const;
    QString shortcutExplanation() const;
    QVariantList cards() const;
    bool editorOpen() const { return editor_.has_value(); }
    QString editorTitle() const;
    QString editorName() const;
    void setEditorName(const QString& name);
    QString editorInstruction() const;
    void setEditorInstruction(const QString& instruction);
    bool canSave() const;
    QString keybindWarning() const;
    QObject* shortcutRow() const { return row_; }
    QString deleteQuestion() const;
    // Said when the transform has a shortcut, which goes with it.
    QString deleteMessage() const;
    bool deleteRequested() const { return pendingDelete_.has_value(); }

    // The page was shown, or left: the page starts without a sheet each time.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void createNew();
    Q_INVOKABLE void edit(int index);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void requestDelete(int index);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

Q_SIGNALS:
    void cardsChanged();
    void editorChanged();
    void editorTextChanged();
    void keybindWarningChanged();
    void deleteRequestChanged();

private:
    struct Editor {
        std::optional<Transform> existing;
        Uuid transformID;
        std::string name;
        std::string instruction;
        std::optional<std::string> warning;
    };
    void openEditor(std::optional<Transform> existing, Uuid transformID);
    void closeEditor();
    void validate(const std::optional<ShortcutBinding>& binding);

    QString appName_;
    AppState& appState_;
    TransformKeybindingStore& bindings_;
    std::shared_ptr<ShortcutWindowContext> shortcuts_;
    std::vector<DashboardTransforms::Card> cards_;
    std::optional<Editor> editor_;
    QPointer<TransformShortcutRowModel> row_;
    std::optional<Transform> pendingDelete_;
    Connection transformsChanged_;
    Connection bindingsChanged_;
};

} // namespace talvora
