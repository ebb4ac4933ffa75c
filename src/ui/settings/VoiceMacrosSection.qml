import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The voice macros: add and edit them in the editor sheet, delete them here (after confirming: the
// macro's text is gone afterwards).
SettingsCard {
    id: section
    required property var settings
    objectName: "voiceMacrosCard"
    title: "Voice Macros"
    icon: "music.mic"
    contentSpacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        CaptionText {
            Layout.fillWidth: true
            text: "Bypass post-processing and immediately paste your predefined text."
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
        KitButton {
            objectName: "addMacroButton"
            text: "Add Macro"
            onClicked: section.settings.addMacro()
        }
    }

    ColumnLayout {
        objectName: "voiceMacrosEmpty"
        Layout.fillWidth: true
        Layout.topMargin: 32
        Layout.bottomMargin: 32
        visible: section.settings.voiceMacros.length === 0
        spacing: 0
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 4
            name: "music.mic"
            size: 30
            color: Theme.tertiaryText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "No Voice Macros Yet"
            color: Theme.secondaryText
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Click 'Add Macro' to define your first voice macro."
            color: Theme.tertiaryText
            font.pixelSize: Theme.captionSize
            wrapMode: Text.WordWrap
        }
    }

    Rectangle {
        objectName: "voiceMacrosList"
        Layout.fillWidth: true
        visible: section.settings.voiceMacros.length > 0
        implicitHeight: rows.implicitHeight + 2
        radius: 8
        color: Theme.separator
        clip: true

        ColumnLayout {
            id: rows
            x: 1
            y: 1
            width: parent.width - 2
            spacing: 1
            Repeater {
                model: section.settings.voiceMacros
                Rectangle {
                    id: row
                    required property var modelData
                    objectName: "voiceMacroRow"
                    Layout.fillWidth: true
                    implicitHeight: rowContent.implicitHeight + 24
                    color: Qt.lighter(Theme.windowBackground, 1.02)

                    ColumnLayout {
                        id: rowContent
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "voiceMacroCommand"
                                Layout.fillWidth: true
                                text: row.modelData.command
                                color: Theme.primaryText
                                font.pixelSize: Theme.headlineSize
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            KitButton {
                                objectName: "editMacroButton"
                                kind: "borderless"
                                small: true
                                text: "Edit"
                                Accessible.name: "Edit " + row.modelData.command
                                onClicked: section.settings.editMacro(row.modelData.id)
                            }
                            KitButton {
                                objectName: "deleteMacroButton"
                                kind: "borderless"
                                small: true
                                destructive: true
                                text: "Delete"
                                Accessible.name: "Delete " + row.modelData.command
                                onClicked: {
                                    deleteConfirmation.macroID = row.modelData.id;
                                    deleteConfirmation.title = "Delete the voice macro \u201c" + row.modelData.command + "\u201d?";
                                    deleteConfirmation.open();
                                }
                            }
                        }
                        Label {
                            objectName: "voiceMacroPayload"
                            Layout.fillWidth: true
                            text: row.modelData.payload
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }

    VoiceMacroEditorView {
        settings: section.settings
    }

    ConfirmDialog {
        id: deleteConfirmation
        objectName: "deleteMacroConfirmation"
        property string macroID
        message: "Saying it will no longer paste its text."
        onConfirmed: section.settings.deleteMacro(macroID)
    }
}
