#include "ui/dashboard/BackupControlsModel.h"

#include <QDir>
#include <QFileDialog>

namespace talvora {

namespace {

QString backupExtension() { return QString::fromLatin1(BackupArchive::kExtension); }

} // namespace

BackupControlsModel::BackupControlsModel(BackupTransfer transfer, Choosers choosers, std::function<Date()> now,
                                         QObject* parent)
    : QObject(parent), transfer_(transfer), choosers_(std::move(choosers)), now_(std::move(now)) {}

QString BackupControlsModel::statusText() const {
    return status_ ? QString::fromStdString(status_->message) : QString();
}

void BackupControlsModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void BackupControlsModel::finish(BackupTransfer::Status status) {
    status_ = std::move(status);
    setBusy(false);
    Q_EMIT statusChanged();
}

void BackupControlsModel::reset() {
    if (!status_) return;
    status_.reset();
    Q_EMIT statusChanged();
}

void BackupControlsModel::exportBackup() {
    if (busy_ || !choosers_.destination) return;
    auto path = choosers_.destination(BackupArchive::suggestedFilename(now_()));
    if (!path) return;
    setBusy(true);
    // The time of writing, not the one the proposed name was made with.
    transfer_.exportTo(*path, now_(), lifetime_.guard([this](BackupTransfer::Status status) { finish(status); }));
}

void BackupControlsModel::importBackup() {
    if (busy_ || !choosers_.backupToImport) return;
    auto path = choosers_.backupToImport();
    if (!path) return;
    setBusy(true);
    transfer_.importFrom(*path, now_(), lifetime_.guard([this](BackupTransfer::Status status) { finish(status); }));
}

BackupControlsModel::Choosers BackupControlsModel::fileDialogs() {
    Choosers choosers;
    choosers.destination = [](const std::string& proposedName) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(nullptr,
                           QStringLiteral("Save your dictionary and snippets so you can bring them to another computer."));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Talvora backups (*.%1)").arg(backupExtension()));
        // The dialog adds the extension to a name typed without it before it asks about replacing a file.
        dialog.setDefaultSuffix(backupExtension());
        dialog.setDirectory(QDir::home());
        dialog.selectFile(QString::fromStdString(proposedName));
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
        QString chosen = files.front();
        if (!chosen.endsWith(QLatin1Char('.') + backupExtension(), Qt::CaseInsensitive))
            chosen += QLatin1Char('.') + backupExtension();
        return std::filesystem::path(chosen.toStdString());
    };
    choosers.backupToImport = []() -> std::optional<std::filesystem::path> {
        QFileDialog dialog(nullptr, QStringLiteral("Choose a Talvora backup to add to this computer."),
                           QDir::homePath(),
                           QStringLiteral("Talvora backups and JSON files (*.%1 *.json)").arg(backupExtension()));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
        return std::filesystem::path(files.front().toStdString());
    };
    return choosers;
}

} // namespace talvora
