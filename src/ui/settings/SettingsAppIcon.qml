import QtQuick
import "../kit"

// The application's icon in a tab's header: the status item's mark in white on a rounded accent tile.
Rectangle {
    id: icon
    property real size: 64
    property var rects: []
    property size grid: Qt.size(1, 1)
    width: size
    height: size
    radius: size * 0.225
    gradient: Gradient {
        GradientStop { position: 0.0; color: Qt.lighter(Theme.accent, 1.25) }
        GradientStop { position: 1.0; color: Qt.darker(Theme.accent, 1.15) }
    }

    Item {
        id: mark
        readonly property real scale: icon.size * 0.55 / Math.max(icon.grid.width, icon.grid.height, 1)
        width: icon.grid.width * scale
        height: icon.grid.height * scale
        anchors.centerIn: parent
        Repeater {
            model: icon.rects
            Rectangle {
                required property var modelData
                x: modelData.x * mark.scale
                y: modelData.y * mark.scale
                width: modelData.width * mark.scale
                height: modelData.height * mark.scale
                radius: modelData.radius * mark.scale
                color: "white"
            }
        }
    }
}
