#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtSpiConnection.h"
#include "platform/linux/AtSpiTextInsertions.h"

#include <memory>
#include <string>

namespace talvora {

// The accessibility interface over AT-SPI 2 (see AtSpiConnection for threads and time-outs). Without a
// D-Bus session or accessibility bus every read fails and the interface reports itself disabled.
//
// "Manual accessibility" on Linux is the accessibility bus's IsEnabled flag: toolkits that build their
// tree only on request (Qt, Chromium and Electron applications) watch it. Switching it on is the request;
// when it is already on there is nothing to switch.
class AtSpiAccessibility : public Accessibility {
public:
    explicit AtSpiAccessibility(std::shared_ptr<AtSpiConnection> connection = AtSpiConnection::shared());

    bool isAvailable() const { return connection_->isAvailable(); }
    std::string unavailableReason() const { return connection_->unavailableReason(); }

    std::shared_ptr<AccessibilityElement> applicationElement(int processIdentifier) override;
    std::shared_ptr<AccessibilityElement>
    frontApplicationElement(const FrontmostApplication& application) override;
    AccessibilityStatus focusedApplicationStatus() override;
    AccessibilityStatus enableManualAccessibility(int processIdentifier) override;
    // Reported on the accessibility thread. The toolkits are asked for the reports on the first call.
    Connection followTextInsertions(TextInserted inserted) override;

private:
    std::shared_ptr<AtSpiConnection> connection_;
    AtSpiTextInsertions insertions_;
};

} // namespace talvora
