#include "ui/settings/CopyFeedback.h"

namespace talvora {

CopyFeedback::CopyFeedback(Scheduler& main, std::function<void()> changed)
    : main_(main), changed_(std::move(changed)) {}

CopyFeedback::~CopyFeedback() { reset_.cancel(); }

void CopyFeedback::copied() {
    const bool was = active_;
    active_ = true;
    reset_.cancel();
    reset_ = main_.after(kDuration, lifetime_.guard([this] {
        active_ = false;
        reset_ = {};
        if (changed_) changed_();
    }));
    if (!was && changed_) changed_();
}

} // namespace talvora
