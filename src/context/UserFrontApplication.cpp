#include "context/UserFrontApplication.h"

namespace talvora {

UserFrontApplication::UserFrontApplication(FrontmostApplicationReader& windowSystem, int ownProcessIdentifier,
                                           std::function<bool()> ownWindowActive,
                                           std::function<bool()> desktopDialogShown)
    : windowSystem_(windowSystem), ownProcessIdentifier_(ownProcessIdentifier),
      ownWindowActive_(std::move(ownWindowActive)), desktopDialogShown_(std::move(desktopDialogShown)) {}

bool UserFrontApplication::isOwn(const std::optional<FrontmostApplication>& front) const {
    return front && ownProcessIdentifier_ != 0 && front->processIdentifier == ownProcessIdentifier_;
}

bool UserFrontApplication::mayBeTheUsers(const std::optional<FrontmostApplication>& front) const {
    return front && !isOwn(front) && !(ownWindowActive_ && ownWindowActive_()) &&
           !(desktopDialogShown_ && desktopDialogShown_());
}

std::optional<FrontmostApplication> UserFrontApplication::frontmostApplication() {
    return readFrontmostApplication().application;
}

FrontmostApplicationRead UserFrontApplication::readFrontmostApplication() {
    unsigned activationsBefore = 0;
    {
        std::lock_guard lock(mutex_);
        activationsBefore = activations_;
    }
    auto read = windowSystem_.readFrontmostApplication();
    // Our windows live on the X server, which says at once when none of them has the keyboard; a tree
    // that still names us then is behind (a window of ours that stepped aside keeps its active state
    // there for a moment), and the application the user went to is in front.
    if (isOwn(read.application) && ownWindowActive_ && !ownWindowActive_() &&
        !(desktopDialogShown_ && desktopDialogShown_())) {
        std::lock_guard lock(mutex_);
        if (lastOther_) read.application = lastOther_;
    }
    const auto& front = read.application;
    // An answer given while one of our windows has the keyboard may be one the window system has not
    // caught up with, and one given while the desktop's dialog for us shows names that dialog: only what
    // is surely the user's is remembered. An activation reported while the front was read is newer than
    // the answer, which then leaves it be.
    if (mayBeTheUsers(front)) {
        std::lock_guard lock(mutex_);
        if (activations_ == activationsBefore) lastOther_ = front;
    }
    return read;
}

void UserFrontApplication::activated(const FrontmostApplication& front, bool stillActive) {
    if (isOwn(front) || (desktopDialogShown_ && desktopDialogShown_())) return;
    if (!stillActive && !(ownWindowActive_ && ownWindowActive_())) return;
    std::lock_guard lock(mutex_);
    ++activations_;
    lastOther_ = front;
}

std::optional<FrontmostApplication> UserFrontApplication::userApplication() {
    auto front = frontmostApplication();
    if (mayBeTheUsers(front)) return front;
    return lastOtherApplication();
}

std::optional<FrontmostApplication> UserFrontApplication::lastOtherApplication() const {
    std::lock_guard lock(mutex_);
    return lastOther_;
}

} // namespace talvora
