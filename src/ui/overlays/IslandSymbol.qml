import QtQuick

// The island's symbols: the overlays' shared ones (OverlaySymbol.qml) and a few of the island's own,
// drawn here: "waveform", "chevron.down", "exclamationmark.circle", "record.circle", "mic",
// "square.grid.2x2", "wand.and.stars". Sized like the text they stand beside.
Item {
    id: symbol
    property string name
    property color color: "white"
    // Stroke width of the outlined symbols.
    property real weight: 1.5

    readonly property var ownNames: ["waveform", "chevron.down", "exclamationmark.circle", "record.circle",
                                     "mic", "square.grid.2x2", "wand.and.stars"]
    readonly property bool own: ownNames.indexOf(name) >= 0

    implicitWidth: 12
    implicitHeight: 12

    OverlaySymbol {
        anchors.fill: parent
        visible: !symbol.own
        name: symbol.own ? "" : symbol.name
        color: symbol.color
        weight: symbol.weight
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        visible: symbol.own
        renderStrategy: Canvas.Immediate

        Connections {
            target: symbol
            function onNameChanged() { canvas.requestPaint() }
            function onColorChanged() { canvas.requestPaint() }
            function onWeightChanged() { canvas.requestPaint() }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        function roundedRect(ctx, x, y, w, h, r) {
            ctx.moveTo(x + r, y);
            ctx.arcTo(x + w, y, x + w, y + h, r);
            ctx.arcTo(x + w, y + h, x, y + h, r);
            ctx.arcTo(x, y + h, x, y, r);
            ctx.arcTo(x, y, x + w, y, r);
            ctx.closePath();
        }

        function sparkle(ctx, x, y, r) {
            ctx.beginPath();
            ctx.moveTo(x, y - r);
            ctx.quadraticCurveTo(x, y, x + r, y);
            ctx.quadraticCurveTo(x, y, x, y + r);
            ctx.quadraticCurveTo(x, y, x - r, y);
            ctx.quadraticCurveTo(x, y, x, y - r);
            ctx.fill();
        }

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (!symbol.own) return;
            const w = width, h = height, s = Math.min(w, h);
            const cx = w / 2, cy = h / 2;
            ctx.strokeStyle = symbol.color;
            ctx.fillStyle = symbol.color;
            ctx.lineWidth = symbol.weight;
            ctx.lineCap = "round";
            ctx.lineJoin = "round";
            switch (symbol.name) {
            case "waveform": {
                const heights = [0.28, 0.6, 0.95, 0.55, 0.8, 0.42, 0.22];
                const step = s / heights.length;
                ctx.lineWidth = Math.max(1, step * 0.55);
                for (let i = 0; i < heights.length; ++i) {
                    const x = cx - s / 2 + step * (i + 0.5);
                    const half = heights[i] * s / 2;
                    ctx.beginPath();
                    ctx.moveTo(x, cy - half + ctx.lineWidth / 2);
                    ctx.lineTo(x, cy + half - ctx.lineWidth / 2);
                    ctx.stroke();
                }
                break;
            }
            case "chevron.down":
                ctx.beginPath();
                ctx.moveTo(cx - 0.36 * s, cy - 0.17 * s);
                ctx.lineTo(cx, cy + 0.19 * s);
                ctx.lineTo(cx + 0.36 * s, cy - 0.17 * s);
                ctx.stroke();
                break;
            case "exclamationmark.circle":
                ctx.beginPath();
                ctx.arc(cx, cy, s / 2 - symbol.weight / 2, 0, 2 * Math.PI);
                ctx.stroke();
                ctx.beginPath();
                ctx.moveTo(cx, cy - 0.22 * s);
                ctx.lineTo(cx, cy + 0.05 * s);
                ctx.stroke();
                ctx.beginPath();
                ctx.arc(cx, cy + 0.21 * s, Math.max(0.7, symbol.weight * 0.6), 0, 2 * Math.PI);
                ctx.fill();
                break;
            case "record.circle":
                ctx.beginPath();
                ctx.arc(cx, cy, s / 2 - symbol.weight / 2, 0, 2 * Math.PI);
                ctx.stroke();
                ctx.beginPath();
                ctx.arc(cx, cy, 0.22 * s, 0, 2 * Math.PI);
                ctx.fill();
                break;
            case "mic":
                ctx.beginPath();
                roundedRect(ctx, cx - 0.17 * s, cy - 0.47 * s, 0.34 * s, 0.58 * s, 0.17 * s);
                ctx.stroke();
                ctx.beginPath();
                ctx.arc(cx, cy - 0.06 * s, 0.32 * s, 0, Math.PI);
                ctx.stroke();
                ctx.beginPath();
                ctx.moveTo(cx, cy + 0.26 * s);
                ctx.lineTo(cx, cy + 0.46 * s);
                ctx.stroke();
                break;
            case "square.grid.2x2": {
                const side = 0.4 * s, gap = 0.14 * s;
                const x0 = cx - side - gap / 2, y0 = cy - side - gap / 2;
                for (let r = 0; r < 2; ++r)
                    for (let c = 0; c < 2; ++c) {
                        ctx.beginPath();
                        roundedRect(ctx, x0 + c * (side + gap), y0 + r * (side + gap), side, side, 0.09 * s);
                        ctx.stroke();
                    }
                break;
            }
            case "wand.and.stars":
                ctx.beginPath();
                ctx.moveTo(cx - 0.42 * s, cy + 0.42 * s);
                ctx.lineTo(cx + 0.12 * s, cy - 0.12 * s);
                ctx.stroke();
                sparkle(ctx, cx + 0.26 * s, cy - 0.3 * s, 0.2 * s);
                sparkle(ctx, cx - 0.22 * s, cy - 0.32 * s, 0.12 * s);
                sparkle(ctx, cx + 0.32 * s, cy + 0.16 * s, 0.12 * s);
                break;
            }
        }
    }
}
