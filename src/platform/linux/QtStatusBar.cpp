#include "platform/linux/QtStatusBar.h"

#include "platform/linux/QtKeys.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace talvora {

namespace {
QString menuText(const std::string& title) {
    // '&' marks a mnemonic in Qt menus; show it literally.
    return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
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

void QtStatusItem::rebuildMenu(const Menu& menu) {
    // Deleted later rather than now: the menu may be rebuilt from the handler of one of these actions,
    // while Qt is still delivering its trigger.
    for (QAction* action : menu_.actions()) {
        menu_.removeAction(action);
        action->deleteLater();
    }
    actions_.clear();
    handlers_.clear();
    for (const auto& item : menu.items) {
        QAction* action = item.isSeparator ? menu_.addSeparator() : menu_.addAction(menuText(item.title));
        actions_.push_back(action);
        handlers_.push_back(nullptr);
        if (item.isSeparator) continue;
        const size_t index = handlers_.size() - 1;
        connect(action, &QAction::triggered, this, [this, index] {
            // Run a copy: the handler may set a new menu, which replaces the stored handlers.
            auto handler = index < handlers_.size() ? handlers_[index] : nullptr;
            if (handler) handler();
        });
    }
}

void QtStatusItem::setMenu(const Menu& menu) {
    bool sameShape = actions_.size() == menu.items.size();
    for (size_t i = 0; sameShape && i < menu.items.size(); ++i)
        sameShape = actions_[i]->isSeparator() == menu.items[i].isSeparator;
    // Updating the existing actions keeps an open menu open.
    if (!sameShape) rebuildMenu(menu);
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const auto& item = menu.items[i];
        if (item.isSeparator) continue;
        actions_[i]->setText(menuText(item.title));
        actions_[i]->setEnabled(item.enabled);
        actions_[i]->setShortcut(item.keyEquivalent ? qtKeySequence(*item.keyEquivalent) : QKeySequence());
        if (item.action)
            handlers_[i] = item.action;
        else if (item.standardAction == StandardAction::Terminate)
            handlers_[i] = [] { QCoreApplication::quit(); };
        else
            handlers_[i] = nullptr;
    }
}

void QtStatusItem::setMenuWillOpen(std::function<void()> willOpen) { willOpen_ = std::move(willOpen); }

void QtStatusItem::setMenuItemTitle(size_t index, const std::string& title) {
    if (index < actions_.size() && !actions_[index]->isSeparator()) actions_[index]->setText(menuText(title));
}

std::unique_ptr<StatusItem> QtStatusBar::makeStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        log_.info("this desktop has no status area yet; the status icon appears when one starts");
    return std::make_unique<QtStatusItem>();
}

} // namespace talvora
