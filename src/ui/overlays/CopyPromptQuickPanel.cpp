#include "ui/overlays/CopyPromptQuickPanel.h"

#include "ui/overlays/CopyPromptViewModel.h"
#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/overlays/OverlayWindowShape.h"

#include <QEasingCurve>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>

#include <cmath>

namespace talvora {

namespace {
constexpr int kInitialWidth = 380;
constexpr int kInitialHeight = 200;

QEasingCurve easing(CopyPromptPanel::Curve curve) {
    switch (curve) {
    case CopyPromptPanel::Curve::EaseOut: return QEasingCurve::OutCubic;
    case CopyPromptPanel::Curve::EaseInOut: return QEasingCurve::InOutCubic;
    case CopyPromptPanel::Curve::Linear: break;
    }
    return QEasingCurve::Linear;
}
} // namespace

CopyPromptQuickPanel::CopyPromptQuickPanel(const DesktopCompositing* compositing)
    : view_(makeClickableOverlayView(compositing)) {
    view_->resize(kInitialWidth, kInitialHeight);

    model_ = new CopyPromptViewModel(view_);
    model_->setHoverHandler([this](bool inside) {
        if (auto handler = onHoverChange) handler(inside);
    });
    view_->rootContext()->setContextProperty(QStringLiteral("copyPrompt"), model_.data());
    view_->setSource(QUrl(QStringLiteral("qrc:/ui/overlays/CopyPromptView.qml")));

    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_,
                     [this](const QVariant& value) { applyAlpha(value.toDouble()); });
}

CopyPromptQuickPanel::~CopyPromptQuickPanel() {
    fade_.stop();
    if (model_) {
        // Nothing the view still does may reach the manager through this panel.
        model_->setHoverHandler(nullptr);
        model_->setContent({});
    }
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void CopyPromptQuickPanel::setContent(CopyPromptContent content) {
    if (!model_) return;
    // Wrapping, and so the fitting height, depends on the width.
    if (view_ && view_->width() != kInitialWidth) view_->resize(kInitialWidth, view_->height());
    model_->setContent(std::move(content));
}

double CopyPromptQuickPanel::fittingHeight() {
    QQuickItem* root = view_ ? view_->rootObject() : nullptr;
    if (!root) return 0;
    root->ensurePolished();
    return root->implicitHeight();
}

void CopyPromptQuickPanel::setFrame(const ScreenRect& frame) {
    if (!view_) return;
    view_->setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                       static_cast<int>(std::lround(frame.width)),
                       static_cast<int>(std::lround(frame.height)));
}

void CopyPromptQuickPanel::setContentSize(double width, double height) {
    if (!view_) return;
    view_->resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void CopyPromptQuickPanel::applyAlpha(double alpha) {
    alpha_ = alpha;
    if (view_) view_->setOpacity(alpha);
}

void CopyPromptQuickPanel::setAlpha(double alpha) {
    fade_.stop();
    applyAlpha(alpha);
}

void CopyPromptQuickPanel::animateAlpha(double alpha, double seconds, Curve curve) {
    fade_.stop();
    fade_.setStartValue(alpha_);
    fade_.setEndValue(alpha);
    fade_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade_.setEasingCurve(easing(curve));
    fade_.start();
}

void CopyPromptQuickPanel::orderFront() { orderOverlayFront(view_); }

void CopyPromptQuickPanel::close() {
    fade_.stop();
    if (view_) view_->hide();
}

} // namespace talvora
