#include "platform/linux/X11ActivationToken.h"

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <cstring>

namespace talvora {

std::vector<std::array<char, 20>> X11ActivationToken::removeMessage(std::string_view id) {
    // Values are quoted, with the quote and the backslash escaped inside.
    std::string text = "remove: ID=\"";
    for (char c : id) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    text += '"';
    text += '\0';
    std::vector<std::array<char, 20>> pieces;
    for (std::size_t at = 0; at < text.size(); at += 20) {
        std::array<char, 20> piece{};
        const std::size_t length = std::min<std::size_t>(20, text.size() - at);
        std::memcpy(piece.data(), text.data() + at, length);
        pieces.push_back(piece);
    }
    return pieces;
}

bool X11ActivationToken::apply(_XDisplay* display, unsigned long window, const std::string& token) {
    if (!display || window == 0 || token.empty()) return false;
    const Atom startupId = XInternAtom(display, "_NET_STARTUP_ID", x11::kFalse);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", x11::kFalse);
    XChangeProperty(display, window, startupId, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size()));
    return end(display, window, token);
}

bool X11ActivationToken::end(_XDisplay* display, unsigned long sender, const std::string& token) {
    if (!display || token.empty()) return false;
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", x11::kFalse);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", x11::kFalse);
    const ::Window root = DefaultRootWindow(display);
    bool first = true;
    for (const auto& piece : removeMessage(token)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        // The window of the sender, as the messages' readers expect.
        event.xclient.window = sender != 0 ? sender : root;
        event.xclient.message_type = first ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, piece.data(), piece.size());
        XSendEvent(display, root, x11::kFalse, PropertyChangeMask, &event);
        first = false;
    }
    XFlush(display);
    return true;
}

} // namespace talvora
