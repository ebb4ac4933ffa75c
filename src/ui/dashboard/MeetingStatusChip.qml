import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../settings"

// A meeting's state as a small capsule: a red dot while recording, a spinner while processing, a check
// when ready, a warning sign when it failed.
Rectangle {
    id: chip
    property string status
    property string text

    readonly property color tint: status === "processing" ? Theme.orange : (status === "ready" ? Theme.green : Theme.red)
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.withAlpha(tint, 0.15)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle {
            visible: chip.status === "recording"
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: chip.tint
        }
        SmallSpinner {
            visible: chip.status === "processing"
            size: 10
            color: chip.tint
        }
        Symbol {
            visible: chip.status === "ready" || chip.status === "failed"
            name: chip.status === "ready" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            size: 11
            color: chip.tint
        }
        Label {
            objectName: "meetingDetailStatusText"
            text: chip.text
            color: chip.tint
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
}
