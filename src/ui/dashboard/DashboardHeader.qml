import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// A page's title row: the title, the subtitle under it when there is one, and the page's own controls
// on the trailing side; in a window too narrow for both, the controls go under the title, on as many
// lines as they need.
Item {
    id: header
    property string title
    property string subtitle
    default property alias trailing: trailingRow.data

    Layout.fillWidth: true
    implicitWidth: titleColumn.implicitWidth + trailingWidth + 8
    implicitHeight: stacked ? titleColumn.height + 10 + trailingRow.height
                            : Math.max(titleColumn.height, trailingRow.height)

    // The controls' width on one line.
    readonly property real trailingWidth: {
        let sum = 0;
        for (let i = 0; i < trailingRow.children.length; ++i) {
            const child = trailingRow.children[i];
            if (child.visible) sum += (sum > 0 ? trailingRow.spacing : 0) + child.implicitWidth;
        }
        return sum;
    }
    readonly property bool stacked: trailingWidth > 0 && titleLabel.implicitWidth + trailingWidth + 8 > width

    // Takes the width the trailing controls leave; a long subtitle wraps rather than pushing them out.
    ColumnLayout {
        id: titleColumn
        width: header.stacked || header.trailingWidth === 0 ? header.width
                                                           : header.width - header.trailingWidth - 8
        spacing: 3
        Label {
            id: titleLabel
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: header.title
            color: Theme.primaryText
            font.pixelSize: Theme.pageTitleSize
            font.bold: true
            elide: Text.ElideRight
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
    Flow {
        id: trailingRow
        x: header.stacked ? 0 : header.width - width
        y: header.stacked ? titleColumn.height + 10 : Math.max(0, (header.height - height) / 2)
        width: header.stacked ? header.width : header.trailingWidth
        spacing: 8
    }
}
