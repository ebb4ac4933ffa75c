#include "ui/settings/AssistantSettingsModel.h"

#include "foundation/SettingsStore.h"
#include "ui/settings/AssistantSettings.h"

#include <QMetaObject>

namespace talvora {

AssistantSettingsModel::AssistantSettingsModel(SettingsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    connection_ = defaults_.observe(AssistantSettings::kEnabledKey, [this](const std::string&) {
        // The store reports on the thread that wrote; the page redraws on its own.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); });
    });
}

AssistantSettingsModel::~AssistantSettingsModel() = default;

bool AssistantSettingsModel::assistantEnabled() const { return AssistantSettings::enabled(defaults_); }

void AssistantSettingsModel::setAssistantEnabled(bool enabled) {
    defaults_.set(AssistantSettings::kEnabledKey, Value(enabled));
}

QString AssistantSettingsModel::assistantHelp() const {
    return QString::fromUtf8(AssistantSettings::kAssistantHelp);
}

QString AssistantSettingsModel::translationRunsOnDevice() const {
    return QString::fromUtf8(AssistantSettings::kTranslationRunsOnDevice);
}

QString AssistantSettingsModel::translationTarget() const {
    return QString::fromUtf8(AssistantSettings::kTranslationTarget);
}

} // namespace talvora
