#include "ui/overlays/SelectionBubbleQuickPanel.h"

#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/overlays/SelectionBubbleViewModel.h"

#include <QQmlContext>
#include <QQuickView>

#include <cmath>

namespace talvora {

namespace {
QUrl viewUrl() { return QUrl(QStringLiteral("qrc:/ui/overlays/SelectionBubbleView.qml")); }
} // namespace

void SelectionBubbleQuickPanel::prepare() { precompileOverlayView(viewUrl()); }

SelectionBubbleQuickPanel::SelectionBubbleQuickPanel(const DesktopCompositing* compositing)
    : view_(makeOverlayView(compositing)) {
    // Clicks reach the bubble; the keyboard never does.
    view_->setFlags(overlayWindowFlags(false));
    view_->resize(28, 28);
    model_ = new SelectionBubbleViewModel(view_);
    model_->setHoverHandler([this](bool inside) {
        if (inside) {
            toolTipDelay_.start();
        } else {
            toolTipDelay_.stop();
            hideOverlayToolTip();
        }
    });
    view_->rootContext()->setContextProperty(QStringLiteral("selectionBubble"), model_.data());
    view_->setSource(viewUrl());
    // The native window too, so that showing it is only mapping it.
    view_->create();

    toolTipDelay_.setSingleShot(true);
    toolTipDelay_.setInterval(kToolTipDelayMs);
    QObject::connect(&toolTipDelay_, &QTimer::timeout, &toolTipDelay_, [this] { showToolTip(); });
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_,
                     [this](const QVariant& value) { applyAlpha(value.toDouble()); });
}

SelectionBubbleQuickPanel::~SelectionBubbleQuickPanel() {
    fade_.stop();
    toolTipDelay_.stop();
    if (model_) {
        model_->setHoverHandler(nullptr);
        model_->setContent(28, nullptr);
    }
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void SelectionBubbleQuickPanel::setContent(double diameter, std::function<void()> onOpen) {
    if (model_) model_->setContent(diameter, std::move(onOpen));
}

void SelectionBubbleQuickPanel::setFrame(const ScreenRect& frame) {
    if (view_) view_->setGeometry(toQRect(frame));
}

void SelectionBubbleQuickPanel::applyAlpha(double alpha) {
    alpha_ = alpha;
    if (view_) view_->setOpacity(alpha);
}

void SelectionBubbleQuickPanel::setAlpha(double alpha) {
    fade_.stop();
    applyAlpha(alpha);
}

void SelectionBubbleQuickPanel::animateAlpha(double alpha, double seconds) {
    fade_.stop();
    fade_.setStartValue(alpha_);
    fade_.setEndValue(alpha);
    fade_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade_.setEasingCurve(QEasingCurve::Linear);
    fade_.start();
}

void SelectionBubbleQuickPanel::orderFront() { orderOverlayFront(view_); }

void SelectionBubbleQuickPanel::orderOut() {
    fade_.stop();
    toolTipDelay_.stop();
    hideOverlayToolTip();
    if (view_) view_->hide();
}

void SelectionBubbleQuickPanel::showToolTip() {
    if (!view_ || !view_->isVisible()) return;
    showOverlayToolTip(SelectionBubbleViewModel::toolTip(), view_->geometry());
}

} // namespace talvora
