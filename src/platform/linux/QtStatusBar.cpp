#include "platform/linux/QtStatusBar.h"

#include "platform/linux/StatusAreaProbe.h"

#include "platform/linux/QtKeys.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace talvora {

namespace {
QString menuText(const std::string& title) {
    // '&' marks a mnemonic in Qt menus; show it literally. A tab starts the key column: a title (a
    // transcript, say) keeps its words together in the title column.
    return QString::fromStdString(title)
        .replace(QLatin1Char('&'), QLatin1String("&&"))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
}
} // namespace

QtStatusItem::QtStatusItem() {
    tray_.setContextMenu(&menu_);
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        if (willOpen_ && !inWillOpen_) {
            inWillOpen_ = true;
            auto willOpen = willOpen_; // the callback may replace itself
            willOpen();
            inWillOpen_ = false;
        }
    });
    // A left click shows the same menu as a right click, as a status item does.
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_.popup(QCursor::pos());
    });
}

QtStatusItem::~QtStatusItem() { tray_.setContextMenu(nullptr); }

QImage QtStatusItem::render(const std::optional<IconShape>& icon, const std::vector<TitleRun>& title,
                            int size, const QColor& ink) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    bool red = false;
    QString text;
    for (const auto& run : title) {
        if (run.color == TitleRun::Color::SystemRed)
            red = true;
        else
            text += QString::fromStdString(run.text);
    }
    text = text.trimmed();

    if (icon && icon->width > 0 && icon->height > 0) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (const auto& r : icon->rects)
            path.addRoundedRect(QRectF(r.x, r.y, r.width, r.height), r.radius, r.radius);
        double scale = std::min(size / icon->width, size / icon->height);
        painter.save();
        painter.translate((size - icon->width * scale) / 2, (size - icon->height * scale) / 2);
        painter.scale(scale, scale);
        // The shape is drawn with y up, like the platform's unflipped drawing space.
        painter.translate(0, icon->height);
        painter.scale(1, -1);
        painter.fillPath(path, ink);
        painter.restore();
    }
    const QColor systemRed(255, 59, 48);
    if (red) {
        double d = icon ? size * 0.42 : size * 0.7;
        QRectF dot = icon ? QRectF(size - d, size - d, d, d) : QRectF((size - d) / 2, (size - d) / 2, d, d);
        painter.setPen(Qt::NoPen);
        painter.setBrush(systemRed);
        painter.drawEllipse(dot);
    } else if (text == QString::fromUtf8(TitleRun::kCheckmark)) {
        // A tick in the lower left corner, clear of the icon's bars.
        QPen pen(ink, std::max(1.5, size * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(size * 0.06, size * 0.72);
        tick.lineTo(size * 0.2, size * 0.88);
        tick.lineTo(size * 0.46, size * 0.56);
        painter.drawPath(tick);
    } else if (!text.isEmpty()) {
        // A badge of three dots in the lower right corner stands for any other title text.
        double d = size * 0.14;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (int i = 0; i < 3; ++i)
            painter.drawEllipse(QRectF(size - (3 - i) * d * 1.5, size - d * 1.2, d, d));
    }
    return image;
}

void QtStatusItem::redraw() {
    QColor ink = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(render(image_, title_, size, ink)));
    tray_.setIcon(icon);
}

void QtStatusItem::setImage(const std::optional<IconShape>& icon) {
    image_ = icon;
    redraw();
}

void QtStatusItem::setTitle(const std::vector<TitleRun>& runs) {
    title_ = runs;
    redraw();
}

void QtStatusItem::setToolTip(const std::string& toolTip) {
    tray_.setToolTip(QString::fromStdString(toolTip));
}

void QtStatusItem::setVisible(bool visible) {
    visible_ = visible;
    tray_.setVisible(visible);
}

namespace {

// Whether the Qt menu has the same items, separators and submenus in the same places as `menu`.
bool sameShape(const QMenu& target, const Menu& menu) {
    const QList<QAction*> actions = target.actions();
    if (static_cast<size_t>(actions.size()) != menu.items.size()) return false;
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        const QAction* action = actions[static_cast<qsizetype>(i)];
        if (action->isSeparator() != item.isSeparator) return false;
        const QMenu* submenu = QMenu::menuInAction(action);
        if ((submenu != nullptr) != (item.submenu != nullptr)) return false;
        if (submenu && !sameShape(*submenu, *item.submenu)) return false;
    }
    return true;
}

// Deleted later rather than now: the menu may be rebuilt from the handler of one of these actions,
// while Qt is still delivering its trigger.
void clearLater(QMenu& target) {
    for (QAction* action : target.actions()) {
        target.removeAction(action);
        if (QMenu* submenu = QMenu::menuInAction(action))
            submenu->deleteLater(); // takes its own action with it
        else
            action->deleteLater();
    }
}

} // namespace

void QtStatusItem::addItems(QMenu& target, const Menu& menu) {
    for (const auto& item : menu.items) {
        if (item.isSeparator) {
            target.addSeparator();
            continue;
        }
        if (item.submenu) {
            addItems(*target.addMenu(menuText(item.title)), *item.submenu);
            continue;
        }
        QAction* action = target.addAction(menuText(item.title));
        const size_t index = handlers_.size();
        handlers_.push_back(nullptr);
        connect(action, &QAction::triggered, this, [this, index] {
            // Run a copy: the handler may set a new menu, which replaces the stored handlers.
            auto handler = index < handlers_.size() ? handlers_[index] : nullptr;
            if (handler) handler();
        });
    }
}

void QtStatusItem::rebuildMenu(const Menu& menu) {
    clearLater(menu_);
    handlers_.clear();
    addItems(menu_, menu);
}

void QtStatusItem::updateItems(QMenu& target, const Menu& menu, size_t& handler) {
    const QList<QAction*> actions = target.actions();
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const auto& item = menu.items[i];
        QAction* action = actions[static_cast<qsizetype>(i)];
        if (item.isSeparator) continue;
        action->setText(menuText(item.title));
        action->setEnabled(item.enabled);
        if (QMenu* submenu = QMenu::menuInAction(action)) {
            submenu->setTitle(menuText(item.title));
            updateItems(*submenu, *item.submenu, handler);
            continue;
        }
        action->setShortcut(item.keyEquivalent ? qtKeySequence(*item.keyEquivalent) : QKeySequence());
        if (item.action)
            handlers_[handler] = item.action;
        else if (item.standardAction == StandardAction::Terminate)
            handlers_[handler] = [] { QCoreApplication::quit(); };
        else
            handlers_[handler] = nullptr;
        ++handler;
    }
}

void QtStatusItem::setMenu(const Menu& menu) {
    // Updating the existing actions keeps an open menu open.
    if (!sameShape(menu_, menu)) rebuildMenu(menu);
    size_t handler = 0;
    updateItems(menu_, menu, handler);
}

void QtStatusItem::setMenuWillOpen(std::function<void()> willOpen) { willOpen_ = std::move(willOpen); }

void QtStatusItem::setMenuItemTitle(size_t index, const std::string& title) {
    const QList<QAction*> actions = menu_.actions();
    if (index < static_cast<size_t>(actions.size()) && !actions[static_cast<qsizetype>(index)]->isSeparator())
        actions[static_cast<qsizetype>(index)]->setText(menuText(title));
}

QtStatusBar::QtStatusBar(Scheduler& main) : main_(main) { refreshStatusArea(); }

std::unique_ptr<StatusItem> QtStatusBar::makeStatusItem() { return std::make_unique<QtStatusItem>(); }

void QtStatusBar::refreshStatusArea() {
    probes_.runThenPost(
        main_, [] { return StatusAreaProbe::look(); },
        lifetime_.guard([this](StatusAreaProbe::Answer answer) {
            const auto present = answer.present();
            if (!told_ || present != statusArea_)
                log_.info("status area: %s", !present   ? "unknown (neither the session bus nor "
                                                          "an X display answered)"
                                             : *present ? "present"
                                                        : "none (no status notifier host, no "
                                                          "X11 system tray)");
            told_ = true;
            if (present == statusArea_) return;
            statusArea_ = present;
            statusAreaChanged.emit();
        }));
}

} // namespace talvora
