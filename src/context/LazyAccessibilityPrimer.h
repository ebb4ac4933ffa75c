#pragma once

#include "platform/Accessibility.h"

#include <mutex>
#include <set>

namespace talvora {

// Switches on the accessibility tree of applications that build it lazily, once per application process:
// priming reads the application's role (which makes some applications build their tree), escalating
// asks the application to build it. Created once per process and shared by every context service; the
// two sets only grow while the process runs. Safe from any thread: each set has its own lock, held for
// one lookup or one insertion, never across an accessibility call.
class LazyAccessibilityPrimer {
public:
    explicit LazyAccessibilityPrimer(Accessibility& accessibility) : accessibility_(accessibility) {}
    LazyAccessibilityPrimer(const LazyAccessibilityPrimer&) = delete;
    LazyAccessibilityPrimer& operator=(const LazyAccessibilityPrimer&) = delete;

    // True when this call primed the application (its role read succeeded now). A failed read records
    // nothing, so the next call tries again. An unknown process (0) is never primed.
    bool prime(int processIdentifier);
    // True when this call switched the application's tree on; an application with nothing to switch is
    // recorded too (false now and later); any other failure records nothing.
    bool escalate(int processIdentifier);

    bool isPrimed(int processIdentifier) const;
    bool isEscalated(int processIdentifier) const;

private:
    Accessibility& accessibility_;
    mutable std::mutex primedMutex_;
    std::set<int> primedPIDs_;
    mutable std::mutex escalatedMutex_;
    std::set<int> escalatedPIDs_;
};

} // namespace talvora
