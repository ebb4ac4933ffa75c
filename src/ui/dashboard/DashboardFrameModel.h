#pragma once

#include "ui/dashboard/DashboardTab.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

class QWindow;

namespace talvora {

class NotificationCenter;

// The dashboard window's frame: the sidebar's pages, the selected one (not kept: a new window starts on
// the home page), the page's view, and the two action rows. The window's title follows the page.
class DashboardFrameModel : public QObject {
    Q_OBJECT
    // [{ id, title, icon }] in sidebar order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // The selected row's id, empty when the user cleared the selection (the home page shows then).
    Q_PROPERTY(QString selectedTab READ selectedTab NOTIFY currentChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentChanged)
    // The page's view, or empty while the page has none (a placeholder shows).
    Q_PROPERTY(QUrl currentSource READ currentSource NOTIFY currentChanged)
    // The brand row's icon: the status item's mark.
    Q_PROPERTY(QVariantList appIconRects READ appIconRects CONSTANT)
    Q_PROPERTY(QSizeF appIconGrid READ appIconGrid CONSTANT)
public:
    // `notifications` (may be null) carries the action rows' requests to the application; `hasView`
    // tells whether a view file exists (the packaged views by default).
    DashboardFrameModel(NotificationCenter* notifications, QWindow* window, QObject* parent = nullptr,
                        std::function<bool(const QUrl&)> hasView = {});

    QVariantList tabs() const;
    QString selectedTab() const;
    QString currentTitle() const;
    QUrl currentSource() const;
    QVariantList appIconRects() const;
    QSizeF appIconGrid() const;

    // A sidebar click; an empty id clears the selection, an unknown one changes nothing.
    Q_INVOKABLE void select(const QString& id);
    // The row above or below the selected one (`step` -1 or 1); nothing past either end.
    Q_INVOKABLE void selectAdjacent(int step);
    // The footer's rows: open the settings window, run the setup again.
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void showSetup();

    static QUrl viewUrl(DashboardTab tab);

Q_SIGNALS:
    void currentChanged();

private:
    void updateWindowTitle();

    NotificationCenter* notifications_;
    QWindow* window_;
    std::function<bool(const QUrl&)> hasView_;
    std::optional<DashboardTab> selection_ = DashboardTab::Home;
};

} // namespace talvora
