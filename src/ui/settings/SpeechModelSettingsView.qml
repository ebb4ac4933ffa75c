import QtQuick
import QtQuick.Controls
import "../kit"

// Placeholder page until its view lands.
Item {
    Label {
        anchors.centerIn: parent
        text: "Coming soon"
        color: Theme.secondaryText
    }
}
