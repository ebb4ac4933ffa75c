import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// A segmented control: one segment per title, the chosen one filled. Tab reaches each segment; Space
// or Return chooses it. `activated` reports a choice made by the user. Screen readers hear a group of
// radio buttons named `accessibleName`, the chosen segment checked.
Rectangle {
    id: picker
    property var titles: []
    property int currentIndex: -1
    property string accessibleName
    signal activated(int index)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 24
    radius: 6
    color: Theme.primaryAlpha(0.06)
    border.width: 1
    border.color: Theme.separator
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            model: picker.titles
            ChoiceButton {
                id: segment
                required property string modelData
                required property int index
                objectName: "segment_" + modelData
                readonly property bool selected: index === picker.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: label.implicitWidth + 20
                chosen: selected
                Accessible.name: modelData
                onClicked: if (!selected) picker.activated(index)
                background: Rectangle {
                    radius: 5
                    color: segment.selected ? Theme.controlBackground : "transparent"
                    border.width: segment.visualFocus ? 2 : (segment.selected ? 0.5 : 0)
                    border.color: segment.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                }
                contentItem: Text {
                    id: label
                    text: segment.modelData
                    font.pixelSize: Theme.captionSize + 1
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: Theme.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
}
