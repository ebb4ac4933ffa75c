import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../settings"

// The dashboard's meetings page: every stored meeting, newest first, with the import and record commands
// in the header; a click on a meeting opens it in place of the list.
Rectangle {
    id: page
    objectName: "dashboardMeetingsPage"
    color: Theme.windowBackground
    readonly property var model: dashboardMeetings
    readonly property bool meetingOpen: model.detail !== null

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()
    // The keyboard follows what is shown: the opened meeting (Escape goes back), or the list.
    onMeetingOpenChanged: meetingOpen ? detailLoader.forceActiveFocus() : list.forceActiveFocus()
    Keys.onEscapePressed: event => {
        event.accepted = page.meetingOpen;
        if (page.meetingOpen) page.model.back();
    }

    // ---- The list ----
    ListView {
        id: list
        objectName: "meetingsList"
        anchors.fill: parent
        visible: !page.meetingOpen
        clip: true
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: -1
        model: page.model.meetings
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: page.model.title

        Keys.onReturnPressed: if (currentIndex >= 0) currentItem.open()
        Keys.onEnterPressed: if (currentIndex >= 0) currentItem.open()
        Keys.onSpacePressed: if (currentIndex >= 0) currentItem.open()
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

        header: ColumnLayout {
            width: list.width
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                Layout.bottomMargin: 20
                spacing: 20

                // The subtitle goes on its own wrapping line below: beside both buttons it would push them
                // out of a narrow window.
                DashboardHeader {
                    title: page.model.title

                    KitButton {
                        id: importButton
                        objectName: "meetingsImportButton"
                        text: page.model.importLabel
                        Accessible.name: text
                        onClicked: page.model.importAudio()
                        contentItem: RowLayout {
                            spacing: 5
                            Symbol {
                                name: "square.and.arrow.down"
                                size: 14
                                color: importButton.textColor
                            }
                            Text {
                                text: importButton.text
                                font: importButton.font
                                color: importButton.textColor
                            }
                        }
                    }
                    KitButton {
                        id: recordButton
                        objectName: "meetingsRecordButton"
                        kind: "prominent"
                        text: page.model.recordLabel
                        enabled: page.model.recordEnabled
                        Accessible.name: text
                        onClicked: page.model.toggleRecording()
                        ToolTip.visible: hovered && page.model.recordTooltip.length > 0
                        ToolTip.text: page.model.recordTooltip
                        ToolTip.delay: 500
                        contentItem: RowLayout {
                            spacing: 6
                            Rectangle {
                                objectName: "meetingsRecordingDot"
                                visible: page.model.recordingDot
                                Layout.alignment: Qt.AlignVCenter
                                implicitWidth: 8
                                implicitHeight: 8
                                radius: 4
                                color: Theme.red
                                border.width: 1
                                border.color: "white"
                            }
                            Symbol {
                                visible: page.model.recordSymbol.length > 0
                                name: page.model.recordSymbol
                                size: 14
                                color: recordButton.textColor
                            }
                            Text {
                                text: recordButton.text
                                font: recordButton.font
                                color: recordButton.textColor
                            }
                        }
                    }
                }

                Label {
                    objectName: "pageSubtitle"
                    Layout.fillWidth: true
                    Layout.topMargin: -17
                    text: page.model.subtitle
                    color: Theme.secondaryText
                    font.pixelSize: Theme.pageSubtitleSize
                    wrapMode: Text.WordWrap
                }

                WarningLabel {
                    objectName: "meetingsStoreProblem"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.model.storeProblem
                }

                DashboardEmptyState {
                    objectName: "meetingsEmptyState"
                    visible: list.count === 0
                    Layout.fillWidth: true
                    Layout.minimumHeight: 260
                    icon: "calendar"
                    title: page.model.emptyTitle
                    message: page.model.emptyMessage
                }
            }
        }

        footer: Item {
            width: list.width
            height: 24
        }

        delegate: Item {
            id: row
            required property int index
            required property string meetingId
            required property string title
            required property string snippet
            required property string dateText
            required property string durationText
            required property string status
            required property string statusText
            readonly property bool first: index === 0
            readonly property bool last: index === list.count - 1
            readonly property bool current: ListView.isCurrentItem && list.activeFocus

            objectName: "meetingRow"
            width: list.width
            implicitHeight: content.implicitHeight + 24
            Accessible.role: Accessible.Button
            Accessible.name: title
            Accessible.onPressAction: open()

            function open() {
                page.model.open(meetingId);
            }

            // This row's slice of the card the rows share: the fill and outline of one rounded rectangle,
            // cut so the first row carries the top corners and the last one the bottom corners.
            Item {
                x: 24
                width: parent.width - 48
                height: parent.height
                clip: true
                Rectangle {
                    y: row.first ? 0 : -20
                    width: parent.width
                    height: parent.height + (row.first ? 0 : 20) + (row.last ? 0 : 20)
                    radius: 12
                    color: Theme.tertiaryFill
                    border.width: 1
                    border.color: Theme.separator
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: row.first || row.last ? 11 : 0
                    color: rowMouse.containsMouse ? Theme.quaternaryFill
                                                  : (row.current ? Theme.withAlpha(Theme.accent, 0.10) : "transparent")
                }
                KitDivider {
                    visible: !row.last
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                }
            }

            MouseArea {
                id: rowMouse
                x: 24
                width: parent.width - 48
                height: parent.height
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: row.open()
            }

            RowLayout {
                id: content
                x: 40
                y: 12
                width: parent.width - 80
                spacing: 14

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3
                    Label {
                        objectName: "meetingTitle"
                        Layout.fillWidth: true
                        text: row.title
                        color: Theme.primaryText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "meetingSnippet"
                        Layout.fillWidth: true
                        visible: row.snippet.length > 0
                        text: row.snippet
                        color: Theme.secondaryText
                        font.pixelSize: 13
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    RowLayout {
                        spacing: 6
                        Label {
                            objectName: "meetingDate"
                            text: row.dateText
                            color: Theme.secondaryText
                            font.pixelSize: 12
                        }
                        Label {
                            text: "\u00b7"
                            color: Theme.secondaryText
                            font.pixelSize: 12
                        }
                        Label {
                            objectName: "meetingDuration"
                            text: row.durationText
                            color: Theme.secondaryText
                            font.pixelSize: 12
                        }
                    }
                }

                // The status chip.
                Rectangle {
                    objectName: "meetingStatusChip"
                    readonly property color tint: row.status === "processing" ? Theme.orange
                                                  : (row.status === "ready" ? Theme.green : Theme.red)
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: chip.implicitWidth + 16
                    implicitHeight: chip.implicitHeight + 6
                    radius: height / 2
                    color: Theme.withAlpha(tint, 0.15)
                    RowLayout {
                        id: chip
                        anchors.centerIn: parent
                        spacing: 5
                        Rectangle {
                            visible: row.status === "recording"
                            implicitWidth: 7
                            implicitHeight: 7
                            radius: 3.5
                            color: parent.parent.tint
                        }
                        SmallSpinner {
                            visible: row.status === "processing"
                            size: 10
                            color: parent.parent.tint
                        }
                        Symbol {
                            visible: row.status === "ready" || row.status === "failed"
                            name: row.status === "ready" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                            size: 11
                            color: parent.parent.tint
                        }
                        Label {
                            objectName: "meetingStatusText"
                            text: row.statusText
                            color: parent.parent.tint
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }

    // ---- The opened meeting ----
    // Built with its model as it opens and gone as it closes: the screen never sees a null model.
    Loader {
        id: detailLoader
        objectName: "meetingDetailLoader"
        anchors.fill: parent
        visible: page.meetingOpen
        focus: page.meetingOpen
    }
    function showDetail() {
        if (page.model.detail)
            detailLoader.setSource("MeetingDetailView.qml", {"detail": page.model.detail});
        else
            detailLoader.source = "";
    }
    Connections {
        target: page.model
        function onOpenedChanged() {
            page.showDetail();
        }
    }
    // The window closing leaves the page as switching to another page does: the last edits are stored.
    Connections {
        target: page.Window.window
        function onVisibleChanged() {
            if (!page.Window.window.visible)
                page.model.disappeared();
        }
    }
}
