import QtQuick
import QtQuick.Controls.Basic
import "../kit"

// The end of an action row: a small white spinner while its action runs, else a dimmed chevron.
Item {
    id: indicator
    property bool running: false
    implicitWidth: 16
    implicitHeight: 16

    BusyIndicator {
        objectName: "spinner"
        anchors.fill: parent
        visible: indicator.running
        running: indicator.running
        palette.dark: "white"
        padding: 0
    }
    Symbol {
        objectName: "chevron"
        anchors.centerIn: parent
        visible: !indicator.running
        name: "chevron.right"
        size: 12
        color: Qt.rgba(1, 1, 1, 0.35)
    }
}
