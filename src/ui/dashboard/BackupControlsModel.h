#pragma once

#include "foundation/Lifetime.h"
#include "ui/dashboard/BackupTransfer.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

// The backup row of the dictionary and snippets pages: the export and import buttons and the line with
// the last result. The line starts empty for each page shown; a cancelled file dialog leaves it alone.
// While an export or import runs, the buttons do nothing (and are shown disabled).
class BackupControlsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusFailed READ statusFailed NOTIFY statusChanged)
public:
    struct Choosers {
        // Where to save a backup, the proposed file name given; nothing: cancelled.
        std::function<std::optional<std::filesystem::path>(const std::string& proposedName)> destination;
        // Which backup to import; nothing: cancelled.
        std::function<std::optional<std::filesystem::path>()> backupToImport;
    };

    BackupControlsModel(BackupTransfer transfer, Choosers choosers, std::function<Date()> now,
                        QObject* parent = nullptr);

    bool busy() const { return busy_; }
    bool hasStatus() const { return status_.has_value(); }
    QString statusText() const;
    bool statusFailed() const { return status_ && status_->failed; }

    Q_INVOKABLE void exportBackup();
    Q_INVOKABLE void importBackup();
    // Forgets the last result (a page shown anew starts without one).
    void reset();

    // The file dialogs of the desktop.
    static Choosers fileDialogs();

Q_SIGNALS:
    void busyChanged();
    void statusChanged();

private:
    void setBusy(bool busy);
    void finish(BackupTransfer::Status status);

    BackupTransfer transfer_;
    Choosers choosers_;
    std::function<Date()> now_;
    std::optional<BackupTransfer::Status> status_;
    bool busy_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
