#pragma once

namespace talvora::keldrin {

struct ConcurrencyUtilities {
    // Processors this process may keep busy: its affinity mask, capped by its control group's CPU
    // limit (at least 1).
    static int activeProcessorCount();
};

} // namespace talvora::keldrin
