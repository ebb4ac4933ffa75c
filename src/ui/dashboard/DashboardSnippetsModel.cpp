#include "ui/dashboard/DashboardSnippetsModel.h"

#include "postprocessing/SnippetStore.h"

#include <algorithm>

namespace talvora {

namespace {

std::optional<Uuid> snippetUuidOf(const QString& id) { return Uuid::parse(id.toStdString()); }

} // namespace

DashboardSnippetsModel::DashboardSnippetsModel(const QString& appName, SnippetStore& store, BackupTransfer transfer,
                                               BackupControlsModel::Choosers choosers, std::function<Date()> now,
                                               QObject* parent)
    : QObject(parent), store_(store), page_(store, now),
      subtitle_(QString::fromStdString(SnippetsPage::subtitle(appName.toStdString()))),
      snippets_({"snippetId", "trigger", "expansion", "isEnabled"}, this), backup_(transfer, std::move(choosers), now, this) {
    observation_ = store_.observeSnippets([this](const std::vector<Snippet>&) { refresh(); });
    refresh();
}

void DashboardSnippetsModel::refresh() {
    std::vector<KeyedListModel::Row> rows;
    for (const auto& snippet : page_.sortedSnippets())
        rows.push_back({QString::fromStdString(snippet.id.string()), QString::fromStdString(snippet.trigger),
                        QString::fromStdString(snippet.expansion), snippet.isEnabled});
    snippets_.setRows(std::move(rows));
}

QString DashboardSnippetsModel::editorTitle() const {
    return editor_ ? QString::fromStdString(editor_->title()) : QString();
}
QString DashboardSnippetsModel::editorTrigger() const {
    return editor_ ? QString::fromStdString(editor_->trigger) : QString();
}
QString DashboardSnippetsModel::editorExpansion() const {
    return editor_ ? QString::fromStdString(editor_->expansion) : QString();
}
QString DashboardSnippetsModel::editorError() const {
    return editor_ && editor_->errorMessage ? QString::fromStdString(*editor_->errorMessage) : QString();
}

void DashboardSnippetsModel::setEditorTrigger(const QString& text) {
    if (!editor_ || text == editorTrigger()) return;
    editor_->trigger = text.toStdString();
    Q_EMIT editorChanged();
}

void DashboardSnippetsModel::setEditorExpansion(const QString& text) {
    if (!editor_ || text == editorExpansion()) return;
    editor_->expansion = text.toStdString();
    Q_EMIT editorChanged();
}

void DashboardSnippetsModel::appeared() {
    closeEditor();
    backup_.reset();
}

void DashboardSnippetsModel::openNew() {
    editor_ = std::make_unique<SnippetEditor>(SnippetEditorTarget::create());
    Q_EMIT editorChanged();
}

void DashboardSnippetsModel::openEditor(const QString& id) {
    const auto uuid = snippetUuidOf(id);
    if (!uuid) return;
    const auto& snippets = store_.snippets();
    auto it = std::find_if(snippets.begin(), snippets.end(), [&](const Snippet& s) { return s.id == *uuid; });
    if (it == snippets.end()) return;
    editor_ = std::make_unique<SnippetEditor>(SnippetEditorTarget::edit(*it));
    Q_EMIT editorChanged();
}

void DashboardSnippetsModel::closeEditor() {
    if (!editor_) return;
    editor_.reset();
    Q_EMIT editorChanged();
}

void DashboardSnippetsModel::saveEditor() {
    if (!editor_) return;
    if (page_.save(*editor_)) {
        closeEditor();
        return;
    }
    Q_EMIT editorChanged();
}

void DashboardSnippetsModel::setEnabled(const QString& id, bool enabled) {
    if (auto uuid = snippetUuidOf(id)) page_.setEnabled(*uuid, enabled);
}
void DashboardSnippetsModel::deleteSnippet(const QString& id) {
    if (auto uuid = snippetUuidOf(id)) page_.deleteSnippet(*uuid);
}

} // namespace talvora
