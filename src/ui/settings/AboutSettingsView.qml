import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// About: name, version and build, and the build diagnostics to select or copy.
ScrollView {
    id: page
    readonly property var model: aboutSettings
    contentWidth: availableWidth
    clip: true
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    ColumnLayout {
        width: page.availableWidth
        spacing: 20

        ColumnLayout {
            objectName: "aboutHeader"
            Layout.fillWidth: true
            Layout.topMargin: 28
            spacing: 10
            SettingsAppIcon {
                Layout.alignment: Qt.AlignHCenter
                size: 56
                rects: page.model.appIconRects
                grid: page.model.appIconGrid
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: page.model.displayName
                color: Theme.primaryText
                font.pixelSize: 18
                font.bold: true
            }
            CaptionText {
                objectName: "aboutVersion"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.model.versionLine
            }
            CaptionText {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(420, page.availableWidth - 48)
                horizontalAlignment: Text.AlignHCenter
                text: page.model.descriptionText
            }
        }

        SettingsCard {
            objectName: "buildCard"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            title: "Build"
            icon: "info.circle.fill"
            contentSpacing: 10

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Build number"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                Item { Layout.fillWidth: true }
                SelectableText {
                    objectName: "buildNumber"
                    text: page.model.buildNumber
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                // Long lines wrap where the page is narrow; the Copy button keeps its room.
                SelectableText {
                    objectName: "buildDiagnostics"
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    text: page.model.diagnosticsText
                }
                KitButton {
                    id: copyButton
                    objectName: "copyBuildInfoButton"
                    Layout.alignment: Qt.AlignTop
                    Layout.minimumWidth: implicitWidth
                    small: true
                    text: page.model.copiedBuildInfo ? "Copied" : "Copy"
                    leftPadding: 24
                    Accessible.name: "Copy build information"
                    onClicked: page.model.copyBuildDiagnostics()
                    // Two symbols shown in turn: a drawn symbol keeps its first picture in its layer.
                    Symbol {
                        objectName: "copySymbol"
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !page.model.copiedBuildInfo
                        name: "doc.on.doc"
                        size: 11
                        color: Theme.primaryText
                    }
                    Symbol {
                        objectName: "copiedSymbol"
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.copiedBuildInfo
                        name: "checkmark"
                        size: 11
                        color: Theme.primaryText
                    }
                }
            }
        }
    }

    component SelectableText: TextEdit {
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        activeFocusOnTab: true
        font.family: "monospace"
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
        selectionColor: Theme.withAlpha(Theme.accent, 0.35)
        selectedTextColor: Theme.primaryText
    }
}
