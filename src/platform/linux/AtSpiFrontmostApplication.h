#pragma once

#include "foundation/Signal.h"
#include "platform/FrontmostApplication.h"
#include "platform/linux/AtSpiConnection.h"
#include "platform/linux/DesktopEntryIndex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace talvora {

// The application in front of a Wayland session. The compositor tells no client which window has the
// keyboard, and the X compatibility server knows only its own clients: the accessibility tree does know,
// because every toolkit marks its active window there. When the tree names none (an application without
// accessibility) the X server's answer is taken, which covers X clients. The tree cannot be asked from
// the application's event loop: there the answer last read is given (and, before any, the X server's).
class AtSpiFrontmostApplication : public FrontmostApplicationReader {
public:
    AtSpiFrontmostApplication(std::shared_ptr<AtSpiConnection> connection,
                              std::shared_ptr<DesktopEntryIndex> desktopEntries,
                              FrontmostApplicationReader& xServer);

    ~AtSpiFrontmostApplication() override;
    AtSpiFrontmostApplication(const AtSpiFrontmostApplication&) = delete;
    AtSpiFrontmostApplication& operator=(const AtSpiFrontmostApplication&) = delete;

    std::optional<FrontmostApplication> frontmostApplication() override;
    // Where neither the tree (which did not answer in time) nor the X server names the front, nothing is
    // known. An activation reported while the tree was being read wins over what the read found.
    FrontmostApplicationRead readFrontmostApplication() override;
    // Follows the windows the desktop activates, as their toolkits report them on the accessibility bus
    // (a window activated, or its state becoming active), from now on: a switch between two Wayland
    // applications shows nowhere else. `activated` runs on the accessibility thread with the application
    // of each, in the order reported, and whether its window still held the active state when the report
    // was read (not: another window took it since, or the toolkit reported a window the user had already
    // left); the desktop's own windows (`desktopShellProcess`: its overview, launcher, run dialog) are not
    // followed. The answer last read becomes the application of a window still active. Call once;
    // following stops when the connection returned goes (it waits for an activation being handed on).
    [[nodiscard]] Connection
    followActivations(std::function<void(const FrontmostApplication&, bool stillActive)> activated,
                      std::optional<int> desktopShellProcess);
    // The process of the Wayland compositor this process talks to (the desktop's shell on GNOME), as
    // its socket's peer; nothing without one.
    static std::optional<int> compositorProcess();
    // A window the desktop showed for us (its consent dialog) went away: the answer last read may name it,
    // and an answer being read now may too. Neither is given again; until the tree is read anew, the X
    // server's answer is. Any thread.
    void forget();

private:
    std::shared_ptr<AtSpiConnection> connection_;
    std::shared_ptr<DesktopEntryIndex> desktopEntries_;
    FrontmostApplicationReader& xServer_;
    std::mutex mutex_;
    std::optional<FrontmostApplication> last_;
    unsigned forgotten_ = 0;   // times forget() ran, under the lock
    unsigned activations_ = 0; // activations taken from the followed reports, under the lock
    // What the followed activations reach, shared with the accessibility thread's tasks; stopped (under
    // its lock) when this object goes.
    struct Follow;
    std::shared_ptr<Follow> follow_;
};

} // namespace talvora
