import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The Ask card (wake-phrase requests) and the Edit Mode card (spoken editing of selected text).
ColumnLayout {
    id: cards
    required property var settings
    spacing: 20

    SettingsCard {
        objectName: "askCard"
        title: "Ask Talvora"
        icon: "sparkles"
        contentSpacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SettingsToggle {
                objectName: "wakeCommands"
                Layout.fillWidth: false
                text: "Enable Ask Talvora"
                checked: cards.settings.wakeCommandsEnabled
                onToggled: on => cards.settings.wakeCommandsEnabled = on
            }
            Label {
                text: "ALPHA"
                color: "#8e44ad"
                font.pixelSize: 9
                font.bold: true
                leftPadding: 6
                rightPadding: 6
                topPadding: 2
                bottomPadding: 2
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(0.56, 0.27, 0.68, 0.12)
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
        RowLayout {
            objectName: "heyWakePhraseRow"
            Layout.fillWidth: true
            opacity: cards.settings.wakeCommandsEnabled ? 1 : 0.5
            Label {
                text: "\u201cHey Talvora\u201d"
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                text: "Always on"
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
            }
        }
        SettingsToggle {
            objectName: "plainWakeWord"
            enabled: cards.settings.wakeCommandsEnabled
            text: "Also use \u201cTalvora\u201d"
            checked: cards.settings.plainWakeWordEnabled
            onToggled: on => cards.settings.plainWakeWordEnabled = on
        }
        SettingsToggle {
            objectName: "wakeScreenContext"
            enabled: cards.settings.wakeCommandsEnabled
            text: "Use on-screen text as context"
            checked: cards.settings.wakeScreenContextEnabled
            onToggled: on => cards.settings.wakeScreenContextEnabled = on
        }
        CaptionText {
            Layout.fillWidth: true
            text: "Inline AI is in alpha. Hold your normal dictation shortcut and start with \u201cHey Talvora\u201d to ask a question, generate text, or change your previous dictation \u2014 try \u201cmake that formal.\u201d " + cards.settings.displayName + " uses the active app and recent text as on-device context, removes the phrase, and pastes the answer. The shorter trigger is optional. With on-screen text enabled, requests like \u201creply to this email\u201d read the visible window entirely on-device \u2014 via accessibility, or a window snapshot when screen capture is already allowed."
        }
    }

    SettingsCard {
        objectName: "editModeCard"
        title: "Edit Mode"
        icon: "pencil"
        contentSpacing: 12

        SettingsToggle {
            objectName: "commandMode"
            text: "Enable Edit Mode"
            checked: cards.settings.commandModeEnabled
            onToggled: on => cards.settings.commandModeEnabled = on
        }
        CaptionText {
            Layout.fillWidth: true
            text: "Transform highlighted text with a spoken instruction instead of dictating over it."
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            enabled: cards.settings.commandModeEnabled
            Label {
                text: "Invocation Style"
                color: enabled ? Theme.primaryText : Theme.tertiaryText
                font.pixelSize: Theme.bodySize
            }
            // A segmented control: one button per style, the current one filled; screen readers hear
            // radio buttons, the current one checked.
            Row {
                objectName: "invocationStyle"
                spacing: 0
                Accessible.role: Accessible.Grouping
                Accessible.name: "Invocation Style"
                Repeater {
                    model: cards.settings.invocationStyleLabels
                    ChoiceButton {
                        id: segment
                        required property string modelData
                        required property int index
                        objectName: "invocationStyle" + modelData
                        readonly property bool selected: index === cards.settings.commandModeStyleIndex
                        text: modelData
                        font.pixelSize: Theme.captionSize
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 4
                        bottomPadding: 4
                        chosen: selected
                        Accessible.name: "Invocation Style " + modelData
                        onClicked: cards.settings.commandModeStyleIndex = index
                        contentItem: Text {
                            text: segment.text
                            font: segment.font
                            color: !segment.enabled ? Theme.tertiaryText
                                                    : (segment.selected ? "white" : Theme.primaryText)
                            horizontalAlignment: Text.AlignHCenter
                        }
                        background: Rectangle {
                            radius: 5
                            color: segment.selected ? (segment.enabled ? Theme.accent : Theme.withAlpha(Theme.accent, 0.35))
                                                    : Theme.controlBackground
                            border.width: segment.visualFocus ? 2 : 1
                            border.color: segment.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
        // The modifier's menu, built the first time the manual style is chosen, then kept.
        Loader {
            Layout.fillWidth: true
            active: cards.settings.commandModeManual
            visible: cards.settings.commandModeManual
            onLoaded: active = true
            sourceComponent: RowLayout {
                enabled: cards.settings.commandModeEnabled
                spacing: 10
                Label {
                    text: "Extra Modifier"
                    color: enabled ? Theme.primaryText : Theme.tertiaryText
                    font.pixelSize: Theme.bodySize
                }
                ComboBox {
                    id: modifierBox
                    objectName: "extraModifier"
                    Accessible.onPressAction: if (enabled) { forceActiveFocus(); popup.open(); }
                    delegate: PickerChoice {
                        comboBox: modifierBox
                    }
                    implicitWidth: 120
                    background: Rectangle {
                        implicitHeight: 24
                        radius: 6
                        color: modifierBox.enabled ? Theme.controlBackground : Theme.tertiaryFill
                        border.width: modifierBox.visualFocus ? 2 : 1
                        border.color: modifierBox.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                    }
                    model: cards.settings.extraModifierLabels
                    currentIndex: cards.settings.manualModifierIndex
                    font.pixelSize: Theme.bodySize
                    Accessible.name: "Extra Modifier"
                    onActivated: index => cards.settings.manualModifierIndex = index
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }

        CaptionText {
            objectName: "automaticStyleCaption"
            Layout.fillWidth: true
            visible: !cards.settings.commandModeManual
            text: "When text is selected, your normal dictation shortcut applies the spoken instruction to it."
        }
        ErrorLabel {
            objectName: "commandModeValidation"
            Layout.fillWidth: true
            visible: text.length > 0
            text: cards.settings.commandModeValidationMessage
        }
    }
}
