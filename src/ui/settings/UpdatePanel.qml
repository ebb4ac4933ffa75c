import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The offer of a newer release and the progress of its download and installation: one row, chosen by
// the updater's status.
Rectangle {
    id: panel
    property var model
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Theme.withAlpha(Theme.accent, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        readonly property string phase: panel.model.updatePhase

        // One symbol per kind of row: a drawn symbol keeps its first picture in its layer.
        Symbol {
            visible: row.phase === "idle" || row.phase === "downloading"
            name: "arrow.down.circle.fill"
            color: Theme.accent
            size: 16
        }
        Symbol {
            visible: row.phase === "error"
            name: "exclamationmark.triangle.fill"
            color: Theme.red
            size: 16
        }
        SmallSpinner {
            visible: row.phase === "installing" || row.phase === "readyToRelaunch"
            size: 14
        }

        // idle: the offer.
        Label {
            objectName: "updateTitle"
            visible: row.phase === "idle"
            text: panel.model.availabilityTitle
            color: Theme.primaryText
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
        }
        // downloading: the progress.
        ColumnLayout {
            visible: row.phase === "downloading"
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: "Downloading update..."
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            ProgressBar {
                id: bar
                objectName: "downloadProgress"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: panel.model.downloadProgress
                background: Rectangle {
                    implicitHeight: 4
                    radius: 2
                    color: Theme.primaryAlpha(0.1)
                }
                contentItem: Item {
                    implicitHeight: 4
                    Rectangle {
                        width: bar.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: Theme.accent
                    }
                }
            }
            Label {
                objectName: "downloadPercent"
                visible: text.length > 0
                text: panel.model.percentText
                color: Theme.secondaryText
                font.pixelSize: Theme.caption2Size
            }
        }
        Label {
            visible: row.phase === "installing" || row.phase === "readyToRelaunch"
            text: row.phase === "installing" ? "Installing update..." : "Relaunching..."
            color: Theme.primaryText
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "updateError"
            visible: row.phase === "error"
            Layout.fillWidth: true
            text: panel.model.updateErrorText
            color: Theme.red
            font.pixelSize: Theme.captionSize
            wrapMode: Text.WordWrap
        }

        Item {
            Layout.fillWidth: true
            visible: row.phase !== "downloading" && row.phase !== "error"
        }
        KitButton {
            objectName: "whatsNewButton"
            visible: row.phase === "idle"
            small: true
            text: "What's New"
            onClicked: panel.model.whatsNew()
        }
        KitButton {
            objectName: "installUpdateButton"
            visible: row.phase === "idle"
            small: true
            kind: "prominent"
            text: "Update Now"
            onClicked: panel.model.install()
        }
        KitButton {
            objectName: "cancelDownloadButton"
            visible: row.phase === "downloading"
            small: true
            text: "Cancel"
            onClicked: panel.model.cancelDownload()
        }
        KitButton {
            objectName: "retryUpdateButton"
            visible: row.phase === "error"
            small: true
            text: "Retry"
            onClicked: panel.model.retry()
        }
    }
}
