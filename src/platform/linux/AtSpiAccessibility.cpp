#include "platform/linux/AtSpiAccessibility.h"

#include "platform/linux/AtSpiElement.h"

#include <systemd/sd-bus.h>

namespace talvora {

AtSpiAccessibility::AtSpiAccessibility(std::shared_ptr<AtSpiConnection> connection)
    : connection_(std::move(connection)), insertions_(connection_) {}

Connection AtSpiAccessibility::followTextInsertions(TextInserted inserted) {
    return insertions_.follow(std::move(inserted));
}

std::shared_ptr<AccessibilityElement> AtSpiAccessibility::applicationElement(int processIdentifier) {
    return AtSpiElement::application(connection_, processIdentifier);
}

std::shared_ptr<AccessibilityElement>
AtSpiAccessibility::frontApplicationElement(const FrontmostApplication& application) {
    return AtSpiElement::application(connection_, application.processIdentifier, application.windowTitle);
}

AccessibilityStatus AtSpiAccessibility::focusedApplicationStatus() {
    if (!connection_->isAvailable()) return AccessibilityStatus::APIDisabled;
    auto connection = connection_;
    // The registry answering for the desktop's applications is the accessibility interface working.
    auto status = connection_->run<AccessibilityStatus>([connection] {
        AtSpiMessage reply = connection->call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                              "org.a11y.atspi.Accessible", "GetChildren");
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(so)") <= 0)
            return AccessibilityStatus::CannotComplete;
        const char* bus = nullptr;
        const char* path = nullptr;
        return sd_bus_message_read(reply.get(), "(so)", &bus, &path) > 0 ? AccessibilityStatus::Success
                                                                         : AccessibilityStatus::NoValue;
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
