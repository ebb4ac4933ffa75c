import QtQuick
import QtQuick.Shapes
import "../kit"

// A binding as key caps: a red dot and the pending keys or "Recording…" while recording, the stored
// keys when idle, or "Add shortcut" with a dashed outline when the role has no shortcut.
Item {
    id: chip
    // "recording", "keys" or "add".
    property string chipStyle: "keys"
    property var keyCaps: []
    property string text

    readonly property bool recording: chipStyle === "recording"
    readonly property bool adding: chipStyle === "add"

    implicitWidth: content.implicitWidth + 14
    implicitHeight: Math.max(26, content.implicitHeight + 8)

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: chip.recording ? Theme.withAlpha(Theme.accent, 0.10)
                              : chip.adding ? "transparent" : Theme.primaryAlpha(0.03)
        border.width: chip.adding ? 0 : 1
        border.color: chip.recording ? Theme.withAlpha(Theme.accent, 0.90) : Theme.primaryAlpha(0.10)
    }

    // The dashed outline of an empty role.
    Shape {
        anchors.fill: parent
        visible: chip.adding
        antialiasing: true
        ShapePath {
            id: outline
            readonly property real w: chip.width - 0.5
            readonly property real h: chip.height - 0.5
            readonly property real r: 6.5
            strokeColor: Theme.primaryAlpha(0.18)
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [3, 2]
            fillColor: "transparent"
            PathSvg {
                path: "M " + (0.5 + outline.r) + " 0.5 L " + (outline.w - outline.r) + " 0.5"
                      + " A " + outline.r + " " + outline.r + " 0 0 1 " + outline.w + " " + (0.5 + outline.r)
                      + " L " + outline.w + " " + (outline.h - outline.r)
                      + " A " + outline.r + " " + outline.r + " 0 0 1 " + (outline.w - outline.r) + " " + outline.h
                      + " L " + (0.5 + outline.r) + " " + outline.h
                      + " A " + outline.r + " " + outline.r + " 0 0 1 0.5 " + (outline.h - outline.r)
                      + " L 0.5 " + (0.5 + outline.r)
                      + " A " + outline.r + " " + outline.r + " 0 0 1 " + (0.5 + outline.r) + " 0.5 Z"
            }
        }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: chip.adding ? 4 : 5

        Rectangle {
            visible: chip.recording
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: Theme.red
        }
        Symbol {
            visible: chip.adding
            anchors.verticalCenter: parent.verticalCenter
            name: "plus"
            size: 10
            color: Theme.secondaryText
        }
        Row {
            visible: chip.keyCaps.length > 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Repeater {
                model: chip.keyCaps
                KeyCap {
                    required property string modelData
                    label: modelData
                }
            }
        }
        Text {
            visible: chip.keyCaps.length === 0
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            color: Theme.secondaryText
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
}
