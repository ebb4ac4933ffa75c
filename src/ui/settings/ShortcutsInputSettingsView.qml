import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../shortcuts"

// Shortcuts & Input: the warnings that stop dictation from working, the dictation shortcuts and their
// delays, mouse dictation, Ask and Edit Mode, the clipboard options, the applications that always
// receive the paste and the voice macros. Every control writes its setting at once.
ScrollView {
    id: page
    objectName: "shortcutsInputPage"
    readonly property var settings: shortcutsInputSettings

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: settings.appeared()
    Component.onDestruction: {
        settings.disappeared();
        mouseButtonModel.disappeared();
    }

    ColumnLayout {
        id: column
        objectName: "shortcutsInputColumn"
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: 20

        // ---- Warnings ----
        // Each built while its warning holds: most of the time none does.
        Loader {
            objectName: "accessibilityLostBanner"
            Layout.fillWidth: true
            active: page.settings.showsAccessibilityLostBanner
            visible: active
            sourceComponent: SettingsBanner {
                heading: page.settings.accessibilityLostHeading
                explanation: page.settings.accessibilityLostExplanation
                buttons: [
                    KitButton {
                        objectName: "regrantAccessibilityButton"
                        kind: "prominent"
                        text: "Re-grant Accessibility"
                        onClicked: page.settings.regrantAccessibility()
                    },
                    KitButton {
                        objectName: "recheckAfterUpdateButton"
                        text: "Re-check"
                        onClicked: page.settings.recheck()
                    }
                ]
            }
        }

        Loader {
            objectName: "shortcutsBanner"
            Layout.fillWidth: true
            active: page.settings.showsShortcutsBanner
            visible: active
            sourceComponent: SettingsBanner {
                heading: page.settings.shortcutsBannerHeading
                explanation: page.settings.shortcutsBannerExplanation
                Label {
                    objectName: "shortcutEngineError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.settings.shortcutEngineError
                    color: Theme.secondaryText
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }
                buttons: [
                    KitButton {
                        objectName: "recheckShortcutsButton"
                        kind: "prominent"
                        text: "Re-check"
                        onClicked: page.settings.recheck()
                    }
                ]
            }
        }

        // ---- Dictation Shortcuts ----
        SettingsCard {
            objectName: "dictationShortcutsCard"
            title: "Dictation Shortcuts"
            icon: "keyboard.fill"
            contentSpacing: 12

            DictationShortcutEditor {
                objectName: "dictationShortcutEditor"
                Layout.fillWidth: true
                model: shortcutsModel
                showsIntroText: true
            }

            KitDivider {}

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                DelayRow {
                    objectName: "startDelay"
                    title: "Shortcut Start Delay"
                    valueText: page.settings.startDelayText
                    value: page.settings.startDelay
                    maximum: page.settings.startDelayMaximum
                    step: page.settings.startDelayStep
                    onMoved: seconds => page.settings.startDelay = seconds
                }
                CaptionText {
                    Layout.fillWidth: true
                    text: "Waits this long before recording starts, for both hold and tap shortcuts."
                }
                KitDivider {
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                }
                DelayRow {
                    objectName: "stopDelay"
                    title: "Shortcut Stop Delay"
                    valueText: page.settings.stopDelayText
                    value: page.settings.stopDelay
                    maximum: page.settings.stopDelayMaximum
                    step: page.settings.stopDelayStep
                    onMoved: seconds => page.settings.stopDelay = seconds
                }
                CaptionText {
                    Layout.fillWidth: true
                    text: "Keeps listening for this long after you stop. If you tend to hit the shortcut while you're still finishing the sentence, this catches the last word or two instead of cutting them off. It also delays every result by the same amount, so keep it short \u2014 around 200\u2013300 ms is usually enough."
                }
            }
        }

        // ---- Mouse Dictation ----
        SettingsCard {
            objectName: "mouseDictationCard"
            title: "Mouse Dictation"
            icon: "computermouse.fill"
            contentSpacing: 10

            SettingsToggle {
                objectName: "mouseDictation"
                text: "Enable mouse dictation"
                checked: mouseButtonModel.mouseDictationEnabled
                onToggled: on => mouseButtonModel.mouseDictationEnabled = on
            }
            MouseDictationButtonRow {
                objectName: "mouseDictationButtonRow"
                Layout.fillWidth: true
                model: mouseButtonModel
                enabled: mouseButtonModel.mouseDictationEnabled
                opacity: enabled ? 1 : 0.5
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.settings.mouseDictationCaption
            }
        }

        // ---- Ask and Edit Mode ----
        AskAndEditModeCards {
            Layout.fillWidth: true
            settings: page.settings
        }

        // ---- Clipboard ----
        SettingsCard {
            objectName: "clipboardCard"
            title: "Clipboard"
            icon: "doc.on.clipboard"
            contentSpacing: 10

            SettingsToggle {
                objectName: "preserveClipboard"
                text: "Preserve clipboard after paste"
                checked: page.settings.preserveClipboard
                onToggled: on => page.settings.preserveClipboard = on
            }
            CaptionText {
                objectName: "preserveClipboardCaption"
                Layout.fillWidth: true
                text: page.settings.preserveClipboardCaption
            }
            KitDivider {
                Layout.topMargin: 2
                Layout.bottomMargin: 2
            }
            SettingsToggle {
                objectName: "keepInClipboardHistory"
                text: "Keep dictations in clipboard history"
                checked: page.settings.keepInClipboardHistory
                onToggled: on => page.settings.keepInClipboardHistory = on
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.settings.clipboardHistoryCaption
            }
            KitDivider {
                Layout.topMargin: 2
                Layout.bottomMargin: 2
            }
            SettingsToggle {
                objectName: "pressEnter"
                text: "Say \"press enter\" to submit after paste"
                checked: page.settings.pressEnterEnabled
                onToggled: on => page.settings.pressEnterEnabled = on
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.settings.pressEnterCaption
            }
            KitDivider {
                Layout.topMargin: 2
                Layout.bottomMargin: 2
            }
            SettingsToggle {
                objectName: "scratchThat"
                text: "\u201cScratch that\u201d deletes the last dictation"
                checked: page.settings.scratchThatEnabled
                onToggled: on => page.settings.scratchThatEnabled = on
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.settings.scratchThatCaption
            }
        }

        // ---- Applications that always receive the paste ----
        AlwaysPasteAppsSection {
            Layout.fillWidth: true
            settings: page.settings
        }

        // ---- Voice macros ----
        VoiceMacrosSection {
            Layout.fillWidth: true
            settings: page.settings
        }

        Item {
            implicitHeight: 4
        }
    }

    // One delay: its title and value in milliseconds, then the slider in whole steps.
    component DelayRow: ColumnLayout {
        id: delay
        property string title
        property string valueText
        property real value
        property real maximum
        property real step
        signal moved(real seconds)

        Layout.fillWidth: true
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: delay.title
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: delay.objectName + "Value"
                text: delay.valueText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
            }
        }
        Slider {
            id: slider
            objectName: delay.objectName + "Slider"
            Layout.fillWidth: true
            from: 0
            to: delay.maximum
            stepSize: delay.step
            snapMode: Slider.SnapAlways
            value: delay.value
            focusPolicy: Qt.StrongFocus
            Accessible.name: delay.title
            onMoved: delay.moved(value)
        }
    }
}
