import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talvora.Overlays
import "../kit"

// The Instant tab: one-press rewrites, translation with its language menu, a custom request, the
// transforms under "Other modes", and the error line of the last failure.
ColumnLayout {
    id: tab
    objectName: "instantTab"
    spacing: 6

    SelectionActionRow {
        objectName: "grammarRow"
        title: "Grammar"
        subtitle: "Fix spelling, grammar and punctuation"
        icon: "checkmark.circle"
        actionId: "grammar"
        onTriggered: panel.runGrammar()
    }
    SelectionActionRow {
        objectName: "polishRow"
        title: "Polish"
        subtitle: "Improve clarity, flow and tone"
        icon: "wand.and.stars"
        actionId: "polish"
        onTriggered: panel.runPolish()
    }

    // Translation: the button and the language menu.
    Rectangle {
        objectName: "translateRow"
        visible: panel.hasTranslator
        Layout.fillWidth: true
        implicitHeight: Math.max(36, translateContent.implicitHeight + 16)
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.05)
        RowLayout {
            id: translateContent
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 10
            Item {
                id: translateButton
                objectName: "translateButton"
                readonly property bool available: !panel.isRunning && panel.hasTranslateTarget
                Layout.fillWidth: true
                implicitHeight: translateLabels.implicitHeight
                opacity: available || panel.runningAction === "translate" ? 1 : 0.55
                Accessible.role: Accessible.Button
                Accessible.name: "Translate"
                Accessible.description: panel.translateSubtitle
                Accessible.onPressAction: if (available) panel.runTranslate()
                RowLayout {
                    id: translateLabels
                    anchors.fill: parent
                    spacing: 10
                    Symbol { name: "globe"; size: 16; color: Theme.accent }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Text {
                            text: "Translate"
                            color: "white"
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "translateSubtitle"
                            text: panel.translateSubtitle
                            color: Qt.rgba(1, 1, 1, 0.5)
                            font.pixelSize: 11
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                    }
                    SelectionTrailingIndicator { running: panel.runningAction === "translate" }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: translateButton.available
                    onClicked: panel.runTranslate()
                }
            }
            Text {
                id: changeButton
                objectName: "changeLanguage"
                readonly property bool available: panel.languages.length > 0
                text: "Change"
                color: Theme.accent
                opacity: available ? 1 : 0.4
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.description: panel.translateSubtitle
                Accessible.onPressAction: if (available) languageMenu.popup(changeButton, 0, changeButton.height + 4)
                font.pixelSize: 12
                font.weight: Font.Medium
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    enabled: changeButton.available
                    onClicked: languageMenu.popup(changeButton, 0, changeButton.height + 4)
                }
            }
        }
        Menu {
            id: languageMenu
            objectName: "languageMenu"
            Instantiator {
                model: languageMenu.visible ? panel.languages : []
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.displayName
                    onTriggered: panel.chooseLanguage(modelData.id, modelData.displayName)
                }
                onObjectAdded: (index, object) => languageMenu.insertItem(index, object)
                // Hidden before it leaves: out of the closed menu and on its own, an item would be reported
                // shown to a listening screen reader on its way out.
                onObjectRemoved: (index, object) => {
                    object.visible = false;
                    languageMenu.removeItem(object);
                }
            }
            background: Rectangle {
                implicitWidth: 200
                radius: 8
                color: Qt.rgba(0.16, 0.16, 0.17, 0.98)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.12)
                OverlayOutline { anchors.fill: parent; radius: parent.radius }
            }
            palette.windowText: "white"
            palette.text: "white"
            palette.light: Qt.rgba(1, 1, 1, 0.12)
        }
    }

    // The custom request.
    Rectangle {
        objectName: "customRow"
        Layout.fillWidth: true
        implicitHeight: 36
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.05)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8
            Symbol { name: "text.cursor"; size: 16; color: Qt.rgba(1, 1, 1, 0.5) }
            TextField {
                id: customField
                objectName: "customRequestField"
                Layout.fillWidth: true
                background: null
                padding: 0
                color: "white"
                font.pixelSize: 13
                placeholderText: "Custom request\u2026"
                placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
                selectByMouse: true
                text: panel.customRequest
                onTextEdited: panel.customRequest = text
                onAccepted: panel.runCustom()
                onPressed: panel.requestKeyboard()
            }
            SelectionTrailingIndicator {
                visible: panel.runningAction === "custom"
                running: true
            }
            Symbol {
                objectName: "customSend"
                readonly property bool available: panel.canSendCustom
                visible: panel.runningAction !== "custom"
                name: "arrow.up.circle.fill"
                size: 20
                color: panel.customRequest.trim() !== "" ? Theme.accent : Qt.rgba(1, 1, 1, 0.25)
                knockoutColor: "black"
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.available
                    onClicked: panel.runCustom()
                }
            }
        }
    }

    // The transforms, behind a toggle.
    ColumnLayout {
        objectName: "otherModes"
        visible: panel.transforms.length > 0
        Layout.fillWidth: true
        spacing: 6
        Item {
            objectName: "otherModesToggle"
            Layout.fillWidth: true
            implicitHeight: toggleRow.implicitHeight + 6
            Accessible.role: Accessible.Button
            Accessible.name: "Other modes"
            Accessible.checkable: true
            Accessible.checked: panel.showOtherModes
            Accessible.onPressAction: panel.showOtherModes = !panel.showOtherModes
            Accessible.onToggleAction: panel.showOtherModes = !panel.showOtherModes
            RowLayout {
                id: toggleRow
                anchors.fill: parent
                spacing: 6
                Symbol {
                    name: panel.showOtherModes ? "chevron.down" : "chevron.right"
                    size: 11
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Text {
                    text: "Other modes"
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 12
                }
                Item { Layout.fillWidth: true }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: panel.showOtherModes = !panel.showOtherModes
            }
        }
        // Unfolds and folds in 0.15 s.
        ColumnLayout {
            id: otherModesList
            objectName: "otherModesList"
            Layout.fillWidth: true
            Layout.preferredHeight: panel.showOtherModes ? implicitHeight : 0
            Behavior on Layout.preferredHeight {
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
            opacity: panel.showOtherModes ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
            visible: Layout.preferredHeight > 0
            clip: true
            spacing: 6
            Repeater {
                model: panel.transforms
                delegate: SelectionActionRow {
                    required property var modelData
                    objectName: "transformRow"
                    title: modelData.name
                    icon: "sparkle"
                    actionId: "transform:" + modelData.id
                    onTriggered: panel.runTransform(modelData.id)
                }
            }
        }
    }

    SelectionErrorLine {
        objectName: "instantError"
        visible: panel.errorText !== ""
        text: panel.errorText
    }
}
