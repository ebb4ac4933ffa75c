import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../shortcuts"

// The transforms page: a card per transform (the built-ins first), the editor sheet with the
// transform's shortcut, and deleting the user's own transforms.
Item {
    id: page
    objectName: "dashboardTransformsPage"
    readonly property var model: dashboardTransforms

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    GridView {
        id: grid
        objectName: "transformsGrid"
        readonly property int gap: 14
        readonly property int columns: Math.max(1, Math.floor((width - 48 + gap) / (220 + gap)))
        anchors.fill: parent
        leftMargin: 24
        rightMargin: 24 - gap
        topMargin: 24
        bottomMargin: 24 - gap
        cellWidth: (width - 48 + gap) / columns
        cellHeight: 130 + gap
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: page.model.cards
        // The header grows once its subtitle wraps to the width: the page still starts at its top.
        onOriginYChanged: if (!moving) Qt.callLater(() => grid.contentY = grid.originY - grid.topMargin)

        header: ColumnLayout {
            width: grid.width - 48
            spacing: 0
            DashboardHeader {
                title: "Transforms"
                subtitle: page.model.subtitle
                KitButton {
                    objectName: "createTransformButton"
                    kind: "prominent"
                    text: "Create New"
                    Accessible.name: text
                    onClicked: page.model.createNew()
                    contentItem: RowLayout {
                        spacing: 5
                        Symbol {
                            name: "plus"
                            color: "white"
                            size: 12
                        }
                        Text {
                            text: "Create New"
                            color: "white"
                            font.pixelSize: Theme.bodySize
                        }
                    }
                }
            }
            Item { implicitHeight: 20 }
        }

        delegate: Item {
            id: cell
            required property var modelData
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight

            AbstractButton {
                id: card
                objectName: "transformCard_" + cell.index
                Accessible.onPressAction: if (enabled) clicked()
                width: cell.width - grid.gap
                height: 130
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: cell.modelData.accessibleName
                ToolTip.visible: hovered && !deleteButton.hovered
                ToolTip.text: "Click to edit"
                ToolTip.delay: 800
                Keys.onReturnPressed: clicked()
                Keys.onSpacePressed: clicked()
                onClicked: page.model.edit(cell.index)

                background: CardSurface {
                    fill: card.hovered ? Theme.primaryAlpha(0.08) : Theme.tertiaryFill
                    radius: 12
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: "transparent"
                        visible: card.visualFocus
                        border.width: 2
                        border.color: Theme.withAlpha(Theme.accent, 0.6)
                    }
                }
                padding: 14
                // Top-aligned in the card's fixed height; the spacing leaves room for two lines of
                // instruction and the shortcut.
                contentItem: ColumnLayout {
                    spacing: 5
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 16
                        Symbol {
                            name: cell.modelData.builtIn ? "wand.and.stars" : "wand.and.rays"
                            color: Theme.accent
                            size: 14
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            visible: cell.modelData.builtIn
                            text: "Built-in"
                            color: Theme.secondaryText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                        }
                        IconButton {
                            id: deleteButton
                            objectName: "deleteTransformButton_" + cell.index
                            visible: cell.modelData.canDelete && (card.hovered || card.activeFocus || activeFocus)
                            symbol: "trash"
                            help: "Delete"
                            implicitWidth: 20
                            implicitHeight: 20
                            Layout.topMargin: -2
                            Layout.bottomMargin: -2
                            onClicked: page.model.requestDelete(cell.index)
                        }
                    }
                    Label {
                        objectName: "transformName"
                        Layout.fillWidth: true
                        text: cell.modelData.name
                        color: Theme.primaryText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: cell.modelData.instruction
                        color: Theme.secondaryText
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        objectName: "transformShortcutCapsule"
                        visible: cell.modelData.shortcut.length > 0
                        implicitWidth: capsule.implicitWidth + 14
                        implicitHeight: capsule.implicitHeight + 6
                        radius: height / 2
                        color: Theme.quaternaryFill
                        RowLayout {
                            id: capsule
                            anchors.centerIn: parent
                            spacing: 4
                            Symbol {
                                name: "keyboard"
                                color: Theme.secondaryText
                                size: 10
                            }
                            Label {
                                text: cell.modelData.shortcut
                                color: Theme.secondaryText
                                font.pixelSize: 11
                                font.family: "monospace"
                                font.weight: Font.Medium
                            }
                        }
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }

    // ---- The editor sheet ----
    Popup {
        id: sheet
        objectName: "transformEditor"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 460
        padding: 20
        closePolicy: Popup.CloseOnEscape

        function follow() {
            if (page.model.editorOpen && !visible)
                open();
            else if (!page.model.editorOpen && visible)
                close();
        }
        Connections {
            target: page.model
            function onEditorChanged() {
                sheet.follow();
            }
        }
        Component.onCompleted: follow()
        onOpened: nameField.forceActiveFocus()
        // Closed by Esc: the same as Cancel.
        onClosed: if (page.model.editorOpen) page.model.cancel()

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
                objectName: "transformEditorTitle"
                text: page.model.editorTitle
                color: Theme.primaryText
                font.pixelSize: 17
                font.bold: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: "Name (what you say after the wake word)"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                TextField {
                    id: nameField
                    objectName: "transformNameField"
                    Layout.fillWidth: true
                    placeholderText: "e.g. Meeting Notes"
                    text: page.model.editorName
                    font.pixelSize: Theme.bodySize
                    Accessible.name: "Name"
                    onTextEdited: page.model.editorName = text
                    onAccepted: if (page.model.canSave) page.model.save()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: "Instruction"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 100
                    clip: true
                    background: Rectangle {
                        radius: 6
                        color: Theme.controlBackground
                        border.width: instructionField.activeFocus ? 2 : 1
                        border.color: instructionField.activeFocus ? Theme.withAlpha(Theme.accent, 0.6)
                                                                   : Theme.withAlpha(Theme.secondaryText, 0.3)
                    }
                    TextArea {
                        id: instructionField
                        objectName: "transformInstructionField"
                        text: page.model.editorInstruction
                        onTextChanged: if (text !== page.model.editorInstruction) page.model.editorInstruction = text
                        font.pixelSize: 13
                        color: Theme.primaryText
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        padding: 6
                        background: null
                        Accessible.name: "Instruction"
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
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: "Keyboard shortcut (optional)"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: page.model.shortcutExplanation
                    color: Theme.secondaryText
                    font.pixelSize: Theme.caption2Size
                    wrapMode: Text.WordWrap
                }
                Loader {
                    Layout.fillWidth: true
                    active: page.model.shortcutRow !== null
                    sourceComponent: TransformShortcutRow {
                        row: page.model.shortcutRow
                    }
                }
                WarningLabel {
                    objectName: "transformShortcutWarning"
                    Layout.fillWidth: true
                    visible: page.model.keybindWarning.length > 0
                    text: page.model.keybindWarning
                    color: Theme.red
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                KitButton {
                    objectName: "transformCancelButton"
                    text: "Cancel"
                    onClicked: page.model.cancel()
                }
                KitButton {
                    objectName: "transformSaveButton"
                    text: "Save"
                    kind: "prominent"
                    enabled: page.model.canSave
                    onClicked: page.model.save()
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteTransformDialog"
        title: page.model.deleteQuestion
        message: page.model.deleteMessage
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
}
