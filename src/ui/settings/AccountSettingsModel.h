#pragma once

#include "ui/settings/AccountSettings.h"

#include <QObject>
#include <QString>

#include <memory>

namespace talvora {

// The Account page: signed in, when the sync last succeeded, Sync Now and Sign Out; signed out, what
// signing in would do. It follows the session and the sync service as they change.
class AccountSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
    Q_PROPERTY(QString syncButtonTitle READ syncButtonTitle NOTIFY changed)
    Q_PROPERTY(bool syncButtonEnabled READ syncButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString signedOutText READ signedOutText CONSTANT)
    Q_PROPERTY(QString syncHeader READ syncHeader CONSTANT)
    Q_PROPERTY(QString syncFooter READ syncFooter CONSTANT)
    Q_PROPERTY(QString signOutFooter READ signOutFooter CONSTANT)
public:
    // `manager` null: no session (signed out); `sync` null: no sync service to show.
    AccountSettingsModel(QString displayName, ActivationManager* manager, AccountSync* sync,
                         std::function<std::string()> localeIdentifier, QObject* parent = nullptr);

    bool signedIn() const { return pane_->signedIn(); }
    QString lastSyncText() const { return QString::fromStdString(pane_->lastSyncText()); }
    QString syncButtonTitle() const { return QString::fromStdString(pane_->syncButtonTitle()); }
    bool syncButtonEnabled() const { return pane_->syncButtonEnabled(); }
    QString signedOutText() const;
    QString syncHeader() const { return QString::fromUtf8(AccountPane::kSyncHeader); }
    QString syncFooter() const { return QString::fromUtf8(AccountPane::kSyncFooter); }
    QString signOutFooter() const { return QString::fromUtf8(AccountPane::kSignOutFooter); }

    Q_INVOKABLE void syncNow() { pane_->syncNow(); }
    Q_INVOKABLE void signOut() { pane_->signOut(); }

    // The page keeps no state of its own.
    Q_INVOKABLE void appeared() {}
    Q_INVOKABLE void disappeared() {}

Q_SIGNALS:
    void changed();

private:
    QString displayName_;
    std::unique_ptr<AccountPane> pane_;
    Connection paneChanged_;
};

} // namespace talvora
