import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../shortcuts"

// Shortcuts & Input: the dictation shortcut editor and the mouse dictation button.
ScrollView {
    id: page
    contentWidth: availableWidth
    clip: true
    background: Rectangle {
        color: Theme.windowBackground
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 24

        Item {
            implicitHeight: 4
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Dictation Shortcuts"
            icon: "keyboard"

            DictationShortcutEditor {
                objectName: "dictationShortcutEditor"
                Layout.fillWidth: true
                model: shortcutsModel
                showsIntroText: true
            }
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Mouse"
            icon: "computermouse"

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "Enable mouse dictation"
                    color: Theme.primaryText
                    font.pixelSize: Theme.bodySize
                }
                Switch {
                    id: mouseSwitch
                    objectName: "mouseDictationSwitch"
                    checked: mouseButtonModel.mouseDictationEnabled
                    onToggled: mouseButtonModel.mouseDictationEnabled = checked
                    focusPolicy: Qt.StrongFocus
                    padding: 0
                    implicitWidth: 34
                    implicitHeight: 20
                    Accessible.name: "Enable mouse dictation"
                    Keys.onReturnPressed: { toggle(); toggled(); }
                    indicator: Rectangle {
                        implicitWidth: 34
                        implicitHeight: 20
                        x: 0
                        y: (mouseSwitch.height - height) / 2
                        radius: height / 2
                        color: mouseSwitch.checked ? Theme.accent : Theme.primaryAlpha(0.15)
                        border.width: mouseSwitch.visualFocus ? 2 : 0
                        border.color: Theme.withAlpha(Theme.accent, 0.6)
                        Rectangle {
                            width: 16
                            height: 16
                            radius: 8
                            y: 2
                            x: mouseSwitch.checked ? parent.width - width - 2 : 2
                            color: "white"
                            border.width: 0.5
                            border.color: Theme.primaryAlpha(0.15)
                        }
                    }
                    contentItem: Item {}
                }
            }

            MouseDictationButtonRow {
                objectName: "mouseDictationButtonRow"
                Layout.fillWidth: true
                model: mouseButtonModel
                enabled: mouseButtonModel.mouseDictationEnabled
                opacity: enabled ? 1 : 0.5
            }
        }

        Item {
            implicitHeight: 8
        }
    }
}
