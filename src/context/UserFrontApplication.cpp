#include "context/UserFrontApplication.h"

namespace talvora {

UserFrontApplication::UserFrontApplication(FrontmostApplicationReader& windowSystem, int ownProcessIdentifier,
                                           std::function<bool()> ownWindowActive)
    : windowSystem_(windowSystem), ownProcessIdentifier_(ownProcessIdentifier),
      ownWindowActive_(std::move(ownWindowActive)) {}

bool UserFrontApplication::isOwn(const std::optional<FrontmostApplication>& front) const {
    return front && ownProcessIdentifier_ != 0 && front->processIdentifier == ownProcessIdentifier_;
}

std::optional<FrontmostApplication> UserFrontApplication::frontmostApplication() {
    auto front = windowSystem_.frontmostApplication();
    // An answer given while one of our windows has the keyboard may be one the window system has not
    // caught up with: only what is surely the user's is remembered.
    if (front && !isOwn(front) && !(ownWindowActive_ && ownWindowActive_())) {
        std::lock_guard lock(mutex_);
        lastOther_ = front;
    }
    return front;
}

std::optional<FrontmostApplication> UserFrontApplication::userApplication() {
    auto front = frontmostApplication();
    if (front && !isOwn(front) && !(ownWindowActive_ && ownWindowActive_())) return front;
    return lastOtherApplication();
}

std::optional<FrontmostApplication> UserFrontApplication::lastOtherApplication() const {
    std::lock_guard lock(mutex_);
    return lastOther_;
}

} // namespace talvora
