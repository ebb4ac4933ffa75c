#pragma once

#include "platform/FrontmostApplication.h"

#include <functional>
#include <mutex>
#include <optional>

namespace talvora {

// The application the user works in. The window system names the application in front; while that is
// this application (the user opened its tray menu or clicked into one of its windows) or a dialog the
// desktop shows for it, the user's work is in the last other application that was in front, which this
// remembers from every look at the front. Any thread.
class UserFrontApplication final : public FrontmostApplicationReader {
public:
    // `ownWindowActive` (may be empty) says whether one of this application's windows or menus has the
    // keyboard now; the window system may not know (a menu), or may answer late. `desktopDialogShown`
    // (may be empty) says whether the desktop shows a dialog of its own for this application (its consent
    // to type), which is in front meanwhile and no more the user's application than our windows are.
    UserFrontApplication(FrontmostApplicationReader& windowSystem, int ownProcessIdentifier,
                         std::function<bool()> ownWindowActive = {},
                         std::function<bool()> desktopDialogShown = {});

    // What the window system says now; another application's answer is remembered. An answer naming this
    // application while `ownWindowActive` says none of its windows has the keyboard is behind: the last
    // other application is in front then.
    std::optional<FrontmostApplication> frontmostApplication() override;
    FrontmostApplicationRead readFrontmostApplication() override;
    // The application in front, or while this one is (or none is named), the last other application seen
    // there; nothing before any was seen.
    std::optional<FrontmostApplication> userApplication();
    // The last other application seen in front.
    std::optional<FrontmostApplication> lastOtherApplication() const;
    // Looks at the front now, to remember the application there (where the front may have changed).
    void notice() { frontmostApplication(); }
    // The desktop reported that `front` was brought in front (its activations come in order): the user's
    // application from then on, unless it is this one or the desktop's dialog for it. Unlike a look at
    // the front, a report read after one of our windows took the keyboard still counts: it tells what was
    // in front before ours. `stillActive` says whether its window was still active when the report was
    // read; one that was not counts only while one of our windows has the keyboard, which ours took from
    // it (on a busy machine the report of the switch just before is read after our window opened).
    // Otherwise another application's window took it, whose own report follows, or the toolkit reported
    // a window the user had already left.
    void activated(const FrontmostApplication& front, bool stillActive = true);
    // Whether `front` is this application.
    bool isOwn(const std::optional<FrontmostApplication>& front) const;

private:
    // Whether `front` may be the user's: another application's, named while neither our windows nor a
    // dialog the desktop shows for us can be in front.
    bool mayBeTheUsers(const std::optional<FrontmostApplication>& front) const;

    FrontmostApplicationReader& windowSystem_;
    const int ownProcessIdentifier_;
    std::function<bool()> ownWindowActive_;
    std::function<bool()> desktopDialogShown_;
    mutable std::mutex mutex_;
    std::optional<FrontmostApplication> lastOther_;
    unsigned activations_ = 0; // reports taken by activated()
};

} // namespace talvora
