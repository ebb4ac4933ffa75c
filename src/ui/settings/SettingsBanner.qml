import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// A warning at the top of a settings page: an orange heading with its symbol, the explanation, optional
// extra lines and a row of buttons (given as `buttons`, the first one prominent).
Rectangle {
    id: banner
    property string symbol: "exclamationmark.triangle.fill"
    property string heading
    property string explanation
    property real fillOpacity: 0.12
    property real strokeOpacity: 0.4
    default property alias extra: extraLines.data
    property alias buttons: buttonRow.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.withAlpha(Theme.orange, fillOpacity)
    border.width: 1
    border.color: Theme.withAlpha(Theme.orange, strokeOpacity)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: banner.symbol
                color: Theme.orange
                size: 15
            }
            Label {
                objectName: "bannerHeading"
                Layout.fillWidth: true
                text: banner.heading
                color: Theme.orange
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
        Label {
            Layout.fillWidth: true
            text: banner.explanation
            color: Theme.secondaryText
            font.pixelSize: 12
            wrapMode: Text.WordWrap
        }
        ColumnLayout {
            id: extraLines
            Layout.fillWidth: true
            visible: children.length > 0
            spacing: 6
        }
        RowLayout {
            id: buttonRow
            spacing: 8
        }
    }
}
