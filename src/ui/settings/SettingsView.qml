import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The settings window: the tabs in titled groups in a sidebar, the selected tab's page beside it. The
// selection lives in the controller, so the window reopens on the tab chosen last.
Rectangle {
    id: root
    color: Theme.windowBackground
    implicitWidth: 860
    implicitHeight: 620
    // In a narrow window (a tile of a tiling desktop, a small screen) the sidebar keeps only its symbols.
    readonly property bool compact: width < 640

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: sidebar
            objectName: "settingsSidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: root.compact ? 48 : 212
            Layout.minimumWidth: root.compact ? 48 : 194
            Layout.maximumWidth: root.compact ? 48 : 280
            color: Qt.darker(Theme.windowBackground, 1.03)
            focus: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: "Settings"
            Keys.onUpPressed: settingsFrame.selectAdjacent(-1)
            Keys.onDownPressed: settingsFrame.selectAdjacent(1)

            Flickable {
                anchors.fill: parent
                anchors.topMargin: 10
                contentHeight: groupsColumn.implicitHeight + 10
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: groupsColumn
                    x: 10
                    width: parent.width - 20
                    spacing: 2

                    Repeater {
                        model: settingsFrame.groups
                        ColumnLayout {
                            id: group
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 2

                            // A narrow sidebar keeps the groups apart by their spacing alone.
                            Item {
                                visible: root.compact && group.index > 0
                                implicitHeight: 12
                            }
                            Label {
                                objectName: "settingsGroupTitle"
                                visible: !root.compact
                                Layout.topMargin: group.index === 0 ? 4 : 12
                                Layout.leftMargin: 8
                                Layout.bottomMargin: 2
                                text: group.modelData.title
                                color: Theme.secondaryText
                                font.pixelSize: Theme.captionSize
                                font.weight: Font.DemiBold
                            }

                            Repeater {
                                model: group.modelData.tabs
                                ItemDelegate {
                                    id: row
                                    Accessible.onPressAction: if (enabled) clicked()
                                    required property var modelData
                                    readonly property bool current: modelData.id === settingsFrame.currentTab
                                    objectName: "settingsTab_" + modelData.id
                                    Layout.fillWidth: true
                                    implicitHeight: 28
                                    topPadding: 0
                                    bottomPadding: 0
                                    leftPadding: 8
                                    rightPadding: 8
                                    focusPolicy: Qt.NoFocus
                                    Accessible.name: modelData.title
                                    Accessible.role: Accessible.ListItem
                                    hoverEnabled: true
                                    ToolTip.visible: root.compact && hovered
                                    ToolTip.text: modelData.title
                                    ToolTip.delay: 600
                                    Accessible.selected: current
                                    onClicked: {
                                        settingsFrame.select(modelData.id);
                                        sidebar.forceActiveFocus();
                                    }
                                    background: Rectangle {
                                        radius: 6
                                        color: row.current ? Theme.withAlpha(Theme.accent, sidebar.activeFocus ? 0.24 : 0.16)
                                                           : (row.hovered ? Theme.primaryAlpha(0.05) : "transparent")
                                    }
                                    contentItem: RowLayout {
                                        spacing: 8
                                        Symbol {
                                            name: row.modelData.icon
                                            size: 14
                                            color: Theme.accent
                                        }
                                        Label {
                                            visible: !root.compact
                                            Layout.fillWidth: true
                                            text: row.modelData.title
                                            color: Theme.primaryText
                                            font.pixelSize: Theme.bodySize
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.separator
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The page is built afresh each time its tab becomes current.
            Loader {
                id: page
                objectName: "settingsPage"
                anchors.fill: parent
                source: settingsFrame.currentSource
                active: settingsFrame.currentSource.toString().length > 0
            }

            // A tab whose page is not part of this build yet.
            ColumnLayout {
                objectName: "settingsPlaceholder"
                anchors.centerIn: parent
                visible: !page.active
                spacing: 6
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: settingsFrame.currentTitle
                    color: Theme.primaryText
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                }
                CaptionText {
                    Layout.alignment: Qt.AlignHCenter
                    text: "These settings are not available in this version yet."
                }
            }
        }
    }
}
