#pragma once

#include "ui/settings/SettingsPageTestSupport.h"

namespace talvora::testing {

// One page of the dashboard in an offscreen window of its own, with the models the dashboard gives its
// pages (`page` is the view's file name, e.g. "DashboardSnippetsView.qml").
class DashboardPage : public SettingsPage {
public:
    DashboardPage(WindowServices services, const char* page, QSize size = QSize(732, 620))
        : SettingsPage(std::move(services), WindowContent::Dashboard,
                       QUrl(QStringLiteral("qrc:/ui/dashboard/") + QString::fromLatin1(page)), size) {}
};

} // namespace talvora::testing
