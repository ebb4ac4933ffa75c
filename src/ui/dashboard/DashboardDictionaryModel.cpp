#include "ui/dashboard/DashboardDictionaryModel.h"

#include "postprocessing/DictionaryStore.h"

namespace talvora {

namespace {

std::optional<Uuid> uuidOf(const QString& id) { return Uuid::parse(id.toStdString()); }

} // namespace

DashboardDictionaryModel::DashboardDictionaryModel(const QString& appName, DictionaryStore& store,
                                                   BackupTransfer transfer, BackupControlsModel::Choosers choosers,
                                                   std::function<Date()> now, QObject* parent)
    : QObject(parent), store_(store), page_(store, now),
      subtitle_(QString::fromStdString(DictionaryPage::subtitle(appName.toStdString()))),
      entries_({"entryId", "term", "suggested", "isEnabled", "starred"}, this),
      backup_(transfer, std::move(choosers), now, this) {
    observation_ = store_.observeEntries([this](const std::vector<DictionaryEntry>&) { refresh(); });
    refresh();
}

void DashboardDictionaryModel::refresh() {
    std::vector<KeyedListModel::Row> rows;
    for (const auto& entry : page_.savedEntries())
        rows.push_back({QString::fromStdString(entry.id.string()), QString::fromStdString(entry.term),
                        entry.status == DictionaryEntry::Status::Suggested, entry.isEnabled, entry.starred});
    entries_.setRows(std::move(rows));
}

QString DashboardDictionaryModel::errorMessage() const {
    return page_.errorMessage() ? QString::fromStdString(*page_.errorMessage()) : QString();
}

void DashboardDictionaryModel::setNewTerm(const QString& text) {
    if (text == newTerm()) return;
    page_.setNewTerm(text.toStdString());
    Q_EMIT newTermChanged();
}

void DashboardDictionaryModel::setQuery(const QString& text) {
    if (text == query()) return;
    page_.setQuery(text.toStdString());
    Q_EMIT queryChanged();
    refresh();
}

void DashboardDictionaryModel::appeared() {
    page_.reset();
    Q_EMIT newTermChanged();
    Q_EMIT queryChanged();
    Q_EMIT errorMessageChanged();
    refresh();
    backup_.reset();
}

void DashboardDictionaryModel::addTerm() {
    const QString before = newTerm();
    const QString messageBefore = errorMessage();
    page_.addTerm();
    if (newTerm() != before) Q_EMIT newTermChanged();
    if (errorMessage() != messageBefore) Q_EMIT errorMessageChanged();
}

void DashboardDictionaryModel::toggleStar(const QString& id) {
    if (auto uuid = uuidOf(id)) page_.toggleStar(*uuid);
}
void DashboardDictionaryModel::acceptSuggestion(const QString& id) {
    if (auto uuid = uuidOf(id)) page_.acceptSuggestion(*uuid);
}
void DashboardDictionaryModel::setEnabled(const QString& id, bool enabled) {
    if (auto uuid = uuidOf(id)) page_.setEnabled(*uuid, enabled);
}
void DashboardDictionaryModel::deleteEntry(const QString& id) {
    if (auto uuid = uuidOf(id)) page_.deleteEntry(*uuid);
}

} // namespace talvora
