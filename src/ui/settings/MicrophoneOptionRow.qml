import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// One choice of the microphone list: the whole row is the button, heard by screen readers as a radio
// button checked while the microphone is the chosen one.
ChoiceButton {
    id: row
    property string name
    property string detail
    property bool isSelected: false

    Layout.fillWidth: true
    padding: 12
    chosen: isSelected
    Accessible.name: name
    hoverEnabled: true
    ToolTip.visible: hovered && detail.length > 0
    ToolTip.text: detail
    ToolTip.delay: 600

    background: Rectangle {
        radius: 8
        color: row.isSelected ? Theme.withAlpha(Theme.accent, 0.12) : Theme.primaryAlpha(0.04)
        border.width: row.isSelected || row.visualFocus ? 1.5 : 0
        border.color: row.visualFocus && !row.isSelected ? Theme.withAlpha(Theme.accent, 0.6) : Theme.accent
    }

    contentItem: RowLayout {
        spacing: 8
        Symbol {
            objectName: "selectionMark"
            name: row.isSelected ? "checkmark.circle.fill" : "circle"
            size: 16
            color: row.isSelected ? Theme.accent : Theme.secondaryText
        }
        // A long device name wraps; the detail (the default microphone's name) keeps to its share of the
        // row and is cut short there, whole in the row's tool tip.
        Label {
            objectName: "name"
            Layout.fillWidth: true
            text: row.name
            color: Theme.primaryText
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "detail"
            visible: row.detail.length > 0
            text: row.detail
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.maximumWidth: Math.min(240, row.availableWidth * 0.45)
        }
    }
}
