import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Assistant: whether the selection assistant offers its button, and how its translation works.
ScrollView {
    id: page
    objectName: "assistantPage"
    readonly property var model: assistantSettings

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    ColumnLayout {
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: 20

        SettingsCard {
            objectName: "selectionAssistantCard"
            title: "Selection Assistant"
            icon: "wand.and.stars"
            contentSpacing: 12

            SettingsToggle {
                objectName: "selectionAssistant"
                text: "Show the assistant button when text is selected"
                checked: page.model.assistantEnabled
                onToggled: on => page.model.assistantEnabled = on
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.model.assistantHelp
            }
        }

        SettingsCard {
            objectName: "translationCard"
            title: "Translation"
            icon: "globe"
            contentSpacing: 8

            CaptionText {
                Layout.fillWidth: true
                text: page.model.translationRunsOnDevice
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.model.translationTarget
            }
        }

        Item {
            implicitHeight: 4
        }
    }
}
