#include "ui/overlays/TransformOverlayQuickPanel.h"

#include "ui/overlays/OverlayQmlTypes.h"

#include <QEasingCurve>
#include <QQuickView>
#include <QRect>

#include <cmath>

namespace talvora {

void TransformOverlayViewModel::setState(const TransformOverlayState& state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT changed();
}

TransformOverlayQuickPanel::TransformOverlayQuickPanel(const DesktopCompositing* compositing)
    : view_(makeOverlayView(compositing)) { // click-through, never focused
    model_ = new TransformOverlayViewModel(view_);
    view_->setInitialProperties({{QStringLiteral("overlay"), QVariant::fromValue<QObject*>(model_.data())}});
    view_->setSource(QUrl(QStringLiteral("qrc:/ui/overlays/TransformOverlayView.qml")));

    move_.setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(&move_, &QVariantAnimation::valueChanged, &move_, [this](const QVariant& value) {
        if (view_) view_->setGeometry(value.toRect());
    });
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_, [this](const QVariant& value) {
        if (view_) view_->setOpacity(value.toDouble());
    });
}

TransformOverlayQuickPanel::~TransformOverlayQuickPanel() {
    move_.stop();
    fade_.stop();
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void TransformOverlayQuickPanel::setState(const TransformOverlayState& state) {
    if (model_) model_->setState(state);
}

void TransformOverlayQuickPanel::setFrame(const ScreenRect& frame) {
    move_.stop();
    if (view_) view_->setGeometry(toQRect(frame));
}

void TransformOverlayQuickPanel::animateFrame(const ScreenRect& frame, double seconds) {
    if (!view_) return;
    move_.stop();
    const QRect target = toQRect(frame);
    if (!view_->isVisible() || view_->geometry() == target) {
        view_->setGeometry(target);
        return;
    }
    move_.setStartValue(view_->geometry());
    move_.setEndValue(target);
    move_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    move_.start();
}

void TransformOverlayQuickPanel::setAlpha(double alpha) {
    fade_.stop();
    if (view_) view_->setOpacity(alpha);
}

void TransformOverlayQuickPanel::fadeIn(double seconds) {
    if (!view_) return;
    fade_.stop();
    fade_.setStartValue(view_->opacity());
    fade_.setEndValue(1.0);
    fade_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade_.start();
}

void TransformOverlayQuickPanel::orderFront() { orderOverlayFront(view_); }

void TransformOverlayQuickPanel::close() {
    move_.stop();
    fade_.stop();
    if (view_) view_->hide();
}

} // namespace talvora
