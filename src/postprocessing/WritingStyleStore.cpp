#include "postprocessing/WritingStyleStore.h"

#include "foundation/Text.h"
#include "postprocessing/StoredJson.h"

namespace talvora {

WritingStyleStore::WritingStyleStore(SettingsStore& defaults, Scheduler& main, std::string storageKey)
    : defaults_(defaults), storageKey_(std::move(storageKey)) {
    std::optional<Value> raw = defaults_.object(storageKey_);
    Styles styles;
    bool damaged = false;
    size_t unreadable = 0;
    if (raw) {
        const Data* data = raw->asData();
        std::optional<Json> document;
        if (data) document = readStoredJson(*data);
        if (!document || !document->is_object()) {
            damaged = true;
        } else {
            for (auto it = document->begin(); it != document->end(); ++it) {
                if (it.value().is_string())
                    styles.emplace(it.key(), it.value().get<std::string>());
                else
                    ++unreadable;
            }
            damaged = unreadable > 0;
        }
    }
    if (damaged) {
        unreadableKeptAs_ = stored::keepUnreadableValueAside(defaults_, storageKey_, *raw, main.wallNow());
        stored::logUnreadableValue(log_, storageKey_, *unreadableKeptAs_, styles.size(), unreadable);
    }
    lockedStyles_ = styles;
    stylesByBundleID_.setSilently(std::move(styles));
}

Connection WritingStyleStore::observeStyles(std::function<void(const Styles&)> slot, bool fireNow) {
    return stylesByBundleID_.observe(std::move(slot), fireNow);
}

std::optional<std::string> WritingStyleStore::instruction(const std::optional<std::string>& bundleID) const {
    if (!bundleID || bundleID->empty()) return std::nullopt;
    std::string entry;
    {
        std::lock_guard guard(lock_);
        auto it = lockedStyles_.find(*bundleID);
        if (it == lockedStyles_.end()) return std::nullopt;
        entry = it->second;
    }
    std::string_view trimmed = text::trimmed(entry);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

void WritingStyleStore::setInstruction(const std::optional<std::string>& instruction,
                                       const std::string& bundleID) {
    std::string trimmed(instruction ? text::trimmed(*instruction) : std::string_view());
    Styles styles = stylesByBundleID_.get();
    if (!trimmed.empty())
        styles.insert_or_assign(bundleID, std::move(trimmed));
    else
        styles.erase(bundleID);
    // The reader's copy changes first, so observers of the published map that ask for an instruction
    // already get the new one. Only the copy runs under the lock: the defaults run their own observers
    // on this thread, and one of them could read an instruction.
    {
        std::lock_guard guard(lock_);
        lockedStyles_ = styles;
    }
    stylesByBundleID_.set(styles);
    persist(styles);
}

void WritingStyleStore::persist(const Styles& styles) {
    OrderedJson object = OrderedJson::object();
    for (const auto& [bundleID, text] : styles) object[bundleID] = text;
    defaults_.set(storageKey_, stored::encodeData(object));
}

std::string WritingStyleStore::suggestedPlaceholder(std::string_view bundleID) {
    if (bundleID == "slack")
        return "Casual and concise. Skip the greeting, get to the point, and keep it to a sentence or two.";
    if (bundleID == "thunderbird")
        return "Full, professional sentences with a proper greeting and sign-off. No slang or abbreviations.";
    if (bundleID == "org.gnome.Notes")
        return "Terse, telegraphic notes. Fragments and short lines are fine \u2014 this is for me, not a "
               "reader.";
    if (bundleID == "signal-desktop")
        return "Relaxed and friendly, like texting a friend. Contractions and light punctuation.";
    if (bundleID == "discord")
        return "Casual and playful. Keep it short and match the server's chatty tone.";
    if (bundleID == "teams-for-linux")
        return "Professional but friendly work chat. Clear and concise, without unnecessary formality.";
    return "Describe how writing should sound here \u2014 tone, length, formality, and anything to avoid.";
}

} // namespace talvora
