#pragma once

#include "platform/Alerts.h"

namespace talvora {

// Modal alerts as Qt message boxes. The first button is the default one, Escape picks the last.
class QtAlertPresenter : public AlertPresenter {
public:
    int runModal(const Alert& alert) override;
};

} // namespace talvora
