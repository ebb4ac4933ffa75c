#include "ui/settings/AccountSettings.h"

#include "foundation/DateFormat.h"
#include "services/Activation/ActivationManager.h"

namespace talvora {

AccountPane::AccountPane(ActivationManager* manager, AccountSync* sync,
                         std::function<std::string()> localeIdentifier, std::string timeZone)
    : manager_(manager), sync_(sync), localeIdentifier_(std::move(localeIdentifier)),
      timeZone_(std::move(timeZone)) {
    if (manager_) {
        subscriptions_.push_back(manager_->signedIn.observe([this](bool) { changed.emit(); }));
    }
    if (sync_) subscriptions_.push_back(sync_->observeChanges([this] { changed.emit(); }));
}

bool AccountPane::signedIn() const { return manager_ && manager_->signedIn.get(); }

bool AccountPane::isSyncing() const { return sync_ && sync_->isSyncing(); }

std::string AccountPane::lastSyncText() const {
    return lastSyncText(sync_ ? sync_->lastSyncAt() : std::nullopt,
                        localeIdentifier_ ? localeIdentifier_() : std::string(), timeZone_);
}

std::string AccountPane::lastSyncText(std::optional<Date> lastSyncAt, const std::string& locale,
                                      const std::string& timeZone) {
    if (!lastSyncAt) return kNotYet;
    const LocalizedDateFormat format(locale, timeZone, LocalizedDateFormat::MediumDateShortTime{});
    // Should the locale's format not open, the time still shows, in the international form.
    if (auto text = format.format(*lastSyncAt)) return *text;
    const LocalizedDateFormat fallback("en-US-POSIX", timeZone, u"yyyy-MM-dd HH:mm");
    return fallback.format(*lastSyncAt).value_or(kNotYet);
}

void AccountPane::syncNow() {
    // A pass already running is not started twice (the button is disabled then anyway).
    if (!sync_ || !signedIn() || sync_->isSyncing()) return;
    sync_->syncNow();
}

void AccountPane::signOut() {
    if (sync_) sync_->stop();
    if (manager_) manager_->signOut();
}

std::string AccountPane::signedOutText(const std::string& displayName) {
    return "While you're signed in, " + displayName +
           " keeps your preferences and daily word and dictation counts in step across your computers. "
           "Your history, transcripts, audio and dictionary stay on this computer.";
}

} // namespace talvora
