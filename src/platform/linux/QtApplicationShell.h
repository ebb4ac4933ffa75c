#pragma once

#include "foundation/Log.h"
#include "platform/ApplicationShell.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>

#include <functional>
#include <memory>
#include <vector>

class QShortcut;

namespace talvora {

class QtApplicationShell;

// A top-level window showing a Qt Quick view. Closing only hides it; the object lives on.
class QtWindow : public Window {
public:
    QtWindow(QtApplicationShell& shell, const WindowRequest& request);
    ~QtWindow() override;

    bool isVisible() const override;
    void center() override;
    void makeKeyAndOrderFront() override;
    void close() override;
    void setWillClose(std::function<void()> handler) override;

    QQuickView* view() { return view_.get(); }
    const WindowRequest& request() const { return request_; }
    void installShortcuts(const Menu& menu);

private:
    void fireWillClose();

    // Sees the window's close event, whoever closes it.
    struct CloseWatcher : QObject {
        explicit CloseWatcher(QtWindow& w) : window(w) {}
        bool eventFilter(QObject* watched, QEvent* event) override;
        QtWindow& window;
    };

    QtApplicationShell& shell_;
    WindowRequest request_;
    std::unique_ptr<QQuickView> view_;
    CloseWatcher closeWatcher_;
    std::function<void()> willClose_;
    std::vector<QShortcut*> shortcuts_;
    // Shown and not drawn yet: its first frame is logged.
    bool firstFramePending_ = false;
};

// The application object on a Linux desktop. There is no Dock, so the activation policy is only
// remembered; the main menu has no global menu bar to live in, so its key equivalents become window
// shortcuts (the text-editing ones are handled by the text controls themselves).
class QtApplicationShell : public QObject, public ApplicationShell {
public:
    // Fills a new window's view with the content its window kind calls for.
    using ContentProvider = std::function<void(QQuickView& view, const WindowRequest& request)>;

    explicit QtApplicationShell(ContentProvider provider);
    ~QtApplicationShell() override;

    void setActivationPolicy(ActivationPolicy policy) override { policy_ = policy; }
    ActivationPolicy activationPolicy() const override { return policy_; }
    void activateIgnoringOtherApps() override;
    // A token replaced before any window took it ends its launch: the desktop's launch feedback stops.
    void useActivationToken(std::string token) override;
    void terminate() override;
    void hide() override;
    void hideOtherApplications() override;
    void orderFrontAboutPanel() override;

    std::shared_ptr<Window> makeWindow(const WindowRequest& request) override;
    bool hasVisibleWindows() const override;

    void setMainMenu(const Menu& menu) override;
    std::optional<Menu> mainMenu() const override { return mainMenu_; }

    // The version text shown by the about panel.
    std::string aboutText;

private:
    friend class QtWindow;
    void performStandardAction(StandardAction action);

    ContentProvider provider_;
    ActivationPolicy policy_ = ActivationPolicy::Accessory;
    std::optional<Menu> mainMenu_;
    std::vector<std::weak_ptr<QtWindow>> windows_;
    std::string activationToken_;
    Logger log_{"Launch"};
};

} // namespace talvora
