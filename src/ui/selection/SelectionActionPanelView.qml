import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talvora.Overlays
import "../kit"

// The selection action panel: the tab switcher and the close button, then a toast, the Instant tab or
// the Chat tab. It keeps no state: everything comes from `panel`, and every control calls it.
Item {
    id: root
    objectName: "selectionActionPanel"

    readonly property real margin: 8
    readonly property real padding: 16
    readonly property real panelWidth: 380

    implicitWidth: panelWidth + 2 * margin
    implicitHeight: 2 * margin + 2 * padding + content.implicitHeight

    // The drop shadow, kept inside the transparent margin.
    Rectangle {
        x: root.margin - 3
        y: root.margin - 1
        width: root.panelWidth + 6
        height: root.height - 2 * root.margin + 6
        radius: 21
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        id: background
        x: root.margin
        y: root.margin
        width: root.panelWidth
        height: root.height - 2 * root.margin
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.92)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
        OverlayOutline { anchors.fill: parent; radius: parent.radius }
    }

    ColumnLayout {
        id: content
        x: root.margin + root.padding
        y: root.margin + root.padding
        width: root.panelWidth - 2 * root.padding
        spacing: 12

        // Header: the tab switcher, a flexible space, the close button.
        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                id: segmented
                objectName: "tabSwitcher"
                implicitWidth: tabs.implicitWidth + 4
                implicitHeight: 26
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.08)
                Row {
                    id: tabs
                    anchors.centerIn: parent
                    Repeater {
                        model: [{ title: "Instant", tab: "instant" }, { title: "Chat", tab: "chat" }]
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool selected: panel.tab === modelData.tab
                            objectName: "tab-" + modelData.tab
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData.title
                            Accessible.selected: selected
                            Accessible.onPressAction: panel.selectTab(modelData.tab)
                            implicitWidth: label.implicitWidth + 24
                            implicitHeight: 22
                            radius: height / 2
                            color: selected ? "white" : "transparent"
                            Text {
                                id: label
                                anchors.centerIn: parent
                                text: modelData.title
                                color: selected ? "black" : Qt.rgba(1, 1, 1, 0.75)
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: panel.selectTab(modelData.tab)
                            }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "closeButton"
                readonly property string toolTip: "Close"
                Accessible.role: Accessible.Button
                Accessible.name: toolTip
                Accessible.onPressAction: panel.close()
                implicitWidth: 22
                implicitHeight: 22
                radius: 11
                color: closeMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.3)
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 10
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                MouseArea {
                    id: closeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: panel.close()
                }
                ToolTip.visible: closeMouse.containsMouse
                ToolTip.text: toolTip
                ToolTip.delay: 600
            }
        }

        // The toast hides the tab's content for as long as it lasts; the header stays.
        RowLayout {
            objectName: "toast"
            visible: panel.toast !== ""
            Layout.fillWidth: true
            spacing: 8
            Symbol { name: "doc.on.clipboard"; size: 14; color: "white" }
            Text {
                text: panel.toast
                color: "white"
                font.pixelSize: 13
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
        }

        SelectionInstantTab {
            visible: panel.toast === "" && panel.tab === "instant"
            Layout.fillWidth: true
        }
        SelectionChatTab {
            visible: panel.toast === "" && panel.tab === "chat"
            Layout.fillWidth: true
        }
    }
}
