import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// The dictation shortcut editor (a ShortcutEditorModel): an optional introduction, a warning when
// neither dictation shortcut is set, one recorder row per role, what the session's desktop does with
// the shortcuts, and the hint about the Fn key.
ColumnLayout {
    id: editor
    required property var model
    property bool showsIntroText: true

    spacing: 10

    CaptionText {
        objectName: "introText"
        visible: editor.showsIntroText && editor.model.introText.length > 0
        Layout.fillWidth: true
        text: editor.model.introText
    }

    WarningLabel {
        objectName: "bothDisabledWarning"
        visible: editor.model.warning.length > 0
        Layout.fillWidth: true
        text: editor.model.warning
    }

    Repeater {
        model: editor.model.rows
        ShortcutRow {
            required property var modelData
            Layout.fillWidth: true
            row: modelData
        }
    }

    CaptionText {
        objectName: "desktopNote"
        visible: editor.model.desktopNote.length > 0
        Layout.fillWidth: true
        text: editor.model.desktopNote
        color: editor.model.desktopNoteIsWarning ? Theme.orange : Theme.secondaryText
    }

    KitButton {
        objectName: "addDesktopShortcutButton"
        visible: editor.model.offersDesktopShortcut
        text: "Add Keyboard Shortcut"
        small: true
        onClicked: editor.model.addDesktopShortcut()
    }

    ColumnLayout {
        objectName: "fnHint"
        visible: editor.model.fnHint.length > 0
        Layout.fillWidth: true
        spacing: 6

        Label {
            Layout.fillWidth: true
            text: editor.model.fnHint
            color: Theme.orange
            font.pixelSize: Theme.captionSize
            wrapMode: Text.WordWrap
        }
        KitButton {
            objectName: "openKeyboardSettingsButton"
            text: "Open Keyboard Settings"
            small: true
            onClicked: editor.model.openKeyboardSettings()
        }
        CaptionText {
            visible: editor.model.keyboardSettingsMessage.length > 0
            Layout.fillWidth: true
            text: editor.model.keyboardSettingsMessage
        }
    }

    Component.onCompleted: editor.model.appeared()
    Component.onDestruction: editor.model.disappeared()
}
