import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// One action of the Instant tab: symbol, title and optional subtitle, and the spinner while it runs or
// a chevron. Disabled while any action runs, its own included.
Rectangle {
    id: row
    property string title
    property string subtitle
    property string icon
    property string actionId
    property bool available: !panel.isRunning
    readonly property bool running: panel.runningAction === actionId
    signal triggered()

    Layout.fillWidth: true
    implicitHeight: Math.max(36, content.implicitHeight + 16)
    radius: 10
    color: Qt.rgba(1, 1, 1, mouse.containsMouse && row.available ? 0.09 : 0.05)
    opacity: row.available || row.running ? 1 : 0.55
    Accessible.role: Accessible.Button
    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.onPressAction: if (row.available) row.triggered()

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10
        Symbol {
            name: row.icon
            size: 16
            color: Theme.accent
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Text {
                objectName: "actionTitle"
                text: row.title
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Text {
                visible: row.subtitle !== ""
                text: row.subtitle
                color: Qt.rgba(1, 1, 1, 0.5)
                font.pixelSize: 11
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
        SelectionTrailingIndicator { running: row.running }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.available
        onClicked: row.triggered()
    }
}
