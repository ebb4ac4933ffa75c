#include "ui/settings/AboutSettingsModel.h"

namespace talvora {

AboutSettingsModel::AboutSettingsModel(QString displayName, BundleInfo bundle,
                                       AboutInfo::SystemVersion system, Scheduler& main,
                                       std::function<void(const QString&)> copyText, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)), bundle_(std::move(bundle)),
      system_(std::move(system)), main_(main), copyText_(std::move(copyText)) {}

AboutSettingsModel::~AboutSettingsModel() { reset_.cancel(); }

void AboutSettingsModel::copyBuildDiagnostics() {
    if (copyText_) copyText_(diagnosticsText());
    setCopied(true);
    reset_.cancel();
    reset_ = main_.after(kCopiedFeedbackDuration, [this] { setCopied(false); });
}

void AboutSettingsModel::appeared() {
    reset_.cancel();
    setCopied(false);
}

void AboutSettingsModel::disappeared() { reset_.cancel(); }

void AboutSettingsModel::setCopied(bool copied) {
    if (copied == copied_) return;
    copied_ = copied;
    Q_EMIT copiedChanged();
}

} // namespace talvora
