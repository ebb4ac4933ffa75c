#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvora {

enum class AlertStyle { Informational, Warning, Critical };

struct Alert {
    AlertStyle style = AlertStyle::Informational;
    // A symbol name for the icon ("exclamationmark.triangle.fill", "mic.fill"); none for the default.
    std::optional<std::string> iconSymbol;
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// Modal alerts.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and waits for the user; returns the index of the chosen button (0 is the first),
    // or -1 when the alert was closed without one.
    virtual int runModal(const Alert& alert) = 0;
};

} // namespace talvora
