#include "ui/dashboard/DashboardTransformsModel.h"
#include "ui/QtText.h"

#include "Selection/TransformKeybindingStore.h"
#include "Selection/TransformShortcutCheck.h"
#include "app/AppState.h"
#include "ui/shortcuts/ShortcutWindowContext.h"

#include <QVariantMap>

namespace talvora {

// ---- TransformShortcutRowModel ----

TransformShortcutRowModel::TransformShortcutRowModel(std::shared_ptr<ShortcutWindowContext> context,
                                                     std::unique_ptr<TransformShortcutRow> row,
                                                     QObject* parent)
    : QObject(parent), context_(std::move(context)), row_(std::move(row)),
      connection_(row_->changed.connect([this] { Q_EMIT changed(); })) {}

TransformShortcutRowModel::~TransformShortcutRowModel() {
    connection_.disconnect();
    row_.reset();
}

QString TransformShortcutRowModel::displayedName() const { return toQString(row_->displayedName()); }
QString TransformShortcutRowModel::subtitle() const { return toQString(row_->displayedSubtitle()); }
QString TransformShortcutRowModel::primaryTitle() const { return toQString(row_->primaryTitle()); }
QString TransformShortcutRowModel::secondaryTitle() const { return toQString(row_->secondaryTitle()); }
QString TransformShortcutRowModel::hint() const { return toQString(row_->hint()); }

// ---- DashboardTransformsModel ----

DashboardTransformsModel::DashboardTransformsModel(QString appName, AppState& appState,
                                                   TransformKeybindingStore& bindings,
                                                   std::shared_ptr<ShortcutWindowContext> shortcuts,
                                                   QObject* parent)
    : QObject(parent), appName_(std::move(appName)), appState_(appState), bindings_(bindings),
      shortcuts_(std::move(shortcuts)) {
    auto refresh = [this] {
        cards_ = DashboardTransforms::cards(appState_.userTransforms(), bindings_);
        Q_EMIT cardsChanged();
    };
    transformsChanged_ = appState_.userTransforms.observe([refresh](const auto&) { refresh(); });
    bindingsChanged_ = bindings_.observeBindings([refresh](const auto&) { refresh(); });
    cards_ = DashboardTransforms::cards(appState_.userTransforms(), bindings_);
}

DashboardTransformsModel::~DashboardTransformsModel() {
    transformsChanged_.disconnect();
    bindingsChanged_.disconnect();
    // The row leaves the window's arbiter before the context may go.
    delete row_.data();
}

QString DashboardTransformsModel::subtitle() const {
    return toQString(DashboardTransforms::subtitle(appName_.toStdString()));
}

QString DashboardTransformsModel::shortcutExplanation() const {
    return toQString(DashboardTransforms::shortcutExplanation(appName_.toStdString()));
}

QVariantList DashboardTransformsModel::cards() const {
    QVariantList out;
    for (const auto& card : cards_)
        out << QVariantMap{{"key", toQString(card.key)},
                           {"name", toQString(card.transform.name)},
                           {"instruction", toQString(card.transform.instruction)},
                           {"builtIn", card.transform.isBuiltIn},
                           {"canDelete", card.canDelete},
                           {"shortcut", toQString(card.shortcut.value_or(""))},
                           {"accessibleName", toQString(card.accessibleName)}};
    return out;
}

QString DashboardTransformsModel::editorTitle() const {
    return toQString(DashboardTransforms::editorTitle(!editor_ || !editor_->existing));
}
QString DashboardTransformsModel::editorName() const {
    return editor_ ? toQString(editor_->name) : QString();
}
QString DashboardTransformsModel::editorInstruction() const {
    return editor_ ? toQString(editor_->instruction) : QString();
}

void DashboardTransformsModel::setEditorName(const QString& name) {
    if (!editor_ || editor_->name == name.toStdString()) return;
    editor_->name = name.toStdString();
    Q_EMIT editorTextChanged();
}

void DashboardTransformsModel::setEditorInstruction(const QString& instruction) {
    if (!editor_ || editor_->instruction == instruction.toStdString()) return;
    editor_->instruction = instruction.toStdString();
    Q_EMIT editorTextChanged();
}

bool DashboardTransformsModel::canSave() const {
    return editor_ && DashboardTransforms::canSave(editor_->name, editor_->instruction);
}

QString DashboardTransformsModel::keybindWarning() const {
    return editor_ && editor_->warning ? toQString(*editor_->warning) : QString();
}

QString DashboardTransformsModel::deleteQuestion() const {
    return pendingDelete_ ? toQString(DashboardTransforms::deleteQuestion(pendingDelete_->name)) : QString();
}

QString DashboardTransformsModel::deleteMessage() const {
    if (!pendingDelete_ || !bindings_.binding(pendingDelete_->id)) return {};
    return QStringLiteral("Its keyboard shortcut is removed too.");
}

void DashboardTransformsModel::appeared() {
    cards_ = DashboardTransforms::cards(appState_.userTransforms(), bindings_);
    Q_EMIT cardsChanged();
}

void DashboardTransformsModel::disappeared() {
    if (editor_) cancel();
    cancelDelete();
}

void DashboardTransformsModel::createNew() { openEditor(std::nullopt, Uuid::random()); }

void DashboardTransformsModel::edit(int index) {
    if (index < 0 || index >= static_cast<int>(cards_.size())) return;
    const Transform transform = cards_[static_cast<size_t>(index)].transform;
    openEditor(transform, transform.id);
}

void DashboardTransformsModel::openEditor(std::optional<Transform> existing, Uuid transformID) {
    closeEditor();
    Editor editor;
    if (existing) {
        editor.name = existing->name;
        editor.instruction = existing->instruction;
    }
    editor.existing = std::move(existing);
    editor.transformID = transformID;
    editor_ = std::move(editor);
    auto row = std::make_unique<TransformShortcutRow>(
        transformID, bindings_, shortcuts_->arbiter(), shortcuts_->monitors(),
        [this](const std::optional<ShortcutBinding>& binding) { validate(binding); });
    row_ = new TransformShortcutRowModel(shortcuts_, std::move(row), this);
    Q_EMIT editorChanged();
    Q_EMIT editorTextChanged();
    Q_EMIT keybindWarningChanged();
}

void DashboardTransformsModel::closeEditor() {
    if (row_) {
        row_->disappear();
        row_->deleteLater();
        row_ = nullptr;
    }
    editor_.reset();
}

void DashboardTransformsModel::validate(const std::optional<ShortcutBinding>& binding) {
    if (!editor_) return;
    const std::vector<NamedDictationShortcut> dictation = {
        {"Hold to Talk", appState_.holdShortcut()},
        {"Tap to Toggle", appState_.toggleShortcut()},
        {"Paste Again", appState_.copyAgainShortcut()},
        {"Cancel", appState_.cancelShortcut()},
    };
    editor_->warning = checkTransformShortcut(binding, editor_->transformID, dictation, bindings_);
    Q_EMIT keybindWarningChanged();
}

void DashboardTransformsModel::save() {
    if (!editor_) return;
    // A shortcut recorded and not yet confirmed is what the user wants: it is kept as if confirmed. One
    // the check refuses keeps the sheet open, with the reason under the row.
    if (row_ && row_->row().isRecording()) {
        const bool recorded = row_->row().pendingBinding().has_value();
        row_->row().finishCapture();
        if (recorded && editor_->warning) return;
    }
    auto outcome =
        DashboardTransforms::saved(appState_.userTransforms(), editor_->existing, editor_->transformID,
                                   editor_->name, editor_->instruction, Uuid::random());
    if (!outcome) return;
    if (outcome->shortcutMovedFrom) {
        if (auto binding = bindings_.binding(*outcome->shortcutMovedFrom)) {
            bindings_.clearBinding(*outcome->shortcutMovedFrom);
            bindings_.setBinding(*binding, outcome->savedID);
        }
    }
    appState_.userTransforms.set(std::move(outcome->userTransforms));
    closeEditor();
    Q_EMIT editorChanged();
}

void DashboardTransformsModel::cancel() {
    if (!editor_) return;
    // A shortcut recorded for a transform that is never created goes with it.
    if (!editor_->existing) bindings_.clearBinding(editor_->transformID);
    closeEditor();
    Q_EMIT editorChanged();
}

void DashboardTransformsModel::requestDelete(int index) {
    if (index < 0 || index >= static_cast<int>(cards_.size())) return;
    const auto& card = cards_[static_cast<size_t>(index)];
    if (!card.canDelete) return;
    pendingDelete_ = card.transform;
    Q_EMIT deleteRequestChanged();
}

void DashboardTransformsModel::confirmDelete() {
    if (!pendingDelete_) return;
    const Uuid id = pendingDelete_->id;
    pendingDelete_.reset();
    bindings_.clearBinding(id);
    appState_.userTransforms.set(DashboardTransforms::withoutTransform(appState_.userTransforms(), id));
    Q_EMIT deleteRequestChanged();
}

void DashboardTransformsModel::cancelDelete() {
    if (!pendingDelete_) return;
    pendingDelete_.reset();
    Q_EMIT deleteRequestChanged();
}

} // namespace talvora
