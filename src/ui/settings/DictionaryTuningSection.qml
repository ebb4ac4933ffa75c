import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Automatic learning of the dictionary, and the exact corrections the rule-based cleanup applies (stored
// with every keystroke).
ColumnLayout {
    id: section
    property var model
    spacing: 20

    SettingsCard {
        title: "Automatic Learning"
        icon: "sparkles"
        contentSpacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "Learn words I use often"
                color: Theme.primaryText
                font.pixelSize: Theme.bodySize
            }
            Switch {
                id: learningSwitch
                objectName: "automaticLearningSwitch"
                checked: section.model.automaticLearningEnabled
                onToggled: section.model.automaticLearningEnabled = checked
                focusPolicy: Qt.StrongFocus
                padding: 0
                implicitWidth: 34
                implicitHeight: 20
                Accessible.name: "Learn words I use often"
                Keys.onReturnPressed: { toggle(); toggled(); }
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); }
                Accessible.onToggleAction: if (enabled) { toggle(); toggled(); }
                indicator: Rectangle {
                    implicitWidth: 34
                    implicitHeight: 20
                    x: 0
                    y: (learningSwitch.height - height) / 2
                    radius: height / 2
                    color: learningSwitch.checked ? Theme.accent : Theme.primaryAlpha(0.15)
                    border.width: learningSwitch.visualFocus ? 2 : 0
                    border.color: Theme.withAlpha(Theme.accent, 0.6)
                    Rectangle {
                        width: 16
                        height: 16
                        radius: 8
                        y: 2
                        x: learningSwitch.checked ? parent.width - width - 2 : 2
                        color: "white"
                        border.width: 0.5
                        border.color: Theme.primaryAlpha(0.15)
                    }
                }
                contentItem: Item {}
            }
        }
        CaptionText {
            Layout.fillWidth: true
            text: appDisplayName + " notices likely names and uncommon terms over time. New words start as "
                  + "suggestions and become active after they appear in three successful dictations; you can add, "
                  + "dismiss, disable, or remove them at any time."
        }
    }

    SettingsCard {
        title: "Exact Corrections"
        icon: "arrow.left.arrow.right"
        contentSpacing: 8
        CaptionText {
            Layout.fillWidth: true
            text: "For words speech consistently hears the wrong way, add one replacement per line using "
                  + "\u201Cheard \u2192 wanted\u201D."
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(130, Math.max(70, corrections.implicitHeight))
            clip: true
            background: Rectangle {
                radius: 6
                color: Theme.controlBackground
                border.width: corrections.activeFocus ? 2 : 1
                border.color: corrections.activeFocus ? Theme.withAlpha(Theme.accent, 0.6)
                                                      : Theme.withAlpha(Theme.secondaryText, 0.3)
            }
            TextArea {
                id: corrections
                objectName: "wordCorrectionsEditor"
                text: section.model.wordCorrections
                onTextChanged: if (text !== section.model.wordCorrections) section.model.wordCorrections = text
                font.family: "monospace"
                font.pixelSize: Theme.bodySize - 1
                color: Theme.primaryText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                padding: 6
                background: null
                Accessible.name: "Exact Corrections"
                Keys.onTabPressed: event => {
                    nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                    event.accepted = true;
                }
                Keys.onBacktabPressed: event => {
                    nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                    event.accepted = true;
                }
            }
        }
        Label {
            text: "Example: mega phone \u2192 " + appDisplayName
            color: Theme.tertiaryText
            font.pixelSize: Theme.caption2Size
        }
    }
}
