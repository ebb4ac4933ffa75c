import QtQuick
import QtQuick.Controls.Basic

// A round symbol button, 26 × 26: the symbol in its tint, on a faint circle when filled.
AbstractButton {
    id: button
    // The toolkit's own press action does nothing here: a screen reader's or switch device's press is a
    // click.
    Accessible.onPressAction: if (enabled) clicked()
    property string symbol
    property color tint: Theme.secondaryText
    property string help
    property bool filled: false

    implicitWidth: 26
    implicitHeight: 26
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: width / 2
        color: button.filled ? Theme.primaryAlpha(button.down ? 0.12 : 0.06) : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.withAlpha(Theme.accent, 0.6)
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: button.symbol
            color: button.enabled ? button.tint : Theme.tertiaryText
            size: button.filled ? 12 : 16
        }
    }
}
