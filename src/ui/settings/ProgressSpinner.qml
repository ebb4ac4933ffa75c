import QtQuick
import "../kit"

// A small indeterminate progress indicator: eight ticks around a circle, turning while visible.
Item {
    id: spinner
    property color color: Theme.secondaryText
    implicitWidth: 12
    implicitHeight: 12

    Item {
        id: wheel
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: wheel.width / 2 - width / 2
                y: 0
                width: Math.max(1.5, wheel.width / 8)
                height: wheel.height * 0.3
                radius: width / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * index / 7
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 45
                }
            }
        }
        RotationAnimation on rotation {
            running: spinner.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
