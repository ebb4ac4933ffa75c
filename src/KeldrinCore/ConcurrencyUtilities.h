#pragma once

namespace talvora::keldrin {

struct ConcurrencyUtilities {
    // Processors currently online (at least 1).
    static int activeProcessorCount();
};

} // namespace talvora::keldrin
