import QtQuick

// Content hidden in place, the way the island's flanks and pill edges swap what they show: while not
// revealed it is transparent, scaled to 0.82 about its centre and takes no clicks, but keeps its room.
// It moves with the island's spring.
Item {
    id: wrap
    property bool revealed: true
    // The island's view model (for its spring).
    property QtObject island
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height

    Item {
        id: inner
        objectName: "revealedContent"
        anchors.fill: parent
        opacity: wrap.revealed ? 1 : 0
        scale: wrap.revealed ? 1 : 0.82
        enabled: wrap.revealed
        Behavior on opacity {
            enabled: wrap.island !== null && wrap.island.animate
            NumberAnimation { duration: wrap.island.springDuration; easing: wrap.island.springEasing }
        }
        Behavior on scale {
            enabled: wrap.island !== null && wrap.island.animate
            NumberAnimation { duration: wrap.island.springDuration; easing: wrap.island.springEasing }
        }
    }
}
