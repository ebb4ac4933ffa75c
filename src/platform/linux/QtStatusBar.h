#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/StatusItem.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

namespace talvora {

// The status item as a system tray icon. The tray shows only an icon, so the title beside the icon is
// drawn into it: a red dot while recording (the clock is in the tool tip) and a small badge for other
// text such as the busy ellipsis, and a checkmark for the checkmark title. Submenus open from their
// items.
class QtStatusItem : public QObject, public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;

    void setImage(const std::optional<IconShape>& icon) override;
    void setTitle(const std::vector<TitleRun>& runs) override;
    void setToolTip(const std::string& toolTip) override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setMenu(const Menu& menu) override;
    void setMenuWillOpen(std::function<void()> willOpen) override;
    void setMenuItemTitle(size_t index, const std::string& title) override;

    // The icon as currently drawn (for checks and screenshots).
    QIcon currentIcon() const { return tray_.icon(); }
    // Where the tray shows the icon on screen; empty while no tray holds it.
    QRect trayGeometry() const { return tray_.geometry(); }
    QMenu* menu() { return &menu_; }

    static QImage render(const std::optional<IconShape>& icon, const std::vector<TitleRun>& title, int size,
                         const QColor& ink);

private:
    void redraw();
    void rebuildMenu(const Menu& menu);
    void addItems(QMenu& target, const Menu& menu);
    void updateItems(QMenu& target, const Menu& menu, size_t& handler);

    QSystemTrayIcon tray_;
    QMenu menu_;
    // The handlers of the command items of the menu and its submenus, in the order the items appear.
    std::vector<std::function<void()>> handlers_;
    std::optional<IconShape> image_;
    std::vector<TitleRun> title_;
    std::function<void()> willOpen_;
    bool visible_ = false;
    bool inWillOpen_ = false;
};

// Finds out on a queue of its own whether the desktop has a status area (at construction and when asked
// again), and tells the main thread.
class QtStatusBar : public StatusBar {
public:
    explicit QtStatusBar(Scheduler& main);
    std::unique_ptr<StatusItem> makeStatusItem() override;
    std::optional<bool> hasStatusArea() const override { return statusArea_; }
    void refreshStatusArea() override;

private:
    Scheduler& main_;
    std::optional<bool> statusArea_;
    bool told_ = false;
    Logger log_{"Launch"};
    Lifetime lifetime_;
    SerialQueue probes_{"status-area"};
};

} // namespace talvora
