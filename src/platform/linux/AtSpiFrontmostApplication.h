#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/linux/AtSpiConnection.h"
#include "platform/linux/DesktopEntryIndex.h"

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
                              std::shared_ptr<DesktopEntryIndex> desktopEntries, FrontmostApplicationReader& xServer);

    std::optional<FrontmostApplication> frontmostApplication() override;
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
    unsigned forgotten_ = 0; // times forget() ran, under the lock
};

} // namespace talvora
