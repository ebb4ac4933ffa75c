#pragma once

#include "overlays/HoverTracker.h"
#include "overlays/MeetingOverlayPanel.h"
#include "overlays/MeetingOverlayText.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>

namespace talvora {

// What the meeting panel's views show and call: the record prompt, the recording indicator or the
// processing line, from the manager's state; every control calls one of the manager's actions.
class MeetingOverlayViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString promptTitle READ promptTitle CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString iconSource READ iconSource NOTIFY stateChanged)
    Q_PROPERTY(QString startLabel READ startLabel CONSTANT)
    Q_PROPERTY(QString startToolTip READ startToolTip NOTIFY stateChanged)
    Q_PROPERTY(QString scopeMenuToolTip READ scopeMenuToolTip CONSTANT)
    Q_PROPERTY(QVariantList scopeEntries READ scopeEntries NOTIFY stateChanged)
    Q_PROPERTY(QString muteTitle READ muteTitle NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY stateChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY stateChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stateChanged)
    Q_PROPERTY(QString processingMessage READ processingMessage NOTIFY stateChanged)
    Q_PROPERTY(bool scopeMenuOpen READ scopeMenuOpen NOTIFY scopeMenuOpenChanged)
public:
    // The icon of an installed application, by its identifier, as the application icon provider draws
    // it (a theme icon name or an image file); nothing when there is none.
    using IconLookup = std::function<std::optional<std::string>(const std::string& bundleID)>;

    explicit MeetingOverlayViewModel(IconLookup iconLookup = {}, QObject* parent = nullptr);

    void setState(const MeetingOverlayState& state);
    const MeetingOverlayState& state() const { return state_; }
    void setActions(MeetingOverlayActions actions) { actions_ = std::move(actions); }
    void setHoverHandler(std::function<void(bool inside)> handler) {
        hover_.onHoverChange = std::move(handler);
    }

    QString phase() const;
    QString promptTitle() const { return QString::fromUtf8(kMeetingPromptTitle); }
    QString subtitle() const;
    QString iconSource() const { return iconSource_; }
    QString startLabel() const { return QStringLiteral("Start recording"); }
    QString startToolTip() const;
    QString scopeMenuToolTip() const { return QStringLiteral("Choose what audio to capture"); }
    // {title, description, scope} for each scope, in menu order.
    QVariantList scopeEntries() const;
    QString muteTitle() const;
    QString elapsedText() const;
    bool expanded() const { return state_.expanded; }
    bool stopping() const { return state_.stopping; }
    QString processingMessage() const { return QString::fromStdString(state_.processingMessage); }
    bool scopeMenuOpen() const { return scopeMenuOpen_; }

    // The controls. `scope` is the index of a scope in the menu's order.
    Q_INVOKABLE void startDefault();
    Q_INVOKABLE void startWithScope(int scope);
    Q_INVOKABLE void mute();
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dragChanged(double dx, double dy);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void setPointerInside(bool inside) { hover_.update(inside); }
    // The chevron: opens the scope menu below the point (global pixels), or closes it.
    Q_INVOKABLE void toggleScopeMenu(double globalX, double globalY);
    Q_INVOKABLE void closeScopeMenu();
    // A control's tool tip, in a window of its own beside the control, and away again. `x`, `y`,
    // `width`, `height`: the control's frame in global pixels.
    Q_INVOKABLE void showToolTip(const QString& text, double x, double y, double width, double height);
    Q_INVOKABLE void hideToolTip();

Q_SIGNALS:
    void stateChanged();
    void scopeMenuOpenChanged();
    // The panel's window shows the menu there.
    void scopeMenuRequested(double globalX, double globalY);

private:
    MeetingOverlayState state_;
    MeetingOverlayActions actions_;
    IconLookup iconLookup_;
    QString iconSource_;
    bool scopeMenuOpen_ = false;
    HoverTracker hover_;
};

} // namespace talvora
