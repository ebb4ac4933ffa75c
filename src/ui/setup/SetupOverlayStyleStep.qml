import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

Item {
    // Its list scrolls by itself: the step takes the height it is given.
    readonly property bool scrollsItself: true
    ColumnLayout {
        objectName: "overlayStyleStep"
        anchors.fill: parent
        spacing: 16

        SetupStepHeader {
            symbol: "rectangle.dashed"
            symbolSize: 44
            title: "Choose Your Overlay"
            text: "Pick how " + setupModel.displayName + " appears while you dictate. You can change this anytime in Settings."
        }

        ScrollView {
            id: scroller
            objectName: "overlayOptions"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth

            Column {
                x: 2
                y: 2
                width: scroller.availableWidth - 4 - 10
                spacing: 10
                // Room for the last row's outline.
                bottomPadding: 2

                Repeater {
                    model: setupModel.overlayOptions
                    OverlayStyleOptionRow {
                        required property var modelData
                        objectName: "overlayOption_" + modelData.value
                        width: parent.width
                        value: modelData.value
                        title: modelData.title
                        description: modelData.description
                        warning: modelData.warning
                        shapes: modelData.shapes
                        selected: setupModel.overlayChoice === modelData.value
                        onClicked: setupModel.selectOverlayChoice(value)
                    }
                }
            }
        }
    }
}
