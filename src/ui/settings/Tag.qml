import QtQuick
import QtQuick.Controls
import "../kit"

// A small label on a capsule of its own colour ("Downloaded", "Covers your languages").
Rectangle {
    id: tag
    property alias text: label.text
    property color tint: Theme.secondaryText

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Theme.withAlpha(tint, 0.15)

    Label {
        id: label
        anchors.centerIn: parent
        color: tag.tint
        font.pixelSize: Theme.caption2Size
        font.weight: Font.DemiBold
    }
}
