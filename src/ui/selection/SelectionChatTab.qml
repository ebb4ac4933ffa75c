import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The Chat tab: a short conversation about the selection; the latest reply can be applied over it.
ColumnLayout {
    id: tab
    objectName: "chatTab"
    spacing: 8

    Text {
        objectName: "chatUnavailable"
        visible: !panel.chatAvailable
        Layout.fillWidth: true
        text: "On-device chat is unavailable. Turn on the on-device language model to use it."
        color: Qt.rgba(1, 1, 1, 0.6)
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }

    ScrollView {
        id: scroller
        objectName: "messageList"
        visible: panel.chatAvailable
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(260, messageColumn.implicitHeight)
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: messageColumn.implicitHeight > 260 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

        ColumnLayout {
            id: messageColumn
            width: scroller.availableWidth
            spacing: 8

            Text {
                objectName: "chatHint"
                visible: panel.messages.length === 0
                Layout.fillWidth: true
                text: "Ask for a rewrite of your selection. Preview each version, then Apply."
                color: Qt.rgba(1, 1, 1, 0.45)
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            Repeater {
                id: messages
                model: panel.messages
                delegate: Item {
                    id: message
                    required property var modelData
                    readonly property bool fromUser: modelData.role === "user"
                    objectName: fromUser ? "userMessage" : "assistantMessage"
                    Layout.fillWidth: true
                    implicitHeight: fromUser ? userBubble.height : assistantColumn.implicitHeight

                    // The user's request: at the right, at least 40 clear on its left.
                    Rectangle {
                        id: userBubble
                        visible: message.fromUser
                        anchors.right: parent.right
                        width: Math.min(userText.implicitWidth + 20, parent.width - 40)
                        height: userText.implicitHeight + 12
                        radius: 12
                        color: Theme.withAlpha(Theme.accent, 0.85)
                        Text {
                            id: userText
                            x: 10
                            y: 6
                            width: parent.width - 20
                            text: message.modelData.text
                            color: "white"
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    // A reply: selectable, full width, and the Apply button on the latest one.
                    ColumnLayout {
                        id: assistantColumn
                        visible: !message.fromUser
                        width: parent.width
                        spacing: 6
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: replyText.implicitHeight + 12
                            radius: 12
                            color: Qt.rgba(1, 1, 1, 0.08)
                            TextEdit {
                                id: replyText
                                x: 10
                                y: 6
                                width: parent.width - 20
                                text: message.modelData.text
                                readOnly: true
                                selectByMouse: true
                                color: "white"
                                selectionColor: Theme.withAlpha(Theme.accent, 0.6)
                                font.pixelSize: 13
                                wrapMode: TextEdit.Wrap
                            }
                        }
                        Rectangle {
                            id: applyButton
                            objectName: "applyButton"
                            readonly property string toolTip: "Apply this rewrite (Ctrl+\u21a9)"
                            Accessible.role: Accessible.Button
                            Accessible.name: "Apply"
                            Accessible.description: toolTip
                            Accessible.onPressAction: panel.apply(message.modelData.text)
                            visible: !message.fromUser && message.modelData.id === panel.lastAssistantID
                            implicitWidth: applyRow.implicitWidth + 20
                            implicitHeight: 24
                            radius: height / 2
                            color: "white"
                            Row {
                                id: applyRow
                                anchors.centerIn: parent
                                spacing: 5
                                Symbol { name: "checkmark"; size: 12; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                                Text { text: "Apply"; color: "black"; font.pixelSize: 12; font.weight: Font.DemiBold }
                            }
                            MouseArea {
                                id: applyMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: panel.apply(message.modelData.text)
                            }
                            ToolTip.visible: applyMouse.containsMouse
                            ToolTip.text: toolTip
                            ToolTip.delay: 600
                            Shortcut {
                                enabled: applyButton.visible && tab.visible
                                sequence: "Ctrl+Return"
                                onActivated: panel.apply(message.modelData.text)
                            }
                        }
                    }
                }
                // New messages scroll into view (not the first showing of the tab).
                onCountChanged: Qt.callLater(() => {
                    if (count > 0) scroller.ScrollBar.vertical.position = Math.max(0, 1 - scroller.ScrollBar.vertical.size);
                })
            }
            RowLayout {
                objectName: "thinking"
                visible: panel.isResponding
                spacing: 8
                BusyIndicator { implicitWidth: 14; implicitHeight: 14; padding: 0; palette.dark: "white"; running: parent.visible }
                Text { text: "Thinking\u2026"; color: Qt.rgba(1, 1, 1, 0.5); font.pixelSize: 12 }
            }
        }
    }

    SelectionErrorLine {
        objectName: "chatError"
        visible: panel.chatAvailable && panel.chatError !== ""
        text: panel.chatError
    }

    // The input bar.
    Rectangle {
        objectName: "chatInputBar"
        visible: panel.chatAvailable
        Layout.fillWidth: true
        implicitHeight: Math.max(36, chatField.implicitHeight + 14)
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.06)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 8
            spacing: 8
            TextArea {
                id: chatField
                objectName: "chatInputField"
                Layout.fillWidth: true
                Layout.maximumHeight: 4 * font.pixelSize * 1.3 + 2
                background: null
                padding: 0
                color: "white"
                font.pixelSize: 13
                wrapMode: TextEdit.Wrap
                placeholderText: "Ask for a change\u2026"
                Accessible.name: placeholderText
                placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
                text: panel.chatInput
                onTextChanged: if (text !== panel.chatInput) panel.chatInput = text
                onPressed: panel.requestKeyboard()
                Keys.onReturnPressed: (event) => {
                    if (event.modifiers & Qt.ControlModifier) { event.accepted = false; return; }
                    panel.sendChat();
                }
                Keys.onEnterPressed: (event) => {
                    if (event.modifiers & Qt.ControlModifier) { event.accepted = false; return; }
                    panel.sendChat();
                }
            }
            Symbol {
                objectName: "chatSend"
                readonly property bool available: panel.canSendChat
                Accessible.role: Accessible.Button
                Accessible.name: "Send"
                Accessible.onPressAction: if (available) panel.sendChat()
                name: "arrow.up.circle.fill"
                size: 20
                color: available ? Theme.accent : Qt.rgba(1, 1, 1, 0.25)
                knockoutColor: "black"
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.available
                    onClicked: panel.sendChat()
                }
            }
        }
    }
}
