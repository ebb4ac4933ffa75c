import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// What a page shows when it has nothing to list, in the middle of the space it is given.
Item {
    id: empty
    property string icon
    property string title
    property string message

    Layout.fillWidth: true
    Layout.fillHeight: true
    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 8
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: empty.icon
            size: 36
            color: Theme.tertiaryText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            text: empty.title
            color: Theme.primaryText
            font.pixelSize: 17
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            text: empty.message
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
