#pragma once

// Pictures of Qt Quick views for a person to look at (view tests only).

#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QSharedPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace talvora::testing {

// Saves the view as a person sees it, over a grey desktop with `margins` around it, so transparent
// corners, edges and shadows show. Drawn items paint on the frame after they first appear, so a few
// frames pass first. The root item is grabbed rather than the window: the offscreen window has no alpha
// channel, the item's picture does.
inline void saveViewPicture(QQuickView& view, const std::string& fileName,
                            QMargins margins = QMargins(20, 20, 20, 20)) {
    drawFrames(view, 3, std::chrono::seconds(2));
    QSharedPointer<QQuickItemGrabResult> result = view.rootObject()->grabToImage();
    ASSERT_TRUE(result);
    bool ready = false;
    QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
    // The grab is set up when a frame is synchronised and taken when that frame has rendered. A frame
    // synchronised but not rendered (the window briefly not exposed) leaves it waiting for a frame nobody
    // asks for, so frames are asked for until it is done; a software renderer on a loaded machine gets time.
    // Both connections end with the timer, whichever way this returns.
    QTimer nextFrame;
    int framesWaited = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &nextFrame, [&] { ++framesWaited; });
    QObject::connect(&nextFrame, &QTimer::timeout, &view, [&] { view.update(); });
    nextFrame.start(100);
    ASSERT_TRUE(processEventsUntil([&] { return ready; }, std::chrono::seconds(30)))
        << fileName << ": no picture after " << framesWaited << " frames; the window is "
        << (view.isExposed() ? "exposed" : "not exposed");
    nextFrame.stop();
    const QImage grab = result->image();
    ASSERT_FALSE(grab.isNull());
    QImage picture(grab.size().grownBy(margins), QImage::Format_ARGB32);
    picture.fill(QColor(110, 116, 128));
    QPainter painter(&picture);
    painter.drawImage(margins.left(), margins.top(), grab);
    painter.end();
    saveTestImage(picture, fileName);
}

} // namespace talvora::testing
