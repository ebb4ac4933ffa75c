import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// The mouse dictation button (a MouseButtonRowModel): the bound button, and "Change…" to bind another
// by pressing it over the window.
ColumnLayout {
    id: mouseRow
    required property var model

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        Rectangle {
            objectName: "mouseButtonBox"
            Layout.fillWidth: true
            implicitHeight: boxContent.implicitHeight + 24
            radius: 8
            color: mouseRow.model.waiting ? Theme.withAlpha(Theme.accent, 0.10) : Theme.controlBackground
            border.width: 1.5
            border.color: mouseRow.model.waiting ? Theme.accent : "transparent"

            RowLayout {
                id: boxContent
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10

                Symbol {
                    name: "computermouse"
                    size: 18
                    color: mouseRow.model.waiting ? Theme.accent : Theme.secondaryText
                }
                // Wraps in a narrow window, so the Change… button beside the box keeps its room.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "mouseButtonName"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: mouseRow.model.buttonName
                        color: Theme.primaryText
                        font.pixelSize: Theme.bodySize
                        font.family: "monospace"
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "mouseButtonDetail"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: mouseRow.model.detailText
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }
                }
            }
        }

        KitButton {
            objectName: "mouseButtonAction"
            Layout.minimumWidth: implicitWidth
            text: mouseRow.model.actionTitle
            onClicked: mouseRow.model.activate()
        }
    }

    RowLayout {
        objectName: "mouseWaitingHint"
        visible: mouseRow.model.waiting
        Layout.fillWidth: true
        spacing: 6
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: "computermouse"
            size: 13
            color: Theme.accent
        }
        Label {
            Layout.fillWidth: true
            text: mouseRow.model.waitingHint
            color: Theme.accent
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
    }

    Component.onDestruction: mouseRow.model.disappeared()
}
