#include "ui/settings/AssistantSettings.h"

#include "foundation/SettingsStore.h"

namespace talvora {

bool AssistantSettings::enabled(const SettingsStore& defaults) {
    return defaults.boolValue(kEnabledKey).value_or(true);
}

} // namespace talvora
