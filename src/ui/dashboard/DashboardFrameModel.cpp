#include "ui/dashboard/DashboardFrameModel.h"
#include "ui/QtText.h"

#include "app/AppNotifications.h"
#include "foundation/NotificationCenter.h"
#include "ui/kit/AppIconShape.h"

#include <QFile>
#include <QVariantMap>
#include <QWindow>

namespace talvora {

QUrl DashboardFrameModel::viewUrl(DashboardTab tab) {
    return QUrl(QStringLiteral("qrc:/ui/dashboard/") + toQString(info(tab).viewFile));
}

DashboardFrameModel::DashboardFrameModel(NotificationCenter* notifications, QWindow* window, QObject* parent,
                                         std::function<bool(const QUrl&)> hasView)
    : QObject(parent), notifications_(notifications), window_(window), hasView_(std::move(hasView)) {
    if (!hasView_) hasView_ = [](const QUrl& url) { return QFile::exists(":" + url.path()); };
    updateWindowTitle();
}

QVariantList DashboardFrameModel::tabs() const {
    QVariantList rows;
    for (const auto& tab : kDashboardTabs)
        rows.push_back(QVariantMap{
            {"id", toQString(tab.id)}, {"title", toQString(tab.title)}, {"icon", toQString(tab.icon)}});
    return rows;
}

QString DashboardFrameModel::selectedTab() const {
    return selection_ ? toQString(info(*selection_).id) : QString();
}

QString DashboardFrameModel::currentTitle() const {
    return toQString(info(shownDashboardTab(selection_)).title);
}

QUrl DashboardFrameModel::currentSource() const {
    const QUrl url = viewUrl(shownDashboardTab(selection_));
    return hasView_(url) ? url : QUrl();
}

QVariantList DashboardFrameModel::appIconRects() const { return talvora::appIconRects(); }
QSizeF DashboardFrameModel::appIconGrid() const { return talvora::appIconGrid(); }

void DashboardFrameModel::select(const QString& id) {
    std::optional<DashboardTab> next;
    if (!id.isEmpty()) {
        next = dashboardTabFromRaw(id.toStdString());
        if (!next) return;
    }
    if (next == selection_) return;
    selection_ = next;
    updateWindowTitle();
    Q_EMIT currentChanged();
}

void DashboardFrameModel::selectAdjacent(int step) {
    const int count = static_cast<int>(kDashboardTabs.size());
    const int at = static_cast<int>(shownDashboardTab(selection_));
    const int next = at + (step > 0 ? 1 : -1);
    if (next < 0 || next >= count) return;
    select(toQString(kDashboardTabs[static_cast<size_t>(next)].id));
}

void DashboardFrameModel::showSettings() {
    if (notifications_) notifications_->post(notifications::kShowSettings);
}

void DashboardFrameModel::showSetup() {
    if (notifications_) notifications_->post(notifications::kShowSetup);
}

void DashboardFrameModel::updateWindowTitle() {
    if (window_) window_->setTitle(currentTitle());
}

} // namespace talvora
