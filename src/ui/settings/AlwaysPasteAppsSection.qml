import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The applications that always receive the paste (added from the Copy card), each removable.
SettingsCard {
    id: section
    required property var settings
    objectName: "alwaysPasteCard"
    title: "Apps That Always Receive Paste"
    icon: "arrow.down.doc.fill"
    contentSpacing: 12

    CaptionText {
        Layout.fillWidth: true
        text: section.settings.alwaysPasteCaption
    }
    Label {
        objectName: "alwaysPasteEmpty"
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        visible: section.settings.alwaysPasteApps.length === 0
        text: section.settings.alwaysPasteEmptyText
        color: Theme.tertiaryText
        font.pixelSize: Theme.captionSize
        wrapMode: Text.WordWrap
    }
    // The rows 1 point apart on the frame's hairline colour, so the gaps read as separators.
    Rectangle {
        objectName: "alwaysPasteList"
        Layout.fillWidth: true
        visible: section.settings.alwaysPasteApps.length > 0
        implicitHeight: rows.implicitHeight + 2
        radius: 8
        color: Theme.separator
        clip: true

        ColumnLayout {
            id: rows
            x: 1
            y: 1
            width: parent.width - 2
            spacing: 1
            Repeater {
                model: section.settings.alwaysPasteApps
                Rectangle {
                    id: row
                    required property var modelData
                    objectName: "alwaysPasteRow"
                    Layout.fillWidth: true
                    implicitHeight: rowContent.implicitHeight + 18
                    color: Qt.lighter(Theme.windowBackground, 1.02)

                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 10
                        Item {
                            implicitWidth: 20
                            implicitHeight: 20
                            Image {
                                objectName: "alwaysPasteIcon"
                                anchors.fill: parent
                                visible: source.toString().length > 0
                                source: row.modelData.iconSource
                                sourceSize: Qt.size(40, 40)
                                fillMode: Image.PreserveAspectFit
                                smooth: true
                            }
                            Symbol {
                                anchors.centerIn: parent
                                visible: row.modelData.iconSource.length === 0
                                name: row.modelData.installed ? "app" : "questionmark.app.dashed"
                                size: row.modelData.installed ? 18 : 15
                                color: row.modelData.installed ? Theme.secondaryText : Theme.tertiaryText
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Label {
                                objectName: "alwaysPasteTitle"
                                Layout.fillWidth: true
                                text: row.modelData.title
                                color: Theme.primaryText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "alwaysPasteSubtitle"
                                Layout.fillWidth: true
                                text: row.modelData.subtitle
                                color: Theme.secondaryText
                                font.pixelSize: Theme.caption2Size
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                            }
                        }
                        KitButton {
                            objectName: "alwaysPasteRemove"
                            Layout.leftMargin: 8
                            kind: "borderless"
                            small: true
                            destructive: true
                            text: "Remove"
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "Go back to checking for a focused text field in this app."
                            Accessible.name: "Remove " + row.modelData.title
                            onClicked: section.settings.removeAlwaysPasteApp(row.modelData.bundleID)
                        }
                    }
                }
            }
        }
    }
}
