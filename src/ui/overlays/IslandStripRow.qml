import QtQuick

// One of the strip's rows, centred in it: shown while the view model names it, coming in and going
// out with the island's spring. Its content is made when it is first needed and let go once it has
// gone, so a window made for one dictation builds only the row it shows.
Item {
    id: slot
    property QtObject island
    property string kind
    property alias sourceComponent: loader.sourceComponent
    readonly property bool current: island.stripKind === kind

    x: (parent.width - width) / 2
    width: loader.item ? loader.item.width : 0
    height: parent.height
    opacity: current ? 1 : 0
    scale: current ? 1 : 0.96
    visible: opacity > 0
    enabled: current
    Behavior on opacity {
        enabled: slot.island.animate
        NumberAnimation { duration: slot.island.springDuration; easing: slot.island.springEasing }
    }
    Behavior on scale {
        enabled: slot.island.animate
        NumberAnimation { duration: slot.island.springDuration; easing: slot.island.springEasing }
    }

    Loader {
        id: loader
        active: slot.visible
    }
}
