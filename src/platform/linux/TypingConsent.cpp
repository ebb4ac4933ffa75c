#include "platform/linux/TypingConsent.h"

#include "foundation/Log.h"

#include <fstream>
#include <memory>
#include <system_error>

namespace talvora {

namespace {

const Logger& typingConsentLog() {
    static const Logger logger("RemoteDesktop");
    return logger;
}

// What the marker keeps of the desktop's answer to the dialog.
const char* answerWord(PortalKeyboard::State state) {
    switch (state) {
    case PortalKeyboard::State::Ready: return "granted";
    case PortalKeyboard::State::Refused: return "refused";
    default: return "failed";
    }
}

bool startable(PortalKeyboard::State state) {
    return state != PortalKeyboard::State::Ready && state != PortalKeyboard::State::Starting;
}

} // namespace

TypingConsent::TypingConsent(Parts parts) : parts_(std::move(parts)) {}

std::filesystem::path TypingConsent::markerIn(const std::filesystem::path& runtimeFolder,
                                              const std::string& appId) {
    if (runtimeFolder.empty()) return {};
    return runtimeFolder / appId / "typing-consent-asked";
}

bool TypingConsent::askedThisLogin() const {
    if (askedThisRun_) return true;
    std::error_code ec;
    return !parts_.askedMarker.empty() && std::filesystem::exists(parts_.askedMarker, ec);
}

std::string TypingConsent::answerThisLogin() const {
    if (parts_.askedMarker.empty()) return {};
    std::string answer;
    std::ifstream(parts_.askedMarker) >> answer;
    return answer;
}

bool TypingConsent::grantedThisLogin() const { return answerThisLogin() == "granted"; }

bool TypingConsent::refused() const {
    const PortalKeyboard::State state = parts_.state();
    if (state == PortalKeyboard::State::Refused) return true;
    // Not started in this run: the answer given earlier in the login stands, as no dictation asks again.
    // A question left unanswered (the application ended while the dialog showed) is not asked again either.
    if (state != PortalKeyboard::State::NotStarted || asking_) return false;
    const std::string answer = answerThisLogin();
    return answer == "refused" || answer == "asked";
}

void TypingConsent::startRemembered() {
    if (!parts_.hasRememberedConsent || !parts_.hasRememberedConsent()) {
        if (parts_.probe) parts_.probe();
        return;
    }
    if (!startable(parts_.state())) return;
    parts_.start([](PortalKeyboard::State state) {
        typingConsentLog().info("remote desktop keyboard with the remembered consent: %s",
                                PortalKeyboard::describe(state));
    });
}

void TypingConsent::firstNeed() {
    if (!startable(parts_.state()) || asking_) return;
    // A consent the desktop remembers needs no question; one the user gave earlier in this login (before
    // a restart, to a desktop that cannot remember it) is asked for again, as the user expects the typing
    // to go on, and so is a question the desktop failed to put; a question refused or dismissed is not
    // repeated.
    const bool remembered = parts_.hasRememberedConsent && parts_.hasRememberedConsent();
    if (!remembered && askedThisLogin()) {
        const std::string answer = answerThisLogin();
        if (askedThisRun_ || (answer != "granted" && answer != "failed")) return;
        // Where the desktop offers no keyboard now either, there is nothing to ask.
        if (answer == "failed" && parts_.state() == PortalKeyboard::State::Unavailable) return;
    }
    ask();
}

void TypingConsent::request() {
    if (!startable(parts_.state()) || asking_) return;
    ask();
}

void TypingConsent::ask() {
    const bool dialog = !(parts_.hasRememberedConsent && parts_.hasRememberedConsent());
    if (dialog) {
        askedThisRun_ = true;
        if (!parts_.askedMarker.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(parts_.askedMarker.parent_path(), ec);
            std::ofstream(parts_.askedMarker) << "asked\n";
        }
        if (parts_.stepAside) parts_.stepAside();
    }
    asking_ = true;
    auto post = parts_.post;
    std::weak_ptr<bool> alive = alive_;
    auto finish = std::make_shared<std::function<void(PortalKeyboard::State)>>(
        [this, alive, dialog](PortalKeyboard::State state) {
            if (alive.expired()) return;
            asking_ = false;
            if (dialog && !parts_.askedMarker.empty())
                std::ofstream(parts_.askedMarker) << answerWord(state) << '\n';
            if (dialog && parts_.comeBack) parts_.comeBack();
        });
    parts_.start([post, finish](PortalKeyboard::State state) {
        typingConsentLog().info("remote desktop keyboard: %s", PortalKeyboard::describe(state));
        post([finish, state] { (*finish)(state); });
    });
}

} // namespace talvora
