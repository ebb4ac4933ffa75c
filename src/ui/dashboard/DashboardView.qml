import QtQuick
import QtQuick.Controls

// The dashboard window.
Rectangle {
    color: palette.window
    Label {
        anchors.centerIn: parent
        text: appDisplayName
        font.pixelSize: 24
        font.bold: true
    }
}
