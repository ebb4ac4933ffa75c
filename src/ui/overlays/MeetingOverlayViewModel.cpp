#include "ui/overlays/MeetingOverlayViewModel.h"
#include "ui/QtText.h"

#include "overlays/MeetingOverlayText.h"
#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"

#include <QRectF>
#include <QUrl>
#include <QVariantMap>

namespace talvora {

MeetingOverlayViewModel::MeetingOverlayViewModel(IconLookup iconLookup, QObject* parent)
    : QObject(parent), iconLookup_(std::move(iconLookup)) {}

void MeetingOverlayViewModel::setState(const MeetingOverlayState& state) {
    if (state == state_ && !iconSource_.isNull()) return;
    const bool newApp = state.bundleID != state_.bundleID || iconSource_.isNull();
    state_ = state;
    if (newApp) {
        iconSource_ = QStringLiteral("");
        if (iconLookup_ && state_.bundleID && !state_.bundleID->empty()) {
            if (auto icon = iconLookup_(*state_.bundleID);
                icon && ApplicationIconProvider::canDraw(toQString(*icon)))
                iconSource_ = QStringLiteral("image://%1/").arg(QString::fromUtf8(kApplicationIconProvider)) +
                              QString::fromUtf8(QUrl::toPercentEncoding(toQString(*icon)));
        }
    }
    if (state_.phase != MeetingOverlayPhase::prompt) closeScopeMenu();
    Q_EMIT stateChanged();
}

QString MeetingOverlayViewModel::phase() const {
    switch (state_.phase) {
    case MeetingOverlayPhase::prompt: return QStringLiteral("prompt");
    case MeetingOverlayPhase::indicator: return QStringLiteral("indicator");
    case MeetingOverlayPhase::processing: return QStringLiteral("processing");
    }
    return {};
}

QString MeetingOverlayViewModel::subtitle() const {
    return toQString(meetingPromptSubtitle(state_.sourceName, state_.appName));
}

QString MeetingOverlayViewModel::startToolTip() const {
    return toQString(meetingScopeDescription(state_.defaultScope));
}

QVariantList MeetingOverlayViewModel::scopeEntries() const {
    QVariantList entries;
    for (size_t i = 0; i < kAllSystemAudioScopes.size(); ++i) {
        const SystemAudioScope scope = kAllSystemAudioScopes[i];
        entries.push_back(QVariantMap{{"title", toQString(meetingScopeMenuTitle(scope, state_.defaultScope))},
                                      {"description", toQString(meetingScopeDescription(scope))},
                                      {"scope", static_cast<int>(i)}});
    }
    return entries;
}

QString MeetingOverlayViewModel::muteTitle() const { return toQString(meetingMuteTitle(state_.appName)); }

QString MeetingOverlayViewModel::elapsedText() const { return toQString(meetingElapsedText(state_.elapsed)); }

void MeetingOverlayViewModel::startDefault() {
    closeScopeMenu();
    if (auto action = actions_.start) action(state_.defaultScope);
}

void MeetingOverlayViewModel::startWithScope(int scope) {
    closeScopeMenu();
    if (scope < 0 || static_cast<size_t>(scope) >= kAllSystemAudioScopes.size()) return;
    if (auto action = actions_.start) action(kAllSystemAudioScopes[static_cast<size_t>(scope)]);
}

void MeetingOverlayViewModel::mute() {
    closeScopeMenu();
    if (auto action = actions_.mute) action();
}

void MeetingOverlayViewModel::dismiss() {
    closeScopeMenu();
    if (auto action = actions_.dismiss) action();
}

void MeetingOverlayViewModel::stop() {
    if (auto action = actions_.stop) action();
}

void MeetingOverlayViewModel::cancel() {
    // The discard button takes no clicks while it is hidden.
    if (!state_.expanded || state_.stopping) return;
    if (auto action = actions_.cancel) action();
}

void MeetingOverlayViewModel::dragChanged(double dx, double dy) {
    if (auto action = actions_.dragChanged) action(dx, dy);
}

void MeetingOverlayViewModel::dragEnded() {
    if (auto action = actions_.dragEnded) action();
}

void MeetingOverlayViewModel::toggleScopeMenu(double globalX, double globalY) {
    if (scopeMenuOpen_) {
        closeScopeMenu();
        return;
    }
    scopeMenuOpen_ = true;
    Q_EMIT scopeMenuOpenChanged();
    Q_EMIT scopeMenuRequested(globalX, globalY);
}

void MeetingOverlayViewModel::closeScopeMenu() {
    if (!scopeMenuOpen_) return;
    scopeMenuOpen_ = false;
    Q_EMIT scopeMenuOpenChanged();
}

void MeetingOverlayViewModel::showToolTip(const QString& text, double x, double y, double width,
                                          double height) {
    showOverlayToolTip(text, QRectF(x, y, width, height).toAlignedRect());
}

void MeetingOverlayViewModel::hideToolTip() { hideOverlayToolTip(); }

} // namespace talvora
