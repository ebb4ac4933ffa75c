import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// The first-run setup: the current step above a footer with the step dots and the navigation buttons.
Rectangle {
    id: root
    objectName: "setupView"
    color: Theme.windowBackground
    implicitWidth: 520
    implicitHeight: 620
    focus: true

    // Return presses the window's default button ("Continue" or "Get Started") when it is enabled.
    Keys.onReturnPressed: setupModel.pressDefaultButton()
    Keys.onEnterPressed: setupModel.pressDefaultButton()

    Connections {
        target: setupModel
        // A new step starts with the keyboard on the window, so Return reaches the default button.
        function onCurrentStepChanged() { root.forceActiveFocus(); }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Step area: the step centred in all the space above the footer.
        Item {
            id: stepArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            // A step taller than a short window scrolls.
            Flickable {
                id: stepFlick
                objectName: "stepScroller"
                anchors.fill: parent
                // Narrower margins in a narrow or short window (a tile, a small screen).
                anchors.leftMargin: root.width < 480 ? 20 : 40
                anchors.rightMargin: root.width < 480 ? 20 : 40
                anchors.topMargin: root.height < 560 ? 16 : 32
                anchors.bottomMargin: root.height < 560 ? 16 : 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                contentHeight: Math.max(height, stepLoader.item && !stepLoader.item.scrollsItself
                                                ? stepLoader.item.implicitHeight : 0)
                ScrollBar.vertical: ScrollBar {}

                Loader {
                    id: stepLoader
                    objectName: "stepLoader"
                    width: stepFlick.width
                    height: stepFlick.contentHeight
                    source: {
                        switch (setupModel.currentStepName) {
                        case "permissions": return "SetupPermissionsStep.qml";
                        case "shortcut": return "SetupShortcutStep.qml";
                        case "overlayStyle": return "SetupOverlayStyleStep.qml";
                        case "ready": return "SetupReadyStep.qml";
                        }
                        return "SetupWelcomeStep.qml";
                    }
                    // Each new step fades in.
                    onLoaded: {
                        stepFlick.contentY = 0;
                        if (setupModel.currentStep > 0 || fadeIn.ranOnce) fadeIn.restart();
                    }
                    NumberAnimation {
                        id: fadeIn
                        property bool ranOnce: false
                        target: stepLoader.item
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 200
                        easing.type: Easing.InOutQuad
                        onStarted: ranOnce = true
                    }
                }
            }
        }

        KitDivider {}

        // Footer: step dots in the middle, "Back" at the left, the forward buttons at the right.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 40
            color: Theme.windowBackground

            Row {
                objectName: "stepDots"
                anchors.centerIn: parent
                spacing: 8
                Repeater {
                    model: setupModel.stepCount
                    Rectangle {
                        required property int index
                        objectName: "stepDot" + index
                        width: 8
                        height: 8
                        radius: 4
                        color: index === setupModel.currentStep ? Theme.accent : Theme.withAlpha("gray", 0.3)
                    }
                }
            }

            RowLayout {
                id: footerRow
                anchors.fill: parent
                anchors.margins: 20
                spacing: 10

                KitButton {
                    objectName: "backButton"
                    text: "Back"
                    visible: setupModel.showsBack
                    onClicked: setupModel.goBack()
                }
                Item { Layout.fillWidth: true }
                KitButton {
                    objectName: "continueAnywayButton"
                    text: "Continue anyway"
                    kind: "plain"
                    // Small, so it stays clear of the step dots.
                    small: true
                    textColor: Theme.secondaryText
                    visible: setupModel.showsContinueAnyway
                    onClicked: setupModel.continueAnyway()
                }
                KitButton {
                    objectName: "continueButton"
                    text: "Continue"
                    isDefault: true
                    visible: setupModel.showsContinue
                    enabled: setupModel.continueEnabled
                    onClicked: setupModel.continueForward()
                }
                KitButton {
                    objectName: "getStartedButton"
                    text: "Get Started"
                    isDefault: true
                    visible: setupModel.showsGetStarted
                    onClicked: setupModel.complete()
                }
            }
        }
    }
}
