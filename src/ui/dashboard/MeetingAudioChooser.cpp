#include "ui/dashboard/MeetingAudioChooser.h"

#include "ui/dashboard/DashboardMeetings.h"

#include <QDir>
#include <QFileDialog>

namespace talvora {

std::optional<std::filesystem::path> MeetingAudioChooser::operator()() const {
    QFileDialog dialog(nullptr, QString::fromUtf8(DashboardMeetings::kImportDialogMessage), QDir::homePath(),
                       QString::fromUtf8(DashboardMeetings::kImportNameFilter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(DashboardMeetings::kImportDialogTitle));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (window_) {
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(window_);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

} // namespace talvora
