#pragma once

#include "ShortcutCore/GlobalShortcutBackend.h"
#include "ShortcutCore/ShortcutConfiguration.h"
#include "foundation/Scheduler.h"
#include "platform/GlobalInputSource.h"

#include <functional>
#include <memory>
#include <optional>

namespace talvora {

// The global shortcut backend of this desktop: runs a GlobalInputSource (X11GlobalInputSource in the
// application) and turns what it sees into the matcher's input events, the cancel key and the mouse
// button, answering for every raw event whether it is swallowed.
//
// The source can only swallow keys it grabbed, so the backend asks `shortcutKeys` at every start for the
// keys of the shortcuts its owner runs (with HotkeyManager: shortcutKeys(manager.configuration()), read
// after the manager stored the new configuration) and grabs those and the cancel key.
//
// While started, the source's health check runs when the source asks for one (a grab held elsewhere, new
// devices to look for), and every 4 seconds while a source that stopped on its own (lost connection)
// cannot be started again; a healthy source that needs nothing costs no wake-ups. When the source
// reports an interruption it is restarted at once; whenever it comes back the owner gets
// keyboardResynchronized with the keys held now, and when it does not come back, backendReset, so a
// release missed meanwhile cannot leave a shortcut active.
class GlobalInputShortcutBackend final : public GlobalShortcutBackend {
public:
    // How often a source that cannot come back is tried again.
    static constexpr double kHealthCheckInterval = 4.0;

    // Both must outlive the backend. The source's handlers must run on `mainScheduler`'s thread.
    GlobalInputShortcutBackend(GlobalInputSource& source, Scheduler& mainScheduler);
    ~GlobalInputShortcutBackend() override;
    GlobalInputShortcutBackend(const GlobalInputShortcutBackend&) = delete;
    GlobalInputShortcutBackend& operator=(const GlobalInputShortcutBackend&) = delete;

    // Keys that may have to be swallowed (besides the cancel key); read at each start.
    std::function<KeyCodeSet()> shortcutKeys;
    // The keys of the hold, toggle and paste-again bindings of a configuration (disabled ones have none).
    static KeyCodeSet shortcutKeysOf(const ShortcutConfiguration& configuration);

    Result<void, GlobalShortcutBackendError> start(const ShortcutBinding& cancelBinding,
                                                   std::optional<int> mouseButtonNumber,
                                                   GlobalShortcutBackendHandlers handlers) override;
    void stop() override;

    bool isRunning() const { return handlers_ != nullptr; }
    // The backend's own reading of the Fn key, from Fn's own events.
    bool fnKeyIsDown() const { return fnKeyIsDown_; }
    // The watched mouse button (only extra buttons, 2 and up, are ever taken from the user).
    std::optional<int> mouseButtonNumber() const { return mouseButtonNumber_; }

    // The Fn-key usage preference the other desktop writes so that Fn does nothing on its own has no
    // counterpart here: always false (nothing written).
    static bool setGlobeKeyToDoNothing();

private:
    GlobalInputDecision handle(const GlobalInputEvent& event);
    // `quiet`: a retry whose failure was logged already.
    bool startSource(bool quiet);
    void recover(const std::string& reason);
    void resynchronize();
    void reset();
    void checkHealth();
    // Sets the timer for the next check, if one is needed.
    void scheduleHealthCheck();

    GlobalInputSource& source_;
    Scheduler& scheduler_;
    std::shared_ptr<const GlobalShortcutBackendHandlers> handlers_;
    ShortcutBinding cancelBinding_ = ShortcutBinding::defaultCancel();
    std::optional<int> mouseButtonNumber_;
    GlobalInputGrabs grabs_;
    bool fnKeyIsDown_ = false;
    bool resetSinceInterruption_ = false;
    Cancellable healthTimer_;
};

} // namespace talvora
