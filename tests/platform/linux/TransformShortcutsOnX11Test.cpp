#include "Selection/TransformHotkeyDispatcher.h"
#include "Selection/TransformTestDoubles.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/linux/GlobalInputShortcutBackend.h"
#include "platform/linux/X11GlobalInputSource.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include "X11TestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::PrivateXServer;
using testing::TestDesktop;
namespace K = ShortcutKeyCode;

const Uuid kShout = *Uuid::parse("A0000000-0000-4000-8000-000000000001");

// A transform's shortcut pressed on a private X server with the test's XTEST keys, through the keyboard
// watch the application gives the transform shortcuts: the key grab, the backend, the dispatcher.
class TransformShortcutsOnX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PrivateXServer::start(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
        desktop_ = std::make_unique<TestDesktop>(server_->displayName());
        ASSERT_TRUE(desktop_->ok());
        desktop_->openFocusedWindow();

        source_ = std::make_unique<X11GlobalInputSource>(
            scheduler_, X11GlobalInputSource::Options{server_->displayName(), true, 10.0});
        backend_ = std::make_unique<GlobalInputShortcutBackend>(*source_, scheduler_);
        users_.setSilently({Transform{kShout, "Shout", "Write it in capitals", false}});
        dispatcher_ = std::make_unique<TransformHotkeyDispatcher>(TransformHotkeyDispatcher::Services{
            scheduler_, *backend_, bindings_, users_, selection_, replacer_, processor_, overlay_,
            [] { return std::vector<std::string>{}; }, [] { return true; }, [] {}, "Talvora"});
        backend_->shortcutKeys = [this] {
            KeyCodeSet keys;
            for (const auto& configuration : dispatcher_->configurations())
                keys.merge(GlobalInputShortcutBackend::shortcutKeysOf(configuration));
            return keys;
        };
    }
    void TearDown() override {
        dispatcher_.reset();
        backend_.reset();
        source_.reset();
    }

    bool pump(auto done) {
        return testing::pumpUntil(scheduler_, *desktop_, [&] {
            processor_.drain();
            return done();
        });
    }
    void pressControlK() {
        desktop_->key(XK_Control_L, true);
        desktop_->tap(XK_k);
        desktop_->key(XK_Control_L, false);
    }
    // Taps Z, which nothing grabs, and waits until the window has it: the keys sent before it have all
    // been delivered (or swallowed) by then.
    void settle() {
        desktop_->tap(XK_z);
        ASSERT_TRUE(pump([&] { return desktop_->receivedKey(desktop_->keyCode(XK_z), false); }));
    }
    ShortcutBinding controlK() const {
        ShortcutBinding b;
        b.kind = ShortcutBindingKind::Key;
        b.keyCode = K::kK;
        b.keyDisplay = "K";
        b.modifiers = ShortcutModifiers::control();
        return b;
    }

    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<TestDesktop> desktop_;
    ManualScheduler scheduler_;
    SettingsStore defaults_;
    TransformKeybindingStore bindings_{defaults_, scheduler_};
    Published<std::vector<Transform>> users_;
    testing::ScriptedSelection selection_;
    testing::ScriptedReplacer replacer_;
    FakeOnDeviceLanguageModel model_;
    FakeLanguageRecognizer recognizer_;
    AppleFoundationModelsPostProcessor processor_{model_, recognizer_, scheduler_, "test.transforms"};
    testing::OverlayPanelLog overlayLog_;
    TransformLoadingOverlay overlay_{
        {scheduler_, [this] { return std::make_unique<testing::RecordingOverlayPanel>(overlayLog_); },
         [] { return std::optional<ScreenInfo>(); }, [] { return OverlayStyle::Pill; }}};
    std::unique_ptr<X11GlobalInputSource> source_;
    std::unique_ptr<GlobalInputShortcutBackend> backend_;
    std::unique_ptr<TransformHotkeyDispatcher> dispatcher_;
};

TEST_F(TransformShortcutsOnX11Test, TheBoundChordRunsItsTransformAndTheDeletedTransformsChordIsReleased) {
    bindings_.setBinding(controlK(), kShout);
    dispatcher_->start();
    ASSERT_TRUE(dispatcher_->isStarted());
    desktop_->clearReceived();

    pressControlK();
    ASSERT_TRUE(pump([&] { return selection_.reads == 1; }));
    model_.enqueue(FakeOnDeviceLanguageModel::Reply::answer("HELLO"));
    SelectionContext context;
    context.text = "hello";
    selection_.answer(context);
    ASSERT_TRUE(pump([&] { return !replacer_.texts.empty(); }));
    EXPECT_EQ(replacer_.texts[0], "HELLO");
    EXPECT_EQ(overlayLog_.state.message, "Done \u2014 see changes");
    settle();
    EXPECT_FALSE(desktop_->receivedKey(desktop_->keyCode(XK_k), true)) << "the chord is swallowed";
    EXPECT_TRUE(desktop_->receivedKey(desktop_->keyCode(XK_Control_L), true)) << "a modifier alone is not";

    // K without Control goes through.
    desktop_->clearReceived();
    desktop_->tap(XK_k);
    settle();
    EXPECT_TRUE(desktop_->receivedKey(desktop_->keyCode(XK_k), true));

    // The transform is deleted (its binding left behind): the chord reaches the window again.
    users_.set({});
    scheduler_.runPending();
    EXPECT_TRUE(dispatcher_->configurations().empty());
    desktop_->clearReceived();
    pressControlK();
    settle();
    EXPECT_TRUE(desktop_->receivedKey(desktop_->keyCode(XK_k), true));
    EXPECT_EQ(selection_.reads, 1);
}

} // namespace
} // namespace talvora
