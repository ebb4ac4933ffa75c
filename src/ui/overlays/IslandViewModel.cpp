#include "ui/overlays/IslandViewModel.h"
#include "ui/QtText.h"

#include "context/CopyPromptText.h"
#include "foundation/Text.h"
#include "overlays/NotchIslandIndicators.h"
#include "overlays/NotchIslandText.h"
#include "overlays/NotchQuickAction.h"
#include "overlays/OverlayMotion.h"
#include "platform/Pasteboard.h"
#include "ui/overlays/OverlayQmlTypes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRectF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {
using Kind = NotchIslandPhase::Kind;

// The island moves on this spring; the view plays it as a timed curve of its settling time.
constexpr Spring kIslandSpring{0.32, 0.82};

double springDurationSeconds() {
    static const double seconds = kIslandSpring.settlingSeconds();
    return seconds;
}

qreal springProgress(qreal progress) {
    if (progress >= 1) return 1;
    if (progress <= 0) return 0;
    return kIslandSpring.step({0, 0}, 1, progress * springDurationSeconds()).value;
}

bool isDropdownPill(const IslandLayoutInput& in) { return in.variant == NotchIslandVariant::DropdownPill; }
} // namespace

IslandViewModel::IslandViewModel(Scheduler& main, Pasteboard& pasteboard, QObject* parent)
    : QObject(parent), main_(main), pasteboard_(pasteboard) {
    refreshActions();
}

IslandViewModel::~IslandViewModel() = default;

double IslandViewModel::errorTextWidth(std::string_view message) {
    QFont font = QGuiApplication::font();
    // Sizes are logical pixels; Qt counts 96 of them per inch, points 72.
    font.setPointSizeF(11.5 * 0.75);
    font.setWeight(QFont::DemiBold);
    return QFontMetricsF(font).horizontalAdvance(toQString(message));
}

QEasingCurve IslandViewModel::islandSpringCurve() {
    QEasingCurve curve;
    curve.setCustomType(&springProgress);
    return curve;
}

int IslandViewModel::springDuration() const {
    return static_cast<int>(std::lround(springDurationSeconds() * 1000));
}

int IslandViewModel::revealDuration() const {
    return static_cast<int>(std::lround(OverlayMotion::reveal.settlingSeconds() * 1000));
}

void IslandViewModel::attach(NotchIslandModel& model) {
    detach();
    model_ = &model;
    auto refreshing = [this](const auto&) { refresh(); };
    connections_.push_back(model.phase.observe(refreshing));
    connections_.push_back(model.variant.observe(refreshing));
    connections_.push_back(model.hovering.observe(refreshing));
    connections_.push_back(model.expanded.observe(refreshing));
    connections_.push_back(model.hasNotch.observe(refreshing));
    connections_.push_back(model.menuBarHeight.observe(refreshing));
    connections_.push_back(model.notchWidth.observe(refreshing));
    connections_.push_back(model.copyApp.observe(refreshing));
    connections_.push_back(model.recent.observe(refreshing));
    connections_.push_back(model.copyText.observe(refreshing));
    connections_.push_back(model.copyReason.observe(refreshing));
    connections_.push_back(model.copyNote.observe(refreshing));
    // These change often and are drawn in one place each.
    connections_.push_back(model.color.observe([this](const RgbColor&) { refreshColor(); }));
    connections_.push_back(model.elapsedText.observe([this](const std::string&) { refreshElapsed(); }));
    connections_.push_back(model.liveText.observe([this](const std::string&) { refreshLiveText(); }));
    hasLayout_ = false;
    refreshColor();
    refreshElapsed();
    refreshLiveText();
    refresh();
}

void IslandViewModel::detach() {
    connections_.clear();
    cardConnections_.clear();
    card_.reset();
    recentRowConnections_.clear();
    for (auto& row : recentRows_) row.reset();
    model_ = nullptr;
}

IslandLayoutInput IslandViewModel::makeLayoutInput() const {
    // Texts measured as drawn, as the controller measures them.
    return IslandGeometry::layoutInput(*model_, [](std::string_view text) { return errorTextWidth(text); });
}

void IslandViewModel::refresh() {
    if (!model_) return;
    const IslandLayoutInput in = makeLayoutInput();
    const AnimKey key{in.phase, in.hovering, in.expanded, in.recentCount};
    // Only a change of the spring's key moves; the controller may ask for a change drawn at once.
    const bool animate = hasLayout_ && !(key == key_) && !model_->animationsDisabled;
    key_ = key;
    if (animate != animate_) {
        animate_ = animate;
        Q_EMIT animateChanged();
    }

    const IslandSize size = IslandGeometry::islandSize(in);
    const IslandOutline outline = IslandGeometry::outline(in);
    const IslandShadow shadow = IslandGeometry::shadow(in);
    const bool geometry = !hasLayout_ || !(size == size_) || !(outline == outline_) || !(shadow == shadow_) ||
                          IslandGeometry::flankWidth(in) != IslandGeometry::flankWidth(layout_) ||
                          IslandGeometry::stripHeight(in) != IslandGeometry::stripHeight(layout_) ||
                          IslandGeometry::columnWidth(in) != IslandGeometry::columnWidth(layout_) ||
                          IslandGeometry::barHeight(in) != IslandGeometry::barHeight(layout_) ||
                          in.hasNotch != layout_.hasNotch;
    const State state{in.hovering, in.expanded, in.hasNotch, in.livePreviewEnabled};
    const QString phase = toQString(rawValue(in.phase.kind));
    const QString variant = toQString(rawValue(in.variant));
    const bool stateChanges = !hasLayout_ || !(state == state_) || !(in.phase == layout_.phase) ||
                              phase != phase_ || variant != variant_;
    const bool enteringCard =
        in.phase.is(Kind::CopyPrompt) && (!hasLayout_ || !layout_.phase.is(Kind::CopyPrompt));

    layout_ = in;
    hasLayout_ = true;
    size_ = size;
    outline_ = outline;
    shadow_ = shadow;
    state_ = state;
    phase_ = phase;
    variant_ = variant;

    if (!in.phase.is(Kind::CopyPrompt)) {
        if (card_) {
            // The card left the screen, and its confirmations with it.
            cardConnections_.clear();
            card_.reset();
            Q_EMIT copyFlagsChanged();
        }
    } else if (enteringCard || !card_) {
        // A card coming on screen starts afresh; a new text on a card that stays keeps its flags.
        cardConnections_.clear();
        card_ = std::make_shared<NotchCopyCard>(pasteboard_, cardContent());
        auto flags = [this](const bool&) { Q_EMIT copyFlagsChanged(); };
        cardConnections_.push_back(card_->copied.observe(flags));
        cardConnections_.push_back(card_->taughtApp.observe(flags));
        Q_EMIT copyFlagsChanged();
    } else {
        card_->setContent(cardContent());
    }
    refreshCopyCard();
    refreshRecent();
    refreshRecentRows(IslandGeometry::showsDropdownBody(in) && !in.phase.is(Kind::CopyPrompt));
    if (in.expanded) refreshActions();
    if (stateChanges) Q_EMIT stateChanged();
    if (geometry) Q_EMIT geometryChanged();
}

void IslandViewModel::refreshElapsed() {
    const QString label = QString::fromStdString(NotchIslandText::elapsedLabel(model_->elapsedText()));
    if (label == elapsedLabel_) return;
    elapsedLabel_ = label;
    Q_EMIT elapsedLabelChanged();
}

void IslandViewModel::refreshLiveText() {
    const QString text = QString::fromStdString(model_->liveText());
    if (text == liveText_) return;
    liveText_ = text;
    Q_EMIT liveTextChanged();
}

void IslandViewModel::refreshColor() {
    const RgbColor c = model_->color();
    const QColor accent =
        QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
    if (accent == accent_) return;
    accent_ = accent;
    Q_EMIT accentColorChanged();
}

void IslandViewModel::refreshRecent() {
    std::vector<std::string> texts = model_->recent();
    if (texts.size() > IslandGeometry::maximumRecents) texts.resize(IslandGeometry::maximumRecents);
    if (texts == recentTexts_) return;
    recentTexts_ = std::move(texts);
    // Rows are kept by position: a new transcript at the head relabels them in place.
    QStringList shown;
    for (const std::string& t : recentTexts_) shown.append(toQString(text::trimmed(t)));
    recent_ = shown;
    Q_EMIT recentChanged();
}

void IslandViewModel::refreshCopyCard() {
    const QString text = QString::fromStdString(model_->copyText());
    const CopyPromptReason reason = model_->copyReason();
    const std::optional<CopyPromptApp> app = model_->copyApp();
    const QString note = QString::fromStdString(model_->copyNote());
    const bool regrant = copyPromptAsksForPermission(reason) && static_cast<bool>(model_->onRegrantTap);
    if (text == copyText_ && reason == reason_ && app == copyApp_ && regrant == showsRegrant_ &&
        note == copyNote_)
        return;
    const bool appChanged = app != copyApp_;
    copyText_ = text;
    copyNote_ = note;
    reason_ = reason;
    copyApp_ = app;
    showsRegrant_ = regrant;
    Q_EMIT copyCardChanged();
    // The always-paste texts name the application.
    if (appChanged) Q_EMIT copyFlagsChanged();
}

NotchCopyCard::Content IslandViewModel::cardContent() const {
    NotchCopyCard::Content content;
    content.text = model_->copyText();
    content.reason = model_->copyReason();
    content.app = model_->copyApp();
    content.onRegrant = model_->onRegrantTap;
    content.onCopy = model_->onCopyTap;
    content.onAlwaysPaste = model_->onAlwaysPasteTap;
    return content;
}

void IslandViewModel::refreshRecentRows(bool onScreen) {
    if (!onScreen) {
        // The rows left the screen, and their check marks with them.
        if (!recentRows_[0]) return;
        recentRowConnections_.clear();
        for (auto& row : recentRows_) row.reset();
        Q_EMIT recentCopiedChanged();
        return;
    }
    if (!recentRows_[0]) {
        for (auto& row : recentRows_) {
            row = std::make_unique<NotchRecentRow>(main_, pasteboard_);
            recentRowConnections_.push_back(
                row->copied.observe([this](const bool&) { Q_EMIT recentCopiedChanged(); }));
        }
        Q_EMIT recentCopiedChanged();
    }
    for (size_t i = 0; i < recentRows_.size(); ++i)
        recentRows_[i]->setText(i < recentTexts_.size() ? recentTexts_[i] : std::string());
}

void IslandViewModel::refreshActions() {
    QVariantList actions;
    for (NotchQuickAction action : kAllNotchQuickActions) {
        QString hint;
        if (model_ && model_->keybindHint)
            if (const auto text = model_->keybindHint(action)) hint = QString::fromStdString(*text);
        actions.append(QVariantMap{{QStringLiteral("symbol"), toQString(symbolName(action))},
                                   {QStringLiteral("title"), toQString(title(action))},
                                   {QStringLiteral("hint"), hint}});
    }
    if (actions == actions_) return;
    actions_ = actions;
    Q_EMIT actionsChanged();
}

bool IslandViewModel::showsTimerInsteadOfWave() const {
    return layout_.hovering && layout_.variant != NotchIslandVariant::Minimalist &&
           !layout_.livePreviewEnabled;
}

bool IslandViewModel::showsLabelInsteadOfIndicator() const {
    return layout_.hovering && layout_.variant != NotchIslandVariant::Minimalist;
}

QString IslandViewModel::stripKind() const {
    const bool pill = isDropdownPill(layout_);
    switch (layout_.phase.kind) {
    case Kind::Error: return pill ? QStringLiteral("pillErrorRow") : QStringLiteral("errorRow");
    case Kind::UpdateAvailable: return pill ? QStringLiteral("pillUpdateRow") : QStringLiteral("updateRow");
    case Kind::CopyPrompt: return {};
    default: return pill ? QStringLiteral("pillRow") : QStringLiteral("flankRow");
    }
}

QString IslandViewModel::message() const {
    return layout_.phase.is(Kind::Error) ? QString::fromStdString(layout_.phase.text) : QString();
}

QString IslandViewModel::versionText() const {
    if (!layout_.phase.is(Kind::UpdateAvailable)) return {};
    return QString::fromStdString(NotchIslandText::versionText(layout_.phase.text));
}

QString IslandViewModel::phaseLabel() const { return toQString(NotchIslandText::phaseLabel(layout_.phase)); }
QString IslandViewModel::productName() const { return toQString(NotchIslandText::productName); }
QString IslandViewModel::updateAvailableLabel() const { return toQString(NotchIslandText::updateAvailable); }
QString IslandViewModel::recentCaption() const {
    return QString::fromStdString(NotchIslandText::sectionCaption(NotchIslandText::recentSection));
}
QString IslandViewModel::quickActionsCaption() const {
    return QString::fromStdString(NotchIslandText::sectionCaption(NotchIslandText::quickActionsSection));
}
QString IslandViewModel::copyToolTip() const { return toQString(NotchIslandText::copyToolTip); }
QString IslandViewModel::discardMeetingName() const { return toQString(NotchIslandText::discardMeeting); }
QString IslandViewModel::finishMeetingName() const { return toQString(NotchIslandText::finishMeeting); }

double IslandViewModel::errorSideWidth() const {
    return std::max((size_.width - IslandGeometry::columnWidth(layout_)) / 2, 0.0);
}

QVariantList IslandViewModel::recentCopied() const {
    QVariantList flags;
    for (const auto& row : recentRows_) flags.append(row && row->copied());
    return flags;
}

QString IslandViewModel::copyHeadline() const { return toQString(NotchCopyCard::headlineFor(reason_)); }

QString IslandViewModel::regrantLabel() const { return toQString(CopyPromptText::permissionAction(reason_)); }

QString IslandViewModel::copyButtonLabel() const {
    return card_ ? toQString(card_->copyLabel()) : toQString(CopyPromptText::copy);
}

QString IslandViewModel::alwaysPasteLabel() const {
    return card_ ? QString::fromStdString(card_->alwaysPasteLabel()) : QString();
}

QString IslandViewModel::alwaysPasteToolTip() const {
    return card_ ? QString::fromStdString(card_->alwaysPasteToolTip()) : QString();
}

double IslandViewModel::levelNow() const {
    if (!model_ || !model_->levelProvider) return NotchWaveform::level(std::nullopt);
    return NotchWaveform::level(model_->levelProvider());
}

// Each tap runs a copy of the model's function: the function may change the model, and with it this.

void IslandViewModel::stripTapped() {
    if (!model_) return;
    if (auto tap = model_->onStripTap) tap();
}

void IslandViewModel::discardTapped() {
    if (!model_) return;
    if (auto tap = model_->onDiscardTap) tap();
}

void IslandViewModel::finishTapped() {
    if (!model_) return;
    if (auto tap = model_->onFinishTap) tap();
}

void IslandViewModel::performAction(int index) {
    if (!model_ || index < 0 || index >= static_cast<int>(kAllNotchQuickActions.size())) return;
    if (auto act = model_->onAction) act(kAllNotchQuickActions[static_cast<size_t>(index)]);
}

// A button's function may end the card (the controller can change the phase from it): the card is kept
// alive until the button is done with it.

void IslandViewModel::copyCard() {
    if (const auto card = card_) card->copy();
}

void IslandViewModel::regrant() {
    if (const auto card = card_) card->regrant();
}

void IslandViewModel::alwaysPaste() {
    if (const auto card = card_) card->alwaysPaste();
}

void IslandViewModel::copyRecent(int index) {
    if (index < 0 || index >= static_cast<int>(recentTexts_.size())) return;
    if (NotchRecentRow* row = recentRows_[static_cast<size_t>(index)].get()) row->copy();
}

void IslandViewModel::showToolTip(const QString& text, double x, double y, double width, double height) {
    showOverlayToolTip(text, QRectF(x, y, width, height).toAlignedRect());
}

void IslandViewModel::hideToolTip() { hideOverlayToolTip(); }

} // namespace talvora
