import QtQuick
import Talvora.Overlays

// The record prompt's menu: start with either audio scope (the default one checked, each with its
// description), then stop asking for this application.
Item {
    id: root
    objectName: "meetingScopeMenu"

    readonly property real inset: 6

    implicitWidth: 360
    implicitHeight: inset + entries.implicitHeight + inset

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(0.13, 0.13, 0.14, 0.97)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
        OverlayOutline { anchors.fill: parent; radius: parent.radius }
    }

    Column {
        id: entries
        x: root.inset
        y: root.inset
        width: root.width - 2 * root.inset

        Repeater {
            model: meetingOverlay.scopeEntries
            Column {
                width: entries.width
                MenuEntry {
                    objectName: "scopeEntry" + modelData.scope
                    text: modelData.title
                    onClicked: meetingOverlay.startWithScope(modelData.scope)
                }
                Text {
                    objectName: "scopeDescription" + modelData.scope
                    x: 10
                    width: parent.width - 20
                    bottomPadding: 6
                    text: modelData.description
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.pointSize: 11 * 0.75
                    wrapMode: Text.WordWrap
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 9
            color: "transparent"
            Rectangle {
                anchors.centerIn: parent
                width: parent.width - 12
                height: 1
                color: Qt.rgba(1, 1, 1, 0.14)
            }
        }
        MenuEntry {
            objectName: "muteEntry"
            text: meetingOverlay.muteTitle
            onClicked: meetingOverlay.mute()
        }
    }

    component MenuEntry: Rectangle {
        id: entry
        property alias text: label.text
        signal clicked
        width: entries.width
        height: 24
        radius: 5
        color: area.containsMouse ? root.highlight : "transparent"
        Text {
            id: label
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font.pointSize: 13 * 0.75
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: entry.clicked()
        }
    }

    readonly property color highlight: "#0a84ff"
}
