#include "platform/linux/UinputKeyboard.h"

#include <linux/input-event-codes.h>
#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace talvora {

namespace {

int namedKeycode(InjectedKey key) {
    switch (key) {
    case InjectedKey::Return: return KEY_ENTER;
    case InjectedKey::Tab: return KEY_TAB;
    case InjectedKey::Escape: return KEY_ESC;
    case InjectedKey::DeleteBackward: return KEY_BACKSPACE;
    case InjectedKey::DeleteForward: return KEY_DELETE;
    case InjectedKey::LeftArrow: return KEY_LEFT;
    case InjectedKey::RightArrow: return KEY_RIGHT;
    case InjectedKey::UpArrow: return KEY_UP;
    case InjectedKey::DownArrow: return KEY_DOWN;
    case InjectedKey::Home: return KEY_HOME;
    case InjectedKey::End: return KEY_END;
    case InjectedKey::Insert: return KEY_INSERT;
    case InjectedKey::Character: break;
    }
    return 0;
}

constexpr int kLetterKeys[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                 KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                 KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
constexpr int kDigitKeys[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

UinputKeyboard::UinputKeyboard(std::string devicePath, CharacterKey characterKey)
    : devicePath_(std::move(devicePath)), characterKey_(std::move(characterKey)) {}

UinputKeyboard::~UinputKeyboard() {
    if (fd_ >= 0) {
        ioctl(fd_, UI_DEV_DESTROY);
        ::close(fd_);
    }
}

bool UinputKeyboard::isWritable(const std::string& devicePath) {
    return ::access(devicePath.c_str(), W_OK) == 0;
}

std::optional<int> UinputKeyboard::usKeyFor(char32_t character) {
    if (character >= U'a' && character <= U'z') return kLetterKeys[character - U'a'];
    if (character >= U'0' && character <= U'9') return kDigitKeys[character - U'0'];
    return std::nullopt;
}

std::optional<int> UinputKeyboard::keyFor(char32_t character, const LayoutKey& inLayout) {
    switch (inLayout.where) {
    case LayoutKey::Where::ActiveGroup:
    case LayoutKey::Where::OtherGroup: return inLayout.evdevCode;
    case LayoutKey::Where::Nowhere: return std::nullopt;
    case LayoutKey::Where::Unknown: break;
    }
    return usKeyFor(character);
}

std::vector<std::pair<int, bool>> UinputKeyboard::keyEvents(const KeyChord& chord, int count,
                                                            const CharacterKey& characterKey) {
    std::vector<std::pair<int, bool>> events;
    if (count < 1) return events;
    std::optional<int> key;
    if (chord.key == InjectedKey::Character)
        key = characterKey ? characterKey(chord.character) : usKeyFor(chord.character);
    else if (int code = namedKeycode(chord.key))
        key = code;
    if (!key || *key <= 0 || *key > KEY_MAX) return events;
    std::vector<int> held;
    if (chord.modifiers & KeyChord::kControl) held.push_back(KEY_LEFTCTRL);
    if (chord.modifiers & KeyChord::kAlt) held.push_back(KEY_LEFTALT);
    if (chord.modifiers & KeyChord::kSuper) held.push_back(KEY_LEFTMETA);
    if (chord.modifiers & KeyChord::kShift) held.push_back(KEY_LEFTSHIFT);
    for (int code : held) events.emplace_back(code, true);
    for (int i = 0; i < count; ++i) {
        events.emplace_back(*key, true);
        events.emplace_back(*key, false);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) events.emplace_back(*it, false);
    return events;
}

Result<void, std::string> UinputKeyboard::open() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) return {};
    const int fd = ::open(devicePath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(systemError(("cannot open " + devicePath_).c_str()));
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    // Every key a keyboard has, so any layout's key for a character can be pressed.
    for (int code = KEY_ESC; ok && code <= KEY_MICMUTE; ++code) ok = ioctl(fd, UI_SET_KEYBIT, code) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1;
    setup.id.product = 0x1;
    std::strncpy(setup.name, kDeviceName, UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        auto problem = systemError("cannot make the virtual keyboard");
        ::close(fd);
        return fail(problem);
    }
    fd_ = fd;
    return {};
}

bool UinputKeyboard::isOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

Result<void, std::string> UinputKeyboard::post(const KeyChord& chord, int count) {
    if (count < 1) return {};
    const auto events = keyEvents(chord, count, characterKey_);
    // No key of the layout types the "v" of Control+V: Shift+Insert pastes in GTK and Qt fields too.
    if (events.empty() && chord == KeyChord::paste()) return post(KeyChord::primarySelectionPaste(), count);
    if (events.empty())
        return fail(std::string(kNoKeyInLayoutFailure) + "that character on the virtual keyboard");
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return fail(std::string("the virtual keyboard is not set up"));
    std::vector<input_event> written;
    for (const auto& [code, pressed] : events) {
        input_event key{};
        key.type = EV_KEY;
        key.code = static_cast<std::uint16_t>(code);
        key.value = pressed ? 1 : 0;
        written.push_back(key);
        input_event sync{};
        sync.type = EV_SYN;
        sync.code = SYN_REPORT;
        written.push_back(sync);
    }
    const auto size = static_cast<ssize_t>(written.size() * sizeof(input_event));
    const ssize_t n = ::write(fd_, written.data(), written.size() * sizeof(input_event));
    if (n != size) return fail(systemError("the virtual keyboard took no keys"));
    return {};
}

Result<std::set<std::uint16_t>, std::string> UinputKeyboard::pressedKeyCodes() {
    return fail(std::string("a virtual keyboard does not tell which keys are held"));
}

} // namespace talvora
