#include "ui/overlays/CopyPromptViewModel.h"
#include "ui/QtText.h"

#include "app/StampedMenuBarIcon.h"
#include "context/CopyPromptText.h"

#include <QMetaObject>
#include <QVariantMap>

namespace talvora {

CopyPromptViewModel::CopyPromptViewModel(QObject* parent) : QObject(parent) {}

void CopyPromptViewModel::setContent(CopyPromptContent content) {
    content_ = std::move(content);
    ++serial_;
    didCopy_ = false;
    didTeachApp_ = false;
    // A new view starts with the pointer outside; if it rests on the panel, say so again once the
    // prompt is fully shown, so a new prompt under the pointer is held like any other.
    hover_.restart();
    QMetaObject::invokeMethod(
        this, [this] { hover_.update(pointerInside_); }, Qt::QueuedConnection);
    // The button texts depend on the content too.
    Q_EMIT contentChanged();
    Q_EMIT didCopyChanged();
    Q_EMIT didTeachAppChanged();
}

QString CopyPromptViewModel::text() const { return QString::fromStdString(content_.text); }

QString CopyPromptViewModel::title() const { return toQString(CopyPromptText::title(content_.reason)); }

QString CopyPromptViewModel::note() const { return QString::fromStdString(content_.note); }

QVariantList CopyPromptViewModel::appIconRects() const {
    const IconShape& icon = StampedMenuBarIcon::templateImage();
    QVariantList rects;
    for (const auto& r : icon.rects) {
        // The icon is drawn with y growing upwards.
        rects.append(QVariantMap{{"x", r.x},
                                 {"y", icon.height - r.y - r.height},
                                 {"width", r.width},
                                 {"height", r.height},
                                 {"radius", r.radius}});
    }
    return rects;
}

QString CopyPromptViewModel::dismissToolTip() const { return toQString(CopyPromptText::dismissToolTip); }

QString CopyPromptViewModel::regrantLabel() const {
    return toQString(CopyPromptText::permissionAction(content_.reason));
}

QString CopyPromptViewModel::copyLabel() const {
    return toQString(didCopy_ ? CopyPromptText::copied : CopyPromptText::copy);
}

QString CopyPromptViewModel::copySymbol() const {
    return didCopy_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

QString CopyPromptViewModel::alwaysPasteLabel() const {
    if (!content_.app) return {};
    return QString::fromStdString(CopyPromptText::alwaysPasteLabel(content_.app->name, didTeachApp_));
}

QString CopyPromptViewModel::alwaysPasteToolTip() const {
    if (!content_.app) return {};
    return QString::fromStdString(CopyPromptText::alwaysPasteToolTip(content_.app->name, didTeachApp_));
}

QString CopyPromptViewModel::alwaysPasteSymbol() const {
    return didTeachApp_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle");
}

// Each button runs a copy of its callback: the callback may replace the content or close the panel
// that holds this model.

void CopyPromptViewModel::copy() {
    if (didCopy_) return;
    didCopy_ = true;
    const auto onCopy = content_.onCopy;
    const std::string text = content_.text;
    Q_EMIT didCopyChanged();
    if (onCopy) onCopy(text);
}

void CopyPromptViewModel::close() {
    if (const auto onClose = content_.onClose) onClose();
}

void CopyPromptViewModel::regrant() {
    if (!showsRegrant()) return;
    if (const auto onRegrant = content_.onRegrant) onRegrant();
}

void CopyPromptViewModel::alwaysPaste() {
    if (!content_.app || didTeachApp_) return;
    didTeachApp_ = true;
    const auto onAlwaysPaste = content_.onAlwaysPaste;
    const CopyPromptApp app = *content_.app;
    Q_EMIT didTeachAppChanged();
    if (onAlwaysPaste) onAlwaysPaste(app);
}

void CopyPromptViewModel::setPointerInside(bool inside) {
    pointerInside_ = inside;
    hover_.update(inside);
}

} // namespace talvora
