import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// One overlay choice to pick: the selection mark, a small preview, the title and description (and the
// warning, when there is one). Pressing it anywhere chooses it; screen readers hear a radio button,
// checked while it is the chosen overlay.
ChoiceButton {
    id: row
    property string value
    property bool selected: false
    property string title
    property string description
    property string warning
    property var shapes: []

    padding: 14
    chosen: selected
    Accessible.name: title

    contentItem: RowLayout {
        spacing: row.width >= 400 ? 14 : 10
        Symbol {
            objectName: "selectionMark"
            Layout.alignment: Qt.AlignVCenter
            name: row.selected ? "checkmark.circle.fill" : "circle"
            color: row.selected ? Theme.accent : Theme.secondaryText
            size: 20
        }
        OverlayStylePreview {
            objectName: "overlayPreview"
            // A narrow window keeps the room for the words.
            visible: row.width >= 400
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 110
            Layout.preferredHeight: 56
            shapes: row.shapes
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: row.title
                color: Theme.primaryText
                font.pixelSize: Theme.headlineSize
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: row.description
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "optionWarning"
                Layout.fillWidth: true
                visible: row.warning.length > 0
                text: row.warning
                color: Theme.orange
                font.pixelSize: Theme.captionSize
                wrapMode: Text.WordWrap
            }
        }
    }

    background: Rectangle {
        radius: 8
        color: Theme.controlBackground
        border.width: 2
        border.color: row.selected ? Theme.accent
                                   : row.visualFocus ? Theme.withAlpha(Theme.accent, 0.45) : "transparent"
    }
}
