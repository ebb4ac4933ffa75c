import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// Records, changes or clears one transform's global shortcut. While it records, the keys pressed in
// the window go to the recorder; Return, Enter or Esc save what was pressed.
ColumnLayout {
    id: rowRoot
    required property var row
    spacing: 8

    Rectangle {
        objectName: "transformShortcutRow"
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 24
        radius: 8
        color: rowRoot.row.recording ? Theme.withAlpha(Theme.accent, 0.1) : Theme.controlBackground
        border.width: 1.5
        border.color: rowRoot.row.recording ? Theme.accent : Theme.separator

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            Symbol {
                name: "keyboard"
                color: rowRoot.row.recording ? Theme.accent : Theme.secondaryText
                size: 16
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "transformShortcutName"
                    Layout.fillWidth: true
                    text: rowRoot.row.displayedName
                    color: Theme.primaryText
                    font.pixelSize: Theme.bodySize
                    font.family: rowRoot.row.usesMonospace ? "monospace" : Qt.application.font.family
                    font.weight: rowRoot.row.usesMonospace ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                }
                CaptionText {
                    objectName: "transformShortcutSubtitle"
                    Layout.fillWidth: true
                    text: rowRoot.row.subtitle
                }
            }
            KitButton {
                objectName: "transformShortcutPrimary"
                text: rowRoot.row.primaryTitle
                Accessible.name: text
                onClicked: rowRoot.row.primary()
            }
            KitButton {
                objectName: "transformShortcutSecondary"
                visible: rowRoot.row.secondaryTitle.length > 0
                kind: "plain"
                text: rowRoot.row.secondaryTitle
                Accessible.name: text
                onClicked: rowRoot.row.secondary()
            }
        }
    }
    RowLayout {
        visible: rowRoot.row.recording
        spacing: 6
        Symbol {
            name: "keyboard"
            color: Theme.accent
            size: 13
        }
        Label {
            objectName: "transformShortcutHint"
            text: rowRoot.row.hint
            color: Theme.accent
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
        }
    }
}
