#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace talvora {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    UserInfo userInfo;

    // The user-info entry of type T, or nullptr.
    template <class T> const T* info(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

// Application notifications by name. post() may be called from any thread; observers are always called
// on the main scheduler's thread, in the order they subscribed.
class NotificationCenter {
public:
    explicit NotificationCenter(Scheduler& main) : main_(main) {}

    [[nodiscard]] Connection observe(const std::string& name,
                                     std::function<void(const Notification&)> observer);
    // String literals in `userInfo` are stored as std::string.
    void post(const std::string& name, UserInfo userInfo = {});

private:
    struct Registry {
        std::mutex mutex;
        std::map<std::string, std::unique_ptr<Signal<const Notification&>>> signals;
        Signal<const Notification&>& signalFor(const std::string& name);
    };

    Scheduler& main_;
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

} // namespace talvora
