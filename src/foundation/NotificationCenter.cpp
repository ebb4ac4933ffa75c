#include "foundation/NotificationCenter.h"

namespace talvora {

Signal<const Notification&>& NotificationCenter::signalFor(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& slot = signals_[name];
    if (!slot) slot = std::make_unique<Signal<const Notification&>>();
    return *slot;
}

Connection NotificationCenter::observe(const std::string& name, std::function<void(const Notification&)> observer) {
    return signalFor(name).connect(std::move(observer));
}

void NotificationCenter::post(const std::string& name, UserInfo userInfo) {
    auto notification = std::make_shared<Notification>(Notification{name, std::move(userInfo)});
    main_.post([this, notification] { signalFor(notification->name).emit(*notification); });
}

} // namespace talvora
