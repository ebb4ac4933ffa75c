#include "KeldrinCore/ConcurrencyUtilities.h"

#include "platform/ml/UsableCpus.h"

namespace talvora::keldrin {

int ConcurrencyUtilities::activeProcessorCount() { return UsableCpus::count(); }

} // namespace talvora::keldrin
