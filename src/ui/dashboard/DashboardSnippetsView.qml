import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The snippets page: the snippets, latest change first, each switched on or off, edited in a sheet or
// deleted; "Add new" opens the sheet for a new one.
Rectangle {
    id: page
    color: Theme.windowBackground
    objectName: "snippetsPage"
    readonly property var model: dashboardSnippets

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.closeEditor()

    ListView {
        id: list
        objectName: "snippetsList"
        anchors.fill: parent
        clip: true
        model: page.model.snippets
        reuseItems: true
        // No current row: a current row would take the keyboard focus from the fields above the list
        // whenever the list changes.
        currentIndex: -1
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: list.width
            implicitHeight: headerColumn.implicitHeight + 24 + 20

            ColumnLayout {
                id: headerColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 20

                DashboardHeader {
                    title: "Snippets"
                    subtitle: page.model.subtitle
                    KitButton {
                        id: addButton
                        objectName: "snippetsAddButton"
                        text: "Add new"
                        kind: "prominent"
                        Accessible.name: "Add new snippet"
                        onClicked: page.model.openNew()
                        contentItem: RowLayout {
                            spacing: 5
                            Symbol {
                                name: "plus"
                                size: 11
                                color: addButton.textColor
                            }
                            Text {
                                text: addButton.text
                                font: addButton.font
                                color: addButton.textColor
                            }
                        }
                    }
                }

                BackupControls {
                    model: page.model.backup
                }
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string snippetId
            required property string trigger
            required property string expansion
            required property bool isEnabled
            readonly property bool hovering: hover.hovered

            objectName: "snippetRow"
            x: 24
            width: list.width - 48
            height: 46
            HoverHandler { id: hover }

            CardRowBackground {
                anchors.fill: parent
                first: row.index === 0
                last: row.index === list.count - 1
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        objectName: "snippetTrigger"
                        text: "\u201c" + row.trigger + "\u201d"
                        color: Theme.primaryText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        Layout.maximumWidth: row.width * 0.4
                    }
                    Symbol {
                        name: "arrow.right"
                        size: 10
                        color: Theme.secondaryText
                    }
                    Label {
                        objectName: "snippetExpansion"
                        Layout.fillWidth: true
                        // One line: the rest of a longer text is cut off.
                        text: row.expansion.split("\n")[0] + (row.expansion.indexOf("\n") >= 0 ? "\u2026" : "")
                        color: Theme.secondaryText
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                MiniSwitch {
                    objectName: "snippetEnabledSwitch"
                    name: "Use \u201c" + row.trigger + "\u201d"
                    on: row.isEnabled
                    onSwitched: on => page.model.setEnabled(row.snippetId, on)
                }
                IconButton {
                    objectName: "snippetEditButton"
                    implicitWidth: 20
                    implicitHeight: 20
                    symbol: "pencil"
                    help: "Edit"
                    opacity: row.hovering || activeFocus ? 1.0 : 0.3
                    onClicked: page.model.openEditor(row.snippetId)
                }
                IconButton {
                    objectName: "snippetDeleteButton"
                    implicitWidth: 20
                    implicitHeight: 20
                    symbol: "trash"
                    help: "Delete"
                    opacity: row.hovering || activeFocus ? 1.0 : 0.3
                    onClicked: {
                        confirmDelete.snippetId = row.snippetId;
                        confirmDelete.trigger = row.trigger;
                        confirmDelete.open();
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            implicitHeight: list.count === 0 ? Math.max(260, list.height - list.headerItem.height) : 24
            DashboardEmptyState {
                objectName: "snippetsEmptyState"
                anchors.fill: parent
                visible: list.count === 0
                icon: "scissors"
                title: "No snippets yet"
                message: "Save text you type often \u2014 an email, intro, or link \u2014 then say its trigger to drop it in instantly."
            }
        }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "snippetsConfirmDelete"
        property string snippetId
        property string trigger
        title: "Delete \u201c" + trigger + "\u201d?"
        message: "Saying the trigger will no longer drop in its text."
        onConfirmed: page.model.deleteSnippet(snippetId)
    }

    // The editor sheet, open while the model has an editor.
    Connections {
        target: page.model
        function onEditorChanged() {
            if (page.model.editorOpen && !sheet.visible) sheet.open();
            else if (!page.model.editorOpen && sheet.visible) sheet.close();
        }
    }
    Popup {
        id: sheet
        objectName: "snippetSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 420
        padding: 20
        closePolicy: Popup.CloseOnEscape
        onClosed: page.model.closeEditor()
        onOpened: triggerField.forceActiveFocus()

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
                objectName: "snippetSheetTitle"
                text: page.model.editorTitle
                color: Theme.primaryText
                font.pixelSize: 17
                font.bold: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: "Trigger"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                TextField {
                    id: triggerField
                    objectName: "snippetTriggerField"
                    Layout.fillWidth: true
                    placeholderText: "e.g. my LinkedIn"
                    placeholderTextColor: Theme.tertiaryText
                    color: Theme.primaryText
                    font.pixelSize: Theme.bodySize
                    selectByMouse: true
                    text: page.model.editorTrigger
                    onTextEdited: page.model.editorTrigger = text
                    Accessible.name: "Trigger"
                    Keys.onReturnPressed: page.model.saveEditor()
                    Keys.onEnterPressed: page.model.saveEditor()
                    background: Rectangle {
                        implicitHeight: 26
                        radius: 6
                        color: Theme.controlBackground
                        border.width: triggerField.activeFocus ? 2 : 1
                        border.color: triggerField.activeFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: "Expands to"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 110
                    radius: 6
                    color: Theme.controlBackground
                    border.width: expansionField.activeFocus ? 2 : 1
                    border.color: expansionField.activeFocus ? Theme.withAlpha(Theme.accent, 0.6)
                                                             : Theme.withAlpha(Theme.secondaryText, 0.3)
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 2
                        TextArea {
                            id: expansionField
                            objectName: "snippetExpansionField"
                            color: Theme.primaryText
                            font.pixelSize: 13
                            wrapMode: TextEdit.Wrap
                            selectByMouse: true
                            background: null
                            text: page.model.editorExpansion
                            onTextChanged: if (activeFocus) page.model.editorExpansion = text
                            Accessible.name: "Expands to"
                            // Return starts a new line here; Tab moves on instead of typing a tab.
                            Keys.onTabPressed: event => { cancelButton.forceActiveFocus(); event.accepted = true; }
                            Keys.onBacktabPressed: event => { triggerField.forceActiveFocus(); event.accepted = true; }
                        }
                    }
                }
            }
            Label {
                objectName: "snippetSheetError"
                Layout.fillWidth: true
                visible: page.model.editorError.length > 0
                text: page.model.editorError
                color: Theme.red
                font.pixelSize: Theme.captionSize
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                KitButton {
                    id: cancelButton
                    objectName: "snippetCancelButton"
                    text: "Cancel"
                    onClicked: page.model.closeEditor()
                }
                KitButton {
                    objectName: "snippetSaveButton"
                    text: "Save"
                    kind: "prominent"
                    onClicked: page.model.saveEditor()
                }
            }
        }
    }
}
