import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// A permission on its card: symbol, name, then "Granted" or the button that asks for it. Anything put
// inside shows under that line.
Rectangle {
    id: row
    property string symbol
    property string name
    property bool granted: false
    property string buttonText
    // Whether the content put inside is shown.
    property bool showsExtra: true
    default property alias extra: extraColumn.data
    signal requested()

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Theme.controlBackground

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                implicitWidth: 24
                implicitHeight: 20
                Symbol {
                    anchors.centerIn: parent
                    name: row.symbol
                    size: 18
                    color: Theme.accent
                }
            }
            Label {
                text: row.name
                color: Theme.primaryText
                font.pixelSize: Theme.bodySize
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                objectName: "grantedMark"
                visible: row.granted
                spacing: 4
                Symbol {
                    name: "checkmark.circle.fill"
                    size: 14
                    color: Theme.green
                }
                Label {
                    text: "Granted"
                    color: Theme.green
                    font.pixelSize: Theme.bodySize
                }
            }
            KitButton {
                objectName: "permissionButton"
                visible: !row.granted && row.buttonText.length > 0
                text: row.buttonText
                small: true
                onClicked: row.requested()
            }
        }
        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            visible: row.showsExtra && children.length > 0
            spacing: 6
        }
    }
}
