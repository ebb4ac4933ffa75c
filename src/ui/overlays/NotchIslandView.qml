import QtQuick
import Talvora.Overlays

// The notch island: a black body hanging from the top centre of its window, fused with the camera
// housing where the display has one. Its top row (the strip) shows the flanks beside the housing, the
// dropdown pill, or a notice; below it hangs the copy card or the expanded panel. Size, outline,
// shadow and every reveal move together on the island's spring when the phase, the hover, the
// expansion or the number of recent transcripts changes. It only reads the model and reports taps.
Item {
    id: root
    objectName: "notchIsland"

    // The island's view model (IslandViewModel), given when the view is made.
    property QtObject island

    component SpringMotion: NumberAnimation {
        duration: root.island.springDuration
        easing: root.island.springEasing
    }

    Item {
        id: body
        objectName: "island"

        property real bodyWidth: root.island.islandWidth
        property real bodyHeight: root.island.islandHeight
        Behavior on bodyWidth { enabled: root.island.animate; SpringMotion {} }
        Behavior on bodyHeight { enabled: root.island.animate; SpringMotion {} }

        width: bodyWidth
        height: bodyHeight
        x: (root.width - width) / 2
        y: 0

        IslandShape {
            id: shape
            objectName: "islandShape"
            margin: 24
            x: -margin
            y: -margin
            width: body.width + 2 * margin
            height: body.height + 2 * margin

            fused: root.island.outlineFused
            cutoutWidth: root.island.cutoutWidth
            flare: root.island.flare
            fillOpacity: root.island.fillOpacity

            property real animatedBarHeight: root.island.outlineBarHeight
            property real animatedCornerRadius: root.island.cornerRadius
            property real animatedTopRadius: root.island.topRadius
            property real animatedBottomRadius: root.island.bottomRadius
            property real animatedTopInset: root.island.topInset
            property real animatedShadowOpacity: root.island.shadowOpacity
            property real animatedShadowRadius: root.island.shadowRadius
            property real animatedShadowOffsetY: root.island.shadowOffsetY
            Behavior on animatedBarHeight { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedCornerRadius { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedTopRadius { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedBottomRadius { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedTopInset { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedShadowOpacity { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedShadowRadius { enabled: root.island.animate; SpringMotion {} }
            Behavior on animatedShadowOffsetY { enabled: root.island.animate; SpringMotion {} }
            barHeight: animatedBarHeight
            cornerRadius: animatedCornerRadius
            topRadius: animatedTopRadius
            bottomRadius: animatedBottomRadius
            topInset: animatedTopInset
            shadowOpacity: animatedShadowOpacity
            shadowRadius: animatedShadowRadius
            shadowOffsetY: animatedShadowOffsetY
        }

        // Everything drawn on the body stays inside it; the flanks of a resting island lie outside.
        Item {
            id: content
            anchors.fill: parent
            clip: true

            Item {
                id: strip
                objectName: "strip"
                property real stripHeight: root.island.stripHeight
                Behavior on stripHeight { enabled: root.island.animate; SpringMotion {} }
                width: parent.width
                height: stripHeight

                // A click anywhere on the strip that no control takes.
                MouseArea {
                    objectName: "stripTapLayer"
                    anchors.fill: parent
                    onClicked: root.island.stripTapped()
                }

                IslandStripRow {
                    island: root.island
                    kind: "flankRow"
                    sourceComponent: Component { IslandFlankRow { island: root.island } }
                }
                IslandStripRow {
                    island: root.island
                    kind: "errorRow"
                    sourceComponent: Component { IslandErrorRow { island: root.island } }
                }
                IslandStripRow {
                    island: root.island
                    kind: "updateRow"
                    sourceComponent: Component { IslandUpdateRow { island: root.island } }
                }
                IslandStripRow {
                    island: root.island
                    kind: "pillRow"
                    sourceComponent: Component { IslandPillRow { island: root.island; width: strip.width } }
                }
                IslandStripRow {
                    island: root.island
                    kind: "pillErrorRow"
                    sourceComponent: Component { IslandPillErrorRow { island: root.island; width: strip.width } }
                }
                IslandStripRow {
                    island: root.island
                    kind: "pillUpdateRow"
                    sourceComponent: Component { IslandPillUpdateRow { island: root.island; width: strip.width } }
                }
            }

            // The copy card, or the recent transcripts and quick actions, below the strip.
            Item {
                id: dropdown
                objectName: "dropdownBody"
                readonly property bool shown: root.island.showsDropdownBody
                // The card or the expanded body, kept while the panel fades out.
                property bool copyCard: false
                function follow() {
                    if (root.island.showsDropdownBody) copyCard = root.island.phase === "copyPrompt";
                }
                Component.onCompleted: follow()
                Connections {
                    target: root.island
                    function onStateChanged() { dropdown.follow() }
                }
                x: (body.width - width) / 2
                y: strip.height + 8 + (shown ? 0 : -6)
                width: root.island.innerWidth
                height: copyCard ? card.height : expandedBody.height
                opacity: shown ? 1 : 0
                visible: opacity > 0
                enabled: shown
                Behavior on opacity { enabled: root.island.animate; SpringMotion {} }
                Behavior on y { enabled: root.island.animate; SpringMotion {} }

                // Made while shown, so each card starts afresh and a window without one builds none.
                Loader {
                    id: card
                    width: parent.width
                    active: dropdown.visible && dropdown.copyCard
                    sourceComponent: Component { NotchCopyCard { island: root.island } }
                }
                Loader {
                    id: expandedBody
                    width: parent.width
                    active: dropdown.visible && !dropdown.copyCard
                    sourceComponent: Component { IslandExpandedBody { island: root.island } }
                }
            }
        }
    }
}
