#include "platform/linux/AtSpiAccessibility.h"

#include "platform/linux/AtSpiElement.h"

#include <atspi/atspi.h>

namespace talvora {

AtSpiAccessibility::AtSpiAccessibility(std::shared_ptr<AtSpiConnection> connection)
    : connection_(std::move(connection)) {}

std::shared_ptr<AccessibilityElement> AtSpiAccessibility::applicationElement(int processIdentifier) {
    return AtSpiElement::application(connection_, processIdentifier);
}

AccessibilityStatus AtSpiAccessibility::focusedApplicationStatus() {
    if (!connection_->isAvailable()) return AccessibilityStatus::APIDisabled;
    auto connection = connection_;
    // The registry answering for the desktop's applications is the accessibility interface working.
    auto status = connection_->run<AccessibilityStatus>([connection] {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(connection->desktop(), &error);
        if (error) {
            g_error_free(error);
            return AccessibilityStatus::CannotComplete;
        }
        return count > 0 ? AccessibilityStatus::Success : AccessibilityStatus::NoValue;
    });
    return status.value_or(AccessibilityStatus::CannotComplete);
}

AccessibilityStatus AtSpiAccessibility::enableManualAccessibility(int) {
    if (!connection_->isAvailable()) return AccessibilityStatus::APIDisabled;
    auto connection = connection_;
    auto status = connection_->run<AccessibilityStatus>([connection] {
        auto enabled = connection->accessibilityEnabled();
        if (!enabled) return AccessibilityStatus::Failure;
        if (*enabled) return AccessibilityStatus::AttributeUnsupported;
        return connection->setAccessibilityEnabled(true) ? AccessibilityStatus::Success
                                                         : AccessibilityStatus::Failure;
    });
    return status.value_or(AccessibilityStatus::CannotComplete);
}

} // namespace talvora
