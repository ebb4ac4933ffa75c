#include "ui/settings/AccountSettingsModel.h"

namespace talvora {

AccountSettingsModel::AccountSettingsModel(QString displayName, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)) {}

QString AccountSettingsModel::signedOutText() const {
    return QStringLiteral(
               "This version of %1 has no account service, so there is nothing to sign in to and "
               "nothing is synced. Your preferences, history and statistics stay on this computer.")
        .arg(displayName_);
}

} // namespace talvora
