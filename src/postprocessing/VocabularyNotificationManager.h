#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <functional>

namespace talvora {

// The menu-bar confirmation after a clipboard word was added: a checkmark beside the icon for two
// seconds after the latest add. Main thread only.
class VocabularyNotificationManager {
public:
    static constexpr double kCheckmarkSeconds = 2.0;

    explicit VocabularyNotificationManager(Scheduler& main) : main_(main) {}
    VocabularyNotificationManager(const VocabularyNotificationManager&) = delete;
    VocabularyNotificationManager& operator=(const VocabularyNotificationManager&) = delete;

    bool showCheckmark() const { return showCheckmark_.get(); }
    [[nodiscard]] Connection observeShowCheckmark(std::function<void(const bool&)> slot,
                                                  bool fireNow = false) {
        return showCheckmark_.observe(std::move(slot), fireNow);
    }

    // Shows the checkmark now and hides it two seconds later; a newer flash restarts the two seconds.
    void flashCheckmark();

private:
    Scheduler& main_;
    Published<bool> showCheckmark_{false};
    Cancellable flashTask_;
    Lifetime lifetime_;
};

} // namespace talvora
