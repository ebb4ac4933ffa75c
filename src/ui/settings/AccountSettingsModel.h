#pragma once

#include <QObject>
#include <QString>

namespace talvora {

// The Account page. This build has no account service and keeps no session, so the user is always
// signed out: the page says so, and shows no sync row and no sync or sign-out button.
class AccountSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
    Q_PROPERTY(QString signedOutText READ signedOutText CONSTANT)
public:
    explicit AccountSettingsModel(QString displayName, QObject* parent = nullptr);

    bool signedIn() const { return false; }
    QString signedOutText() const;

    // The page keeps no state of its own.
    Q_INVOKABLE void appeared() {}
    Q_INVOKABLE void disappeared() {}

private:
    QString displayName_;
};

} // namespace talvora
