#include "ui/overlays/FadingTextItem.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace talvora {

namespace {
struct Line {
    QTextLine line;
    double y;
};

// Lays the text out in lines of the given width, `spacing` apart; returns the total height.
double layOut(QTextLayout& layout, double width, double spacing) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height() + spacing;
    }
    layout.endLayout();
    return layout.lineCount() > 0 ? y - spacing : 0;
}
} // namespace

FadingTextItem::FadingTextItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void FadingTextItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged();
    update();
}

void FadingTextItem::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    Q_EMIT styleChanged();
    update();
}

void FadingTextItem::setPixelSize(double size) {
    if (size == pixelSize_) return;
    pixelSize_ = size;
    Q_EMIT styleChanged();
    update();
}

void FadingTextItem::setFontWeight(int weight) {
    if (weight == weight_) return;
    weight_ = weight;
    Q_EMIT styleChanged();
    update();
}

void FadingTextItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT styleChanged();
    update();
}

void FadingTextItem::setLineSpacing(double spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    Q_EMIT styleChanged();
    update();
}

QFont FadingTextItem::font() const {
    QFont f;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize_))));
    f.setWeight(static_cast<QFont::Weight>(weight_));
    return f;
}

QString FadingTextItem::shownText() const {
    if (mode_ != HeadTruncatedLine) return text_;
    QString line = text_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(font()).elidedText(line, Qt::ElideLeft, std::max(0.0, width()));
}

int FadingTextItem::lineCount() const {
    if (mode_ == HeadTruncatedLine) return text_.isEmpty() ? 0 : 1;
    QTextLayout layout(text_, font());
    layOut(layout, width(), lineSpacing_);
    return layout.lineCount();
}

void FadingTextItem::paint(QPainter* painter) {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (mode_ == HeadTruncatedLine)
        paintLine(painter);
    else
        paintLines(painter);
}

void FadingTextItem::paintLines(QPainter* painter) {
    QTextLayout layout(text_, font());
    const double total = layOut(layout, width(), lineSpacing_);
    painter->setPen(color_);
    // Bottom-aligned: what does not fit is cut off at the top.
    layout.draw(painter, QPointF(0, height() - total));
    // Fade towards the top edge: clear at the top, half at 30%, full from 65% down.
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(0.3, QColor(0, 0, 0, 128));
    fade.setColorAt(0.65, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 255));
    painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter->fillRect(QRectF(0, 0, width(), height()), fade);
}

void FadingTextItem::paintLine(QPainter* painter) {
    painter->setFont(font());
    painter->setPen(color_);
    painter->drawText(QRectF(0, 0, width(), height()), Qt::AlignRight | Qt::AlignVCenter, shownText());
    // The leading part fades in.
    QLinearGradient fade(0, 0, leadingFadeLength, 0);
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(1, QColor(0, 0, 0, 255));
    painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter->fillRect(QRectF(0, 0, width(), height()), fade);
}

} // namespace talvora
