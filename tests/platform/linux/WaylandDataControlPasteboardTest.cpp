#include "platform/linux/WaylandDataControlPasteboard.h"

#include "support/HeadlessCompositor.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace talvora {
namespace {

using testing::HeadlessCompositor;

// Points this process at the compositor while it lives (the pasteboard connects as the application does,
// through the environment).
class SessionEnvironment {
public:
    explicit SessionEnvironment(const HeadlessCompositor& compositor) {
        save("XDG_RUNTIME_DIR");
        save("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", compositor.runtimeFolder().c_str(), 1);
        setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    }
    ~SessionEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void save(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

bool eventuallyWithin(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class WaylandDataControlPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        compositor_ = HeadlessCompositor::start(whyNot);
        if (!compositor_) GTEST_SKIP() << whyNot;
        if (compositor_->run({"wl-paste", "--version"}) != 0)
            GTEST_SKIP() << "wl-clipboard is not installed (test.sh installs it)";
        environment_.emplace(*compositor_);
    }
    // What another Wayland client reads from the selection now (nothing: there is none).
    std::optional<std::string> pasted(bool primary = false, const std::string& type = {}) {
        std::vector<std::string> arguments{"wl-paste", "--no-newline"};
        if (primary) arguments.push_back("--primary");
        if (!type.empty()) arguments.insert(arguments.end(), {"--type", type});
        std::string output;
        if (compositor_->run(arguments, &output) != 0) return std::nullopt;
        return output;
    }
    std::string types() {
        std::string output;
        compositor_->run({"wl-paste", "--list-types"}, &output);
        return output;
    }

    std::unique_ptr<HeadlessCompositor> compositor_;
    std::optional<SessionEnvironment> environment_;
};

TEST_F(WaylandDataControlPasteboardTest, WhatWeSetIsWhatOtherApplicationsPasteWithItsMarkers) {
    auto clipboard = WaylandDataControlPasteboard::connect();
    ASSERT_NE(clipboard, nullptr) << compositor_->log();
    ASSERT_TRUE(clipboard->writeString("Dictated with ünïcode ✓", {std::string(pasteboardtype::kConcealed)}));
    EXPECT_EQ(pasted(), "Dictated with ünïcode ✓");
    EXPECT_EQ(pasted(false, "text/plain"), "Dictated with ünïcode ✓");
    const std::string offered = types();
    for (const auto type : {"text/plain;charset=utf-8", "UTF8_STRING", "org.nspasteboard.ConcealedType",
                            "x-kde-passwordManagerHint"})
        EXPECT_NE(offered.find(type), std::string::npos) << type << " not in:\n" << offered;
    EXPECT_EQ(pasted(false, "x-kde-passwordManagerHint"), "secret");
    // Our own selection reads back too.
    EXPECT_EQ(clipboard->plainText(), "Dictated with ünïcode ✓");
}

TEST_F(WaylandDataControlPasteboardTest, AnotherApplicationsCopyIsCountedReadAndPutBackLater) {
    auto clipboard = WaylandDataControlPasteboard::connect();
    ASSERT_NE(clipboard, nullptr) << compositor_->log();
    const auto before = clipboard->changeCount();
    ASSERT_EQ(compositor_->run({"wl-copy", "--type", "text/html", "<b>kept</b>"}), 0);
    ASSERT_TRUE(eventuallyWithin([&] { return clipboard->changeCount() > before; }));

    const PasteboardSnapshot saved = clipboard->snapshot();
    ASSERT_EQ(saved.items.size(), 1u);
    ASSERT_FALSE(saved.items[0].entries.empty());
    EXPECT_EQ(saved.items[0].entries[0].type, "text/html");
    EXPECT_EQ(std::string(saved.items[0].entries[0].data.begin(), saved.items[0].entries[0].data.end()),
              "<b>kept</b>");

    // A dictation takes the clipboard for its paste, then gives the user's copy back.
    const auto beforeDictation = clipboard->changeCount();
    ASSERT_TRUE(clipboard->writeString("the dictation", {std::string(pasteboardtype::kTransient)}));
    EXPECT_EQ(pasted(), "the dictation");
    clipboard->write(saved);
    EXPECT_EQ(pasted(false, "text/html"), "<b>kept</b>");
    EXPECT_GT(clipboard->changeCount(), beforeDictation);
}

TEST_F(WaylandDataControlPasteboardTest, AnotherClientTakingOurTextIsSeenButOurOwnReadsAreNot) {
    auto clipboard = WaylandDataControlPasteboard::connect();
    ASSERT_NE(clipboard, nullptr) << compositor_->log();
    std::atomic<int> taken{0};
    auto watch = clipboard->observeTextReads([&] { ++taken; });

    ASSERT_TRUE(clipboard->writeString("Result to paste", {std::string(pasteboardtype::kTransient)}));
    // Asked before the compositor has handed our selection back, the read finds the previous one.
    EXPECT_TRUE(eventuallyWithin([&] { return clipboard->plainText() == "Result to paste"; }));
    clipboard->snapshot();
    EXPECT_EQ(pasted(false, std::string(pasteboardtype::kTransient)), "") << "a marker is no paste";
    EXPECT_EQ(taken, 0);

    EXPECT_EQ(pasted(), "Result to paste");
    EXPECT_TRUE(eventuallyWithin([&] { return taken > 0; }));

    // What we put back is the user's again: reading it is nobody's paste of ours.
    clipboard->write(PasteboardSnapshot{{PasteboardItem{{{"text/plain", {'u', 's', 'e', 'r'}}}}}});
    const int before = taken;
    EXPECT_EQ(pasted(false, "text/plain"), "user");
    EXPECT_EQ(taken, before);
}

TEST_F(WaylandDataControlPasteboardTest, ClearingLeavesNothingToPaste) {
    auto clipboard = WaylandDataControlPasteboard::connect();
    ASSERT_NE(clipboard, nullptr) << compositor_->log();
    ASSERT_TRUE(clipboard->writeString("soon gone", {}));
    ASSERT_EQ(pasted(), "soon gone");
    clipboard->clearContents();
    EXPECT_EQ(pasted(), std::nullopt);
    EXPECT_EQ(clipboard->plainText(), std::nullopt);
    EXPECT_TRUE(clipboard->snapshot().items.empty());
    // An empty snapshot put back leaves it empty too.
    clipboard->write({});
    EXPECT_EQ(pasted(), std::nullopt);
}

TEST_F(WaylandDataControlPasteboardTest, ThePrimarySelectionIsItsOwn) {
    auto clipboard = WaylandDataControlPasteboard::connect();
    auto primary = WaylandDataControlPasteboard::connect(WaylandDataControlPasteboard::Selection::Primary);
    ASSERT_TRUE(clipboard && primary) << compositor_->log();
    ASSERT_TRUE(clipboard->writeString("on the clipboard", {}));
    ASSERT_TRUE(primary->writeString("selected text", {}));
    EXPECT_EQ(pasted(true), "selected text");
    EXPECT_EQ(pasted(false), "on the clipboard");
    EXPECT_EQ(primary->plainText(), "selected text");
    EXPECT_EQ(clipboard->plainText(), "on the clipboard");
}

// The point of it: a native Wayland application, in front and not us, gets what we set.
TEST_F(WaylandDataControlPasteboardTest, ANativeWaylandApplicationInFrontReadsIt) {
    if (compositor_->run({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"}) != 0)
        GTEST_SKIP() << "python3-gi with GTK 3 is not installed (test.sh installs it)";
    auto clipboard = WaylandDataControlPasteboard::connect();
    ASSERT_NE(clipboard, nullptr);
    ASSERT_TRUE(clipboard->writeString("read by a Wayland window", {}));
    // A GTK window on the compositor (it gets the keyboard, so the selection is offered to it) reads the
    // clipboard as its paste does.
    const char* reader = R"(
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
window = Gtk.Window(title="reader")
window.show_all()
def read():
    print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")
    Gtk.main_quit()
GLib.timeout_add(700, read)
Gtk.main()
)";
    std::string text;
    ASSERT_EQ(compositor_->run({"env", "GDK_BACKEND=wayland", "/usr/bin/python3", "-c", reader}, &text,
                               std::chrono::seconds(20)),
              0)
        << text;
    EXPECT_EQ(text, "read by a Wayland window");
}

TEST(WaylandDataControlPasteboardSessionTest, NoWaylandSessionNoPasteboard) {
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(WaylandDataControlPasteboard::connect(), nullptr);
    if (saved) setenv("WAYLAND_DISPLAY", keep.c_str(), 1);
}

} // namespace
} // namespace talvora
