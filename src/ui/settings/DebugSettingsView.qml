import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Debug (development build): the recording overlay with simulated levels and the update notice,
// without dictating.
ScrollView {
    id: page
    objectName: "debugPage"
    readonly property var settings: debugSettings

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: settings.appeared()
    Component.onDestruction: settings.disappeared()

    ColumnLayout {
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: 16

        Label {
            text: "Debug"
            color: Theme.primaryText
            font.pixelSize: 26
            font.bold: true
        }

        SettingsCard {
            objectName: "debugOverlayCard"
            title: "Overlay"
            icon: "wrench.and.screwdriver"

            CaptionText {
                Layout.fillWidth: true
                text: "Show the recording overlay with simulated audio levels."
            }
            KitButton {
                objectName: "debugOverlayButton"
                text: page.settings.debugOverlayButtonTitle
                onClicked: page.settings.toggleDebugOverlay()
            }
        }

        SettingsCard {
            objectName: "updateOverlayCard"
            title: "Update Overlay"
            icon: "arrow.down.circle"

            CaptionText {
                Layout.fillWidth: true
                text: "Display the update available overlay after dictation finishes."
            }
            SettingsToggle {
                objectName: "showAfterDictation"
                text: "Show after dictation"
                checked: page.settings.showsUpdateReminderAfterDictation
                onToggled: on => page.settings.showsUpdateReminderAfterDictation = on
            }
            KitButton {
                objectName: "showUpdateOverlayButton"
                Layout.alignment: Qt.AlignLeft
                text: "Show Update Overlay Now"
                onClicked: page.settings.showUpdateOverlayNow()
            }
        }

        Item {
            implicitHeight: 8
        }
    }
}
