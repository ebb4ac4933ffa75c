#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace talvora {

// Live transcript text that fades out at one edge, as the overlays show it while the user speaks:
//  - BottomLines: the text wrapped to the item's width and aligned to its bottom, so the newest
//    lines stay in view and earlier ones are cut off at the top, fading out towards the top edge;
//  - HeadTruncatedLine: one line aligned trailing, whose beginning gives way to an ellipsis when it
//    is too long (the end stays visible), fading in over the first 22 pixels.
// Text changes repaint this item only and never animate.
class FadingTextItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY styleChanged)
    Q_PROPERTY(double pixelSize READ pixelSize WRITE setPixelSize NOTIFY styleChanged)
    Q_PROPERTY(int fontWeight READ fontWeight WRITE setFontWeight NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY styleChanged)
    // What the one-line mode shows after truncation (for checks).
    Q_PROPERTY(QString shownText READ shownText NOTIFY textChanged)
public:
    enum Mode { BottomLines, HeadTruncatedLine };
    Q_ENUM(Mode)

    static constexpr double leadingFadeLength = 22;

    explicit FadingTextItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    double pixelSize() const { return pixelSize_; }
    void setPixelSize(double size);
    int fontWeight() const { return weight_; }
    void setFontWeight(int weight);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double spacing);
    QString shownText() const;

    // Lines the wrapped text takes at the item's width.
    Q_INVOKABLE int lineCount() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void styleChanged();

private:
    QFont font() const;
    void paintLines(QPainter* painter);
    void paintLine(QPainter* painter);

    QString text_;
    Mode mode_ = BottomLines;
    double pixelSize_ = 13;
    int weight_ = 500;
    QColor color_ = Qt::white;
    double lineSpacing_ = 0;
};

} // namespace talvora
