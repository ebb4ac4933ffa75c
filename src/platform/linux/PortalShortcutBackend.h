#pragma once

#include "ShortcutCore/GlobalShortcutBackend.h"
#include "ShortcutCore/ShortcutConfiguration.h"
#include "ShortcutCore/ShortcutRole.h"
#include "platform/DesktopShortcuts.h"
#include "platform/linux/GlobalShortcutsPortal.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The global shortcut backend of a desktop whose shortcut service owns the keys (Wayland sessions with
// the GlobalShortcuts portal): the application asks for one shortcut per dictation role, the desktop
// decides (and lets the user change) which keys trigger them, and reports each shortcut going active
// and inactive.
//
// The matcher keeps working as on any other desktop: an activation plays the role's recorded binding as
// key presses into it (its modifiers, then its key), a deactivation releases them, so hold-to-talk, tap
// to toggle and switching between them behave the same. The cancel shortcut goes straight to the cancel
// road. The desktop swallows the keys itself; the mouse button cannot be watched here.
//
// A desktop binds a session's shortcuts once, so the session stays open across stop() and start() and is
// opened again only when the set of roles changes or the session failed.
class PortalShortcutBackend final : public GlobalShortcutBackend {
public:
    // `status` (may be null) receives what the desktop reports. Everything must outlive the backend.
    PortalShortcutBackend(GlobalShortcutsPortal& portal, DesktopShortcutsStatus* status);
    ~PortalShortcutBackend() override;
    PortalShortcutBackend(const PortalShortcutBackend&) = delete;
    PortalShortcutBackend& operator=(const PortalShortcutBackend&) = delete;

    // The configuration whose bindings the activations play; read at each start (unset: the standard one).
    std::function<ShortcutConfiguration()> configuration;

    Result<void, GlobalShortcutBackendError> start(const ShortcutBinding& cancelBinding,
                                                   std::optional<int> mouseButtonNumber,
                                                   GlobalShortcutBackendHandlers handlers) override;
    void stop() override;

    // The shortcut id of each role, as the desktop stores it.
    static std::string shortcutId(ShortcutRole role);
    static std::optional<ShortcutRole> roleOfShortcutId(const std::string& id);
    // The shortcuts asked for: every enabled dictation role with its description and the binding as the
    // preferred trigger where the trigger syntax can say it. The cancel shortcut is asked for without a
    // preferred trigger when it is a bare key (Esc): taken by the desktop, that key would never again
    // reach any application.
    static std::vector<PortalShortcutRequest> requestsFor(const ShortcutConfiguration& configuration);
    // A binding in the desktop's trigger syntax ("CTRL+SHIFT+d", "LOGO+F5"); empty when it cannot be
    // said (disabled, a modifier key alone, Fn, a key without a name).
    static std::string preferredTrigger(const ShortcutBinding& binding);

private:
    struct Played {
        std::vector<KeyCode> modifiers;
        std::optional<KeyCode> key;
        bool keyIsModifier = false;
    };

    void openPortal(std::vector<PortalShortcutRequest> requests);
    void activated(const std::string& id);
    void deactivated(const std::string& id);
    void failed(const std::string& reason);
    void received(const std::vector<PortalShortcutInfo>& shortcuts, bool complete);
    void publish();
    ShortcutConsumeDecision send(const ShortcutInputEvent& event);
    void pressModifier(KeyCode code);
    void releaseModifier(KeyCode code);
    KeyCodeSet heldModifiers() const;
    void forgetPlayedKeys();

    GlobalShortcutsPortal& portal_;
    DesktopShortcutsStatus* status_;
    std::shared_ptr<const GlobalShortcutBackendHandlers> handlers_;
    ShortcutConfiguration playing_ = ShortcutConfiguration::standard();
    // The open session's shortcuts (empty: none open).
    std::vector<PortalShortcutRequest> bound_;
    bool portalOpen_ = false;
    std::map<std::string, PortalShortcutInfo> reported_;
    bool answered_ = false;
    std::string problem_;
    std::map<ShortcutRole, Played> active_;
    std::map<KeyCode, int> modifierHolds_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

} // namespace talvora
