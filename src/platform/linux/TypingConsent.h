#pragma once

#include "platform/linux/PortalKeyboard.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace talvora {

// When the desktop is asked for the remote-desktop keyboard (the consent to type into other
// applications), and that its dialog is seen:
// - at launch only a consent the desktop remembers is used (a restore token: no dialog); without one,
//   whether the desktop offers the keyboard at all is read (no dialog either), at every launch, so that a
//   desktop without a way to type is known as such whatever an earlier run of the login kept;
// - otherwise the user is asked when a dictation first needs it, once per login session (a marker in the
//   login's runtime folder, which ends with the login, keeps that it was asked and the answer): a refusal
//   is not asked again, and counts as one for the rest of the login; a consent given to a desktop that
//   cannot remember it is asked for again only by the first dictation after a restart of the application;
//   and whenever the user asks for it (the permission rows' and the copy prompt's "Allow"); a question
//   the desktop failed to ask (no answer from the user) is asked again by the first dictation of the next
//   run;
// - while the desktop's dialog may show, our own windows step aside (its dialog would open behind a
//   window that has the focus), and come back once the desktop answered.
// Main thread only.
class TypingConsent {
public:
    struct Parts {
        // Asks the desktop; `done` runs on any thread with the state reached.
        std::function<void(std::function<void(PortalKeyboard::State)> done)> start;
        std::function<PortalKeyboard::State()> state;
        // A consent the desktop remembers is stored (starting shows no dialog).
        std::function<bool()> hasRememberedConsent;
        // Reads whether the desktop offers the keyboard at all, without a dialog (may be empty).
        std::function<void()> probe;
        // Runs a task on the main thread.
        std::function<void(std::function<void()>)> post;
        // Our windows out of the dialog's way, and back.
        std::function<void()> stepAside;
        std::function<void()> comeBack;
        // Present once the user was asked in this login session.
        std::filesystem::path askedMarker;
    };

    explicit TypingConsent(Parts parts);

    // At launch: starts with a consent the desktop remembers, or else reads whether it offers the keyboard.
    void startRemembered();
    // A dictation that will type into another application is starting.
    void firstNeed();
    // The user asked for it.
    void request();

    bool askedThisLogin() const;
    // The user allowed it when asked in this login (the marker keeps the answer).
    bool grantedThisLogin() const;
    // Typing into other applications is not allowed and no dictation will ask for it: the user refused it
    // now or earlier in this login, or left an earlier question in this login unanswered. Only the user's
    // own request asks again.
    bool refused() const;

    // The marker's place: the login's runtime folder ($XDG_RUNTIME_DIR), in the application's own folder.
    static std::filesystem::path markerIn(const std::filesystem::path& runtimeFolder,
                                          const std::string& appId);

private:
    void ask();
    // The last answer the marker keeps: "asked" (none yet), "granted", "refused" or "failed".
    std::string answerThisLogin() const;

    Parts parts_;
    bool asking_ = false;
    // Without a runtime folder the marker cannot be kept: this run remembers it was asked.
    bool askedThisRun_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace talvora
