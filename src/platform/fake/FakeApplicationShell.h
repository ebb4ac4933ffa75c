#pragma once

#include "platform/ApplicationShell.h"

#include <utility>
#include <vector>

namespace talvora {

class FakeWindow : public Window {
public:
    explicit FakeWindow(WindowRequest s) : request(std::move(s)) {}
    WindowRequest request;
    bool visible = false;
    bool centered = false;
    int frontCount = 0;
    bool closed = false;
    std::function<void()> willClose;

    bool isVisible() const override { return visible; }
    void center() override { centered = true; }
    void makeKeyAndOrderFront() override {
        visible = true;
        ++frontCount;
    }
    void close() override {
        if (closed) return;
        closed = true;
        visible = false;
        if (auto fn = std::exchange(willClose, nullptr)) fn();
    }
    void setWillClose(std::function<void()> handler) override { willClose = std::move(handler); }
    // The user presses the window's close button.
    void userClose() { close(); }
};

class FakeApplicationShell : public ApplicationShell {
public:
    ActivationPolicy policy = ActivationPolicy::Accessory;
    std::vector<ActivationPolicy> policyChanges;
    int activations = 0;
    // The activation token pending at each activation (empty: none).
    std::vector<std::string> activationTokens;
    std::string pendingActivationToken;
    int terminations = 0;
    int hides = 0, hideOthers = 0, aboutPanels = 0;
    std::vector<std::shared_ptr<FakeWindow>> windows;
    std::optional<Menu> menu;
    int menuSets = 0;

    void setActivationPolicy(ActivationPolicy p) override {
        policy = p;
        policyChanges.push_back(p);
    }
    ActivationPolicy activationPolicy() const override { return policy; }
    void activateIgnoringOtherApps() override {
        ++activations;
        activationTokens.push_back(std::exchange(pendingActivationToken, {}));
    }
    void useActivationToken(std::string token) override { pendingActivationToken = std::move(token); }
    void terminate() override { ++terminations; }
    void hide() override { ++hides; }
    void hideOtherApplications() override { ++hideOthers; }
    void orderFrontAboutPanel() override { ++aboutPanels; }
    std::shared_ptr<Window> makeWindow(const WindowRequest& request) override {
        auto w = std::make_shared<FakeWindow>(request);
        windows.push_back(w);
        return w;
    }
    bool hasVisibleWindows() const override {
        for (auto& w : windows)
            if (w->visible) return true;
        return false;
    }
    void setMainMenu(const Menu& m) override {
        menu = m;
        ++menuSets;
        mainMenuChanged.emit();
    }
    std::optional<Menu> mainMenu() const override { return menu; }
    // Another component replaces the main menu.
    void replaceMainMenuExternally(const Menu& m) { setMainMenu(m); }

    std::shared_ptr<FakeWindow> lastWindow(WindowContent content) const {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if ((*it)->request.content == content) return *it;
        return nullptr;
    }
};

} // namespace talvora
