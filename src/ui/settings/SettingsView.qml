import QtQuick
import QtQuick.Controls

// The settings window.
Rectangle {
    color: palette.window
    Label {
        anchors.centerIn: parent
        text: appDisplayName + " Settings"
        font.pixelSize: 20
    }
}
