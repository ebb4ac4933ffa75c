import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// The settings window: the tabs in a sidebar, the selected tab's page beside it.
Rectangle {
    id: root
    color: Theme.windowBackground
    implicitWidth: 860
    implicitHeight: 620

    property int currentIndex: 0
    readonly property var tabs: [
        { title: "Language & Model", symbol: "globe", source: "SpeechModelSettingsView.qml" },
        { title: "Shortcuts & Input", symbol: "keyboard", source: "ShortcutsInputSettingsView.qml" },
        { title: "Voice & Cleanup", symbol: "waveform", source: "VoiceCleanupSettingsView.qml" }
    ]

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 210
            color: Qt.darker(Theme.windowBackground, 1.03)

            ListView {
                id: sidebar
                objectName: "settingsSidebar"
                anchors.fill: parent
                anchors.topMargin: 16
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 2
                model: root.tabs
                currentIndex: root.currentIndex
                keyNavigationEnabled: true
                focus: true
                onCurrentIndexChanged: root.currentIndex = currentIndex
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: 30
                    focusPolicy: Qt.NoFocus
                    onClicked: root.currentIndex = index
                    background: Rectangle {
                        radius: 6
                        color: index === root.currentIndex ? Theme.withAlpha(Theme.accent, 0.18) : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Symbol {
                            name: modelData.symbol
                            size: 14
                            color: Theme.accent
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.title
                            color: Theme.primaryText
                            font.pixelSize: Theme.bodySize
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.separator
        }

        // The page is built afresh each time its tab becomes current.
        Loader {
            id: page
            objectName: "settingsPage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            source: root.tabs[root.currentIndex].source
        }
    }
}
