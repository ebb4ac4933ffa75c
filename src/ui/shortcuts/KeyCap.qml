import QtQuick
import "../kit"

// One key of a shortcut, drawn as a small key cap.
Rectangle {
    id: cap
    property string label

    implicitWidth: text.implicitWidth + 12
    implicitHeight: text.implicitHeight + 5
    radius: 5
    color: Theme.primaryAlpha(0.08)
    border.width: 0.5
    border.color: Theme.primaryAlpha(0.10)

    Text {
        id: text
        anchors.centerIn: parent
        text: cap.label
        color: Theme.primaryText
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
