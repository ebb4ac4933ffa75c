#include "ui/dashboard/BackupControlsModel.h"

#include <QDir>
#include <QFileDialog>

namespace talvora {

BackupControlsModel::BackupControlsModel(BackupTransfer transfer, Choosers choosers, std::function<Date()> now,
                                         QObject* parent)
    : QObject(parent), transfer_(transfer), choosers_(std::move(choosers)), now_(std::move(now)) {}

QString BackupControlsModel::statusText() const {
    return status_ ? QString::fromStdString(status_->message) : QString();
}

void BackupControlsModel::show(BackupTransfer::Status status) {
    status_ = std::move(status);
    Q_EMIT statusChanged();
}

void BackupControlsModel::reset() {
    if (!status_) return;
    status_.reset();
    Q_EMIT statusChanged();
}

void BackupControlsModel::exportBackup() {
    if (!choosers_.destination) return;
    auto path = choosers_.destination(BackupArchive::suggestedFilename(now_()));
    if (!path) return;
    // The time of writing, not the one the proposed name was made with.
    show(transfer_.exportTo(*path, now_()));
}

void BackupControlsModel::importBackup() {
    if (!choosers_.backupToImport) return;
    auto path = choosers_.backupToImport();
    if (!path) return;
    show(transfer_.importFrom(*path, now_()));
}

BackupControlsModel::Choosers BackupControlsModel::fileDialogs() {
    Choosers choosers;
    choosers.destination = [](const std::string& proposedName) -> std::optional<std::filesystem::path> {
        const QString extension = QString::fromLatin1(BackupArchive::kExtension);
        QString chosen = QFileDialog::getSaveFileName(
            nullptr, QStringLiteral("Save your dictionary and snippets so you can bring them to another computer."),
            QDir::home().filePath(QString::fromStdString(proposedName)),
            QStringLiteral("Backups (*.%1)").arg(extension));
        if (chosen.isEmpty()) return std::nullopt;
        if (!chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) chosen += QLatin1Char('.') + extension;
        return std::filesystem::path(chosen.toStdString());
    };
    choosers.backupToImport = []() -> std::optional<std::filesystem::path> {
        const QString chosen = QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("Choose a backup to add to this computer."), QDir::homePath(),
            QStringLiteral("Backups (*.%1);;JSON files (*.json)").arg(QString::fromLatin1(BackupArchive::kExtension)));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    return choosers;
}

} // namespace talvora
