import QtQuick
import Talvora.Overlays

// A small round icon button of the overlays: a symbol on a filled circle with a thin border. Without a
// tint, "filled" is a white circle with a black symbol, otherwise a dark grey one with a white symbol.
// Hidden (revealed false), it keeps its place, invisible, scaled down and taking no clicks; one that
// `actsWhileHidden` (its place shows only under the pointer) still answers a screen reader's press, and
// stays in the accessibility tree as showing: only what it draws fades, not the button.
Item {
    id: button

    property string system
    property bool filled: false
    property real size: 22
    // A colour, or undefined for none.
    property var tint: undefined
    property string toolTip
    property bool revealed: true
    property int revealDuration: 260
    property bool actsWhileHidden: false
    // What a screen reader says: the tool tip, unless named otherwise.
    property string accessibleName: toolTip
    // Where the tool tip is shown (the pill's model, which owns tool-tip windows); optional.
    property var toolTipHost: null
    signal clicked

    readonly property bool hasTint: tint !== undefined && tint !== null
    readonly property real symbolSize: Math.max(9, 0.42 * size)

    width: size
    height: size
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (revealed || actsWhileHidden) clicked()
    // A screen reader passes over an item that is wholly transparent.
    opacity: revealed || actsWhileHidden ? 1 : 0
    scale: revealed || actsWhileHidden ? 1 : 0.82
    enabled: revealed || actsWhileHidden
    Behavior on opacity { NumberAnimation { duration: button.revealDuration; easing.type: Easing.OutCubic } }
    Behavior on scale { NumberAnimation { duration: button.revealDuration; easing.type: Easing.OutCubic } }

    Item {
        objectName: "face"
        anchors.fill: parent
        opacity: button.revealed || !button.actsWhileHidden ? 1 : 0
        scale: button.revealed || !button.actsWhileHidden ? 1 : 0.82
        Behavior on opacity { NumberAnimation { duration: button.revealDuration; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { duration: button.revealDuration; easing.type: Easing.OutCubic } }

        Rectangle {
            id: circle
            objectName: "circle"
            anchors.fill: parent
            radius: width / 2
            color: button.hasTint ? button.tint : button.filled ? "white" : Qt.rgba(0.22, 0.22, 0.22, 0.95)
            border.width: 1
            border.color: button.hasTint ? Qt.rgba(1, 1, 1, 0.25)
                                         : button.filled ? Qt.rgba(0, 0, 0, 0.18) : Qt.rgba(1, 1, 1, 0.28)
            OverlayOutline { anchors.fill: parent; radius: parent.radius }
        }
        OverlaySymbol {
            objectName: "symbol"
            anchors.centerIn: parent
            width: button.symbolSize
            height: button.symbolSize
            name: button.system
            weight: Math.max(1.6, button.symbolSize * 0.18)
            color: !button.hasTint && button.filled ? "black" : "white"
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.revealed
        hoverEnabled: true
        onClicked: button.clicked()
    }
    OverlayToolTip {
        target: button
        hovered: area.containsMouse
        text: button.toolTip
        host: button.toolTipHost
    }
}
