#include "postprocessing/VocabularyNotificationManager.h"

namespace talvora {

void VocabularyNotificationManager::flashCheckmark() {
    // The flag now belongs to this flash: the earlier one must not hide it.
    flashTask_.cancel();
    showCheckmark_.set(true);
    flashTask_ = main_.after(kCheckmarkSeconds, lifetime_.guard([this] { showCheckmark_.set(false); }));
}

} // namespace talvora
