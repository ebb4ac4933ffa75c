import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../settings"

// The dashboard's home page: the greeting and time range on top; the recent runs with their search on
// the left; the statistics, the microphone and the privacy note on the right. The list of runs scrolls by
// itself so that only the rows on screen are built, however long the history.
Rectangle {
    id: home
    objectName: "dashboardHomePage"
    color: Theme.windowBackground
    readonly property bool narrow: width < 600

    Component.onCompleted: dashboardHome.appeared()
    Component.onDestruction: dashboardHome.disappeared()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        DashboardHeader {
            title: dashboardHome.greeting
            KitButton {
                objectName: "homeDictationButton"
                visible: dashboardHome.offersDictation
                enabled: dashboardHome.dictationButtonEnabled
                text: dashboardHome.dictationButtonTitle
                small: true
                onClicked: dashboardHome.toggleDictation()
            }
            PopUpPicker {
                objectName: "homeRangePicker"
                implicitWidth: 110
                accessibleName: "Time range"
                model: dashboardHome.rangeLabels
                currentIndex: dashboardHome.rangeIndex
                onActivated: index => dashboardHome.rangeIndex = index
            }
        }

        // The custom range, only while it is chosen.
        Rectangle {
            objectName: "homeCustomRange"
            visible: dashboardHome.showsCustomRange
            Layout.fillWidth: true
            implicitHeight: customRow.implicitHeight + 16
            radius: 8
            color: Theme.quaternaryFill
            RowLayout {
                id: customRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                Symbol {
                    name: "calendar"
                    size: 12
                    color: Theme.secondaryText
                }
                DashboardDateField {
                    objectName: "homeRangeFrom"
                    accessibleName: "From"
                    date: dashboardHome.customStart
                    onPicked: value => dashboardHome.customStart = value
                }
                Label {
                    text: "to"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                DashboardDateField {
                    objectName: "homeRangeTo"
                    accessibleName: "To"
                    date: dashboardHome.customEnd
                    onPicked: value => dashboardHome.customEnd = value
                }
                Item { Layout.fillWidth: true }
            }
        }

        // Side by side; in a narrow window the statistics go under the runs.
        GridLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: home.narrow ? 1 : 2
            columnSpacing: 24
            rowSpacing: 16

            // ---- Recent runs ----
            // Placed by hand rather than by a layout: the card follows the height of its rows, which the
            // list only knows once it has built the rows on screen.
            Item {
                id: historyColumn
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: home.narrow ? historyHeader.height + 12
                                                    + (runs.count === 0 ? emptyHistory.implicitHeight : 120) : 0

                RowLayout {
                    id: historyHeader
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    GroupLabel { text: "RECENT" }
                    Item { Layout.fillWidth: true }
                    SearchField {
                        id: search
                        objectName: "homeSearch"
                        placeholder: "Search"
                        fieldWidth: 130
                        text: dashboardHome.query
                        onTextChanged: dashboardHome.query = text
                    }
                }

                DashboardEmptyState {
                    id: emptyHistory
                    objectName: "homeEmptyHistory"
                    visible: runs.count === 0
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: historyHeader.bottom
                    anchors.topMargin: 12
                    // Only as tall as its text in a narrow window, where the statistics go below it.
                    height: home.narrow ? implicitHeight : Math.max(260, implicitHeight)
                    icon: "waveform"
                    title: "No dictations yet"
                    message: "Hold your dictation shortcut and start talking. Your transcripts appear here "
                             + "\u2014 stored only on this computer."
                }

                CardSurface {
                    id: historyCard
                    objectName: "homeHistoryCard"
                    visible: runs.count > 0
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: historyHeader.bottom
                    anchors.topMargin: 12
                    // As tall as its rows, up to the space there is.
                    height: Math.min(runs.contentHeight, historyColumn.height - y)
                    fill: Theme.tertiaryFill
                    radius: 12

                    ListView {
                        id: runs
                        objectName: "homeHistoryList"
                        anchors.fill: parent
                        clip: true
                        model: dashboardHome.history
                        boundsBehavior: Flickable.StopAtBounds
                        reuseItems: true
                        cacheBuffer: 0
                        activeFocusOnTab: false
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: Loader {
                            id: row
                            required property int index
                            required property string runId
                            required property string timeText
                            required property string text
                            required property bool isDismissed
                            required property string summary
                            required property bool isRecovering
                            required property string recoveryError
                            required property bool copied
                            readonly property bool isLast: index === runs.count - 1
                            width: ListView.view.width
                            sourceComponent: isDismissed ? dismissedRow : historyRow
                        }
                    }
                }
            }

            // ---- Statistics, microphone and privacy ----
            Flickable {
                Layout.preferredWidth: home.narrow ? -1 : 240
                Layout.fillWidth: home.narrow
                Layout.fillHeight: !home.narrow
                Layout.preferredHeight: home.narrow ? Math.min(contentHeight, home.height * 0.4) : -1
                Layout.minimumHeight: home.narrow ? Math.min(contentHeight, 90) : 0
                contentHeight: sideColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                ColumnLayout {
                    id: sideColumn
                    width: parent.width
                    spacing: 18

                    CardSurface {
                        objectName: "homeStatistics"
                        Layout.fillWidth: true
                        implicitHeight: statLines.implicitHeight + 36
                        fill: Theme.tertiaryFill
                        ColumnLayout {
                            id: statLines
                            x: 18
                            y: 18
                            width: parent.width - 36
                            spacing: 14
                            StatLine {
                                objectName: "homeWords"
                                value: dashboardHome.wordsText
                                label: "words"
                            }
                            StatLine {
                                objectName: "homeDictations"
                                value: dashboardHome.dictationsText
                                label: "dictations"
                            }
                            StatLine {
                                objectName: "homeCurrentStreak"
                                flame: dashboardHome.currentStreak
                                value: String(dashboardHome.currentStreak)
                                label: dashboardHome.currentStreakLabel
                            }
                            StatLine {
                                objectName: "homeLongestStreak"
                                value: String(dashboardHome.longestStreak)
                                label: "longest streak"
                            }
                        }
                    }

                    CardSurface {
                        objectName: "homeMicrophone"
                        Layout.fillWidth: true
                        implicitHeight: microphone.implicitHeight + 36
                        fill: Theme.tertiaryFill
                        ColumnLayout {
                            id: microphone
                            x: 18
                            y: 18
                            width: parent.width - 36
                            spacing: 10
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Symbol {
                                    name: "mic.fill"
                                    size: 12
                                    color: Theme.primaryText
                                }
                                Label {
                                    text: "Microphone"
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.primaryText
                                }
                                Item { Layout.fillWidth: true }
                                Label {
                                    objectName: "homeMicrophoneUnplugged"
                                    visible: dashboardHome.microphoneUnplugged
                                    text: "unplugged"
                                    font.pixelSize: 11
                                    color: Theme.orange
                                }
                            }
                            PopUpPicker {
                                objectName: "homeMicrophonePicker"
                                Layout.fillWidth: true
                                accessibleName: "Microphone"
                                model: dashboardHome.microphoneLabels
                                currentIndex: dashboardHome.microphoneIndex
                                displayText: dashboardHome.microphoneText
                                onActivated: index => dashboardHome.selectMicrophone(index)
                            }
                            Label {
                                objectName: "homeMicrophoneCaption"
                                visible: text.length > 0
                                Layout.fillWidth: true
                                text: dashboardHome.microphoneCaption
                                font.pixelSize: 11
                                color: Theme.secondaryText
                                wrapMode: Text.WordWrap
                            }
                        }
                    }

                    CardSurface {
                        objectName: "homePrivacy"
                        Layout.fillWidth: true
                        implicitHeight: privacy.implicitHeight + 32
                        fill: Theme.withAlpha(Theme.accent, 0.08)
                        ColumnLayout {
                            id: privacy
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 6
                            RowLayout {
                                spacing: 6
                                Symbol {
                                    name: "lock.shield"
                                    size: 12
                                    color: Theme.primaryText
                                }
                                Label {
                                    text: "On-device"
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.primaryText
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                objectName: "privacyText"
                                text: dashboardHome.privacyText
                                font.pixelSize: 12
                                color: Theme.secondaryText
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }
    }

    // A run with text: one click anywhere copies it; the copy button shows while the pointer is over
    // the row.
    Component {
        id: historyRow
        Item {
            id: rowItem
            readonly property var run: parent
            objectName: "homeRun_" + run.runId
            implicitHeight: rowContent.implicitHeight + 24 + (run.isLast ? 0 : 1)
            Accessible.role: Accessible.ListItem
            Accessible.name: run.text
            // A click on the row copies its text; so does a screen reader's press.
            Accessible.onPressAction: dashboardHome.copy(rowItem.run.runId)

            HoverHandler { id: hover }
            TapHandler {
                gesturePolicy: TapHandler.DragThreshold
                onTapped: dashboardHome.copy(rowItem.run.runId)
            }

            RowLayout {
                id: rowContent
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 16
                TimeLabel { text: rowItem.run.timeText }
                TextEdit {
                    objectName: "homeRunText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: rowItem.run.text
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    color: Theme.primaryText
                    selectionColor: Theme.withAlpha(Theme.accent, 0.3)
                    selectedTextColor: Theme.primaryText
                    activeFocusOnPress: false
                    // The text takes the press for its selection: a click without a drag still copies.
                    TapHandler {
                        gesturePolicy: TapHandler.DragThreshold
                        onTapped: dashboardHome.copy(rowItem.run.runId)
                    }
                }
                AbstractButton {
                    id: copyButton
                    objectName: "homeCopyButton"
                    Accessible.onPressAction: if (enabled) clicked()
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 22
                    implicitHeight: 22
                    opacity: hover.hovered || rowItem.run.copied || visualFocus ? 1 : 0
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Copy"
                    ToolTip.visible: hovered
                    ToolTip.text: "Copy"
                    ToolTip.delay: 600
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: dashboardHome.copy(rowItem.run.runId)
                    background: Rectangle {
                        radius: 4
                        color: "transparent"
                        border.width: copyButton.visualFocus ? 2 : 0
                        border.color: Theme.withAlpha(Theme.accent, 0.6)
                    }
                    // Drawn only while it shows: a list builds many rows, and symbols are not cheap.
                    contentItem: Loader {
                        active: copyButton.opacity > 0
                        sourceComponent: Item {
                            Symbol {
                                objectName: "homeCopySymbol"
                                anchors.centerIn: parent
                                name: rowItem.run.copied ? "checkmark" : "doc.on.doc"
                                size: 12
                                color: rowItem.run.copied ? Theme.green : Theme.secondaryText
                            }
                        }
                    }
                }
            }
            KitDivider {
                visible: !rowItem.run.isLast
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
            }
        }
    }

    // A run dismissed before it was transcribed whose recording was kept: its length and a way back.
    Component {
        id: dismissedRow
        Item {
            id: dismissedItem
            readonly property var run: parent
            objectName: "homeRun_" + run.runId
            implicitHeight: dismissedContent.implicitHeight + 24 + (run.isLast ? 0 : 1)
            Accessible.role: Accessible.ListItem
            Accessible.name: run.summary

            RowLayout {
                id: dismissedContent
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 16
                TimeLabel { text: dismissedItem.run.timeText }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        text: dismissedItem.run.summary
                        font.pixelSize: 14
                        font.italic: true
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        visible: dismissedItem.run.isRecovering
                        spacing: 6
                        SmallSpinner {}
                        Label {
                            text: "Recovering\u2026"
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                    AbstractButton {
                        id: recoverButton
                        objectName: "homeRecoverButton"
                        Accessible.onPressAction: if (enabled) clicked()
                        visible: !dismissedItem.run.isRecovering
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: "Recover"
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: dashboardHome.recover(dismissedItem.run.runId)
                        padding: 2
                        contentItem: Label {
                            text: "Recover"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: recoverButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
                        }
                        background: Rectangle {
                            radius: 4
                            color: "transparent"
                            border.width: recoverButton.visualFocus ? 2 : 0
                            border.color: Theme.withAlpha(Theme.accent, 0.6)
                        }
                    }
                    Label {
                        objectName: "homeRecoveryError"
                        visible: dismissedItem.run.recoveryError.length > 0
                        Layout.fillWidth: true
                        text: dismissedItem.run.recoveryError
                        font.pixelSize: Theme.captionSize
                        color: Theme.red
                        wrapMode: Text.WordWrap
                    }
                }
            }
            KitDivider {
                visible: !dismissedItem.run.isLast
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
            }
        }
    }

    // The time column of both kinds of row.
    component TimeLabel: Label {
        Layout.preferredWidth: 66
        Layout.alignment: Qt.AlignTop
        topPadding: 2
        font.pixelSize: 12
        color: Theme.secondaryText
    }

    // One figure of the statistics card: the number large, its label beside it; a streak carries a flame
    // (orange once there is a streak).
    component StatLine: RowLayout {
        property string value
        property string label
        property int flame: -1
        spacing: 8
        Symbol {
            visible: parent.flame >= 0
            Layout.alignment: Qt.AlignVCenter
            name: "flame.fill"
            size: 22
            color: parent.flame >= 1 ? Theme.orange : Theme.secondaryText
        }
        Label {
            objectName: "statValue"
            text: parent.value
            font.pixelSize: 28
            font.bold: true
            font.family: "serif"
            color: Theme.primaryText
            Layout.alignment: Qt.AlignBaseline
        }
        Label {
            objectName: "statLabel"
            text: parent.label
            font.pixelSize: 13
            color: Theme.secondaryText
            Layout.alignment: Qt.AlignBaseline
        }
        Item { Layout.fillWidth: true }
    }
}
