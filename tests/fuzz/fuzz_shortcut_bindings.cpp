// Shortcut bindings as the settings file stores them: the input decoded as one stored binding, and the
// input as a whole defaults.json from which the four shortcuts are loaded. A binding that reads back
// encodes to a stable text, and the stored form is a fixed point of its normalisation. When the
// application starts on those settings, a stored binding it cannot read is kept aside as it was before
// the default takes its place.

#include "fuzz/FuzzSupport.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "foundation/Json.h"
#include "foundation/SettingsStore.h"

using namespace talvora;

namespace {

void checkRoundTrip(const ShortcutBinding& binding) {
    const std::string text = binding.encoded();
    auto again = ShortcutBinding::decode(text);
    fuzz::check(again.has_value(), "an encoded binding does not decode: " + text);
    fuzz::check(*again == binding, "a binding changes through encode and decode: " + text);
    fuzz::check(again->encoded() == text, "a binding's encoding is not stable: " + text);
    auto fromData = ShortcutBinding::decode(binding.encodedData());
    fuzz::check(fromData && *fromData == binding, "a binding changes through its stored data: " + text);
    const ShortcutBinding stored = binding.normalizedForStorageMigration();
    fuzz::check(stored.normalizedForStorageMigration() == stored,
                "normalising a stored binding twice changes it: " + text);
    (void)binding.id();
    (void)binding.specificity();
    (void)binding.conflicts(ShortcutBinding::defaultCancel());
    (void)binding.conflicts(ShortcutBinding::defaultToggle(), ShortcutRole::Hold, ShortcutRole::Toggle);
}

const char* const kStoredShortcutKeys[] = {
    AppState::holdShortcutStorageKey,
    AppState::toggleShortcutStorageKey,
    AppState::copyAgainShortcutStorageKey,
    AppState::cancelShortcutStorageKey,
    AppState::savedHoldCustomShortcutStorageKey,
    AppState::savedToggleCustomShortcutStorageKey,
    AppState::savedCopyAgainCustomShortcutStorageKey,
    AppState::savedCancelCustomShortcutStorageKey,
};

bool readsAsBinding(const Value& value) {
    const Data* data = value.asData();
    return data != nullptr && ShortcutBinding::decode(*data).has_value();
}

// Starts the application state on the stored shortcuts of the document; every one it cannot read must
// still be in the settings afterwards, under "<key>.unreadable-...".
void checkUnreadableKeptAside(const Json& document) {
    testing::FakeAppServices fake;
    std::map<std::string, Value> unreadable;
    for (const char* key : kStoredShortcutKeys) {
        if (!document.contains(key)) continue;
        auto value = json::toValue(document[key]);
        if (!value) continue;
        fake.defaults.set(key, *value);
        if (!readsAsBinding(*value)) unreadable.emplace(key, *value);
    }
    {
        AppState state(fake.makeServices());
        fake.main.runPending();
    }
    const ValueDictionary after = fake.defaults.snapshot();
    for (const auto& [key, value] : unreadable) {
        const std::string prefix = key + ".unreadable-";
        bool kept = false;
        for (auto it = after.lower_bound(prefix); it != after.end() && it->first.rfind(prefix, 0) == 0; ++it)
            kept = kept || json::fromValue(it->second) == json::fromValue(value);
        fuzz::check(kept,
                    "the unreadable stored shortcut \"" + key + "\" was replaced without a copy kept aside");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);

    if (auto binding = ShortcutBinding::decode(input)) checkRoundTrip(*binding);

    const auto file = fuzz::freshFolder() / "defaults.json";
    fuzz::writeFile(file, input);
    SettingsStore defaults(file);
    for (auto preset : {ShortcutPreset::FnKey, ShortcutPreset::RightOption, ShortcutPreset::F5}) {
        const auto loaded = AppState::loadShortcutConfiguration(defaults, preset);
        for (const auto* binding : {&loaded.hold, &loaded.toggle, &loaded.copyAgain, &loaded.cancel})
            checkRoundTrip(*binding);
        fuzz::check(loaded.cancel.kind == ShortcutBindingKind::Key, "the cancel shortcut is not a key");
    }
    if (auto document = json::parse(input); document && document->is_object())
        checkUnreadableKeptAside(*document);
    return 0;
}
