#include "ui/dashboard/DashboardStylesModel.h"
#include "ui/QtText.h"

#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"

#include <QUrl>

namespace talvora {

// ---- StyleCardModel ----

StyleCardModel::StyleCardModel(WritingStyleStore& store, const std::string& bundleID, QString name,
                               QString iconSource, QObject* parent)
    : QObject(parent), editor_(store, bundleID), name_(std::move(name)), iconSource_(std::move(iconSource)) {}

QString StyleCardModel::changedElsewhereQuestion() const {
    return toQString(DashboardStyles::changedElsewhereQuestion(name_.toStdString()));
}

void StyleCardModel::edit(const QString& text) {
    const bool wasConflict = editor_.changedElsewhere();
    if (text.toStdString() == editor_.text()) return;
    editor_.edit(text.toStdString());
    if (wasConflict != editor_.changedElsewhere()) Q_EMIT changed();
}

void StyleCardModel::keepMine() {
    editor_.keepMine();
    Q_EMIT changed();
}

void StyleCardModel::takeStored() {
    editor_.takeStored();
    Q_EMIT changed();
}

void StyleCardModel::storeChanged() {
    if (editor_.storeChanged()) Q_EMIT changed();
}

// ---- DashboardStylesModel ----

DashboardStylesModel::DashboardStylesModel(QString appName, WritingStyleStore& store,
                                           InstalledApplication installed, QObject* parent,
                                           InstalledIds installedIds)
    : QObject(parent), appName_(std::move(appName)), store_(store), installed_(std::move(installed)),
      installedIds_(std::move(installedIds)) {
    storeChanged_ = store_.observeStyles([this](const auto&) {
        for (QObject* card : cards_) static_cast<StyleCardModel*>(card)->storeChanged();
    });
}

DashboardStylesModel::~DashboardStylesModel() { storeChanged_.disconnect(); }

QString DashboardStylesModel::subtitle() const {
    return toQString(DashboardStyles::subtitle(appName_.toStdString()));
}
QString DashboardStylesModel::emptyMessage() const {
    return toQString(DashboardStyles::emptyMessage(appName_.toStdString()));
}
QString DashboardStylesModel::instructionLabel() const {
    return toQString(DashboardStyles::instructionLabel(appName_.toStdString()));
}

DashboardStyles::InstalledName DashboardStylesModel::installedName() const {
    return [this](const std::string& id) -> std::optional<std::string> {
        if (!installed_) return std::nullopt;
        auto app = installed_(id);
        return app ? std::optional(app->name) : std::nullopt;
    };
}

std::string DashboardStylesModel::appName(const std::string& bundleID) const {
    return DashboardStyles::resolvedAppName(bundleID, installedName());
}

QString DashboardStylesModel::deleteQuestion() const {
    return pendingDelete_ ? toQString(DashboardStyles::deleteQuestion(appName(*pendingDelete_))) : QString();
}

void DashboardStylesModel::appeared() { reload(); }

void DashboardStylesModel::disappeared() {
    cancelDelete();
    closeSheet();
}

void DashboardStylesModel::reload() {
    std::vector<std::string> ids;
    for (const auto& [id, instruction] : store_.stylesByBundleID()) ids.push_back(id);
    setBundleIDs(std::move(ids));
}

void DashboardStylesModel::setBundleIDs(std::vector<std::string> ids) {
    bundleIDs_ = DashboardStyles::displayOrder(std::move(ids),
                                               [this](const std::string& id) -> std::optional<std::string> {
                                                   if (!installed_) return std::nullopt;
                                                   auto app = installed_(id);
                                                   return app ? std::optional(app->name) : std::nullopt;
                                               });
    const QList<QObject*> old = cards_;
    cards_.clear();
    for (const std::string& id : bundleIDs_) {
        QString icon;
        if (installed_)
            if (auto app = installed_(id);
                app && app->icon && ApplicationIconProvider::canDraw(toQString(*app->icon)))
                icon = QStringLiteral("image://%1/").arg(QString::fromUtf8(kApplicationIconProvider)) +
                       QString::fromUtf8(QUrl::toPercentEncoding(toQString(*app->icon)));
        cards_ << new StyleCardModel(store_, id, toQString(appName(id)), icon, this);
    }
    Q_EMIT cardsChanged();
    for (QObject* card : old) card->deleteLater();
}

void DashboardStylesModel::added(const std::string& bundleID) {
    if (std::find(bundleIDs_.begin(), bundleIDs_.end(), bundleID) != bundleIDs_.end()) {
        // Already shown: its card shows the new instruction.
        for (QObject* card : cards_) static_cast<StyleCardModel*>(card)->storeChanged();
        return;
    }
    std::vector<std::string> ids = bundleIDs_;
    ids.push_back(bundleID);
    setBundleIDs(std::move(ids));
}

void DashboardStylesModel::requestDelete(const QString& bundleID) {
    pendingDelete_ = bundleID.toStdString();
    Q_EMIT deleteRequestChanged();
}

void DashboardStylesModel::confirmDelete() {
    if (!pendingDelete_) return;
    const std::string id = *std::exchange(pendingDelete_, std::nullopt);
    store_.setInstruction(std::nullopt, id);
    std::vector<std::string> ids = bundleIDs_;
    std::erase(ids, id);
    setBundleIDs(std::move(ids));
    Q_EMIT deleteRequestChanged();
}

void DashboardStylesModel::cancelDelete() {
    if (!pendingDelete_) return;
    pendingDelete_.reset();
    Q_EMIT deleteRequestChanged();
}

// ---- The add sheet ----

void DashboardStylesModel::openSheet() {
    sheet_ = std::make_unique<AddStyleSheet>(store_);
    offered_ = sheet_->availableSuggestions();
    // Read when the sheet opens: applications installed meanwhile show the next time.
    installedOffered_.clear();
    if (installedIds_) {
        for (auto& id : DashboardStyles::displayOrder(installedIds_(), installedName())) {
            std::string shown = appName(id);
            installedOffered_.emplace_back(std::move(id), std::move(shown));
        }
    }
    overwriteRequested_ = false;
    Q_EMIT sheetChanged();
}

QStringList DashboardStylesModel::pickerEntries() const {
    QStringList entries;
    for (const auto& app : offered_) entries << toQString(app.name);
    entries << QStringLiteral("Other app\u2026");
    return entries;
}

int DashboardStylesModel::pickerIndex() const {
    if (!sheet_) return 0;
    for (size_t i = 0; i < offered_.size(); ++i)
        if (offered_[i].bundleID == sheet_->selectedBundleID()) return static_cast<int>(i);
    return static_cast<int>(offered_.size());
}

void DashboardStylesModel::pick(int index) {
    if (!sheet_ || index < 0 || index > static_cast<int>(offered_.size())) return;
    sheet_->select(index < static_cast<int>(offered_.size()) ? offered_[static_cast<size_t>(index)].bundleID
                                                             : std::string());
    Q_EMIT sheetChanged();
}

QString DashboardStylesModel::customBundleID() const {
    return sheet_ ? toQString(sheet_->customBundleID()) : QString();
}

QStringList DashboardStylesModel::installedEntries() const {
    QStringList entries;
    for (const auto& [id, name] : installedOffered_) entries << toQString(name);
    return entries;
}

int DashboardStylesModel::installedIndex() const {
    if (!sheet_) return -1;
    for (size_t i = 0; i < installedOffered_.size(); ++i)
        if (installedOffered_[i].first == sheet_->customBundleID()) return static_cast<int>(i);
    return -1;
}

void DashboardStylesModel::pickInstalled(int index) {
    if (!sheet_ || index < 0 || index >= static_cast<int>(installedOffered_.size())) return;
    sheet_->setCustomBundleID(installedOffered_[static_cast<size_t>(index)].first);
    Q_EMIT sheetChanged();
}
void DashboardStylesModel::setCustomBundleID(const QString& text) {
    if (!sheet_ || sheet_->customBundleID() == text.toStdString()) return;
    sheet_->setCustomBundleID(text.toStdString());
    Q_EMIT sheetChanged();
}
QString DashboardStylesModel::sheetInstruction() const {
    return sheet_ ? toQString(sheet_->instruction()) : QString();
}
void DashboardStylesModel::setSheetInstruction(const QString& text) {
    if (!sheet_ || sheet_->instruction() == text.toStdString()) return;
    sheet_->setInstruction(text.toStdString());
    Q_EMIT sheetChanged();
}
QString DashboardStylesModel::sheetError() const {
    return sheet_ && sheet_->errorMessage() ? toQString(*sheet_->errorMessage()) : QString();
}
QString DashboardStylesModel::overwriteQuestion() const {
    return sheet_ ? toQString(DashboardStyles::overwriteQuestion(appName(sheet_->effectiveBundleID())))
                  : QString();
}

void DashboardStylesModel::save() {
    if (!sheet_) return;
    switch (sheet_->save()) {
    case AddStyleSheet::SaveResult::Invalid: Q_EMIT sheetChanged(); return;
    case AddStyleSheet::SaveResult::NeedsConfirmation:
        overwriteRequested_ = true;
        Q_EMIT sheetChanged();
        return;
    case AddStyleSheet::SaveResult::Saved: break;
    }
    const std::string id = sheet_->effectiveBundleID();
    closeSheet();
    added(id);
}

void DashboardStylesModel::confirmOverwrite() {
    if (!sheet_ || !overwriteRequested_) return;
    sheet_->confirmOverwrite();
    const std::string id = sheet_->effectiveBundleID();
    closeSheet();
    added(id);
}

void DashboardStylesModel::cancelOverwrite() {
    if (!overwriteRequested_) return;
    overwriteRequested_ = false;
    Q_EMIT sheetChanged();
}

void DashboardStylesModel::closeSheet() {
    if (!sheet_) return;
    sheet_.reset();
    offered_.clear();
    overwriteRequested_ = false;
    Q_EMIT sheetChanged();
}

} // namespace talvora
