#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "overlays/IslandGeometry.h"
#include "overlays/NotchCopyCard.h"
#include "overlays/NotchIslandModel.h"
#include "overlays/NotchRecentRow.h"

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace talvora {

class Pasteboard;

// What the island's view draws: the island model with the decisions of IslandGeometry made here, each
// group of values announced only when it changed. The input level never passes through here as a
// change: the waveform pulls it once per frame (levelNow()), so a level repaints the bars alone; the
// elapsed time and the live text have signals of their own and touch nothing else.
//
// The view-local flags of the copy card and of the recent rows live here too, as long as the card or
// the row is on screen. Main thread only.
class IslandViewModel : public QObject {
    Q_OBJECT
    // ---- What is shown ----
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString variant READ variant NOTIFY stateChanged)
    Q_PROPERTY(bool hovering READ hovering NOTIFY stateChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY stateChanged)
    Q_PROPERTY(bool hasNotch READ hasNotch NOTIFY stateChanged)
    Q_PROPERTY(bool livePreviewEnabled READ livePreviewEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showsTimerInsteadOfWave READ showsTimerInsteadOfWave NOTIFY stateChanged)
    Q_PROPERTY(bool showsLabelInsteadOfIndicator READ showsLabelInsteadOfIndicator NOTIFY stateChanged)
    Q_PROPERTY(bool showsDropdownBody READ showsDropdownBody NOTIFY stateChanged)
    // Which row the strip shows: "flankRow", "errorRow", "updateRow", "pillRow", "pillErrorRow",
    // "pillUpdateRow" or "" (the copy card's empty strip).
    Q_PROPERTY(QString stripKind READ stripKind NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY stateChanged)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY stateChanged)
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString updateAvailableLabel READ updateAvailableLabel CONSTANT)
    Q_PROPERTY(QString recentCaption READ recentCaption CONSTANT)
    Q_PROPERTY(QString quickActionsCaption READ quickActionsCaption CONSTANT)
    Q_PROPERTY(QString copyToolTip READ copyToolTip CONSTANT)
    Q_PROPERTY(QString discardMeetingName READ discardMeetingName CONSTANT)
    Q_PROPERTY(QString finishMeetingName READ finishMeetingName CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)
    Q_PROPERTY(QString elapsedLabel READ elapsedLabel NOTIFY elapsedLabelChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY liveTextChanged)

    // ---- Sizes and outline (logical pixels) ----
    Q_PROPERTY(double islandWidth READ islandWidth NOTIFY geometryChanged)
    Q_PROPERTY(double islandHeight READ islandHeight NOTIFY geometryChanged)
    Q_PROPERTY(double barHeight READ barHeight NOTIFY geometryChanged)
    Q_PROPERTY(double stripHeight READ stripHeight NOTIFY geometryChanged)
    Q_PROPERTY(double columnWidth READ columnWidth NOTIFY geometryChanged)
    Q_PROPERTY(double flankWidth READ flankWidth NOTIFY geometryChanged)
    Q_PROPERTY(double innerWidth READ innerWidth NOTIFY geometryChanged)
    Q_PROPERTY(double errorSideWidth READ errorSideWidth NOTIFY geometryChanged)
    // The lines of the banner's message: more than one for a notice that wraps.
    Q_PROPERTY(int messageLines READ messageLines NOTIFY geometryChanged)
    Q_PROPERTY(double messageLineHeight READ messageLineHeight CONSTANT)
    Q_PROPERTY(bool outlineFused READ outlineFused NOTIFY geometryChanged)
    Q_PROPERTY(double cutoutWidth READ cutoutWidth NOTIFY geometryChanged)
    Q_PROPERTY(double outlineBarHeight READ outlineBarHeight NOTIFY geometryChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius NOTIFY geometryChanged)
    Q_PROPERTY(double flare READ flare NOTIFY geometryChanged)
    Q_PROPERTY(double topRadius READ topRadius NOTIFY geometryChanged)
    Q_PROPERTY(double bottomRadius READ bottomRadius NOTIFY geometryChanged)
    Q_PROPERTY(double topInset READ topInset NOTIFY geometryChanged)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity NOTIFY geometryChanged)
    Q_PROPERTY(double shadowRadius READ shadowRadius NOTIFY geometryChanged)
    Q_PROPERTY(double shadowOffsetY READ shadowOffsetY NOTIFY geometryChanged)
    Q_PROPERTY(double fillOpacity READ fillOpacity NOTIFY geometryChanged)
    // Whether the latest change moves with the island's spring: only a change of phase, hover,
    // expansion or the number of recent transcripts does, and none while the controller draws at once.
    // Announced before the sizes it applies to.
    Q_PROPERTY(bool animate READ animate NOTIFY animateChanged)
    Q_PROPERTY(int springDuration READ springDuration CONSTANT)
    Q_PROPERTY(QEasingCurve springEasing READ springEasing CONSTANT)
    Q_PROPERTY(int revealDuration READ revealDuration CONSTANT)

    // ---- Expanded panel ----
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(QVariantList recentCopied READ recentCopied NOTIFY recentCopiedChanged)
    // One entry per quick action, in their order: {symbol, title, hint}.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY actionsChanged)

    // ---- Copy card ----
    Q_PROPERTY(QString copyText READ copyText NOTIFY copyCardChanged)
    Q_PROPERTY(bool permissionMissing READ permissionMissing NOTIFY copyCardChanged)
    Q_PROPERTY(QString copyHeadline READ copyHeadline NOTIFY copyCardChanged)
    Q_PROPERTY(QString copyNote READ copyNote NOTIFY copyCardChanged)
    Q_PROPERTY(bool showsRegrant READ showsRegrant NOTIFY copyCardChanged)
    Q_PROPERTY(QString regrantLabel READ regrantLabel NOTIFY copyCardChanged)
    Q_PROPERTY(bool hasCopyApp READ hasCopyApp NOTIFY copyCardChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copyFlagsChanged)
    Q_PROPERTY(bool taughtApp READ taughtApp NOTIFY copyFlagsChanged)
    Q_PROPERTY(QString copyButtonLabel READ copyButtonLabel NOTIFY copyFlagsChanged)
    Q_PROPERTY(QString alwaysPasteLabel READ alwaysPasteLabel NOTIFY copyFlagsChanged)
    Q_PROPERTY(QString alwaysPasteToolTip READ alwaysPasteToolTip NOTIFY copyFlagsChanged)

public:
    // `main` runs the recent rows' delayed resets; the copy buttons write to `pasteboard`.
    IslandViewModel(Scheduler& main, Pasteboard& pasteboard, QObject* parent = nullptr);
    ~IslandViewModel() override;

    // Starts drawing the model (which must outlive this or be detached first).
    void attach(NotchIslandModel& model);
    void detach();
    bool isAttached() const { return model_ != nullptr; }

    // The drawn width of an error message in the banner's font (11.5 semibold, one line), as the
    // controller sizes the window with it.
    static double errorTextWidth(std::string_view message);
    // The spring the island moves with (response 0.32 s, damping 0.82) as a timing curve.
    static QEasingCurve islandSpringCurve();

    QString phase() const { return phase_; }
    QString variant() const { return variant_; }
    bool hovering() const { return state_.hovering; }
    bool expanded() const { return state_.expanded; }
    bool hasNotch() const { return state_.hasNotch; }
    bool livePreviewEnabled() const { return state_.livePreviewEnabled; }
    bool showsTimerInsteadOfWave() const;
    bool showsLabelInsteadOfIndicator() const;
    bool showsDropdownBody() const { return IslandGeometry::showsDropdownBody(layout_); }
    QString stripKind() const;
    QString message() const;
    QString versionText() const;
    QString phaseLabel() const;
    QString productName() const;
    QString updateAvailableLabel() const;
    QString recentCaption() const;
    QString quickActionsCaption() const;
    QString copyToolTip() const;
    QString discardMeetingName() const;
    QString finishMeetingName() const;
    QColor accentColor() const { return accent_; }
    QString elapsedLabel() const { return elapsedLabel_; }
    QString liveText() const { return liveText_; }

    double islandWidth() const { return size_.width; }
    double islandHeight() const { return size_.height; }
    double barHeight() const { return IslandGeometry::barHeight(layout_); }
    double stripHeight() const { return IslandGeometry::stripHeight(layout_); }
    double columnWidth() const { return IslandGeometry::columnWidth(layout_); }
    double flankWidth() const { return IslandGeometry::flankWidth(layout_); }
    double innerWidth() const { return IslandGeometry::innerWidth(layout_); }
    double errorSideWidth() const;
    int messageLines() const { return static_cast<int>(layout_.errorLines); }
    static double messageLineHeight() { return IslandGeometry::noticeLineHeight; }
    bool outlineFused() const { return outline_.fused; }
    double cutoutWidth() const { return outline_.shape.cutoutWidth; }
    double outlineBarHeight() const { return outline_.shape.barHeight; }
    double cornerRadius() const { return outline_.shape.cornerRadius; }
    double flare() const { return outline_.shape.flare; }
    double topRadius() const { return outline_.topRadius; }
    double bottomRadius() const { return outline_.bottomRadius; }
    double topInset() const { return outline_.topInset; }
    double shadowOpacity() const { return shadow_.opacity; }
    double shadowRadius() const { return shadow_.radius; }
    double shadowOffsetY() const { return shadow_.offsetY; }
    double fillOpacity() const { return IslandGeometry::fillOpacity(layout_.hasNotch); }
    bool animate() const { return animate_; }
    int springDuration() const;
    QEasingCurve springEasing() const { return islandSpringCurve(); }
    int revealDuration() const;

    QStringList recent() const { return recent_; }
    QVariantList recentCopied() const;
    QVariantList actions() const { return actions_; }

    QString copyText() const { return copyText_; }
    // A permission is missing (accessibility, typing) or typing is not possible: the card warns.
    bool permissionMissing() const { return copyPromptStays(reason_); }
    QString copyHeadline() const;
    // What else the user must hear, under the headline (empty: none).
    QString copyNote() const { return copyNote_; }
    bool showsRegrant() const { return showsRegrant_; }
    QString regrantLabel() const;
    bool hasCopyApp() const { return copyApp_.has_value(); }
    bool copied() const { return card_ && card_->copied(); }
    bool taughtApp() const { return card_ && card_->taughtApp(); }
    QString copyButtonLabel() const;
    QString alwaysPasteLabel() const;
    QString alwaysPasteToolTip() const;

    // The input level for the waveform now: the provider's value within 0 … 1, 0 without one.
    double levelNow() const;
    // The layout input the view draws now (for checks).
    const IslandLayoutInput& layoutInput() const { return layout_; }

    // ---- Taps; each calls the model's function when it is set ----
    Q_INVOKABLE void stripTapped();
    Q_INVOKABLE void discardTapped();
    Q_INVOKABLE void finishTapped();
    Q_INVOKABLE void performAction(int index);
    // The copy card: copies its text once, then tells the controller.
    Q_INVOKABLE void copyCard();
    Q_INVOKABLE void regrant();
    // Adds the copy card's application to the always-paste list, once.
    Q_INVOKABLE void alwaysPaste();
    // Copies a recent transcript (trimmed); the row shows a check mark for 1.2 s.
    Q_INVOKABLE void copyRecent(int index);
    // Tool tips live in windows of their own: the island's window is too small to hold one.
    // `x`, `y`, `width`, `height`: the control's frame in global pixels.
    Q_INVOKABLE void showToolTip(const QString& text, double x, double y, double width, double height);
    Q_INVOKABLE void hideToolTip();

    // The card and the rows on screen now, if any (for checks).
    const NotchCopyCard* copyCardState() const { return card_.get(); }
    const NotchRecentRow* recentRow(size_t index) const {
        return index < recentRows_.size() ? recentRows_[index].get() : nullptr;
    }

Q_SIGNALS:
    void stateChanged();
    void geometryChanged();
    void animateChanged();
    void accentColorChanged();
    void elapsedLabelChanged();
    void liveTextChanged();
    void recentChanged();
    void recentCopiedChanged();
    void actionsChanged();
    void copyCardChanged();
    void copyFlagsChanged();

private:
    // The fields the spring is keyed on.
    struct AnimKey {
        NotchIslandPhase phase;
        bool hovering = false;
        bool expanded = false;
        size_t recentCount = 0;
        bool operator==(const AnimKey&) const = default;
    };

    void refresh();
    void refreshElapsed();
    void refreshLiveText();
    void refreshColor();
    void refreshRecent();
    void refreshCopyCard();
    void refreshActions();
    NotchCopyCard::Content cardContent() const;
    void refreshRecentRows(bool onScreen);
    IslandLayoutInput makeLayoutInput() const;

    Scheduler& main_;
    Pasteboard& pasteboard_;
    NotchIslandModel* model_ = nullptr;
    std::vector<Connection> connections_;

    IslandLayoutInput layout_;
    bool hasLayout_ = false;
    AnimKey key_;
    IslandSize size_;
    IslandOutline outline_;
    IslandShadow shadow_;
    QString phase_, variant_;
    bool animate_ = false;
    QColor accent_;
    QString elapsedLabel_;
    QString liveText_;
    std::vector<std::string> recentTexts_;
    QStringList recent_;
    // One row per position while the expanded panel is on screen; its check mark is the position's.
    std::array<std::unique_ptr<NotchRecentRow>, IslandGeometry::maximumRecents> recentRows_;
    std::vector<Connection> recentRowConnections_;
    QVariantList actions_;
    QString copyText_;
    QString copyNote_;
    CopyPromptReason reason_ = CopyPromptReason::NoEditableField;
    std::optional<CopyPromptApp> copyApp_;
    bool showsRegrant_ = false;
    // The copy card while it is on screen.
    std::shared_ptr<NotchCopyCard> card_;
    std::vector<Connection> cardConnections_;
    struct State {
        bool hovering = false, expanded = false, hasNotch = false, livePreviewEnabled = false;
        bool operator==(const State&) const = default;
    } state_;
};

} // namespace talvora
