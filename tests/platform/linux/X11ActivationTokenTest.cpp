#include "platform/linux/X11ActivationToken.h"

#include "platform/linux/X11TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace talvora {
namespace {

std::string joined(const std::vector<std::array<char, 20>>& pieces) {
    std::string text;
    for (const auto& piece : pieces) text.append(piece.data(), piece.size());
    return text;
}

TEST(X11ActivationTokenTest, TheRemoveMessageQuotesTheIdAndEndsWithANulInWholePieces) {
    struct Case {
        const char* id;
        std::string text; // without the NUL padding
    };
    const Case cases[] = {
        {"a", "remove: ID=\"a\""},
        // Exactly one piece with its NUL: 19 characters of text.
        {"1234567", "remove: ID=\"1234567\""},
        {"gnome-shell/Talvora/4242-0-host_TIME123456",
         "remove: ID=\"gnome-shell/Talvora/4242-0-host_TIME123456\""},
        {"q\"b\\s", "remove: ID=\"q\\\"b\\\\s\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto pieces = X11ActivationToken::removeMessage(c.id);
        const std::string text = joined(pieces);
        EXPECT_EQ(pieces.size(), c.text.size() / 20 + 1) << "the NUL needs a place";
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(text.find_first_not_of('\0', c.text.size()), std::string::npos);
    }
}

// What a window manager and a launcher see on the X server: the window's _NET_STARTUP_ID, and the
// launch's end on the root window.
TEST(X11ActivationTokenTest, TheWindowCarriesTheTokenAndTheLaunchsEndIsAnnounced) {
    std::string whyNot;
    auto server = testing::PrivateXServer::start(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    Display* ours = XOpenDisplay(server->displayName().c_str());
    Display* desktop = XOpenDisplay(server->displayName().c_str());
    ASSERT_TRUE(ours && desktop);
    const ::Window root = DefaultRootWindow(desktop);
    XSelectInput(desktop, root, PropertyChangeMask);
    XSync(desktop, x11::kFalse);
    const ::Window window = XCreateSimpleWindow(ours, DefaultRootWindow(ours), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(ours, window);

    const std::string token = "launcher-7_TIME" + std::string(40, '9');
    ASSERT_TRUE(X11ActivationToken::apply(ours, window, token));
    EXPECT_FALSE(X11ActivationToken::apply(ours, window, ""));
    EXPECT_FALSE(X11ActivationToken::apply(nullptr, window, token));

    // The launch's end, as a launcher's monitor reads it: the pieces in order, from the first one on.
    const Atom begin = XInternAtom(desktop, "_NET_STARTUP_INFO_BEGIN", x11::kFalse);
    const Atom more = XInternAtom(desktop, "_NET_STARTUP_INFO", x11::kFalse);
    std::string message;
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !ended && std::chrono::steady_clock::now() < until;) {
        if (XPending(desktop) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        XEvent event;
        XNextEvent(desktop, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        if (event.xclient.message_type == begin)
            message.clear();
        else if (event.xclient.message_type != more)
            continue;
        EXPECT_EQ(event.xclient.window, window);
        for (char c : std::string_view(event.xclient.data.b, 20)) {
            if (c == '\0') {
                ended = true;
                break;
            }
            message += c;
        }
    }
    EXPECT_EQ(message, "remove: ID=\"" + token + "\"");

    const Atom startupId = XInternAtom(desktop, "_NET_STARTUP_ID", x11::kFalse);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(desktop, window, startupId, 0, 1024, x11::kFalse, AnyPropertyType, &type,
                                 &format, &items, &after, &data),
              x11::kSuccess);
    ASSERT_NE(data, nullptr) << "no _NET_STARTUP_ID";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), token);
    EXPECT_EQ(type, XInternAtom(desktop, "UTF8_STRING", x11::kFalse));
    XFree(data);
    XCloseDisplay(ours);
    XCloseDisplay(desktop);
}

} // namespace
} // namespace talvora
