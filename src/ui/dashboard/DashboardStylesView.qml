import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../settings"

// The writing-styles page: one card per application with its instruction, edited in place and saved as
// it is typed, and the sheet that adds an application.
Item {
    id: page
    objectName: "dashboardStylesPage"
    readonly property var model: dashboardStyles
    property var conflictCard: null

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    function askChangedElsewhere(card) {
        conflictCard = card;
        if (!conflictDialog.visible)
            conflictDialog.open();
    }

    ListView {
        id: list
        objectName: "stylesList"
        anchors.fill: parent
        leftMargin: 24
        rightMargin: 24
        topMargin: 24
        bottomMargin: 24
        spacing: 14
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: page.model.cards

        header: ColumnLayout {
            width: list.width - 48
            spacing: 0
            DashboardHeader {
                title: "Writing Styles"
                subtitle: page.model.subtitle
                KitButton {
                    objectName: "addStyleButton"
                    kind: "prominent"
                    text: "Add app"
                    Accessible.name: text
                    onClicked: page.model.openSheet()
                    contentItem: RowLayout {
                        spacing: 5
                        Symbol {
                            name: "plus"
                            color: "white"
                            size: 12
                        }
                        Text {
                            text: "Add app"
                            color: "white"
                            font.pixelSize: Theme.bodySize
                        }
                    }
                }
            }
            Item { implicitHeight: 20 }
            DashboardEmptyState {
                objectName: "stylesEmptyState"
                visible: page.model.cards.length === 0
                Layout.minimumHeight: 260
                icon: "textformat"
                title: "No app styles yet"
                message: page.model.emptyMessage
            }
        }

        delegate: CardSurface {
            id: card
            required property var modelData
            objectName: "styleCard_" + modelData.bundleID
            width: list.width - 48
            height: cardColumn.implicitHeight + 28
            fill: hover.hovered ? Theme.primaryAlpha(0.08) : Theme.tertiaryFill
            radius: 12

            HoverHandler { id: hover }
            Connections {
                target: card.modelData
                function onChanged() {
                    if (card.modelData.changedElsewhere)
                        page.askChangedElsewhere(card.modelData);
                }
            }

            ColumnLayout {
                id: cardColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Item {
                        implicitWidth: 22
                        implicitHeight: 22
                        Image {
                            anchors.fill: parent
                            visible: card.modelData.iconSource.length > 0
                            source: card.modelData.iconSource
                            sourceSize: Qt.size(44, 44)
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }
                        Symbol {
                            anchors.centerIn: parent
                            visible: card.modelData.iconSource.length === 0
                            name: "app.dashed"
                            color: Theme.accent
                            size: 16
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            objectName: "styleName"
                            Layout.fillWidth: true
                            text: card.modelData.name
                            color: Theme.primaryText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: card.modelData.bundleID
                            color: Theme.secondaryText
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                    IconButton {
                        objectName: "deleteStyleButton"
                        symbol: "trash"
                        help: "Delete style"
                        opacity: hover.hovered || activeFocus ? 1 : 0.4
                        onClicked: page.model.requestDelete(card.modelData.bundleID)
                    }
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 84
                    clip: true
                    background: Rectangle {
                        radius: 8
                        color: Theme.quaternaryFill
                        border.width: styleText.activeFocus ? 2 : 1
                        border.color: styleText.activeFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                    }
                    TextArea {
                        id: styleText
                        objectName: "styleInstructionField"
                        text: card.modelData.text
                        onTextChanged: if (text !== card.modelData.text) card.modelData.edit(text)
                        font.pixelSize: 13
                        color: Theme.primaryText
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        padding: 8
                        background: null
                        Accessible.name: "Writing style for " + card.modelData.name
                        Keys.onTabPressed: event => {
                            nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                            event.accepted = true;
                        }
                        Keys.onBacktabPressed: event => {
                            nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                            event.accepted = true;
                        }
                    }
                }
            }
        }
    }

    // ---- The add sheet ----
    Popup {
        id: sheet
        objectName: "addStyleSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 460
        padding: 20
        closePolicy: Popup.CloseOnEscape

        function follow() {
            if (page.model.sheetOpen && !visible)
                open();
            else if (!page.model.sheetOpen && visible)
                close();
        }
        Connections {
            target: page.model
            function onSheetChanged() {
                sheet.follow();
                if (page.model.overwriteRequested && !overwriteDialog.visible)
                    overwriteDialog.open();
            }
        }
        Component.onCompleted: follow()
        onOpened: picker.forceActiveFocus()
        onClosed: if (page.model.sheetOpen) page.model.closeSheet()

        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        background: Rectangle {
            radius: 12
            color: Theme.controlBackground
            border.width: 1
            border.color: Theme.separator
        }

        contentItem: ColumnLayout {
            spacing: 16

            Label {
                text: "Add App Style"
                color: Theme.primaryText
                font.pixelSize: 17
                font.bold: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: "App"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                PopUpPicker {
                    id: picker
                    objectName: "styleAppPicker"
                    Layout.fillWidth: true
                    accessibleName: "App"
                    model: page.model.pickerEntries
                    currentIndex: page.model.pickerIndex
                    onActivated: index => page.model.pick(index)
                }
            }
            // Another app: one of the installed applications, or its desktop file ID typed by hand.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                visible: page.model.showsBundleIDField
                Label {
                    visible: page.model.installedEntries.length > 0
                    text: "Application"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                PopUpPicker {
                    objectName: "styleInstalledAppPicker"
                    Layout.fillWidth: true
                    visible: page.model.installedEntries.length > 0
                    accessibleName: "Application"
                    model: page.model.installedEntries
                    currentIndex: page.model.installedIndex
                    displayText: currentIndex >= 0 ? currentText : "Choose an application\u2026"
                    onActivated: index => page.model.pickInstalled(index)
                }
                Label {
                    text: page.model.installedEntries.length > 0 ? "Or its desktop file ID" : "Desktop file ID"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                TextField {
                    objectName: "styleBundleIDField"
                    Layout.fillWidth: true
                    placeholderText: "org.gnome.TextEditor"
                    text: page.model.customBundleID
                    font.pixelSize: 13
                    Accessible.name: "Desktop file ID"
                    onTextEdited: page.model.customBundleID = text
                    onAccepted: if (page.model.canSave) page.model.save()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: page.model.instructionLabel
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 110
                    clip: true
                    background: Rectangle {
                        radius: 6
                        color: Theme.controlBackground
                        border.width: sheetInstruction.activeFocus ? 2 : 1
                        border.color: sheetInstruction.activeFocus ? Theme.withAlpha(Theme.accent, 0.6)
                                                                   : Theme.withAlpha(Theme.secondaryText, 0.3)
                    }
                    TextArea {
                        id: sheetInstruction
                        objectName: "styleSheetInstructionField"
                        text: page.model.sheetInstruction
                        onTextChanged: if (text !== page.model.sheetInstruction) page.model.sheetInstruction = text
                        font.pixelSize: 13
                        color: Theme.primaryText
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        padding: 6
                        background: null
                        Accessible.name: page.model.instructionLabel
                        Keys.onTabPressed: event => {
                            nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                            event.accepted = true;
                        }
                        Keys.onBacktabPressed: event => {
                            nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                            event.accepted = true;
                        }
                    }
                }
            }
            Label {
                objectName: "styleSheetError"
                Layout.fillWidth: true
                visible: page.model.sheetError.length > 0
                text: page.model.sheetError
                color: Theme.red
                font.pixelSize: Theme.captionSize
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                KitButton {
                    objectName: "styleCancelButton"
                    text: "Cancel"
                    onClicked: page.model.closeSheet()
                }
                KitButton {
                    objectName: "styleSaveButton"
                    text: "Save"
                    kind: "prominent"
                    enabled: page.model.canSave
                    onClicked: page.model.save()
                }
            }
        }
    }

    ConfirmDialog {
        id: overwriteDialog
        objectName: "overwriteStyleDialog"
        title: page.model.overwriteQuestion
        confirmText: "Replace"
        onConfirmed: page.model.confirmOverwrite()
        onCancelled: page.model.cancelOverwrite()
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteStyleDialog"
        title: page.model.deleteQuestion
        onConfirmed: page.model.confirmDelete()
        onCancelled: page.model.cancelDelete()
        Connections {
            target: page.model
            function onDeleteRequestChanged() {
                if (page.model.deleteRequested && !deleteDialog.visible)
                    deleteDialog.open();
            }
        }
    }

    ConfirmDialog {
        id: conflictDialog
        objectName: "styleChangedElsewhereDialog"
        title: page.conflictCard ? page.conflictCard.changedElsewhereQuestion : ""
        confirmText: "Replace"
        onConfirmed: if (page.conflictCard) page.conflictCard.keepMine()
        onCancelled: if (page.conflictCard) page.conflictCard.takeStored()
    }
}
