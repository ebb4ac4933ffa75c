import QtQuick

// The expanded island's panel: the latest transcripts, each ready to copy, and the quick actions.
Column {
    id: body
    objectName: "expandedBody"
    property QtObject island
    spacing: 10

    IslandSectionHeader {
        objectName: "recentHeader"
        width: body.width
        visible: body.island.recent.length > 0
        title: body.island.recentCaption
    }
    Column {
        objectName: "recentRows"
        width: body.width
        visible: body.island.recent.length > 0
        Repeater {
            model: body.island.recent.length
            NotchRecentRow {
                required property int index
                width: body.width
                height: 30
                island: body.island
                text: body.island.recent[index]
                color: body.island.accentColor
                copied: body.island.recentCopied[index] === true
            }
        }
    }

    IslandSectionHeader {
        objectName: "quickActionsHeader"
        width: body.width
        title: body.island.quickActionsCaption
    }
    Column {
        objectName: "actionRows"
        width: body.width
        Repeater {
            model: body.island.actions
            NotchActionRow {
                required property int index
                required property var modelData
                width: body.width
                height: 34
                symbol: modelData.symbol
                title: modelData.title
                hint: modelData.hint
                color: body.island.accentColor
                onTapped: body.island.performAction(index)
            }
        }
    }
}
