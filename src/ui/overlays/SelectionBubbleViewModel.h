#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace talvora {

// What the rewrite bubble's view shows and calls. Each new content is a fresh view, whose pop-in runs
// again.
class SelectionBubbleViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int contentSerial READ contentSerial NOTIFY contentChanged)
    Q_PROPERTY(double diameter READ diameter NOTIFY contentChanged)
    Q_PROPERTY(QString toolTip READ toolTip CONSTANT)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
public:
    using QObject::QObject;

    int contentSerial() const { return serial_; }
    double diameter() const { return diameter_; }
    static QString toolTip() { return QStringLiteral("Rewrite selection"); }
    bool hovered() const { return hovered_; }

    void setContent(double diameter, std::function<void()> onOpen);
    void setHoverHandler(std::function<void(bool)> handler) { onHover_ = std::move(handler); }

    // The click: runs the action once per click.
    Q_INVOKABLE void open();
    Q_INVOKABLE void setHovered(bool hovered);

Q_SIGNALS:
    void contentChanged();
    void hoveredChanged();

private:
    int serial_ = 0;
    double diameter_ = 28;
    bool hovered_ = false;
    std::function<void()> onOpen_;
    std::function<void(bool)> onHover_;
};

} // namespace talvora
