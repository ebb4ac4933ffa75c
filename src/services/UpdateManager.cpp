#include "services/UpdateManager.h"

namespace talvora {

void UpdateManager::startPeriodicChecks() {
    firstCheck_.cancel();
    timer_.cancel();
    auto tick = [this] {
        if (automaticCheck) automaticCheck();
    };
    firstCheck_ = main_.after(kFirstCheckDelay, tick);
    timer_ = main_.every(kCheckInterval, tick);
}

} // namespace talvora
