import QtQuick
import "../kit"

// The application's icon: the status item's mark in white on a rounded accent tile.
Rectangle {
    id: icon
    property real size: 116
    width: size
    height: size
    radius: size * 0.225
    gradient: Gradient {
        GradientStop { position: 0.0; color: Qt.lighter(Theme.accent, 1.25) }
        GradientStop { position: 1.0; color: Qt.darker(Theme.accent, 1.15) }
    }

    Item {
        id: mark
        readonly property real scale: icon.size * 0.55 / Math.max(setupModel.appIconGrid.width, setupModel.appIconGrid.height, 1)
        width: setupModel.appIconGrid.width * scale
        height: setupModel.appIconGrid.height * scale
        anchors.centerIn: parent
        Repeater {
            model: setupModel.appIconRects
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
