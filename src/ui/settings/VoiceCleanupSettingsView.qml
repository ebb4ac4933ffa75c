import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Voice & Cleanup: how speech is transcribed, and how a finished transcript is cleaned and formatted
// before it is inserted. Every control writes through at once, except the instruction editors, which
// commit when they lose focus, on Reset and when the tab is left.
ScrollView {
    id: page
    readonly property var model: voiceCleanupSettings
    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    // A control reached with the keyboard is scrolled into view.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            page.reveal(page.Window.activeFocusItem);
        }
    }
    function reveal(item) {
        const flick = page.contentItem;
        if (!item || !flick || !flick.contentItem) return;
        let ancestor = item.parent;
        while (ancestor && ancestor !== flick.contentItem) ancestor = ancestor.parent;
        if (!ancestor) return;
        const top = item.mapToItem(flick.contentItem, 0, 0).y - 12;
        const bottom = top + Math.min(item.height, flick.height - 24) + 24;
        if (top < flick.contentY) flick.contentY = Math.max(0, top);
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, flick.contentHeight - flick.height);
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 20

        // Cards share the 24-point page margin.
        Item {
            implicitHeight: 4
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Transcription"
            icon: "waveform"
            OnDeviceTranscriptionSettings {
                objectName: "onDeviceTranscription"
                Layout.fillWidth: true
                model: page.model
            }
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Cleanup"
            icon: "sparkles"
            contentSpacing: 10
            SegmentedPicker {
                objectName: "cleanupModePicker"
                accessibleName: "Cleanup Mode"
                titles: page.model.modeTitles
                currentIndex: page.model.modeIndex
                onActivated: index => page.model.modeIndex = index
            }
            CaptionText {
                objectName: "cleanupModeCaption"
                Layout.fillWidth: true
                text: page.model.modeCaption
            }
            WarningLabel {
                objectName: "onDeviceNote"
                visible: page.model.showsModelReadiness
                Layout.fillWidth: true
                symbol: "lock.shield"
                color: Theme.secondaryText
                text: "Uses an on-device language model when available, with Basic cleanup as a fast fallback."
            }
            WarningLabel {
                objectName: "modelReadiness"
                visible: page.model.showsModelReadiness
                Layout.fillWidth: true
                symbol: page.model.modelReady ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                color: page.model.modelReady ? Theme.green : Theme.orange
                text: page.model.modelReadinessText
            }
            LanguageModelPicker {
                objectName: "languageModelPicker"
                visible: page.model.showsLanguageModels
                Layout.fillWidth: true
                model: page.model
            }
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Output Language"
            icon: "globe"
            contentSpacing: 8
            RowLayout {
                spacing: 8
                Label {
                    text: "Language"
                    color: Theme.primaryText
                    font.pixelSize: Theme.bodySize
                }
                PopUpPicker {
                    objectName: "outputLanguagePicker"
                    Layout.preferredWidth: 220
                    accessibleName: "Language"
                    model: page.model.outputLanguageTitles
                    currentIndex: page.model.outputLanguageIndex
                    onActivated: index => page.model.outputLanguageIndex = index
                }
            }
            CaptionText {
                Layout.fillWidth: true
                text: "Smart cleanup translates the final text into this language. Exact mode always keeps the "
                      + "spoken language."
            }
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Writing Style"
            icon: "textformat"
            contentSpacing: 10
            // One row per kind of app, counted rather than listed: a choice then leaves the rows (and the
            // keyboard on the chosen segment) in place.
            Repeater {
                model: page.model.formalityRows.length
                // The kind of app beside its picker, or above it where the card has no room for both.
                GridLayout {
                    id: formalityRow
                    required property int index
                    readonly property var modelData: page.model.formalityRows[index]
                    Layout.fillWidth: true
                    columns: width >= formalityTitle.implicitWidth + 8 + 260 ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 4
                    Label {
                        id: formalityTitle
                        Layout.fillWidth: true
                        text: modelData.title
                        color: Theme.primaryText
                        font.pixelSize: Theme.captionSize
                    }
                    SegmentedPicker {
                        objectName: "formalityPicker_" + modelData.title
                        Layout.fillWidth: true
                        Layout.preferredWidth: 260
                        Layout.maximumWidth: 260
                        accessibleName: modelData.title
                        titles: page.model.formalityTitles
                        currentIndex: modelData.index
                        onActivated: choice => page.model.setFormality(formalityRow.index, choice)
                    }
                }
            }
            CaptionText {
                Layout.fillWidth: true
                text: "How Smart Cleanup punctuates and polishes your words in each kind of app. Your wording and "
                      + "meaning are never changed; code and terminal apps always stay technical."
            }
        }

        SettingsCard {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Emoji"
            icon: "face.smiling"
            contentSpacing: 10
            PopUpPicker {
                objectName: "emojiPicker"
                Layout.preferredWidth: 260
                accessibleName: "Emoji"
                model: page.model.emojiTitles
                currentIndex: page.model.emojiIndex
                onActivated: index => page.model.emojiIndex = index
            }
            CaptionText {
                Layout.fillWidth: true
                text: "Say \u201Cthumbs up\u201D to get \uD83D\uDC4D. Everyday words like \u201Cfire\u201D or "
                      + "\u201Cheart\u201D only turn into emoji when you say \u201Cfire emoji\u201D, so ordinary "
                      + "sentences are left alone."
            }
        }

        SmartCleanupPromptSection {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            model: page.model
        }

        DictionaryTuningSection {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            model: page.model
        }

        Item {
            implicitHeight: 4
        }
    }
}
