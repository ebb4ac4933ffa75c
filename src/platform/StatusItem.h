#pragma once

#include "foundation/Signal.h"
#include "platform/Menu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A drawn monochrome icon: rounded rectangles in points, filled with the even-odd rule, so shapes
// inside shapes are holes.
struct IconShape {
    struct RoundedRect {
        double x, y, width, height, radius;
    };
    double width = 0;
    double height = 0;
    std::vector<RoundedRect> rects;
    std::string accessibilityDescription;
};

// One run of the status item's title, in the label colour or the system's red.
struct TitleRun {
    enum class Color { Label, SystemRed };
    // A title of this text alone is a checkmark beside the icon (a confirmation).
    static constexpr const char* kCheckmark = "\u2713";
    std::string text;
    Color color = Color::Label;
};

// The application's icon in the desktop's status area, with its menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // No image when nothing is given.
    virtual void setImage(const std::optional<IconShape>& icon) = 0;
    // Text shown beside the image, in a monospaced-digit font; empty removes it.
    virtual void setTitle(const std::vector<TitleRun>& runs) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Replaces the menu's items; `willOpen` runs each time just before the menu opens.
    virtual void setMenu(const Menu& menu) = 0;
    virtual void setMenuWillOpen(std::function<void()> willOpen) = 0;
    // Retitles one item of the current menu in place (also while it is open).
    virtual void setMenuItemTitle(size_t index, const std::string& title) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual std::unique_ptr<StatusItem> makeStatusItem() = 0;
    // Whether the desktop shows status icons at all; nothing while that is not known. A desktop without
    // a status area shows the item nowhere.
    virtual std::optional<bool> hasStatusArea() const = 0;
    // Looks again (the answer may come later, through statusAreaChanged).
    virtual void refreshStatusArea() {}
    Signal<> statusAreaChanged;
};

} // namespace talvora
