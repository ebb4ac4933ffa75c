import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Where the floating pill sits: a three-by-three grid of miniature screens over a PillPositionPickerModel
// (the stored "pill_position"), the chosen one in the accent colour, and its name under the grid.
ColumnLayout {
    id: picker
    required property var model
    spacing: 8

    Label {
        text: "Pill position"
        color: Theme.primaryText
        font.pixelSize: Theme.captionSize
        font.weight: Font.DemiBold
    }

    ColumnLayout {
        objectName: "pillPositionGrid"
        Accessible.role: Accessible.Grouping
        Accessible.name: "Pill position"
        Layout.maximumWidth: 240
        Layout.preferredWidth: 240
        spacing: 6
        Repeater {
            model: picker.model.rows
            RowLayout {
                id: gridRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: gridRow.modelData
                    ChoiceButton {
                        id: cell
                        required property var modelData
                        readonly property bool selected: picker.model.selection === modelData.raw
                        objectName: "pillPosition_" + modelData.raw
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 40
                        hoverEnabled: true
                        chosen: selected
                        Accessible.name: modelData.name
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: modelData.name
                        onClicked: picker.model.selection = modelData.raw
                        contentItem: Item {
                            Rectangle {
                                anchors.centerIn: parent
                                width: 20
                                height: 7
                                radius: 3.5
                                color: cell.selected ? Theme.accent : Theme.withAlpha(Theme.secondaryText, 0.45)
                            }
                        }
                        background: Rectangle {
                            objectName: "pillPositionFace"
                            radius: 7
                            color: cell.selected ? Theme.withAlpha(Theme.accent, 0.12) : Theme.primaryAlpha(0.04)
                            border.width: cell.visualFocus ? 2 : 1
                            border.color: cell.selected || cell.visualFocus ? Theme.accent : Theme.separator
                        }
                    }
                }
            }
        }
    }

    Label {
        objectName: "pillPositionCaption"
        text: picker.model.caption
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize
    }
}
