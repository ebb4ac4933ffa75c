#include "ui/settings/SettingsFrameModel.h"
#include "ui/QtText.h"

#include "app/AppState.h"
#include "ui/settings/SettingsGroup.h"

#include <QFile>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace talvora {

namespace {

const char* viewFileName(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::General: return "GeneralSettingsView.qml";
    case SettingsTab::SpeechModel: return "SpeechModelSettingsView.qml";
    case SettingsTab::VoiceCleanup: return "VoiceCleanupSettingsView.qml";
    case SettingsTab::Shortcuts: return "ShortcutsInputSettingsView.qml";
    case SettingsTab::OverlaySound: return "OverlaySoundSettingsView.qml";
    case SettingsTab::Meetings: return "MeetingsSettingsView.qml";
    case SettingsTab::Assistant: return "AssistantSettingsView.qml";
    case SettingsTab::Account: return "AccountSettingsView.qml";
    case SettingsTab::Permissions: return "PermissionsSettingsView.qml";
    case SettingsTab::About: return "AboutSettingsView.qml";
    case SettingsTab::RunLog: return "RunLogView.qml";
    case SettingsTab::Debug: return "DebugSettingsView.qml";
    }
    return "";
}
} // namespace

QUrl SettingsFrameModel::viewUrl(SettingsTab tab) {
    return QUrl(QStringLiteral("qrc:/ui/settings/") + QString::fromLatin1(viewFileName(tab)));
}

SettingsFrameModel::SettingsFrameModel(AppState& appState, std::vector<SettingsTab> visibleTabs,
                                       QWindow* window, QObject* parent,
                                       std::function<bool(const QUrl&)> hasView)
    : QObject(parent), appState_(appState), visibleTabs_(std::move(visibleTabs)), window_(window),
      hasView_(std::move(hasView)) {
    if (!hasView_) hasView_ = [](const QUrl& url) { return QFile::exists(":" + url.path()); };
    connection_ = appState_.selectedSettingsTab.observe([this](const std::optional<SettingsTab>&) {
        updateWindowTitle();
        Q_EMIT currentChanged();
    });
    updateWindowTitle();
}

SettingsFrameModel::~SettingsFrameModel() = default;

QVariantList SettingsFrameModel::groups() const {
    QVariantList result;
    for (SettingsGroup group : kSettingsGroups) {
        const auto tabs = tabsOf(group, visibleTabs_);
        if (tabs.empty()) continue;
        QVariantList rows;
        for (SettingsTab tab : tabs)
            rows.push_back(QVariantMap{{"id", toQString(rawValue(tab))},
                                       {"title", toQString(info(tab).title)},
                                       {"icon", toQString(info(tab).icon)}});
        result.push_back(QVariantMap{{"title", toQString(rawValue(group))}, {"tabs", rows}});
    }
    return result;
}

QStringList SettingsFrameModel::rowIds() const {
    QStringList ids;
    for (SettingsGroup group : kSettingsGroups)
        for (SettingsTab tab : tabsOf(group, visibleTabs_)) ids << toQString(rawValue(tab));
    return ids;
}

QString SettingsFrameModel::currentTab() const {
    return toQString(rawValue(shownSettingsTab(appState_.selectedSettingsTab())));
}

QString SettingsFrameModel::currentTitle() const {
    return toQString(info(shownSettingsTab(appState_.selectedSettingsTab())).title);
}

QUrl SettingsFrameModel::currentSource() const {
    const QUrl url = viewUrl(shownSettingsTab(appState_.selectedSettingsTab()));
    return hasView_(url) ? url : QUrl();
}

void SettingsFrameModel::select(const QString& id) {
    const auto tab = settingsTabFromRaw(id.toStdString());
    if (!tab || appState_.selectedSettingsTab() == tab) return;
    appState_.selectedSettingsTab.set(*tab);
}

void SettingsFrameModel::selectAdjacent(int step) {
    const QStringList ids = rowIds();
    const qsizetype at = ids.indexOf(currentTab());
    // A tab without a row (the debug tab stored in a build that hides it) moves to the first or last row.
    qsizetype next = at < 0 ? (step > 0 ? 0 : ids.size() - 1) : at + (step > 0 ? 1 : -1);
    if (next < 0 || next >= ids.size()) return;
    select(ids[next]);
}

void SettingsFrameModel::updateWindowTitle() {
    if (window_) window_->setTitle(currentTitle());
}

} // namespace talvora
