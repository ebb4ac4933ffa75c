import QtQuick
import Talvora.Overlays

// The capsule that reports a transform run from its shortcut: a spinner with the transform's name,
// then a check mark or a warning sign with a one-line message. Fills its window.
Item {
    id: root
    required property var overlay
    // Sizes are given in pixels; fonts take points at 96 dots per inch.
    function pt(pixels) { return pixels * 0.75 }

    Rectangle {
        objectName: "transformOverlayCapsule"
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.9)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        antialiasing: true
        OverlayOutline { anchors.fill: parent; radius: parent.radius }
    }

    Row {
        objectName: "transformOverlayRunning"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 28)
        spacing: 9
        opacity: root.overlay.running ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

        Item {
            id: spinner
            width: 12
            height: 12
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: 8
                Rectangle {
                    required property int index
                    x: spinner.width / 2 - width / 2
                    width: 1.5
                    height: spinner.height * 0.3
                    radius: width / 2
                    color: "white"
                    opacity: 0.25 + 0.75 * index / 7
                    transform: Rotation {
                        origin.x: 0.75
                        origin.y: spinner.height / 2
                        angle: index * 45
                    }
                }
            }
            RotationAnimation on rotation {
                running: root.overlay.running && root.visible
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
        Text {
            objectName: "transformOverlayTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 28 - spinner.width - 9)
            text: root.overlay.title
            color: "white"
            font.pointSize: root.pt(12.5)
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Row {
        objectName: "transformOverlayResult"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 28)
        spacing: 8
        opacity: root.overlay.running ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

        OverlaySymbol {
            id: icon
            objectName: "transformOverlayIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            name: root.overlay.success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            color: root.overlay.success ? "#34C759" : "#FF9500"
        }
        Text {
            objectName: "transformOverlayMessage"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 28 - icon.width - 8)
            text: root.overlay.message
            color: "white"
            font.pointSize: root.pt(12.5)
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
