import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../settings"

// The dashboard window: the brand row, the six pages and the two action rows in a sidebar, the selected
// page beside it. A new window starts on the home page.
Rectangle {
    id: root
    color: Theme.windowBackground
    implicitWidth: 960
    implicitHeight: 620
    // In a narrow window (a tile of a tiling desktop, a small screen) the sidebar keeps only its symbols.
    readonly property bool compact: width < 640

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: sidebar
            objectName: "dashboardSidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: root.compact ? 48 : 228
            Layout.minimumWidth: root.compact ? 48 : 208
            Layout.maximumWidth: root.compact ? 48 : 320
            color: Qt.darker(Theme.windowBackground, 1.03)
            focus: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: "Dashboard"
            Keys.onUpPressed: dashboardFrame.selectAdjacent(-1)
            Keys.onDownPressed: dashboardFrame.selectAdjacent(1)

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // Brand row, above the list.
                RowLayout {
                    objectName: "dashboardBrand"
                    Layout.fillWidth: true
                    Layout.leftMargin: root.compact ? 15 : 16
                    Layout.rightMargin: root.compact ? 0 : 16
                    Layout.topMargin: 14
                    Layout.bottomMargin: 8
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: appDisplayName
                    SettingsAppIcon {
                        size: 18
                        rects: dashboardFrame.appIconRects
                        grid: dashboardFrame.appIconGrid
                    }
                    Label {
                        visible: !root.compact
                        text: appDisplayName
                        color: Theme.primaryText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Item { Layout.fillWidth: true }
                }

                Flickable {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: rows.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    ColumnLayout {
                        id: rows
                        x: 10
                        width: parent.width - 20
                        spacing: 2
                        Repeater {
                            model: dashboardFrame.tabs
                            ItemDelegate {
                                id: row
                                Accessible.onPressAction: if (enabled) clicked()
                                required property var modelData
                                readonly property bool current: modelData.id === dashboardFrame.selectedTab
                                objectName: "dashboardTab_" + modelData.id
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
                                    dashboardFrame.select(modelData.id);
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

                // Footer, below the list.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.topMargin: 4
                    Layout.bottomMargin: 8
                    spacing: 1
                    SidebarActionRow {
                        objectName: "dashboardShowSettings"
                        text: "Settings"
                        compact: root.compact
                        symbol: "gearshape"
                        onClicked: dashboardFrame.showSettings()
                    }
                    SidebarActionRow {
                        objectName: "dashboardShowSetup"
                        text: "Re-run Setup"
                        compact: root.compact
                        symbol: "sparkles"
                        onClicked: dashboardFrame.showSetup()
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

            // The page is built afresh each time it becomes selected.
            Loader {
                id: page
                objectName: "dashboardPage"
                anchors.fill: parent
                source: dashboardFrame.currentSource
                active: dashboardFrame.currentSource.toString().length > 0
            }

            DashboardEmptyState {
                objectName: "dashboardPlaceholder"
                anchors.fill: parent
                visible: !page.active
                icon: "sparkles"
                title: dashboardFrame.currentTitle
                message: "This page is not available in this version yet."
            }
        }
    }
}
