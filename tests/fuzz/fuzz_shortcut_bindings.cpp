// Shortcut bindings as the settings file stores them: the input decoded as one stored binding, and the
// input as a whole defaults.json from which the four shortcuts are loaded. A binding that reads back
// encodes to a stable text, and the stored form is a fixed point of its normalisation.

#include "fuzz/FuzzSupport.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "app/AppState.h"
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
    return 0;
}
