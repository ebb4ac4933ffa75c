import QtQuick
import QtQuick.Controls
import "../kit"

// One of the welcome step's three tiles: a symbol over a short label.
Rectangle {
    id: badge
    property string symbol
    property string label
    width: 84
    height: 66
    radius: 12
    color: Theme.primaryAlpha(0.05)

    Column {
        anchors.centerIn: parent
        spacing: 8
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: badge.symbol
            size: 18
            color: Theme.accent
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: badge.label
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
        }
    }
}
