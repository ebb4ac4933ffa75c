import QtQuick
import QtQuick.Shapes
import "../kit"

// A small turning arc: something is under way.
Item {
    id: spinner
    property real size: 14
    property color color: Theme.secondaryText
    property bool running: visible
    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        antialiasing: true
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running
        }
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: Math.max(1.5, spinner.size / 8)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.size / 2
                centerY: spinner.size / 2
                radiusX: spinner.size / 2 - 1.5
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
