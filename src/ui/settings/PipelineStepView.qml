import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// One numbered step of a run: the number in a round badge, the title, then the caller's content.
Rectangle {
    id: step
    property int number: 1
    property string title
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Theme.primaryAlpha(0.04)

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 10

        Rectangle {
            objectName: "stepBadge"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 20
            implicitHeight: 20
            radius: 10
            color: Theme.accent
            Label {
                anchors.centerIn: parent
                text: String(step.number)
                color: "white"
                font.pixelSize: Theme.caption2Size
                font.bold: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 6
            Label {
                objectName: "stepTitle"
                text: step.title
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                spacing: 6
            }
        }
    }
}
