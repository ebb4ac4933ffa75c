import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// A page's title row: the title, the subtitle under it when there is one, and the page's own controls
// on the trailing side.
RowLayout {
    id: header
    property string title
    property string subtitle
    default property alias trailing: trailingRow.data

    Layout.fillWidth: true
    spacing: 8

    // Takes the width the trailing controls leave; a long subtitle wraps rather than pushing them out.
    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 3
        Label {
            objectName: "pageTitle"
            text: header.title
            color: Theme.primaryText
            font.pixelSize: Theme.pageTitleSize
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        Label {
            objectName: "pageSubtitle"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            visible: header.subtitle.length > 0
            text: header.subtitle
            color: Theme.secondaryText
            font.pixelSize: Theme.pageSubtitleSize
        }
    }
    RowLayout {
        id: trailingRow
        Layout.alignment: Qt.AlignVCenter
        spacing: 8
    }
}
