import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

Item {
    // As tall as its content, so that a short window scrolls to the rest.
    implicitHeight: stepColumn.implicitHeight
    ColumnLayout {
        id: stepColumn
        objectName: "readyStep"
        anchors.centerIn: parent
        width: parent.width
        spacing: 20

        SetupStepHeader {
            symbol: "checkmark.circle.fill"
            symbolSize: 60
            symbolColor: Theme.green
            spacing: 20
            title: "You're All Set!"
            text: setupModel.readyText
        }
        ColumnLayout {
            objectName: "howToRows"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            spacing: 12
            Repeater {
                model: setupModel.readyRows
                SetupHowToRow {
                    required property var modelData
                    icon: modelData.icon
                    text: modelData.text
                }
            }
        }
    }
}
