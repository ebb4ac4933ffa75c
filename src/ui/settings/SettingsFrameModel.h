#pragma once

#include "app/SettingsTab.h"
#include "foundation/Signal.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <vector>

class QWindow;

namespace talvora {

class AppState;

// The settings window's frame: the sidebar's groups of tabs and the page of the selected tab, which the
// controller keeps (so the window reopens on it). The window's title follows the tab.
class SettingsFrameModel : public QObject {
    Q_OBJECT
    // [{ title, tabs: [{ id, title, icon }] }], groups without tabs left out.
    Q_PROPERTY(QVariantList groups READ groups CONSTANT)
    // Every sidebar row's tab id, top to bottom (for moving through them with the arrow keys).
    Q_PROPERTY(QStringList rowIds READ rowIds CONSTANT)
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY currentChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentChanged)
    // The page's view, or empty while the tab has none yet (a placeholder shows).
    Q_PROPERTY(QUrl currentSource READ currentSource NOTIFY currentChanged)
public:
    // `hasView` tells whether a view file exists (the packaged views by default).
    SettingsFrameModel(AppState& appState, std::vector<SettingsTab> visibleTabs, QWindow* window,
                       QObject* parent = nullptr, std::function<bool(const QUrl&)> hasView = {});
    ~SettingsFrameModel() override;

    QVariantList groups() const;
    QStringList rowIds() const;
    QString currentTab() const;
    QString currentTitle() const;
    QUrl currentSource() const;

    // A sidebar click; an empty or unknown id (a click into empty space) changes nothing.
    Q_INVOKABLE void select(const QString& id);
    // The row above or below the current one (`step` -1 or 1); nothing past either end.
    Q_INVOKABLE void selectAdjacent(int step);

    // The view file of a tab's page, under the settings folder of the packaged views.
    static QUrl viewUrl(SettingsTab tab);

Q_SIGNALS:
    void currentChanged();

private:
    void updateWindowTitle();

    AppState& appState_;
    std::vector<SettingsTab> visibleTabs_;
    QWindow* window_;
    std::function<bool(const QUrl&)> hasView_;
    Connection connection_;
};

} // namespace talvora
