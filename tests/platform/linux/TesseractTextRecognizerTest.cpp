// Text recognition, and the screenshot of a window it reads when accessibility gives too little.
#include "platform/linux/TesseractTextRecognizer.h"

#include "context/ScreenTextService.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeFrontmostApplicationReader.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/linux/LinuxWindowCapture.h"
#include "platform/linux/TextFieldHelper.h"
#include "support/TestSupport.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace talvora {
namespace {

CapturedImage render(const QString& text) {
    QImage image(900, 220, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(80);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    CapturedImage out{image.width(), image.height(), {}};
    out.rgba.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST(TesseractTextRecognizerTest, ReadsALargeWord) {
    TesseractTextRecognizer recognizer;
    if (auto reason = recognizer.unavailableReason())
        GTEST_SKIP() << *reason << " (test.sh installs tesseract-ocr-eng)";
    auto lines = recognizer.recognize(render("TALVORA 42"), {});
    ASSERT_TRUE(lines);
    EXPECT_NE(joined(*lines).find("TALVORA 42"), std::string::npos) << joined(*lines);
    // A blank image has no text, which is an answer, not a failure.
    CapturedImage blank{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255)};
    EXPECT_EQ(recognizer.recognize(blank, {}), std::vector<std::string>{});
}

TEST(TesseractTextRecognizerTest, StoppedMalformedOrWithoutDataGivesNothing) {
    TesseractTextRecognizer recognizer;
    if (!recognizer.unavailableReason()) {
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(recognizer.recognize(render("TALVORA"), stop.get_token()), std::nullopt);
        EXPECT_EQ(recognizer.recognize(CapturedImage{10, 10, std::vector<std::uint8_t>(12)}, {}),
                  std::nullopt);
    }
    testing::TempDir empty;
    TesseractTextRecognizer withoutData({empty.path()});
    ASSERT_TRUE(withoutData.unavailableReason());
    EXPECT_NE(withoutData.unavailableReason()->find("not installed"), std::string::npos);
    EXPECT_EQ(withoutData.recognize(render("TALVORA"), {}), std::nullopt);
}

TEST(LinuxWindowCaptureTest, TheHelpersWindowIsCapturedAndItsWordRecognised) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (DISPLAY is unset): run through ./test.sh, which starts Xvfb";
    std::string whyNot;
    auto display = testing::PrivateDisplay::start(whyNot);
    if (!display) GTEST_SKIP() << whyNot;
    auto helper = testing::TextFieldHelper::start({"--big-word", "TALVORA"}, whyNot, display->name());
    if (!helper) GTEST_SKIP() << whyNot;

    LinuxWindowCapture capture(display->name());
    auto windows = capture.windows(helper->pid());
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_TRUE(windows->front().onScreen);
    EXPECT_EQ(windows->front().id, helper->window());
    auto image = capture.capture(helper->window());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, windows->front().width);
    EXPECT_EQ(image->rgba.size(), static_cast<size_t>(image->width) * image->height * 4);
    EXPECT_EQ(capture.capture(0x7fffffff), std::nullopt) << "a window that does not exist";
    EXPECT_TRUE(capture.windows(999'999)->empty());

    TesseractTextRecognizer recognizer;
    if (auto reason = recognizer.unavailableReason())
        GTEST_SKIP() << *reason << " (test.sh installs tesseract-ocr-eng)";
    // The service's screenshot path: no accessibility text, screen capture allowed.
    ManualScheduler main;
    SerialQueue queue("com.talvora.Talvora.dev.screen-text");
    FakeFrontmostApplicationReader frontmost;
    frontmost.set(FrontmostApplication{helper->pid(), "Helper", "talvora_test_text_field_qt", std::nullopt});
    FakeAccessibility accessibility;
    FakePermissionService permissions;
    ScreenTextService screen(main, queue, frontmost, accessibility, permissions, capture, recognizer);
    auto text = screen.visibleText();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("TALVORA"), std::string::npos) << *text;
}

} // namespace
} // namespace talvora
