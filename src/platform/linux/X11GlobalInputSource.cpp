#include "platform/linux/X11GlobalInputSource.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "foundation/Log.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyMap.h"

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace talvora {

namespace {

const Logger& x11InputLogger() {
    static const Logger log("Shortcuts");
    return log;
}

// The X button of one of our zero-based button numbers: primary 1, secondary 3, middle 2; the extra
// buttons come after the four wheel buttons (3 is 8, "back"; 4 is 9, "forward").
std::optional<unsigned> xButtonFor(int number) {
    switch (number) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    default: break;
    }
    if (number < 0 || number > 250) return std::nullopt;
    return static_cast<unsigned>(number + 5);
}

// How long a grabbed event waits for its raw counterpart on the other connection, which the server sent
// first but which may still be on its way through the socket.
constexpr auto kRawEventWait = std::chrono::milliseconds(50);
// Raw events kept for matching grabbed events: far more than can be in flight.
constexpr std::size_t kKeptRecords = 256;

// The lock states a modifier shortcut key is taken with quietly: none, Caps Lock, Num Lock (Mod2) and both.
// Its presses with any other modifier held go through the core grab.
constexpr int kQuietGrabModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct Answer {
    bool ready = false;
    GlobalInputDecision decision = GlobalInputDecision::PassThrough;
};

// One raw event, kept until the grabbed event of the same press or release (if any) arrives.
struct Record {
    bool isKey = true;
    unsigned detail = 0; // server key code, or logical button number
    bool isDown = false;
    Time time = 0;
    std::shared_ptr<Answer> answer; // none when the event was not reported
    bool matched = false;
};

} // namespace

struct X11GlobalInputSource::Reported {
    std::mutex mutex;
    std::set<std::uint16_t> keysElsewhere;
    bool buttonElsewhere = false;
    std::set<std::uint16_t> keysWithoutKey;
    std::set<std::uint16_t> keysTypingCharacters;
    // Main thread only.
    X11GlobalInputSource::LayoutKeysHandler onLayoutTypingKeys;
};

struct X11GlobalInputSource::Session : std::enable_shared_from_this<Session> {
    Session(Scheduler& scheduler, Options options, GlobalInputGrabs grabs, std::shared_ptr<Reported> reported)
        : scheduler(scheduler), options(std::move(options)), grabs(std::move(grabs)),
          reported(std::move(reported)) {}
    ~Session() {
        if (wakeFd >= 0) close(wakeFd);
    }

    Scheduler& scheduler;
    const Options options;
    const GlobalInputGrabs grabs;
    const std::shared_ptr<Reported> reported;
    std::optional<unsigned> grabbedButton;

    // Main thread only.
    EventHandler onEvent;
    InterruptionHandler onInterrupted;
    bool active = true;

    // Owned by the session's thread while it runs.
    std::unique_ptr<x11::Connection> observer, grabber;
    Window observerRoot = 0, grabberRoot = 0;
    Window observerMarker = 0, grabberMarker = 0;
    int inputOpcode = 0;
    int keyboardEventBase = 0;
    X11KeyMap keyMap;
    std::set<int> syntheticDevices;
    std::set<int> masterDevices;
    std::set<int> slaveKeyboards;
    // Modifier shortcut keys taken on each keyboard device itself (device, X key code): see grabQuietly.
    std::set<std::pair<int, unsigned>> quietGrabs;
    std::vector<unsigned char> pointerMap;
    std::set<unsigned> heldXKeys;
    std::deque<Record> records;
    std::vector<unsigned> grabbedXKeys;
    // Our active grabs, which started with a consumed press: the key whose release ends the keyboard's,
    // the buttons down during the pointer's.
    std::optional<unsigned> keyboardGrabKey;
    bool pointerGrabbed = false;
    int pointerButtonsDown = 0;
    bool loggedSlowAnswer = false;

    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> repairRequested{false};
    int grabRetries = 0; // main thread: retries of grabs held elsewhere since the start
    std::atomic<bool> running{false};

    // Shared with the main thread.
    mutable std::mutex stateMutex;
    KeyCodeSet heldCodes;
    std::set<std::uint16_t> grabbedElsewhere;
    bool buttonGrabbedElsewhere = false;

    std::mutex answerMutex;
    std::condition_variable answerChanged;

    Result<void, std::string> open();
    void run();
    void watch();
    void wake();
    void requestStop();

    void drainObserver();
    void drainGrabber();
    void handleRawEvent(int type, const XIRawEvent& raw);
    void handleGrabbedEvent(const XEvent& event);
    std::shared_ptr<Answer> answerFor(bool isKey, unsigned detail, bool isDown, Time time);
    GlobalInputDecision await(const std::shared_ptr<Answer>& answer);
    std::shared_ptr<Answer> report(GlobalInputEvent event);

    void readKeyMap();
    bool readDevices();
    void readPointerMap();
    void grabAll();
    void grabQuietly(const std::set<unsigned>& keys);
    void handleQuietEvent(const XIDeviceEvent& event);
    void regrab();
    void repair();
    void publishHeldKeys();
    KeyCodeSet heldModifierKeyCodes() const;
    unsigned logicalButton(unsigned physical) const;
    bool connectionLost() const { return observer->isBroken() || grabber->isBroken(); }
    void interrupt(const std::string& reason);
};

// ---- Opening ----

Result<void, std::string> X11GlobalInputSource::Session::open() {
    auto first = x11::Connection::open(options.displayName);
    if (!first) return fail(first.error());
    observer = std::move(first).value();
    auto second = x11::Connection::open(options.displayName);
    if (!second) return fail(second.error());
    grabber = std::move(second).value();
    Display* display = observer->display();

    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &inputOpcode, &event, &error))
        return fail(std::string("the X server has no XInput extension"));
    int major = 2, minor = 2;
    // Raw events reach us while other clients grab the keyboard only from version 2.1 on.
    if (XIQueryVersion(display, &major, &minor) != x11::kSuccess || major < 2 || (major == 2 && minor < 1))
        return fail(std::string("the X server's XInput extension is older than 2.1"));
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode, &keyboardEventBase, &xkbError, &xkbMajor, &xkbMinor))
        return fail(std::string("the X server has no keyboard extension"));

    keyMap = X11KeyMap::read(display);
    if (!keyMap.error().empty()) return fail(keyMap.error());
    if (!keyMap.hasKernelKeyNumbers())
        x11InputLogger().error(
            "The X server numbers its keys differently from the kernel: only modifier, function "
            "and named keys can be shortcuts");
    readDevices();
    readPointerMap();
    observer->sync(); // a device unplugged while we asked about it is no failure

    observerRoot = DefaultRootWindow(display);
    unsigned char rawMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawMask, XI_RawKeyPress);
    XISetMask(rawMask, XI_RawKeyRelease);
    if (grabs.mouseButtonNumber) {
        grabbedButton = xButtonFor(*grabs.mouseButtonNumber);
        XISetMask(rawMask, XI_RawButtonPress);
        XISetMask(rawMask, XI_RawButtonRelease);
    }
    // Raw events of each keyboard device rather than of the master keyboard: while a quiet grab holds a
    // keyboard device, it is detached from the master, whose raw events then miss it.
    XISetMask(rawMask, XI_HierarchyChanged);
    XIEventMask masks[] = {{XIAllDevices, sizeof rawMask, rawMask}};
    XISelectEvents(display, observerRoot, masks, 1);
    XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);

    // Small markers that only identify our two clients to the server.
    XSetWindowAttributes none{};
    observerMarker =
        XCreateWindow(display, observerRoot, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &none);
    grabberRoot = DefaultRootWindow(grabber->display());
    // The quiet grabs report XI2 events, which the server sends only to clients that said they speak it.
    int grabberMajor = 2, grabberMinor = 2;
    XIQueryVersion(grabber->display(), &grabberMajor, &grabberMinor);
    grabberMarker = XCreateWindow(grabber->display(), grabberRoot, -1, -1, 1, 1, 0, 0, InputOnly,
                                  CopyFromParent, 0, &none);

    // Autorepeat then sends presses only, without a release before each.
    x11::Bool detectable = x11::kFalse;
    XkbSetDetectableAutoRepeat(grabber->display(), x11::kTrue, &detectable);
    grabAll();

    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (unsigned x = 0; x < 256; ++x)
        if (keys[x / 8] & (1 << (x % 8))) heldXKeys.insert(x);
    publishHeldKeys();

    if (auto errors = observer->sync(); !errors.empty())
        return fail("the X server refused to report input events (error " +
                    std::to_string(errors.front().errorCode) + ")");
    if (connectionLost()) return fail(std::string("the X server closed the connection"));

    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return fail("cannot create a wake-up descriptor: " + std::string(std::strerror(errno)));
    return {};
}

bool X11GlobalInputSource::Session::readDevices() {
    Display* display = observer->display();
    const std::set<int> keyboardsBefore = slaveKeyboards;
    syntheticDevices.clear();
    masterDevices.clear();
    slaveKeyboards.clear();
    const Atom xtestProperty = XInternAtom(display, "XTEST Device", x11::kTrue);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        if (device.use == XIMasterKeyboard || device.use == XIMasterPointer) {
            masterDevices.insert(device.deviceid);
            continue;
        }
        // A floating keyboard (detached for a grab of ours, or by the user) types too.
        if (device.use == XISlaveKeyboard || device.use == XIFloatingSlave) {
            bool hasKeys = false;
            for (int c = 0; c < device.num_classes; ++c) hasKeys |= device.classes[c]->type == XIKeyClass;
            if (hasKeys) slaveKeyboards.insert(device.deviceid);
        }
        bool synthetic = device.name && std::strstr(device.name, "XTEST") != nullptr;
        if (xtestProperty != x11::kNone) {
            Atom type = x11::kNone;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XIGetProperty(display, device.deviceid, xtestProperty, 0, 1, x11::kFalse, AnyPropertyType,
                              &type, &format, &items, &after, &data) == x11::kSuccess &&
                data) {
                if (type != x11::kNone && format == 8 && items > 0) synthetic = data[0] != 0;
                XFree(data);
            }
        }
        if (synthetic) syntheticDevices.insert(device.deviceid);
    }
    if (devices) XIFreeDeviceInfo(devices);
    return slaveKeyboards != keyboardsBefore;
}

void X11GlobalInputSource::Session::readPointerMap() {
    unsigned char map[256] = {};
    const int count = XGetPointerMapping(observer->display(), map, sizeof map);
    pointerMap.assign(map, map + std::max(count, 0));
}

unsigned X11GlobalInputSource::Session::logicalButton(unsigned physical) const {
    return physical >= 1 && physical <= pointerMap.size() ? pointerMap[physical - 1] : physical;
}

void X11GlobalInputSource::Session::readKeyMap() {
    X11KeyMap fresh = X11KeyMap::read(observer->display());
    if (!fresh.error().empty()) {
        x11InputLogger().error("Could not read the new keyboard map: %s", fresh.error().c_str());
        return;
    }
    keyMap = std::move(fresh);
    // The keys of the shortcuts may sit elsewhere now. This comes often: the server announces a new map
    // whenever the typing moves to another keyboard (ours injects through XTEST).
    regrab();
    publishHeldKeys();
}

// ---- Grabs ----

void X11GlobalInputSource::Session::grabAll() {
    Display* display = grabber->display();
    grabber->sync();
    // One grab of each key with any modifiers, so the handler decides about every combination. The
    // server refuses such a grab as a whole when another client holds any one combination of the key;
    // then every combination it leaves free is grabbed on its own.
    std::map<unsigned long, std::pair<unsigned, std::uint16_t>> requests; // serial → key
    std::set<std::uint16_t> missing, typing;
    grabbedXKeys.clear();
    for (std::uint16_t code : grabs.keyCodes) {
        auto keys = keyMap.toXKeyCodes(code);
        if (keys.empty()) missing.insert(code);
        bool grabbedOne = false;
        for (unsigned x : keys) {
            // The user types with it: taking it would take @, { or an accent away.
            if (keyMap.typesCharacters(x)) continue;
            grabbedOne = true;
            requests[NextRequest(display)] = {x, code};
            XGrabKey(display, static_cast<int>(x), AnyModifier, grabberRoot, x11::kFalse, GrabModeAsync,
                     GrabModeSync);
            grabbedXKeys.push_back(x);
        }
        if (!keys.empty() && !grabbedOne) typing.insert(code);
    }
    unsigned long buttonRequest = 0;
    if (grabbedButton) {
        buttonRequest = NextRequest(display);
        XGrabButton(display, *grabbedButton, AnyModifier, grabberRoot, x11::kFalse,
                    ButtonPressMask | ButtonReleaseMask, GrabModeSync, GrabModeAsync, x11::kNone, x11::kNone);
    }
    std::set<std::uint16_t> elsewhere;
    bool buttonElsewhere = false;
    for (const auto& error : grabber->sync()) {
        if (auto found = requests.find(error.serial); found != requests.end()) {
            const unsigned x = found->second.first;
            elsewhere.insert(found->second.second);
            for (unsigned mask = 0; mask <= 0xFF; ++mask)
                XGrabKey(display, static_cast<int>(x), mask, grabberRoot, x11::kFalse, GrabModeAsync,
                         GrabModeSync);
        } else if (grabbedButton && error.serial == buttonRequest) {
            buttonElsewhere = true;
            for (unsigned mask = 0; mask <= 0xFF; ++mask)
                XGrabButton(display, *grabbedButton, mask, grabberRoot, x11::kFalse,
                            ButtonPressMask | ButtonReleaseMask, GrabModeSync, GrabModeAsync, x11::kNone,
                            x11::kNone);
        }
    }
    grabber->sync(); // the combinations another client holds stay refused

    std::set<unsigned> quiet;
    for (unsigned x : grabbedXKeys)
        if (auto code = keyMap.toShortcutKeyCode(x);
            code && ShortcutBinding::isModifierKeyCode(*code) && !elsewhere.contains(*code))
            quiet.insert(x);
    grabQuietly(quiet);

    {
        std::lock_guard lock(stateMutex);
        grabbedElsewhere = elsewhere;
        buttonGrabbedElsewhere = buttonElsewhere;
    }
    // Each condition is logged when it starts and when it ends, not at every retry of the grabs nor at
    // every restart of the source. The shortcut still works: only its presses reach the other client too.
    std::lock_guard lock(reported->mutex);
    for (std::uint16_t code : elsewhere)
        if (!reported->keysElsewhere.contains(code))
            x11InputLogger().warning(
                "Another application holds key %u with some modifiers: those presses cannot be "
                "swallowed",
                static_cast<unsigned>(code));
    for (std::uint16_t code : reported->keysElsewhere)
        if (!elsewhere.contains(code) && grabs.keyCodes.contains(code))
            x11InputLogger().info("Key %u is no longer held by another application",
                                  static_cast<unsigned>(code));
    if (buttonElsewhere && !reported->buttonElsewhere)
        x11InputLogger().warning("Another application holds the mouse button for dictation");
    if (!buttonElsewhere && reported->buttonElsewhere && grabbedButton)
        x11InputLogger().info("The mouse button for dictation is no longer held by another application");
    for (std::uint16_t code : missing)
        if (!reported->keysWithoutKey.contains(code))
            x11InputLogger().info(
                "The keyboard map has no key for shortcut key code %u: shortcuts on it cannot fire",
                static_cast<unsigned>(code));
    for (std::uint16_t code : reported->keysWithoutKey)
        if (!missing.contains(code) && grabs.keyCodes.contains(code))
            x11InputLogger().info("The keyboard map has a key for shortcut key code %u again",
                                  static_cast<unsigned>(code));
    for (std::uint16_t code : typing)
        if (!reported->keysTypingCharacters.contains(code))
            x11InputLogger().info("The keyboard layout types characters with shortcut key code %u: no "
                                  "shortcut fires on it while the layout lasts",
                                  static_cast<unsigned>(code));
    reported->keysElsewhere = std::move(elsewhere);
    reported->buttonElsewhere = buttonElsewhere;
    reported->keysWithoutKey = std::move(missing);
    if (typing != reported->keysTypingCharacters) {
        reported->keysTypingCharacters = typing;
        scheduler.post([self = shared_from_this(), typing = std::move(typing)] {
            if (!self->active) return;
            X11GlobalInputSource::LayoutKeysHandler handler;
            {
                std::lock_guard lock(self->reported->mutex);
                handler = self->reported->onLayoutTypingKeys;
            }
            if (handler) handler(typing);
        });
    }
}

// A grab that the server activates for the master keyboard moves the keyboard focus to the grab window
// for as long as the key is held: the focused window gets FocusOut, and the toolkits take it as losing the
// keyboard (an inline rename editor closes, a dialog field selects all its text when the focus comes back).
// A grab of the keyboard device itself sends no focus events at all: the device leaves the master while
// the grab lasts, so the application's keyboard never saw the key. A modifier shortcut key, which types
// nothing, is taken that way; the grab is let go as soon as the press arrives, so the keys typed while it
// is held reach the application as usual, and its release, which the master never saw pressed, reaches no
// one.
void X11GlobalInputSource::Session::grabQuietly(const std::set<unsigned>& keys) {
    Display* display = grabber->display();
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_KeyPress);
    XISetMask(mask, XI_KeyRelease);
    XIGrabModifiers modifiers[std::size(kQuietGrabModifiers)];
    auto resetModifiers = [&] {
        for (std::size_t i = 0; i < std::size(kQuietGrabModifiers); ++i)
            modifiers[i] = {kQuietGrabModifiers[i], 0};
    };
    std::set<std::pair<int, unsigned>> wanted;
    for (int device : slaveKeyboards)
        for (unsigned x : keys) {
            // Over our own grab of the same key, the server replaces it: the key is never free meanwhile.
            XIEventMask eventMask{device, sizeof mask, mask};
            resetModifiers();
            XIGrabKeycode(display, device, static_cast<int>(x), grabberRoot, XIGrabModeAsync, XIGrabModeAsync,
                          x11::kFalse, &eventMask, static_cast<int>(std::size(modifiers)), modifiers);
            wanted.insert({device, x});
        }
    for (const auto& grab : quietGrabs)
        if (!wanted.contains(grab)) {
            resetModifiers();
            XIUngrabKeycode(display, grab.first, static_cast<int>(grab.second), grabberRoot,
                            static_cast<int>(std::size(modifiers)), modifiers);
        }
    quietGrabs = std::move(wanted);
    // A device unplugged meanwhile answers with an error: it has no grabs to keep.
    grabber->sync();
}

void X11GlobalInputSource::Session::regrab() {
    // A key still wanted is grabbed again over our own grab (the server replaces a client's own grab and
    // refuses one another client holds, leaving ours as it was), and only the keys left over are let go
    // afterwards. Letting all go first would open a moment in which a shortcut key reaches the focused
    // window, or another client takes it.
    const std::vector<unsigned> before = grabbedXKeys;
    grabAll();
    Display* display = grabber->display();
    for (unsigned x : before)
        if (std::find(grabbedXKeys.begin(), grabbedXKeys.end(), x) == grabbedXKeys.end())
            XUngrabKey(display, static_cast<int>(x), AnyModifier, grabberRoot);
    grabber->sync();
}

void X11GlobalInputSource::Session::repair() {
    bool retry = false;
    {
        std::lock_guard lock(stateMutex);
        retry = !grabbedElsewhere.empty() || buttonGrabbedElsewhere;
    }
    if (retry) regrab();
    // A round trip on each connection shows whether the server still talks to us.
    observer->sync();
    grabber->sync();
}

// ---- Events ----

void X11GlobalInputSource::Session::publishHeldKeys() {
    KeyCodeSet codes = keyMap.toShortcutKeyCodes(std::vector<unsigned>(heldXKeys.begin(), heldXKeys.end()));
    std::lock_guard lock(stateMutex);
    heldCodes = std::move(codes);
}

KeyCodeSet X11GlobalInputSource::Session::heldModifierKeyCodes() const {
    KeyCodeSet modifiers;
    for (unsigned x : heldXKeys)
        if (auto code = keyMap.toShortcutKeyCode(x);
            code && ShortcutBinding::isModifierKeyCode(*code) && !keyMap.typesCharacters(x))
            modifiers.insert(*code);
    return modifiers;
}

std::shared_ptr<Answer> X11GlobalInputSource::Session::report(GlobalInputEvent event) {
    auto answer = std::make_shared<Answer>();
    scheduler.post([self = shared_from_this(), answer, event = std::move(event)] {
        GlobalInputDecision decision = GlobalInputDecision::PassThrough;
        if (self->active && self->onEvent) {
            auto handler = self->onEvent; // the handler may stop the source, which drops the original
            decision = handler(event);
        }
        {
            std::lock_guard lock(self->answerMutex);
            answer->decision = decision;
            answer->ready = true;
        }
        self->answerChanged.notify_all();
    });
    return answer;
}

void X11GlobalInputSource::Session::handleRawEvent(int type, const XIRawEvent& raw) {
    const bool isKey = type == XI_RawKeyPress || type == XI_RawKeyRelease;
    const bool isDown = type == XI_RawKeyPress || type == XI_RawButtonPress;
    // Each event comes once from its device and once more from the master keyboard or pointer it is
    // attached to: the device's own is kept.
    if (masterDevices.contains(raw.deviceid)) return;
    const bool reported = options.reportSyntheticEvents || !syntheticDevices.contains(raw.sourceid);
    Record record{isKey, static_cast<unsigned>(raw.detail), isDown, raw.time, nullptr, false};
    if (isKey) {
        // Our own injected keys leave the held keys alone too: they are not the user's.
        if (reported) {
            const bool isRepeat = isDown && heldXKeys.contains(record.detail);
            if (isDown)
                heldXKeys.insert(record.detail);
            else
                heldXKeys.erase(record.detail);
            publishHeldKeys();
            if (auto code = keyMap.toShortcutKeyCode(record.detail);
                code && !keyMap.typesCharacters(record.detail))
                record.answer =
                    report(GlobalInputEvent::key(*code, isDown, heldModifierKeyCodes(), isRepeat));
        }
    } else {
        // Every button is kept: while we hold the pointer, the others come to us as well.
        record.detail = logicalButton(record.detail);
        if (reported && record.detail == grabbedButton)
            record.answer = report(GlobalInputEvent::mouseButton(*grabs.mouseButtonNumber, isDown));
    }
    records.push_back(std::move(record));
    if (records.size() > kKeptRecords) records.pop_front();
}

void X11GlobalInputSource::Session::drainObserver() {
    Display* display = observer->display();
    while (!observer->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == inputOpcode) {
            if (!XGetEventData(display, &event.xcookie)) continue;
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease || type == XI_RawButtonPress ||
                type == XI_RawButtonRelease)
                handleRawEvent(type, *static_cast<const XIRawEvent*>(event.xcookie.data));
            else if (type == XI_HierarchyChanged && readDevices())
                regrab(); // a keyboard came or went
            XFreeEventData(display, &event.xcookie);
        } else if (event.type == MappingNotify) {
            if (event.xmapping.request == MappingPointer)
                readPointerMap();
            else if (event.xmapping.request != MappingModifier) {
                XRefreshKeyboardMapping(&event.xmapping);
                readKeyMap();
            }
        } else if (event.type == keyboardEventBase) {
            // Read at once: the raw events queued behind the change already use the new map.
            const int xkbType = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
            if (xkbType == XkbNewKeyboardNotify || xkbType == XkbMapNotify) readKeyMap();
        }
    }
}

std::shared_ptr<Answer> X11GlobalInputSource::Session::answerFor(bool isKey, unsigned detail, bool isDown,
                                                                 Time time) {
    auto lookup = [&]() -> Record* {
        for (auto& record : records)
            if (!record.matched && record.isKey == isKey && record.detail == detail &&
                record.isDown == isDown && record.time == time)
                return &record;
        return nullptr;
    };
    drainObserver();
    Record* record = lookup();
    if (!record && isKey && isDown && heldXKeys.contains(detail)) {
        // The server repeats a held key on its own: no raw event comes for it.
        auto code = keyMap.toShortcutKeyCode(detail);
        if (!code) return nullptr;
        return report(GlobalInputEvent::key(*code, true, heldModifierKeyCodes(), true));
    }
    const auto deadline = std::chrono::steady_clock::now() + kRawEventWait;
    while (!record && !observer->isBroken()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd descriptor{observer->fileDescriptor(), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left.count()));
        drainObserver();
        record = lookup();
    }
    if (!record) return nullptr;
    record->matched = true;
    return record->answer;
}

GlobalInputDecision X11GlobalInputSource::Session::await(const std::shared_ptr<Answer>& answer) {
    if (!answer) return GlobalInputDecision::PassThrough;
    std::unique_lock lock(answerMutex);
    const auto timeout = std::chrono::duration<double>(options.answerTimeoutSeconds);
    answerChanged.wait_for(lock, timeout, [&] { return answer->ready || stopRequested.load(); });
    if (answer->ready) return answer->decision;
    if (!stopRequested && !loggedSlowAnswer) {
        loggedSlowAnswer = true;
        x11InputLogger().error(
            "The main thread did not answer for a shortcut key within %.0f ms; the key was let "
            "through",
            options.answerTimeoutSeconds * 1000.0);
    }
    return GlobalInputDecision::PassThrough;
}

void X11GlobalInputSource::Session::handleGrabbedEvent(const XEvent& event) {
    const bool isKey = event.type == x11::kKeyPress || event.type == x11::kKeyRelease;
    const bool isDown = event.type == x11::kKeyPress || event.type == ButtonPress;
    const unsigned detail = isKey ? event.xkey.keycode : event.xbutton.button;
    const Time time = isKey ? event.xkey.time : event.xbutton.time;

    // The event that ends our grab (the release of the key that started it, the release of the last
    // button) is not held for an answer: the server lets go of the device with the grab. Answering it
    // anyway could reach the next grab if that starts within the same millisecond.
    if (isKey && keyboardGrabKey && !isDown && detail == *keyboardGrabKey) {
        keyboardGrabKey.reset();
        return;
    }
    if (!isKey && pointerGrabbed) {
        pointerButtonsDown += isDown ? 1 : -1;
        if (pointerButtonsDown <= 0) {
            pointerGrabbed = false;
            return;
        }
    }

    const bool consume = await(answerFor(isKey, detail, isDown, time)) == GlobalInputDecision::Consume;
    // Sync keeps the grab and holds the next event for an answer too; Replay hands this event to the
    // applications as if nothing had grabbed it, and ends the grab.
    if (isKey) {
        if (consume && !keyboardGrabKey) keyboardGrabKey = detail; // a press that started a grab
        if (!consume) keyboardGrabKey.reset();
    } else {
        if (consume && !pointerGrabbed) {
            pointerGrabbed = true;
            // Buttons already held keep the grab alive until they are released too.
            const unsigned held =
                event.xbutton.state & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
            pointerButtonsDown = 1 + __builtin_popcount(held);
        }
        if (!consume) pointerGrabbed = false;
    }
    const int mode =
        isKey ? (consume ? SyncKeyboard : ReplayKeyboard) : (consume ? SyncPointer : ReplayPointer);
    XAllowEvents(grabber->display(), mode, time);
    XFlush(grabber->display());
}

void X11GlobalInputSource::Session::handleQuietEvent(const XIDeviceEvent& event) {
    // The grab is let go at once, without waiting for the answer: the raw event already reported the key,
    // and a press of a modifier shortcut key alone is ours whatever the answer (the master keyboard, which
    // never saw it, cannot be handed it afterwards). Keys the user typed in the moment before the grab
    // ended came here too: they are typed again, for the application.
    Display* display = grabber->display();
    XIUngrabDevice(display, event.deviceid, CurrentTime);
    const auto detail = static_cast<unsigned>(event.detail);
    const bool quietKey = std::any_of(quietGrabs.begin(), quietGrabs.end(),
                                      [&](const auto& grab) { return grab.second == detail; });
    if (!quietKey)
        XTestFakeKeyEvent(display, detail, event.evtype == XI_KeyPress ? x11::kTrue : x11::kFalse, CurrentTime);
    XFlush(display);
}

void X11GlobalInputSource::Session::drainGrabber() {
    Display* display = grabber->display();
    while (!grabber->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == x11::kKeyPress || event.type == x11::kKeyRelease || event.type == ButtonPress ||
            event.type == ButtonRelease)
            handleGrabbedEvent(event);
        else if (event.type == GenericEvent && event.xcookie.extension == inputOpcode &&
                 XGetEventData(display, &event.xcookie)) {
            const int type = event.xcookie.evtype;
            if (type == XI_KeyPress || type == XI_KeyRelease)
                handleQuietEvent(*static_cast<const XIDeviceEvent*>(event.xcookie.data));
            XFreeEventData(display, &event.xcookie);
        }
    }
}

// ---- Thread ----

void X11GlobalInputSource::Session::run() {
    watch();
    // Closing releases the grabs at once. Xlib lets only the thread that saw a connection break close
    // it (another thread would wait for its lock forever), so the connections end here.
    grabber.reset();
    observer.reset();
}

void X11GlobalInputSource::Session::watch() {
    while (!stopRequested) {
        drainObserver();
        drainGrabber();
        if (connectionLost()) return interrupt("the X server closed the connection");
        if (repairRequested.exchange(false)) {
            repair();
            if (connectionLost()) return interrupt("the X server closed the connection");
            continue; // the round trips may have queued events
        }
        pollfd descriptors[] = {{observer->fileDescriptor(), POLLIN, 0},
                                {grabber->fileDescriptor(), POLLIN, 0},
                                {wakeFd, POLLIN, 0}};
        if (poll(descriptors, 3, -1) < 0 && errno != EINTR) return interrupt(std::strerror(errno));
        if (descriptors[2].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = read(wakeFd, &count, sizeof count);
        }
    }
}

void X11GlobalInputSource::Session::interrupt(const std::string& reason) {
    running = false;
    x11InputLogger().error("Global input observation stopped: %s", reason.c_str());
    scheduler.post([self = shared_from_this(), reason] {
        if (!self->active || !self->onInterrupted) return;
        auto handler = self->onInterrupted; // the owner restarts the source, which drops the original
        handler(reason);
    });
}

void X11GlobalInputSource::Session::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
}

void X11GlobalInputSource::Session::requestStop() {
    {
        std::lock_guard lock(answerMutex);
        stopRequested = true;
    }
    answerChanged.notify_all();
    wake();
}

// ---- Source ----

X11GlobalInputSource::X11GlobalInputSource(Scheduler& mainScheduler)
    : X11GlobalInputSource(mainScheduler, {}) {}

X11GlobalInputSource::X11GlobalInputSource(Scheduler& mainScheduler, Options options)
    : scheduler_(mainScheduler), options_(std::move(options)) {}

X11GlobalInputSource::~X11GlobalInputSource() { stop(); }

void X11GlobalInputSource::setLayoutTypingKeysHandler(LayoutKeysHandler handler) {
    if (!reported_) reported_ = std::make_shared<Reported>();
    std::lock_guard lock(reported_->mutex);
    reported_->onLayoutTypingKeys = std::move(handler);
}

Result<void, std::string> X11GlobalInputSource::start(const GlobalInputGrabs& grabs, EventHandler onEvent,
                                                      InterruptionHandler onInterrupted) {
    stop();
    if (!reported_) reported_ = std::make_shared<Reported>();
    auto session = std::make_shared<Session>(scheduler_, options_, grabs, reported_);
    if (auto opened = session->open(); !opened) return opened;
    session->onEvent = std::move(onEvent);
    session->onInterrupted = std::move(onInterrupted);
    session->running = true;
    session->thread = std::thread([raw = session.get()] { raw->run(); });
    session_ = std::move(session);
    return {};
}

void X11GlobalInputSource::stop() {
    if (!session_) return;
    auto session = std::move(session_);
    session->active = false;
    session->onEvent = nullptr;
    session->onInterrupted = nullptr;
    session->requestStop();
    if (session->thread.joinable()) session->thread.join();
    session->running = false;
}

bool X11GlobalInputSource::isRunning() const { return session_ && session_->running; }

std::optional<std::set<std::uint16_t>> X11GlobalInputSource::heldKeyCodes() const {
    if (!isRunning()) return std::nullopt;
    std::lock_guard lock(session_->stateMutex);
    return session_->heldCodes;
}

bool X11GlobalInputSource::checkHealth() {
    if (!isRunning()) return false;
    // A lost connection wakes the session's thread by itself. What is left to repair is a grab another
    // client held.
    bool retry = false;
    {
        std::lock_guard lock(session_->stateMutex);
        retry = !session_->grabbedElsewhere.empty() || session_->buttonGrabbedElsewhere;
    }
    if (!retry) return true;
    ++session_->grabRetries;
    session_->repairRequested = true;
    session_->wake();
    return true;
}

std::optional<double> X11GlobalInputSource::nextHealthCheck() const {
    if (!isRunning()) return std::nullopt;
    {
        std::lock_guard lock(session_->stateMutex);
        if (session_->grabbedElsewhere.empty() && !session_->buttonGrabbedElsewhere) return std::nullopt;
    }
    double delay = kFirstGrabRetry;
    for (int retry = 0; retry < session_->grabRetries && delay < kLongestGrabRetry; ++retry) delay *= 2;
    return std::min(delay, kLongestGrabRetry);
}

std::set<std::uint16_t> X11GlobalInputSource::keysGrabbedElsewhere() const {
    if (!session_) return {};
    std::lock_guard lock(session_->stateMutex);
    return session_->grabbedElsewhere;
}

std::vector<unsigned long> X11GlobalInputSource::connectionResourcesForTesting() const {
    if (!isRunning()) return {};
    return {session_->observerMarker, session_->grabberMarker};
}

} // namespace talvora
