#pragma once

#include "foundation/Signal.h"
#include "platform/Menu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

// The kinds of window content the application shows.
enum class WindowContent { Setup, Settings, Dashboard };

struct WindowRequest {
    WindowContent content = WindowContent::Dashboard;
    std::string title;
    double contentWidth = 0, contentHeight = 0;
    double minimumWidth = 0, minimumHeight = 0;
    bool closable = true;
    bool miniaturizable = false;
    bool resizable = false;
    // Setup content calls this when the user finishes.
    std::function<void()> onComplete;
};

class Window {
public:
    virtual ~Window() = default;
    virtual bool isVisible() const = 0;
    virtual void center() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void close() = 0;
    // Runs once when the window is about to close (by the user or by close()).
    virtual void setWillClose(std::function<void()> handler) = 0;
};

enum class ActivationPolicy { Regular, Accessory };

// The application object of the desktop: activation, windows, main menu and termination.
class ApplicationShell {
public:
    virtual ~ApplicationShell() = default;

    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void activateIgnoringOtherApps() = 0;
    // The next activation is the one a launch asked for with the desktop's activation token (empty: none
    // is pending any more): the window activated then comes to the front as one the user asked for.
    virtual void useActivationToken(std::string token) = 0;
    virtual void terminate() = 0;
    virtual void hide() = 0;
    virtual void hideOtherApplications() = 0;
    virtual void orderFrontAboutPanel() = 0;

    virtual std::shared_ptr<Window> makeWindow(const WindowRequest& request) = 0;
    virtual bool hasVisibleWindows() const = 0;

    virtual void setMainMenu(const Menu& menu) = 0;
    virtual std::optional<Menu> mainMenu() const = 0;

    // Events of the desktop.
    Signal<> mainMenuChanged;
    Signal<> didBecomeActive;
    Signal<> windowBecameKey;
};

} // namespace talvora
