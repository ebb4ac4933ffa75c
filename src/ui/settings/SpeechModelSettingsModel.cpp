#include "ui/settings/SpeechModelSettingsModel.h"

#include "Transcription/LocalModelStore.h"

#include <QMetaObject>
#include <QVariantMap>

namespace talvora {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

SpeechModelSettingsModel::SpeechModelSettingsModel(std::unique_ptr<SpeechModelSettings> settings,
                                                   LocalModelStore& store, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    connections_.push_back(settings_->changed.connect([this] { scheduleRefresh(); }));
    connections_.push_back(store.changed.connect([this] { scheduleRefresh(); }));
    refresh();
}

SpeechModelSettingsModel::~SpeechModelSettingsModel() {
    connections_.clear();
    settings_->disappear();
}

QString SpeechModelSettingsModel::storageNote() {
    return QStringLiteral("Models are stored in your data folder and never leave this computer.");
}

void SpeechModelSettingsModel::scheduleRefresh() {
    // Signals may come from any thread; the refresh always runs on this object's.
    if (refreshPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void SpeechModelSettingsModel::refresh() {
    const SpeechModelSettings& s = *settings_;
    options_ = s.options();

    rows_.clear();
    for (const auto& option : options_) {
        const auto row = s.row(option);
        QVariantMap map;
        map["id"] = text(option.id());
        map["isCurrent"] = row.isCurrent;
        map["title"] = text(row.title);
        map["downloaded"] = row.showsDownloadedTag;
        map["covers"] = row.showsCoversTag;
        map["summary"] = text(row.summary);
        map["speed"] = row.speed;
        map["accuracy"] = row.accuracy;
        map["technicalLine"] = text(row.technicalLine);
        map["warning"] = text(row.coverageWarning.value_or(""));
        map["unavailableReason"] = text(row.unavailableReason.value_or(""));
        map["hasProgress"] = row.progress.has_value();
        map["progressFailed"] = row.progress && row.progress->failed;
        map["progressText"] = row.progress ? text(row.progress->text) : QString();
        map["actionTitle"] = text(row.actionTitle);
        map["actionEnabled"] = row.actionEnabled;
        map["showsTrash"] = row.showsTrash;
        map["trashHelp"] = text(row.trashHelp);
        map["trashLabel"] = text(row.trashAccessibilityLabel);
        map["opacity"] = row.opacity;
        rows_.push_back(map);
    }

    suggested_.reset();
    hasBanner_ = false;
    if (auto mismatch = s.selectionMismatch(options_)) {
        const auto banner = SpeechModelSettings::mismatchBanner(*mismatch);
        hasBanner_ = true;
        banner_ = {text(banner.title), text(banner.detail), text(banner.buttonTitle)};
        suggested_ = mismatch->suggested;
    }

    chips_.clear();
    for (const auto& code : s.languages())
        chips_.push_back(QVariantMap{{"code", text(code)}, {"name", text(s.displayName(code))}});
    addable_.clear();
    for (const auto& [code, name] : s.addableLanguages())
        addable_.push_back(QVariantMap{{"code", text(code)}, {"name", text(name)}});
    footnote_ = text(s.languageFootnote());

    diskUsage_ = text(s.diskUsageText());
    canDeleteAll_ = s.canDeleteAll();
    if (auto confirmation = s.deleteConfirmation()) {
        deleteTitle_ = text(confirmation->title);
        deleteMessage_ = text(confirmation->message);
    }
    if (s.isConfirmingDeleteAll()) {
        const auto confirmation = s.deleteAllConfirmation();
        deleteAllTitle_ = text(confirmation.title);
        deleteAllMessage_ = text(confirmation.message);
    }
    Q_EMIT changed();
}

void SpeechModelSettingsModel::appear() { settings_->appear(); }
void SpeechModelSettingsModel::disappear() { settings_->disappear(); }

void SpeechModelSettingsModel::select(const QString& id) {
    const std::string wanted = id.toStdString();
    for (const auto& option : options_) {
        if (option.id() != wanted) continue;
        settings_->select(option);
        return;
    }
}

void SpeechModelSettingsModel::acceptBanner() {
    if (suggested_) settings_->select(*suggested_);
}

void SpeechModelSettingsModel::addLanguage(const QString& code) { settings_->add(code.toStdString()); }
void SpeechModelSettingsModel::removeLanguage(const QString& code) { settings_->remove(code.toStdString()); }
void SpeechModelSettingsModel::detectAutomatically() { settings_->setLanguages({}); }

void SpeechModelSettingsModel::requestDelete(const QString& id) {
    const std::string wanted = id.toStdString();
    for (const auto& option : options_) {
        if (option.id() == wanted && option.model) {
            settings_->requestDelete(*option.model);
            refresh(); // the dialog opens at once with its texts
            return;
        }
    }
}

void SpeechModelSettingsModel::confirmDelete() { settings_->confirmDelete(); }
void SpeechModelSettingsModel::cancelDelete() { settings_->cancelDelete(); }

void SpeechModelSettingsModel::requestDeleteAll() {
    settings_->requestDeleteAll();
    refresh();
}

void SpeechModelSettingsModel::confirmDeleteAll() { settings_->confirmDeleteAll(); }
void SpeechModelSettingsModel::cancelDeleteAll() { settings_->cancelDeleteAll(); }

} // namespace talvora
