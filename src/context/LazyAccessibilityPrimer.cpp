#include "context/LazyAccessibilityPrimer.h"

namespace talvora {

bool LazyAccessibilityPrimer::prime(int processIdentifier) {
    if (processIdentifier <= 0 || isPrimed(processIdentifier)) return false;
    if (!accessibility_.applicationElement(processIdentifier)->role()) return false;
    std::lock_guard lock(primedMutex_);
    primedPIDs_.insert(processIdentifier);
    return true;
}

bool LazyAccessibilityPrimer::escalate(int processIdentifier) {
    if (processIdentifier <= 0 || isEscalated(processIdentifier)) return false;
    switch (accessibility_.enableManualAccessibility(processIdentifier)) {
    case AccessibilityStatus::Success: {
        std::lock_guard lock(escalatedMutex_);
        escalatedPIDs_.insert(processIdentifier);
        return true;
    }
    case AccessibilityStatus::AttributeUnsupported: {
        std::lock_guard lock(escalatedMutex_);
        escalatedPIDs_.insert(processIdentifier);
        return false;
    }
    default: return false;
    }
}

bool LazyAccessibilityPrimer::isPrimed(int processIdentifier) const {
    std::lock_guard lock(primedMutex_);
    return primedPIDs_.contains(processIdentifier);
}

bool LazyAccessibilityPrimer::isEscalated(int processIdentifier) const {
    std::lock_guard lock(escalatedMutex_);
    return escalatedPIDs_.contains(processIdentifier);
}

} // namespace talvora
