import QtQuick

// The small drawn symbols of the overlays, named like the icons they stand for. Outlined: "xmark",
// "checkmark", "doc.on.doc", "plus.circle", "pencil", "arrow.uturn.backward". Filled:
// "exclamationmark.triangle.fill", "checkmark.circle.fill", "exclamationmark.circle.fill",
// "arrow.down.circle.fill", "sparkles" (in `gradient` when given), and "app.icon" (the menu-bar icon's
// rounded bars, given in iconRects).
Canvas {
    id: symbol
    property string name
    property color color: "white"
    // Stroke width of the outlined symbols.
    property real weight: 1.5
    property var iconRects: []
    // Colour stops [[position, color], ...] painting a filled symbol from its top-leading to its
    // bottom-trailing corner instead of `color`.
    property var gradient: []

    implicitWidth: 12
    implicitHeight: 12
    renderStrategy: Canvas.Immediate

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWeightChanged: requestPaint()
    onGradientChanged: requestPaint()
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

    function checkPath(ctx, cx, cy, s) {
        ctx.beginPath();
        ctx.moveTo(cx - 0.42 * s, cy + 0.02 * s);
        ctx.lineTo(cx - 0.12 * s, cy + 0.32 * s);
        ctx.lineTo(cx + 0.42 * s, cy - 0.3 * s);
    }

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const w = width, h = height, s = Math.min(w, h);
        const cx = w / 2, cy = h / 2;
        ctx.strokeStyle = color;
        ctx.fillStyle = color;
        ctx.lineWidth = weight;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        switch (name) {
        case "xmark":
            ctx.beginPath();
            ctx.moveTo(cx - s * 0.3, cy - s * 0.3);
            ctx.lineTo(cx + s * 0.3, cy + s * 0.3);
            ctx.moveTo(cx + s * 0.3, cy - s * 0.3);
            ctx.lineTo(cx - s * 0.3, cy + s * 0.3);
            ctx.stroke();
            break;
        case "checkmark":
            checkPath(ctx, cx, cy, s);
            ctx.stroke();
            break;
        case "exclamationmark.triangle.fill": {
            const tw = Math.min(w, h * 1.15), th = tw * 0.87;
            const top = cy - th / 2;
            ctx.beginPath();
            ctx.moveTo(cx, top);
            ctx.lineTo(cx + tw / 2, top + th);
            ctx.lineTo(cx - tw / 2, top + th);
            ctx.closePath();
            ctx.lineWidth = 2;
            ctx.stroke();
            ctx.fill();
            // The mark is cut out of the triangle.
            ctx.globalCompositeOperation = "destination-out";
            ctx.lineWidth = Math.max(1.5, tw * 0.12);
            ctx.beginPath();
            ctx.moveTo(cx, top + th * 0.32);
            ctx.lineTo(cx, top + th * 0.68);
            ctx.stroke();
            ctx.beginPath();
            ctx.arc(cx, top + th * 0.86, ctx.lineWidth * 0.6, 0, 2 * Math.PI);
            ctx.fill();
            ctx.globalCompositeOperation = "source-over";
            break;
        }
        case "doc.on.doc": {
            const dw = s * 0.62, dh = s * 0.74, r = s * 0.14;
            ctx.beginPath();
            roundedRect(ctx, cx - s * 0.46, cy - s * 0.46, dw, dh, r);
            ctx.stroke();
            // The front sheet hides the back one where they overlap.
            ctx.globalCompositeOperation = "destination-out";
            ctx.beginPath();
            roundedRect(ctx, cx - s * 0.16, cy - s * 0.22, dw, dh, r);
            ctx.fill();
            ctx.globalCompositeOperation = "source-over";
            ctx.beginPath();
            roundedRect(ctx, cx - s * 0.16, cy - s * 0.22, dw, dh, r);
            ctx.stroke();
            break;
        }
        case "plus.circle":
            ctx.beginPath();
            ctx.arc(cx, cy, s / 2 - weight / 2, 0, 2 * Math.PI);
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(cx - s * 0.22, cy);
            ctx.lineTo(cx + s * 0.22, cy);
            ctx.moveTo(cx, cy - s * 0.22);
            ctx.lineTo(cx, cy + s * 0.22);
            ctx.stroke();
            break;
        case "checkmark.circle.fill":
            ctx.beginPath();
            ctx.arc(cx, cy, s / 2, 0, 2 * Math.PI);
            ctx.fill();
            ctx.globalCompositeOperation = "destination-out";
            checkPath(ctx, cx, cy, s * 0.62);
            ctx.stroke();
            ctx.globalCompositeOperation = "source-over";
            break;
        case "exclamationmark.circle.fill":
            ctx.beginPath();
            ctx.arc(cx, cy, s / 2, 0, 2 * Math.PI);
            ctx.fill();
            // The mark is cut out of the disc.
            ctx.globalCompositeOperation = "destination-out";
            ctx.lineWidth = Math.max(1.5, s * 0.14);
            ctx.beginPath();
            ctx.moveTo(cx, cy - s * 0.26);
            ctx.lineTo(cx, cy + s * 0.06);
            ctx.stroke();
            ctx.beginPath();
            ctx.arc(cx, cy + s * 0.24, ctx.lineWidth * 0.6, 0, 2 * Math.PI);
            ctx.fill();
            ctx.globalCompositeOperation = "source-over";
            break;
        case "arrow.down.circle.fill":
            ctx.beginPath();
            ctx.arc(cx, cy, s / 2, 0, 2 * Math.PI);
            ctx.fill();
            ctx.globalCompositeOperation = "destination-out";
            ctx.lineWidth = Math.max(1.5, s * 0.12);
            ctx.beginPath();
            ctx.moveTo(cx, cy - s * 0.26);
            ctx.lineTo(cx, cy + s * 0.22);
            ctx.moveTo(cx - s * 0.2, cy + s * 0.03);
            ctx.lineTo(cx, cy + s * 0.23);
            ctx.lineTo(cx + s * 0.2, cy + s * 0.03);
            ctx.stroke();
            ctx.globalCompositeOperation = "source-over";
            break;
        case "arrow.uturn.backward": {
            // A hook: from the arrowhead at the top left, right, round a half turn and back left.
            const top = cy - s * 0.26, bottom = cy + s * 0.3, r = (bottom - top) / 2;
            const right = cx + s * 0.42, left = cx - s * 0.38;
            ctx.beginPath();
            ctx.moveTo(left, top);
            ctx.lineTo(right - r, top);
            ctx.arc(right - r, top + r, r, -Math.PI / 2, Math.PI / 2, false);
            ctx.lineTo(cx - s * 0.12, bottom);
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(left + s * 0.2, top - s * 0.2);
            ctx.lineTo(left, top);
            ctx.lineTo(left + s * 0.2, top + s * 0.2);
            ctx.stroke();
            break;
        }
        case "pencil": {
            // A pencil lying from the bottom left (its tip) to the top right.
            ctx.translate(cx, cy);
            ctx.rotate(-Math.PI / 4);
            const len = s * 1.05, half = s * 0.15;
            ctx.beginPath();
            ctx.moveTo(-len / 2, 0);
            ctx.lineTo(-len / 2 + s * 0.28, -half);
            ctx.lineTo(len / 2, -half);
            ctx.lineTo(len / 2, half);
            ctx.lineTo(-len / 2 + s * 0.28, half);
            ctx.closePath();
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(len / 2 - s * 0.2, -half);
            ctx.lineTo(len / 2 - s * 0.2, half);
            ctx.stroke();
            break;
        }
        case "sparkles": {
            // One large four-pointed star and a small one above it on the right.
            function star(x, y, r) {
                const w = r * 0.28;
                ctx.moveTo(x, y - r);
                ctx.quadraticCurveTo(x + w, y - w, x + r, y);
                ctx.quadraticCurveTo(x + w, y + w, x, y + r);
                ctx.quadraticCurveTo(x - w, y + w, x - r, y);
                ctx.quadraticCurveTo(x - w, y - w, x, y - r);
                ctx.closePath();
            }
            if (gradient.length > 0) {
                const g = ctx.createLinearGradient(0, 0, w, h);
                for (let i = 0; i < gradient.length; ++i) g.addColorStop(gradient[i][0], gradient[i][1]);
                ctx.fillStyle = g;
            }
            ctx.beginPath();
            star(cx - s * 0.1, cy + s * 0.1, s * 0.4);
            star(cx + s * 0.3, cy - s * 0.3, s * 0.2);
            ctx.fill();
            break;
        }
        case "app.icon": {
            // Drawn at the icon's own 18 × 16 size, centred.
            ctx.translate((w - 18) / 2, (h - 16) / 2);
            ctx.beginPath();
            for (let i = 0; i < iconRects.length; ++i) {
                const r = iconRects[i];
                roundedRect(ctx, r.x, r.y, r.width, r.height, r.radius);
            }
            ctx.fill();
            break;
        }
        }
    }
}
