#pragma once

#include "platform/KeyInjector.h"
#include "platform/linux/LayoutKey.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Keys pressed through a virtual keyboard device made with /dev/uinput: the compositor takes it as one
// more keyboard, so the keys reach every application. The keys are evdev codes; the compositor applies
// the user's layout to them, so a character is pressed on the key that types it in that layout, as
// `characterKey` finds it (by default the key's place on a US keyboard, letters only).
class UinputKeyboard final : public KeyInjector {
public:
    using CharacterKey = std::function<std::optional<int>(char32_t)>;
    // The device's name, by which readers of the input devices know our own keys.
    static constexpr const char* kDeviceName = "Talvora virtual keyboard";

    explicit UinputKeyboard(std::string devicePath = "/dev/uinput", CharacterKey characterKey = {});
    ~UinputKeyboard() override;
    UinputKeyboard(const UinputKeyboard&) = delete;
    UinputKeyboard& operator=(const UinputKeyboard&) = delete;

    // Whether the device file can be opened for writing by this user.
    static bool isWritable(const std::string& devicePath = "/dev/uinput");

    // Makes the virtual keyboard. Done once ahead of the first key, since the compositor needs a moment
    // to take a new device in and would drop keys sent before it did.
    Result<void, std::string> open();
    bool isOpen() const;

    Result<void, std::string> post(const KeyChord& chord, int count = 1) override;
    Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() override;

    // The evdev key codes for the chord, in order, with true for a press. Empty when a key of the chord
    // has no code.
    static std::vector<std::pair<int, bool>> keyEvents(const KeyChord& chord, int count,
                                                       const CharacterKey& characterKey);
    // The key of a US keyboard that types a lower-case letter or a digit.
    static std::optional<int> usKeyFor(char32_t character);
    // The key for `character` where the compositor's layout has it as `inLayout` says: none where no key
    // of the layout types it (the US key's place would be another letter there, and Control with it
    // another shortcut), the US key only where the layout is not known.
    static std::optional<int> keyFor(char32_t character, const LayoutKey& inLayout);

private:
    std::string devicePath_;
    CharacterKey characterKey_;
    mutable std::mutex mutex_;
    int fd_ = -1;
};

} // namespace talvora
