import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The release notes of an offered update, as an alert with the notes in a scrolling box: the
// application's icon, the title, a line under it, the notes, then "OK" and, when the release has a web
// page, "Open Release Page".
Rectangle {
    id: window
    property var model: releaseNotes
    implicitWidth: layout.implicitWidth + 40
    implicitHeight: layout.implicitHeight + 40
    color: Theme.windowBackground
    focus: true
    Keys.onReturnPressed: window.model.choose(0)
    Keys.onEnterPressed: window.model.choose(0)
    Keys.onEscapePressed: window.model.choose(-1)

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 14
            SettingsAppIcon {
                size: 56
                rects: window.model.iconRects
                grid: window.model.iconGrid
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Text {
                    objectName: "releaseNotesTitle"
                    text: window.model.title
                    font.pixelSize: Theme.headlineSize
                    font.bold: true
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Text {
                    text: window.model.informativeText
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        // The notes: read-only, selectable line by line, on the text background with a thin border.
        Rectangle {
            objectName: "releaseNotesBox"
            Layout.preferredWidth: 520
            Layout.preferredHeight: 280
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.controlBackground
            border.color: Theme.separator
            border.width: 1

            Flickable {
                id: flick
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentWidth: width
                contentHeight: notes.implicitHeight + 20
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                Column {
                    id: notes
                    x: 10
                    y: 10
                    width: flick.width - 20

                    Repeater {
                        model: window.model
                        delegate: Item {
                            id: paragraph
                            required property string kind
                            required property string marker
                            required property string styledText
                            readonly property bool bullet: kind === "bullet"
                            width: notes.width
                            height: line.implicitHeight + (bullet ? 4 : 6)

                            Text {
                                visible: paragraph.bullet
                                text: paragraph.marker
                                font.pixelSize: Theme.bodySize
                                color: Theme.primaryText
                            }
                            TextEdit {
                                id: line
                                objectName: "releaseNotesLine"
                                x: paragraph.bullet ? 16 : 0
                                width: parent.width - x
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.RichText
                                wrapMode: TextEdit.Wrap
                                color: Theme.primaryText
                                text: paragraph.styledText
                                font.pixelSize: paragraph.kind === "heading2" ? Theme.bodySize + 3
                                              : paragraph.kind === "heading3" ? Theme.bodySize + 1
                                              : Theme.bodySize
                                font.bold: paragraph.kind === "heading2" || paragraph.kind === "heading3"
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            KitButton {
                objectName: "openWebPageButton"
                visible: window.model.offersWebPage
                text: "Open Release Page"
                onClicked: window.model.choose(1)
            }
            KitButton {
                objectName: "releaseNotesOkButton"
                text: "OK"
                isDefault: true
                onClicked: window.model.choose(0)
            }
        }
    }
}
