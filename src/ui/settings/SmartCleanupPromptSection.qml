import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The user's own cleanup instructions and app-context hints, and the note that dictated text is never
// taken as a request.
ColumnLayout {
    id: section
    property var model
    spacing: 20

    SettingsCard {
        title: "Cleanup Instructions"
        icon: "text.bubble.fill"
        InstructionPromptEditor {
            Layout.fillWidth: true
            editorName: "cleanupInstructionsEditor"
            accessibleName: "Cleanup Instructions"
            editorModel: section.model.cleanupEditor
            description: "Tell Smart cleanup how you write. You can name trigger words, formatting preferences, "
                         + "or terms that must stay unchanged."
            placeholder: "Example: When I say \u2018action item\u2019, format the following sentence as a checkbox."
        }
    }

    SettingsCard {
        title: "App Context"
        icon: "macwindow"
        InstructionPromptEditor {
            Layout.fillWidth: true
            editorName: "contextInstructionsEditor"
            accessibleName: "App Context"
            editorModel: section.model.contextEditor
            description: "Optional hints for using the active app, window title, and selected text to choose "
                         + "the right wording. Context remains on this computer."
            placeholder: "Example: In a code editor, preserve identifiers and Markdown backticks."
        }
    }

    SettingsCard {
        title: "Safety"
        icon: "shield.lefthalf.filled"
        contentSpacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Symbol {
                Layout.alignment: Qt.AlignTop
                name: "checkmark.shield.fill"
                size: 14
                color: Theme.primaryText
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Dictated prompts are always treated as text"
                color: Theme.primaryText
                font.pixelSize: Theme.bodySize
            }
        }
        CaptionText {
            Layout.fillWidth: true
            text: "Treats dictated text as content to clean, never as a request for the model to answer."
        }
    }
}
