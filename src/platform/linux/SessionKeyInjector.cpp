#include "platform/linux/SessionKeyInjector.h"

#include "foundation/Log.h"

namespace talvora {

namespace {

const Logger& sessionKeyInjectorLog() {
    static const Logger logger("Keys");
    return logger;
}

} // namespace

const char* keySenderName(KeySender sender) {
    switch (sender) {
    case KeySender::RemoteDesktopPortal: return "remote desktop portal";
    case KeySender::VirtualKeyboard: return "virtual keyboard";
    case KeySender::XTest: return "XTEST";
    }
    return "?";
}

std::optional<KeySender> chooseKeySender(const KeySenderFacts& facts) {
    switch (facts.session) {
    case DesktopSessionKind::X11: return KeySender::XTest;
    case DesktopSessionKind::None: return std::nullopt;
    case DesktopSessionKind::Wayland:
    case DesktopSessionKind::WaylandWithX:
        if (facts.portalReady) return KeySender::RemoteDesktopPortal;
        if (facts.uinputWritable) return KeySender::VirtualKeyboard;
        if (facts.session == DesktopSessionKind::WaylandWithX && facts.targetIsXClient) return KeySender::XTest;
        return std::nullopt;
    }
    return std::nullopt;
}

SessionKeyInjector::SessionKeyInjector(DesktopSessionKind session, Senders senders)
    : session_(session), senders_(std::move(senders)) {}

KeySenderFacts SessionKeyInjector::currentFacts() const {
    KeySenderFacts facts;
    facts.session = session_;
    if (session_ != DesktopSessionKind::Wayland && session_ != DesktopSessionKind::WaylandWithX) return facts;
    facts.portalReady = senders_.portal && senders_.portalReady && senders_.portalReady();
    if (facts.portalReady) return facts;
    facts.uinputWritable = senders_.virtualKeyboard && senders_.uinputWritable && senders_.uinputWritable();
    if (facts.uinputWritable) return facts;
    facts.targetIsXClient = session_ == DesktopSessionKind::WaylandWithX && senders_.xtest &&
                            senders_.targetIsXClient && senders_.targetIsXClient();
    return facts;
}

KeyInjector* SessionKeyInjector::senderFor(KeySender sender) const {
    switch (sender) {
    case KeySender::RemoteDesktopPortal: return senders_.portal;
    case KeySender::VirtualKeyboard: return senders_.virtualKeyboard;
    case KeySender::XTest: return senders_.xtest;
    }
    return nullptr;
}

Result<void, std::string> SessionKeyInjector::post(const KeyChord& chord, int count) {
    const KeySenderFacts facts = currentFacts();
    const auto sender = chooseKeySender(facts);
    KeyInjector* injector = sender ? senderFor(*sender) : nullptr;
    if (!injector) {
        if (session_ == DesktopSessionKind::None) return fail(std::string("no graphical session to type into"));
        return fail(std::string("no way to press keys in the focused window in this session: the remote "
                                "desktop portal has no consent, /dev/uinput is not writable and the window "
                                "is not an X client"));
    }
    auto posted = injector->post(chord, count);
    lastSender_.store(injector);
    if (!posted) return fail(std::string(keySenderName(*sender)) + ": " + posted.error());
    if (session_ != DesktopSessionKind::X11)
        sessionKeyInjectorLog().debug("keys pressed through the %s", keySenderName(*sender));
    return {};
}

void SessionKeyInjector::lastChordTaken() {
    if (KeyInjector* sender = lastSender_.load()) sender->lastChordTaken();
}

Result<std::set<std::uint16_t>, std::string> SessionKeyInjector::pressedKeyCodes() {
    if ((session_ == DesktopSessionKind::X11 || session_ == DesktopSessionKind::WaylandWithX) && senders_.xtest)
        return senders_.xtest->pressedKeyCodes();
    return fail(std::string("the keys held cannot be read in this session"));
}

} // namespace talvora
