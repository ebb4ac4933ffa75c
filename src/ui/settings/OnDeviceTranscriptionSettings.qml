import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Which on-device engine transcribes; for the system's own speech model, the transcription language and
// the model's status.
ColumnLayout {
    id: card
    property var model
    spacing: 12

    // Another engine: it is named, and Language & Model is where to change it.
    ColumnLayout {
        objectName: "otherEngineSection"
        visible: !card.model.showsPlatformSection
        Layout.fillWidth: true
        spacing: 8
        CaptionText {
            Layout.fillWidth: true
            text: card.model.otherEngineLine
        }
        CaptionText {
            Layout.fillWidth: true
            text: "Change the language or switch models in Language & Model."
        }
    }

    // The system's speech model.
    ColumnLayout {
        objectName: "platformSection"
        visible: card.model.showsPlatformSection
        Layout.fillWidth: true
        spacing: 12
        CaptionText {
            Layout.fillWidth: true
            text: "Speech is transcribed on this computer by the system's on-device speech model. Audio never "
                  + "leaves your computer for transcription."
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                text: "Transcription Language"
                color: Theme.primaryText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
            }
            PopUpPicker {
                objectName: "transcriptionLanguagePicker"
                Layout.preferredWidth: 260
                accessibleName: "Transcription Language"
                model: card.model.languageNames
                currentIndex: card.model.languageIndex
                onActivated: index => card.model.languageIndex = index
            }
            CaptionText {
                Layout.fillWidth: true
                text: "Languages supported by the on-device speech model. Auto uses your system language. For a "
                      + "language that isn't listed, see Language & Model."
            }
        }
        SpeechModelStatusRow {
            objectName: "speechModelStatusRow"
            Layout.fillWidth: true
            model: card.model
        }
    }
}
