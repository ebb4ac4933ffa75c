import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../settings"
import "../notes"

// One stored meeting: the header with its actions, the player, and the notes or the transcript. Shows
// that the meeting is gone when it is deleted while open.
Rectangle {
    id: screen
    objectName: "meetingDetail"
    // The screen's model (MeetingDetailViewModel); given when the screen is created, never null.
    property QtObject detail
    readonly property var texts: detail.texts

    color: Theme.controlBackground
    focus: true

    // ---- The meeting is gone ----
    FocusScope {
        id: unavailable
        objectName: "meetingUnavailable"
        anchors.fill: parent
        visible: !screen.detail.available
        onVisibleChanged: if (visible) backToMeetings.forceActiveFocus()
        Component.onCompleted: if (visible) backToMeetings.forceActiveFocus()
        // Return presses the window's default button wherever the focus is on this view.
        Keys.onReturnPressed: screen.detail.back()
        Keys.onEnterPressed: screen.detail.back()

        ColumnLayout {
            anchors.centerIn: parent
            spacing: 12
            Label {
                objectName: "meetingUnavailableText"
                Layout.alignment: Qt.AlignHCenter
                text: screen.texts.unavailable
                color: Theme.primaryText
                font.pixelSize: 14
            }
            KitButton {
                id: backToMeetings
                objectName: "meetingBackToMeetings"
                Layout.alignment: Qt.AlignHCenter
                text: screen.texts.backToMeetings
                isDefault: true
                focus: true
                onClicked: screen.detail.back()
            }
        }
    }

    // ---- The meeting ----
    ColumnLayout {
        id: content
        anchors.fill: parent
        visible: screen.detail.available
        spacing: 0

        // The header: back, title and date, state, and the actions; in a narrow window the actions go
        // on a line of their own under the back button and the title, the window's whole width.
        GridLayout {
            id: header
            readonly property bool narrow: screen.width < 640
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            columns: narrow ? 3 : 4
            columnSpacing: 12
            rowSpacing: 8

            AbstractButton {
                id: backButton
                objectName: "meetingBackButton"
                Layout.row: 0
                Layout.column: 0
                Accessible.onPressAction: if (enabled) clicked()
                implicitWidth: 30
                implicitHeight: 30
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.name: screen.texts.backToMeetings
                ToolTip.visible: hovered
                ToolTip.text: screen.texts.backToMeetings
                ToolTip.delay: 600
                Keys.onReturnPressed: clicked()
                Keys.onSpacePressed: clicked()
                onClicked: screen.detail.back()
                background: Rectangle {
                    radius: 6
                    color: backButton.hovered ? Theme.quaternaryFill : "transparent"
                    border.width: backButton.visualFocus ? 2 : 0
                    border.color: Theme.withAlpha(Theme.accent, 0.6)
                }
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        name: "chevron.left"
                        size: 15
                        color: Theme.primaryText
                    }
                }
            }

            ColumnLayout {
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                spacing: 2

                Label {
                    id: titleLabel
                    objectName: "meetingDetailTitle"
                    Layout.fillWidth: true
                    visible: !screen.detail.isRenaming
                    text: screen.detail.title
                    color: Theme.primaryText
                    font.pixelSize: 19
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    ToolTip.visible: titleMouse.containsMouse
                    ToolTip.text: "Click to rename"
                    ToolTip.delay: 600
                    MouseArea {
                        id: titleMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.IBeamCursor
                        onClicked: screen.detail.beginRename()
                    }
                }
                TextField {
                    id: titleField
                    objectName: "meetingTitleField"
                    Layout.fillWidth: true
                    visible: screen.detail.isRenaming
                    placeholderText: screen.texts.titlePlaceholder
                    font.pixelSize: 19
                    font.bold: true
                    color: Theme.primaryText
                    leftPadding: 0
                    rightPadding: 0
                    topPadding: 0
                    bottomPadding: 0
                    background: Item {}
                    onVisibleChanged: {
                        if (!visible) return;
                        text = screen.detail.titleDraft;
                        selectAll();
                        // Focus on the next turn, once the field is laid out.
                        Qt.callLater(titleField.forceActiveFocus);
                    }
                    onTextEdited: screen.detail.setTitleDraft(text)
                    onAccepted: screen.detail.commitRename()
                    onActiveFocusChanged: if (!activeFocus && screen.detail.isRenaming) screen.detail.commitRename()
                    Keys.onEscapePressed: screen.detail.commitRename()
                }
                Label {
                    objectName: "meetingDateLine"
                    text: screen.detail.dateLine
                    color: Theme.secondaryText
                    font.pixelSize: 12
                }
            }

            MeetingStatusChip {
                objectName: "meetingDetailStatus"
                Layout.row: 0
                Layout.column: 2
                status: screen.detail.status
                text: screen.detail.statusText
            }

            RowLayout {
                objectName: "meetingActions"
                Layout.row: header.narrow ? 1 : 0
                Layout.column: header.narrow ? 0 : 3
                Layout.columnSpan: header.narrow ? 3 : 1
                spacing: 12

                KitButton {
                    id: regenerateButton
                    objectName: "meetingRegenerateButton"
                    text: screen.detail.regenerateLabel
                    enabled: screen.detail.regenerateEnabled
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: screen.texts.regenerateTooltip
                    ToolTip.delay: 600
                    onClicked: screen.detail.requestRegenerate()
                    contentItem: RowLayout {
                        spacing: 5
                        SmallSpinner {
                            visible: screen.detail.isRegenerating
                            size: 9
                        }
                        Symbol {
                            visible: !screen.detail.isRegenerating
                            name: "arrow.clockwise"
                            size: 12
                            color: regenerateButton.textColor
                        }
                        Text {
                            text: regenerateButton.text
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: regenerateButton.textColor
                        }
                    }
                }

                KitButton {
                    id: copyButton
                    objectName: "meetingCopyButton"
                    readonly property string state_: screen.detail.copyState
                    text: screen.detail.copyLabel
                    Accessible.name: text
                    onClicked: screen.detail.copy()
                    contentItem: RowLayout {
                        spacing: 5
                        Symbol {
                            visible: copyButton.state_ !== "nothing"
                            name: copyButton.state_ === "copied" ? "checkmark" : "doc.on.doc"
                            size: 12
                            color: copyLabel.color
                        }
                        Text {
                            id: copyLabel
                            text: copyButton.text
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: copyButton.state_ === "copied" ? Theme.green
                                   : (copyButton.state_ === "nothing" ? Theme.secondaryText : copyButton.textColor)
                        }
                    }
                }

                AbstractButton {
                    id: moreButton
                    objectName: "meetingMoreButton"
                    Accessible.onPressAction: if (enabled) clicked()
                    implicitWidth: 26
                    implicitHeight: 26
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.name: "More"
                    ToolTip.visible: hovered && !moreMenu.visible
                    ToolTip.text: "More"
                    ToolTip.delay: 600
                    Keys.onReturnPressed: clicked()
                    Keys.onSpacePressed: clicked()
                    onClicked: moreMenu.open()
                    background: Rectangle {
                        radius: width / 2
                        color: "transparent"
                        border.width: moreButton.visualFocus ? 2 : 0
                        border.color: Theme.withAlpha(Theme.accent, 0.6)
                    }
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            name: "ellipsis.circle"
                            size: 16
                            color: Theme.secondaryText
                        }
                    }

                    Menu {
                        id: moreMenu
                        objectName: "meetingMoreMenu"
                        x: moreButton.width - width
                        y: moreButton.height + 2
                        MenuItem {
                            id: renameItem
                            objectName: "meetingRenameItem"
                            Accessible.onPressAction: if (enabled) clicked()
                            text: "Rename"
                            font.pixelSize: Theme.bodySize
                            onTriggered: screen.detail.beginRename()
                            contentItem: RowLayout {
                                spacing: 8
                                Symbol {
                                    name: "pencil"
                                    size: 13
                                    color: Theme.primaryText
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: renameItem.text
                                    font: renameItem.font
                                    color: Theme.primaryText
                                }
                            }
                        }
                        MenuItem {
                            id: deleteItem
                            objectName: "meetingDeleteItem"
                            Accessible.onPressAction: if (enabled) clicked()
                            text: screen.texts.deleteMeeting
                            font.pixelSize: Theme.bodySize
                            onTriggered: screen.detail.requestDelete()
                            contentItem: RowLayout {
                                spacing: 8
                                Symbol {
                                    name: "trash"
                                    size: 13
                                    color: Theme.red
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: deleteItem.text
                                    font: deleteItem.font
                                    color: Theme.red
                                }
                            }
                        }
                    }
                }
            }
        }

        // The last regeneration's failure.
        RowLayout {
            objectName: "meetingRegenerateError"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            visible: screen.detail.regenerateError.length > 0
            spacing: 6
            Symbol {
                name: "exclamationmark.triangle.fill"
                size: 12
                color: Theme.orange
            }
            Label {
                objectName: "meetingRegenerateErrorText"
                Layout.fillWidth: true
                text: screen.detail.regenerateError
                color: Theme.secondaryText
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
            KitButton {
                objectName: "meetingDismissError"
                kind: "borderless"
                text: "Dismiss"
                font.pixelSize: 12
                onClicked: screen.detail.dismissError()
            }
        }

        // No meeting application was heard: why the others' track is silent.
        RowLayout {
            objectName: "meetingSystemAudioNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            visible: screen.detail.systemAudioNotice.length > 0
            spacing: 6
            Symbol {
                Layout.alignment: Qt.AlignTop
                name: "info.circle"
                size: 12
                color: Theme.secondaryText
            }
            Label {
                objectName: "meetingSystemAudioNoticeText"
                Layout.fillWidth: true
                text: screen.detail.systemAudioNotice
                color: Theme.secondaryText
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
        }

        KitDivider {
            Layout.fillWidth: true
        }

        // The player and the tabs.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 14

            MeetingPlayerRow {
                objectName: "meetingPlayerRow"
                Layout.fillWidth: true
                player: screen.detail.player
            }

            Rectangle {
                objectName: "meetingTabBar"
                Layout.fillWidth: true
                implicitHeight: tabs.implicitHeight + 8
                radius: 10
                color: Theme.primaryAlpha(0.04)
                RowLayout {
                    id: tabs
                    x: 4
                    y: 4
                    width: parent.width - 8
                    spacing: 4
                    Repeater {
                        model: [screen.texts.notesTab, screen.texts.transcriptTab]
                        // Page tabs to screen readers, the one shown checked whatever a click did.
                        delegate: TabButton {
                            id: tab
                            required property string modelData
                            required property int index
                            readonly property bool selected: screen.detail.selectedTab === index
                            objectName: index === 0 ? "meetingNotesTab" : "meetingTranscriptTab"
                            text: modelData
                            focusPolicy: Qt.StrongFocus
                            autoExclusive: false
                            checked: selected
                            Accessible.name: text
                            // The toolkit leaves the state of a tab out of what it tells screen readers.
                            Accessible.checkable: true
                            Accessible.checked: checked
                            Accessible.selected: checked
                            // Nor does it give a page tab a press for screen readers and switch devices.
                            Accessible.onPressAction: if (enabled) clicked()
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            onClicked: {
                                screen.detail.selectTab(index);
                                checked = Qt.binding(() => tab.selected);
                            }
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 7
                            bottomPadding: 7
                            background: Rectangle {
                                radius: 8
                                color: tab.selected ? Theme.withAlpha(Theme.accent, 0.15) : "transparent"
                                border.width: tab.visualFocus ? 2 : 0
                                border.color: Theme.withAlpha(Theme.accent, 0.6)
                            }
                            contentItem: Text {
                                text: tab.text
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: tab.selected ? Theme.accent : Theme.secondaryText
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }

        KitDivider {
            Layout.fillWidth: true
            opacity: 0.5
        }

        // The chosen tab.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 14
            Layout.bottomMargin: 20

            // Notes: why there are none, the draft being filled, or the editor.
            Item {
                id: notesTab
                objectName: "meetingNotesContent"
                anchors.fill: parent
                visible: screen.detail.selectedTab === 0
                readonly property string view: screen.detail.notesView

                // Centred where it fits; in a short window it scrolls, so its buttons stay in reach and
                // it never reaches up over the tabs.
                Flickable {
                    id: placeholderScroll
                    objectName: "meetingNotesPlaceholderScroll"
                    anchors.fill: parent
                    visible: notesTab.view === "generating" || notesTab.view === "noNotes"
                    clip: true
                    contentWidth: width
                    contentHeight: Math.max(height, placeholder.implicitHeight)
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: placeholderScroll.contentHeight > placeholderScroll.height ? ScrollBar.AlwaysOn
                                                                                          : ScrollBar.AsNeeded
                    }

                    ColumnLayout {
                        id: placeholder
                        objectName: "meetingNotesPlaceholder"
                        x: (placeholderScroll.width - width) / 2
                        y: Math.max(0, (placeholderScroll.height - implicitHeight) / 2)
                        width: Math.min(placeholderScroll.width, 360)
                        visible: notesTab.view === "generating" || notesTab.view === "noNotes"
                        spacing: 10

                        SmallSpinner {
                            visible: notesTab.view === "generating"
                            Layout.alignment: Qt.AlignHCenter
                            size: 18
                        }
                        // A sheet of paper with lines: no notes.
                        Rectangle {
                            visible: notesTab.view === "noNotes"
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 24
                            implicitHeight: 30
                            radius: 3
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.tertiaryText
                            Column {
                                anchors.centerIn: parent
                                spacing: 4
                                Repeater {
                                    model: 3
                                    Rectangle {
                                        width: 12
                                        height: 2
                                        radius: 1
                                        color: Theme.tertiaryText
                                    }
                                }
                            }
                        }
                        Label {
                            objectName: "meetingNotesPlaceholderTitle"
                            Layout.alignment: Qt.AlignHCenter
                            text: notesTab.view === "generating" ? screen.texts.generatingTitle : screen.texts.noNotesTitle
                            color: Theme.primaryText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                        Label {
                            objectName: "meetingNotesPlaceholderMessage"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: Math.min(320, placeholder.width)
                            visible: text.length > 0
                            text: notesTab.view === "generating" ? screen.texts.generatingMessage
                                                                 : screen.detail.placeholderError
                            color: Theme.secondaryText
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                        }
                        KitButton {
                            objectName: "meetingGenerateNotes"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 4
                            visible: notesTab.view === "noNotes" && screen.detail.generateNotesShown
                            enabled: !screen.detail.isRegenerating
                            kind: "prominent"
                            text: screen.texts.generateNotes
                            onClicked: screen.detail.requestRegenerate()
                        }
                        KitButton {
                            objectName: "meetingWriteNotes"
                            Layout.alignment: Qt.AlignHCenter
                            visible: notesTab.view === "noNotes"
                            enabled: !screen.detail.isRegenerating
                            kind: "bordered"
                            text: screen.texts.writeNotes
                            onClicked: screen.detail.writeNotes()
                        }
                    }
                }

                SmallSpinner {
                    objectName: "meetingNotesSeeding"
                    anchors.centerIn: parent
                    visible: notesTab.view === "seeding"
                    size: 18
                }

                Loader {
                    id: editorLoader
                    anchors.fill: parent
                    active: notesTab.view === "editor"
                    visible: active
                    sourceComponent: NotesEditorPane {
                        objectName: "meetingNotesEditor"
                        enabled: !screen.detail.isRegenerating
                        markdown: screen.detail.draftMarkdown
                        revision: screen.detail.notesRevision
                        editable: screen.detail.notesEditable
                        onEdited: markdown => screen.detail.notesEdited(markdown)
                    }
                }
            }

            MeetingTranscriptTab {
                objectName: "meetingTranscriptContent"
                anchors.fill: parent
                visible: screen.detail.selectedTab === 1
                transcript: screen.detail.transcript
            }
        }
    }

    // ---- Confirmations ----
    readonly property bool askingDelete: detail.confirmingDelete && detail.available
    onAskingDeleteChanged: askingDelete ? deleteDialog.open() : deleteDialog.close()
    ConfirmDialog {
        id: deleteDialog
        objectName: "meetingDeleteDialog"
        title: screen.texts.confirmDeleteTitle
        confirmText: screen.texts.deleteMeeting
        onConfirmed: screen.detail.confirmDelete()
        onCancelled: screen.detail.cancelDelete()
    }

    readonly property bool askingRegenerate: detail.confirmingRegenerate && detail.available
    onAskingRegenerateChanged: askingRegenerate ? regenerateDialog.open() : regenerateDialog.close()
    ConfirmDialog {
        id: regenerateDialog
        objectName: "meetingRegenerateDialog"
        title: screen.texts.confirmRegenerateTitle
        message: screen.texts.confirmRegenerateMessage
        confirmText: screen.texts.regenerate
        onConfirmed: screen.detail.confirmRegenerate()
        onCancelled: screen.detail.cancelRegenerate()
    }
}
