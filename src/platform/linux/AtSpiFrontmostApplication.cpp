#include "platform/linux/AtSpiFrontmostApplication.h"

#include "platform/linux/AtSpiElement.h"
#include "platform/linux/LinuxFrontmostApplication.h"

#include <QCoreApplication>
#include <QThread>

namespace talvora {

AtSpiFrontmostApplication::AtSpiFrontmostApplication(std::shared_ptr<AtSpiConnection> connection,
                                                     std::shared_ptr<DesktopEntryIndex> desktopEntries,
                                                     FrontmostApplicationReader& xServer)
    : connection_(std::move(connection)), desktopEntries_(std::move(desktopEntries)), xServer_(xServer) {}

std::optional<FrontmostApplication> AtSpiFrontmostApplication::frontmostApplication() {
    // The tree is never asked from the event loop's thread (it would block the user interface).
    const QCoreApplication* application = QCoreApplication::instance();
    const bool eventLoop = application && QThread::currentThread() == application->thread();
    unsigned forgottenBefore = 0;
    {
        std::lock_guard lock(mutex_);
        forgottenBefore = forgotten_;
    }
    const auto asked = eventLoop ? std::nullopt : AtSpiElement::activeWindow(connection_);
    if (!asked) {
        std::lock_guard lock(mutex_);
        if (last_) return last_;
        return xServer_.frontmostApplication();
    }
    std::optional<FrontmostApplication> front;
    if (*asked && (*asked)->processIdentifier > 0) {
        ActiveWindowFacts facts;
        facts.processIdentifier = (*asked)->processIdentifier;
        if (!(*asked)->applicationName.empty()) facts.className = (*asked)->applicationName;
        if (!(*asked)->title.empty()) facts.title = (*asked)->title;
        front = LinuxFrontmostApplication::identify(facts, *desktopEntries_);
    } else {
        front = xServer_.frontmostApplication();
    }
    std::lock_guard lock(mutex_);
    if (forgotten_ == forgottenBefore) last_ = front;
    return front;
}

void AtSpiFrontmostApplication::forget() {
    std::lock_guard lock(mutex_);
    ++forgotten_;
    last_.reset();
}

} // namespace talvora
