import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// One instruction editor: its description, the text (committed when the editor loses focus), the
// placeholder while empty, and the status line with Reset.
ColumnLayout {
    id: editor
    property var editorModel
    property string description
    property string placeholder
    property string editorName
    property string accessibleName
    spacing: 10

    CaptionText {
        Layout.fillWidth: true
        text: editor.description
    }

    ScrollView {
        id: scroller
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(180, Math.max(100, area.implicitHeight))
        clip: true
        background: Rectangle {
            radius: 6
            color: Theme.controlBackground
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.withAlpha(Theme.secondaryText, 0.3)
        }
        TextArea {
            id: area
            objectName: editor.editorName
            text: editor.editorModel.text
            onTextChanged: if (text !== editor.editorModel.text) editor.editorModel.text = text
            onActiveFocusChanged: editor.editorModel.focusChanged(activeFocus)
            font.family: "monospace"
            font.pixelSize: Theme.bodySize - 1
            color: Theme.primaryText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            padding: 6
            background: null
            Accessible.name: editor.accessibleName
            // Tab leaves the editor (instructions have no use for tab characters).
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

    Label {
        objectName: editor.editorName + "Placeholder"
        Layout.fillWidth: true
        visible: editor.editorModel.showsPlaceholder
        text: editor.placeholder
        color: Theme.tertiaryText
        font.pixelSize: Theme.caption2Size
        wrapMode: Text.WordWrap
    }

    RowLayout {
        Layout.fillWidth: true
        CaptionText {
            objectName: editor.editorName + "Status"
            Layout.fillWidth: true
            text: editor.editorModel.statusText
        }
        KitButton {
            objectName: editor.editorName + "Reset"
            visible: editor.editorModel.showsReset
            small: true
            text: "Reset"
            // A click leaves the keyboard focus in the editor: Reset alone decides what is stored.
            focusPolicy: Qt.TabFocus
            onClicked: editor.editorModel.reset()
        }
    }
}
