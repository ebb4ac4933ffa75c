#pragma once

#include "platform/StatusItem.h"

#include <vector>

namespace talvora {

// A status item that remembers what it shows.
class FakeStatusItem : public StatusItem {
public:
    std::optional<IconShape> image;
    std::vector<TitleRun> title;
    std::string toolTip;
    bool visible = true;
    Menu menu;
    std::function<void()> willOpen;

    void setImage(const std::optional<IconShape>& icon) override { image = icon; }
    void setTitle(const std::vector<TitleRun>& runs) override { title = runs; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setMenu(const Menu& m) override { menu = m; }
    void setMenuWillOpen(std::function<void()> fn) override { willOpen = std::move(fn); }
    void setMenuItemTitle(size_t index, const std::string& text) override {
        if (index < menu.items.size()) menu.items[index].title = text;
    }

    std::string titleText() const {
        std::string s;
        for (const auto& r : title) s += r.text;
        return s;
    }
    // Opens the menu as the user would: the menu is rebuilt first.
    const Menu& open() {
        if (willOpen) willOpen();
        return menu;
    }
    const MenuItem* item(const std::string& itemTitle) const {
        for (const auto& i : menu.items)
            if (i.title == itemTitle) return &i;
        return nullptr;
    }
};

class FakeStatusBar : public StatusBar {
public:
    FakeStatusItem* last = nullptr;
    int made = 0;
    std::optional<bool> statusArea = true;
    std::optional<bool> hasStatusArea() const override { return statusArea; }
    std::unique_ptr<StatusItem> makeStatusItem() override {
        auto item = std::make_unique<FakeStatusItem>();
        last = item.get();
        ++made;
        return item;
    }
};

} // namespace talvora
