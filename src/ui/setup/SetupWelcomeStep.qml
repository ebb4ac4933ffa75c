import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

Item {
    // As tall as its content, so that a short window scrolls to the rest.
    implicitHeight: stepColumn.implicitHeight
    ColumnLayout {
        id: stepColumn
        objectName: "welcomeStep"
        anchors.centerIn: parent
        width: parent.width
        spacing: 20

        SetupAppIcon {
            Layout.alignment: Qt.AlignHCenter
            size: 116
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Welcome to " + setupModel.displayName
                color: Theme.primaryText
                font.pixelSize: 30
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
                text: "Dictate text anywhere on your computer.\nHold to talk or tap to toggle — it all runs on-device."
            }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            spacing: 14
            SetupFeatureBadge { symbol: "mic.fill"; label: "On-device" }
            SetupFeatureBadge { symbol: "bolt.fill"; label: "Instant" }
            SetupFeatureBadge { symbol: "lock.fill"; label: "Private" }
        }
    }
}
