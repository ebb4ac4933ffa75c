import QtQuick
import "../kit"

// The microphone's live level: a short bar of segments that light up from the left.
Item {
    id: meter
    property real level: 0
    readonly property int segments: 16
    implicitHeight: 8
    implicitWidth: 120
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Input level"

    Row {
        anchors.fill: parent
        spacing: 2
        Repeater {
            model: meter.segments
            Rectangle {
                required property int index
                width: (meter.width - (meter.segments - 1) * 2) / meter.segments
                height: meter.height
                radius: 2
                readonly property bool lit: meter.level > index / meter.segments
                color: !lit ? Theme.primaryAlpha(0.1)
                            : index >= meter.segments * 0.85 ? Theme.orange : Theme.green
            }
        }
    }
}
