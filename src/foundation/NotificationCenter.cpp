#include "foundation/NotificationCenter.h"

namespace talvora {

Signal<const Notification&>& NotificationCenter::Registry::signalFor(const std::string& name) {
    std::lock_guard lock(mutex);
    auto& slot = signals[name];
    if (!slot) slot = std::make_unique<Signal<const Notification&>>();
    return *slot;
}

Connection NotificationCenter::observe(const std::string& name,
                                       std::function<void(const Notification&)> observer) {
    return registry_->signalFor(name).connect(std::move(observer));
}

void NotificationCenter::post(const std::string& name, UserInfo userInfo) {
    // A string literal in the user info is stored as a std::string, so info<std::string>() finds it.
    for (auto& [key, value] : userInfo) {
        if (auto* text = std::any_cast<const char*>(&value))
            value = std::string(*text ? *text : "");
        else if (auto* chars = std::any_cast<char*>(&value))
            value = std::string(*chars ? *chars : "");
    }
    auto notification = std::make_shared<Notification>(Notification{name, std::move(userInfo)});
    // Delivery holds the registry weakly: a post still pending when the centre goes away is dropped.
    std::weak_ptr<Registry> weakRegistry = registry_;
    main_.post([weakRegistry, notification] {
        if (auto registry = weakRegistry.lock()) registry->signalFor(notification->name).emit(*notification);
    });
}

} // namespace talvora
