#include "platform/linux/QtLocalInputCapture.h"

#include "ShortcutCore/ModifierKeyEventState.h"
#include "ShortcutCore/ShortcutKeyCode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <vector>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using Type = KeyInputEvent::Type;

// A window that notes what reaches it.
class RecordingWindow : public QWindow {
public:
    std::vector<int> keys;
    std::vector<Qt::MouseButton> presses, releases;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
    void keyReleaseEvent(QKeyEvent* e) override { keys.push_back(-e->key()); }
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->button()); }
    void mouseReleaseEvent(QMouseEvent* e) override { releases.push_back(e->button()); }
};

// X key codes of an evdev server (the kernel's key number plus 8) with their first symbols.
struct XKey {
    int qtKey;
    quint32 xKeyCode;
    quint32 keysym;
};
constexpr XKey kRightAlt{Qt::Key_Alt, 108, XK_Alt_R};
constexpr XKey kLeftSuper{Qt::Key_Meta, 133, XK_Super_L};
constexpr XKey kLeftControl{Qt::Key_Control, 37, XK_Control_L};
constexpr XKey kLetterK{Qt::Key_K, 45, XK_k};
constexpr XKey kReturnKey{Qt::Key_Return, 36, XK_Return};
constexpr XKey kKeypadEnterKey{Qt::Key_Enter, 104, XK_KP_Enter};
constexpr XKey kEscapeKey{Qt::Key_Escape, 9, XK_Escape};

class QtLocalInputCaptureTest : public ::testing::Test {
protected:
    QtLocalInputCaptureTest() : capture_(window_, monitors_) {}

    bool key(const XKey& k, bool press, bool repeat = false) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, k.qtKey, Qt::NoModifier, k.xKeyCode,
                        k.keysym, 0, QString(), repeat);
        const std::size_t before = window_.keys.size();
        QCoreApplication::sendEvent(&window_, &event);
        return window_.keys.size() == before; // swallowed
    }
    bool mouse(QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        const std::size_t before = window_.presses.size() + window_.releases.size();
        QCoreApplication::sendEvent(&window_, &event);
        return window_.presses.size() + window_.releases.size() == before;
    }
    void listen() {
        monitors_.addKeyMonitor([this](const KeyInputEvent& e) { seen_.push_back(e); });
    }

    RecordingWindow window_;
    LocalInputMonitors monitors_;
    QtLocalInputCapture capture_;
    std::vector<KeyInputEvent> seen_;
};

TEST_F(QtLocalInputCaptureTest, ModifierKeysBecomeSideSpecificFlagChanges) {
    listen();
    key(kLeftControl, true);
    key(kRightAlt, true);
    key(kRightAlt, false);
    key(kLeftControl, false);
    using F = ModifierKeyEventState;
    std::vector<KeyInputEvent> expected{
        {Type::FlagsChanged, K::kControl, F::kControlFlag, false, {}},
        {Type::FlagsChanged, K::kRightOption, F::kControlFlag | F::kRightOptionFlag, false, {}},
        {Type::FlagsChanged, K::kRightOption, F::kControlFlag, false, {}},
        {Type::FlagsChanged, K::kControl, 0, false, {}},
    };
    EXPECT_EQ(seen_, expected);
}

TEST_F(QtLocalInputCaptureTest, KeyDownsCarryTheHeldModifiersCharactersAndRepeat) {
    listen();
    key(kLeftSuper, true);
    key(kLetterK, true);
    key(kLetterK, true, true);
    key(kLetterK, false, true); // X's repeat release: not a real release
    key(kLetterK, false);
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[1],
              (KeyInputEvent{Type::KeyDown, K::kK, ModifierKeyEventState::kCommandFlag, false, "k"}));
    EXPECT_TRUE(seen_[2].isRepeat);
    EXPECT_EQ(seen_[2].keyCode, K::kK);
    EXPECT_EQ(seen_[3].type, Type::KeyUp);
}

TEST_F(QtLocalInputCaptureTest, NamedKeysMapByWhatTheyDo) {
    listen();
    key(kReturnKey, true);
    key(kKeypadEnterKey, true);
    key(kEscapeKey, true);
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].keyCode, K::kReturn);
    EXPECT_EQ(seen_[1].keyCode, K::kKeypadEnter);
    EXPECT_EQ(seen_[2].keyCode, K::kEscape);
    for (const auto& e : seen_) EXPECT_EQ(e.type, Type::KeyDown);
}

TEST_F(QtLocalInputCaptureTest, KeysAreSwallowedOnlyWhileAKeyMonitorListens) {
    EXPECT_FALSE(key(kReturnKey, true));
    EXPECT_FALSE(key(kReturnKey, false));
    const auto token = monitors_.addKeyMonitor([this](const KeyInputEvent&) {});
    EXPECT_TRUE(key(kReturnKey, true)) << "Return must not press the default button";
    EXPECT_TRUE(key(kEscapeKey, true)) << "Esc must not close the window";
    monitors_.removeMonitor(token);
    // The recording ended on the press: its release does not reach the controls either.
    EXPECT_TRUE(key(kReturnKey, false));
    EXPECT_TRUE(key(kEscapeKey, false));
    EXPECT_FALSE(key(kReturnKey, true));
}

TEST_F(QtLocalInputCaptureTest, MenuKeyEquivalentsWaitWhileRecording) {
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier, 25, XK_w, 0);
    override.ignore();
    QCoreApplication::sendEvent(&window_, &override);
    EXPECT_FALSE(override.isAccepted());
    listen();
    override.ignore();
    QCoreApplication::sendEvent(&window_, &override);
    EXPECT_TRUE(override.isAccepted());
}

TEST_F(QtLocalInputCaptureTest, ModifiersHeldBeforeRecordingStartsCountAndFocusLossForgetsThem) {
    key(kLeftSuper, true); // before anything records
    listen();
    key(kLetterK, true);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].modifierFlags, ModifierKeyEventState::kCommandFlag);
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(&window_, &focusOut);
    key(kLetterK, true);
    EXPECT_EQ(seen_.back().modifierFlags, 0u);
}

TEST_F(QtLocalInputCaptureTest, ButtonNumbersFollowThePlatformNumbering) {
    EXPECT_EQ(QtLocalInputCapture::buttonNumber(Qt::LeftButton), 0);
    EXPECT_EQ(QtLocalInputCapture::buttonNumber(Qt::RightButton), 1);
    EXPECT_EQ(QtLocalInputCapture::buttonNumber(Qt::MiddleButton), 2);
    EXPECT_EQ(QtLocalInputCapture::buttonNumber(Qt::BackButton), 3);
    EXPECT_EQ(QtLocalInputCapture::buttonNumber(Qt::ForwardButton), 4);
    EXPECT_EQ(QtLocalInputCapture::buttonNumber(Qt::ExtraButton3), 5);
}

TEST_F(QtLocalInputCaptureTest, ATakenExtraButtonPressIsSwallowedWithItsRelease) {
    std::vector<int> offered;
    monitors_.addOtherMouseDownMonitor([&](int number) {
        offered.push_back(number);
        return number >= 2;
    });
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, Qt::LeftButton)) << "left clicks keep working";
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, Qt::LeftButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, Qt::MiddleButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, Qt::MiddleButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, Qt::BackButton));
    EXPECT_THAT(offered, ::testing::ElementsAre(2, 3)) << "primary and secondary presses are not offered";
}

TEST_F(QtLocalInputCaptureTest, ExtraButtonsPassWithoutAMonitor) {
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, Qt::MiddleButton));
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, Qt::MiddleButton));
}

TEST_F(QtLocalInputCaptureTest, CharactersOfKeySymbols) {
    EXPECT_EQ(QtLocalInputCapture::charactersForKeySymbol(XK_k), "k");
    EXPECT_EQ(QtLocalInputCapture::charactersForKeySymbol(XK_odiaeresis), "ö");
    EXPECT_EQ(QtLocalInputCapture::charactersForKeySymbol(0x010003b1), "α");
    EXPECT_EQ(QtLocalInputCapture::charactersForKeySymbol(XK_Return), "");
    EXPECT_EQ(QtLocalInputCapture::charactersForKeySymbol(0x0100d800), "")
        << "a lone surrogate types nothing";
}

} // namespace
} // namespace talvora
