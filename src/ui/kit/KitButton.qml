import QtQuick
import QtQuick.Controls.Basic

// The one push button of the windows. kind: "bordered" (default), "prominent" (filled with the accent
// colour; the default button of a window or dialog), "plain" (text only, primary colour) or "borderless"
// (text only, accent colour). Return and Space press it when it has the keyboard focus.
Button {
    id: button
    // The toolkit's own press action does nothing here: a screen reader's or switch device's press is a
    // click.
    Accessible.onPressAction: if (enabled) clicked()
    property string kind: "bordered"
    property bool small: false
    property bool destructive: false
    // Draws the button as the window's default button (Return presses it; the window wires the key).
    property bool isDefault: false
    property color textColor: {
        if (!enabled) return Theme.tertiaryText;
        if (filled) return "white";
        if (destructive) return Theme.red;
        if (kind === "borderless") return Theme.accent;
        return Theme.primaryText;
    }
    readonly property bool filled: kind === "prominent" || isDefault

    font.pixelSize: small ? Theme.captionSize : Theme.bodySize
    leftPadding: kind === "plain" || kind === "borderless" ? 2 : (small ? 8 : 14)
    rightPadding: leftPadding
    topPadding: small ? 3 : 5
    bottomPadding: topPadding
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: button.small ? 20 : 26
        radius: button.small ? 5 : 6
        visible: button.kind !== "plain" && button.kind !== "borderless" || button.visualFocus
        color: {
            if (button.kind === "plain" || button.kind === "borderless") return "transparent";
            if (button.filled) {
                const base = button.destructive ? Theme.red : Theme.accent;
                if (!button.enabled) return Theme.withAlpha(base, 0.35);
                return button.down ? Qt.darker(base, 1.15) : base;
            }
            return button.down ? Qt.darker(Theme.controlBackground, 1.08) : Theme.controlBackground;
        }
        border.width: button.visualFocus ? 2 : (button.filled ? 0 : 1)
        border.color: button.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
    }
}
