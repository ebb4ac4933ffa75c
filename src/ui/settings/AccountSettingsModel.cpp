#include "ui/settings/AccountSettingsModel.h"

namespace talvora {

AccountSettingsModel::AccountSettingsModel(QString displayName, ActivationManager* manager, AccountSync* sync,
                                           std::function<std::string()> localeIdentifier, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)),
      pane_(std::make_unique<AccountPane>(manager, sync, std::move(localeIdentifier))) {
    paneChanged_ = pane_->changed.connect([this] { Q_EMIT changed(); });
}

QString AccountSettingsModel::signedOutText() const {
    return QString::fromStdString(AccountPane::signedOutText(displayName_.toStdString()));
}

} // namespace talvora
