import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"
import "../shortcuts"

// Setup's shortcut step: the hold, toggle and paste-again recorders (a ShortcutEditorModel, by default
// the window's shortcutStepModel), one recording at a time, what the session's desktop does with the
// shortcuts, and the Fn hint.
ColumnLayout {
    id: step
    property var model: shortcutStepModel

    spacing: 16

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: "keyboard.fill"
        size: 46
        color: Theme.accent
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "Pick Your Shortcut"
        color: Theme.primaryText
        font.pixelSize: Theme.titleSize
        font.bold: true
    }

    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Theme.secondaryText
        font.pixelSize: Theme.bodySize
        text: "Click a shortcut to record any key. Hold one to talk, or tap one to toggle dictation — set either or both. Paste again is optional. You can always change them later in Settings."
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        Repeater {
            model: step.model.rows
            ShortcutRow {
                required property var modelData
                Layout.fillWidth: true
                row: modelData
            }
        }
    }

    CaptionText {
        objectName: "desktopNote"
        visible: step.model.desktopNote.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: step.model.desktopNote
        color: step.model.desktopNoteIsWarning ? Theme.orange : Theme.secondaryText
    }

    KitButton {
        objectName: "addDesktopShortcutButton"
        visible: step.model.offersDesktopShortcut
        Layout.alignment: Qt.AlignHCenter
        text: "Add Keyboard Shortcut"
        small: true
        onClicked: step.model.addDesktopShortcut()
    }

    ColumnLayout {
        objectName: "fnHint"
        visible: step.model.fnHint.length > 0
        Layout.fillWidth: true
        spacing: 6

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: step.model.fnHint
            color: Theme.orange
            font.pixelSize: Theme.captionSize
        }
        KitButton {
            objectName: "openKeyboardSettingsButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Open Keyboard Settings"
            small: true
            onClicked: step.model.openKeyboardSettings()
        }
        CaptionText {
            visible: step.model.keyboardSettingsMessage.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: step.model.keyboardSettingsMessage
        }
    }

    // Leaving the step (or the window) ends any recording, so the global shortcuts resume.
    onVisibleChanged: if (!visible) step.model.disappeared()
    Component.onCompleted: step.model.appeared()
    Component.onDestruction: step.model.disappeared()
}
