import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The sheet that adds a voice macro or changes one: open while the page's model has an editor open.
// Nothing is stored before "Save"; "Cancel", Esc or a click outside discard the edits.
Popup {
    id: sheet
    required property var settings
    objectName: "voiceMacroEditor"

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: 400
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // Follows the model: opens when an editor is opened there, closes when it is saved or cancelled.
    function follow() {
        if (settings.macroEditorOpen && !visible)
            open();
        else if (!settings.macroEditorOpen && visible)
            close();
    }
    Connections {
        target: sheet.settings
        function onEditorChanged() {
            sheet.follow();
        }
    }
    Component.onCompleted: follow()

    onOpened: commandField.forceActiveFocus()
    // Closed by other means than the buttons: the model forgets the editor too.
    onClosed: if (settings.macroEditorOpen) settings.cancelMacroEditor()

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
        spacing: 20

        Label {
            objectName: "macroEditorTitle"
            Layout.alignment: Qt.AlignHCenter
            text: sheet.settings.macroEditorTitle
            color: Theme.primaryText
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "Voice Command (What you say)"
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            TextField {
                id: commandField
                objectName: "macroCommandField"
                Layout.fillWidth: true
                placeholderText: "e.g. debugging prompt"
                text: sheet.settings.macroEditorCommand
                font.pixelSize: Theme.bodySize
                Accessible.name: "Voice Command (What you say)"
                onTextEdited: sheet.settings.macroEditorCommand = text
                background: Rectangle {
                    implicitHeight: 26
                    radius: 5
                    color: Theme.controlBackground
                    border.width: commandField.activeFocus ? 2 : 1
                    border.color: commandField.activeFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                }
            }
            Label {
                Layout.topMargin: 8
                text: "Text (What gets pasted)"
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                background: Rectangle {
                    radius: 6
                    color: Theme.controlBackground
                    border.width: 1
                    border.color: Theme.withAlpha(Theme.secondaryText, 0.3)
                }
                TextArea {
                    id: payloadField
                    objectName: "macroPayloadField"
                    text: sheet.settings.macroEditorPayload
                    font.family: "monospace"
                    font.pixelSize: Theme.bodySize
                    wrapMode: TextEdit.Wrap
                    Accessible.name: "Text (What gets pasted)"
                    // Tab moves on to the buttons rather than typing a tab.
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: cancelButton
                    onTextChanged: if (text !== sheet.settings.macroEditorPayload) sheet.settings.macroEditorPayload = text
                    background: null
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            KitButton {
                id: cancelButton
                objectName: "macroCancelButton"
                text: "Cancel"
                onClicked: sheet.settings.cancelMacroEditor()
            }
            Item {
                Layout.fillWidth: true
            }
            KitButton {
                objectName: "macroSaveButton"
                kind: "prominent"
                text: "Save"
                enabled: sheet.settings.macroEditorCanSave
                onClicked: sheet.settings.saveMacroEditor()
            }
        }
    }
}
