// The AT-SPI layer against a real application: the text-field helper on an X display of the test's own,
// over the test script's D-Bus session and accessibility bus.
#include "platform/linux/AtSpiAccessibility.h"

#include "Meetings/BrowserMeetingProbe.h"
#include "Meetings/MeetingApps.h"
#include "platform/fake/FakeInstalledApplications.h"

#include "context/AppContextService.h"
#include "context/ScreenTextService.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "platform/fake/FakeWindowCapture.h"
#include "platform/linux/AtSpiElement.h"
#include "platform/linux/AtSpiFrontmostApplication.h"
#include "platform/linux/LinuxFocusedTextReader.h"
#include "platform/linux/LinuxFrontmostApplication.h"
#include "platform/linux/LinuxWindowProperties.h"
#include "platform/linux/TextFieldHelper.h"
#include "support/ChromiumArguments.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessSpawn.h"
#include "support/TestSupport.h"

#include "platform/linux/X11Headers.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace talvora {
namespace {

using testing::GtkTextViewHelper;
using testing::PrivateDisplay;
using testing::TextFieldHelper;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the Qt event loop on the calling (main) thread while `work` runs on a thread of its own, and gives
// the longest time between two beats of a 10 ms timer on the main thread: how long the user interface
// would have stood still.
double longestMainThreadStallDuring(const std::function<void()>& work) {
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(10);
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, secondsSince(last));
        last = std::chrono::steady_clock::now();
    });
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    beat.start();
    last = std::chrono::steady_clock::now();
    loop.exec();
    longest = std::max(longest, secondsSince(last));
    worker.join();
    return longest;
}

class AtSpiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing::missingDesktop()) GTEST_SKIP() << *missing;
        if (!accessibility_.isAvailable())
            GTEST_SKIP() << "AT-SPI is not available: " << accessibility_.unavailableReason();
        std::string whyNot;
        display_ = PrivateDisplay::start(whyNot);
        if (!display_) GTEST_SKIP() << whyNot;
        frontmost_ = std::make_unique<LinuxFrontmostApplication>(
            std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), display_->name());
        service_ = std::make_unique<AppContextService>(main_, queue_, *frontmost_, accessibility_,
                                                       permissions_, primer_, defaults_);
    }

    // Starts the helper and waits until its field is reachable through AT-SPI.
    TextFieldHelper* startHelper(std::vector<std::string> arguments) {
        std::string whyNot;
        helper_ = TextFieldHelper::start(arguments, whyNot, display_->name());
        if (!helper_) {
            ADD_FAILURE() << whyNot;
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto focused = application()->focusedElement(); focused && focused->role())
                return helper_.get();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the helper's focused field never appeared through AT-SPI";
        return nullptr;
    }
    std::shared_ptr<AccessibilityElement> application() {
        return accessibility_.applicationElement(helper_->pid());
    }
    std::shared_ptr<AccessibilityElement> focused() { return application()->focusedElement(); }

    // Runs a main-thread operation of the service: the work runs on the queue, the answer comes back to
    // the manual scheduler, which stands for the main thread.
    template <class T> std::optional<T> onMain(std::function<void(std::function<void(T)>)> operation) {
        std::optional<T> answer;
        operation([&](T value) { answer = std::move(value); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            if (!main_.waitForPosted(0.05)) main_.advance(0.05);
        }
        return answer;
    }

    AtSpiAccessibility accessibility_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<LinuxFrontmostApplication> frontmost_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakePermissionService permissions_;
    LazyAccessibilityPrimer primer_{accessibility_};
    SerialQueue queue_{"com.talvora.Talvora.dev.selection.ax"};
    std::unique_ptr<AppContextService> service_;
    std::unique_ptr<TextFieldHelper> helper_;
};

TEST_F(AtSpiAccessibilityTest, ReadsTheFocusedFieldWithItsCaretInUtf16Units) {
    // "Dear Sam " is 9 code units, the emoji 2 more: the caret after it is at 11.
    auto* helper =
        startHelper({"--window-title", "Letter to Sam", "--text", "Dear Sam 😀 thanks", "--caret", "11"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextField);
    EXPECT_EQ(field->isSecureTextField(), false);
    EXPECT_EQ(field->isEditable(), true);
    EXPECT_EQ(field->isValueSettable(), true);
    EXPECT_EQ(field->value(), "Dear Sam 😀 thanks");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{11, 0}));

    // Read again at the caret alone, in the toolkit's own offsets (Qt counts UTF-16 units).
    EXPECT_EQ(field->textBeforeCaret(240), "Dear Sam 😀");
    EXPECT_EQ(service_->currentTextBeforeCaret(), "Dear Sam 😀");

    AppContext context = service_->collectContext();
    EXPECT_EQ(context.textBeforeCaret, "Dear Sam 😀");
    EXPECT_EQ(context.windowTitle, "Letter to Sam");
    EXPECT_EQ(context.bundleIdentifier, "talvora_test_text_field_qt");
    EXPECT_EQ(context.currentActivity,
              "The user is writing in talvora_test_text_field_qt, treated as general writing.");
}

TEST_F(AtSpiAccessibilityTest, ASelectionIsReadAndTheFieldAcceptsPaste) {
    auto* helper = startHelper({"--text", "pick these words"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->setSelectedTextRange({5, 5}));
    auto state = helper->field();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selectionStart, 5);
    EXPECT_EQ(state->selectionLength, 5);
    EXPECT_EQ(field->selectedText(), "these");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{5, 5}));
    EXPECT_EQ(service_->collectSelectionSnapshot().selectedText, "these");

    EXPECT_EQ(onMain<bool>([&](auto done) { service_->isEditableElementFocused(done); }), true);
    EXPECT_EQ(onMain<AXAvailability>([&](auto done) { service_->accessibilityAvailability(done); }),
              AXAvailability::Available);

    // The test desktop has accessibility switched on: there is nothing left to switch on.
    auto connection = AtSpiConnection::shared();
    auto enabled = connection->run<std::optional<bool>>([&] { return connection->accessibilityEnabled(); });
    if (enabled && *enabled == true) {
        EXPECT_EQ(accessibility_.enableManualAccessibility(helper->pid()),
                  AccessibilityStatus::AttributeUnsupported);
    }
}

TEST_F(AtSpiAccessibilityTest, TheSelectionIsPlacedOnScreenAndTheFieldSitsInItsWindow) {
    auto* helper = startHelper({"--text", "pick these words"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    auto word = field->boundsForRange({5, 5});
    auto all = field->boundsForRange({0, 16});
    ASSERT_TRUE(word && all);
    EXPECT_GT(word->width, 0);
    EXPECT_GT(word->height, 0);
    EXPECT_GT(word->x, all->x) << "\"these\" starts after \"pick \"";
    EXPECT_LT(word->right(), all->right());
    EXPECT_NEAR(word->y, all->y, 2);
    // On the test's 1024 × 768 display.
    const ScreenRect screen{0, 0, 1024, 768};
    EXPECT_TRUE(screen.contains(word->x, word->y));
    EXPECT_FALSE(field->boundsForRange({-1, 3}));

    // Up from the field: its window's content, then the application, and nothing above that.
    std::vector<std::string> chain;
    auto up = field->parent();
    for (int level = 0; up && level < 12; ++level, up = up->parent()) {
        auto* element = dynamic_cast<AtSpiElement*>(up.get());
        ASSERT_TRUE(element);
        chain.push_back(element->roleName().value_or("?"));
    }
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), "application");
}

TEST_F(AtSpiAccessibilityTest, APasswordFieldAcceptsPasteButIsNeverRead) {
    auto* helper = startHelper({"--password", "--text", "hunter2"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->isSecureTextField(), true);
    EXPECT_TRUE(field->isSecure());
    EXPECT_EQ(field->value(), std::nullopt);
    EXPECT_EQ(field->selectedText(), std::nullopt);
    EXPECT_EQ(service_->collectContext().textBeforeCaret, std::nullopt);
    EXPECT_EQ(field->textBeforeCaret(240), std::nullopt);
    EXPECT_EQ(service_->currentTextBeforeCaret(), std::nullopt);
    EXPECT_FALSE(service_->selectTextImmediatelyBeforeCaret("hunter2"));
    auto application = frontmost_->frontmostApplication();
    ASSERT_TRUE(application);
    EXPECT_TRUE(service_->focusedElementAcceptsText(*application));
}

TEST_F(AtSpiAccessibilityTest, AMultiLineFieldIsATextAreaAndThePreviousInsertionCanBeSelected) {
    auto* helper = startHelper({"--multiline", "--text", "Notes\nI met Jon ", "--caret", "16"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextArea);
    EXPECT_TRUE(service_->selectTextImmediatelyBeforeCaret("I met Jon"));
    auto state = helper->field();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selectionStart, 6);
    EXPECT_EQ(state->selectionLength, 10);
    // Now something is selected: a second attempt changes nothing.
    EXPECT_FALSE(service_->selectTextImmediatelyBeforeCaret("I met Jon"));
}

TEST_F(AtSpiAccessibilityTest, TheWindowTextIsCollectedAndCorrectionLearningCanReadTheField) {
    auto* helper = startHelper({"--window-title", "Scratch", "--text", "Visible words in the field"});
    ASSERT_TRUE(helper);
    FakeWindowCapture capture;
    FakeTextRecognizer recognizer;
    ScreenTextService screen(main_, queue_, *frontmost_, accessibility_, permissions_, capture, recognizer);
    auto text = screen.accessibilityText(helper->pid());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Visible words in the field"), std::string::npos) << *text;

    LinuxFocusedTextReader reader(*frontmost_, accessibility_);
    EXPECT_EQ(reader.frontmostBundleIdentifier(), "talvora_test_text_field_qt");
    auto element = reader.focusedElement();
    ASSERT_TRUE(element);
    EXPECT_FALSE(element->isSecure());
    EXPECT_EQ(element->value(), "Visible words in the field");
}

// A session bus and a display of the test's own (the tree of the shared bus also holds the windows that
// tests running beside this one show), and an X server whose answer for the front never changes.
class AtSpiFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing::missingDesktop()) GTEST_SKIP() << *missing;
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        display = PrivateDisplay::start(whyNot);
        if (!display) GTEST_SKIP() << whyNot;
    }

    class XServerAnswer : public FrontmostApplicationReader {
    public:
        std::optional<FrontmostApplication> frontmostApplication() override {
            return FrontmostApplication{1, "X", "x-server", ""};
        }
    };

    testing::PrivateSessionBus bus;
    std::string whyNot;
    std::unique_ptr<PrivateDisplay> display;
    XServerAnswer xServer;
};

// The event loop is given the front last read from the tree; once a dialog the desktop showed for us went
// (which that answer may name), the X server's answer is given instead, until the tree is read again.
TEST_F(AtSpiFrontTest, TheFrontLastReadIsForgottenWhenTheDesktopsDialogGoes) {
    std::unique_ptr<TextFieldHelper> helper;
    {
        // The helper takes the test's environment: this bus, and its accessibility on without the flag
        // that the test script sets on the shared bus.
        const char* sharedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string shared = sharedBus ? sharedBus : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        helper = TextFieldHelper::start({}, whyNot, display->name());
        setenv("DBUS_SESSION_BUS_ADDRESS", shared.c_str(), 1);
        unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    }
    ASSERT_TRUE(helper) << whyNot;
    auto connection = AtSpiConnection::open(bus.address().c_str());
    AtSpiAccessibility accessibility(connection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        auto field = accessibility.applicationElement(helper->pid())->focusedElement();
        if (field && field->role()) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the helper's field never appeared through AT-SPI";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    AtSpiFrontmostApplication front(
        connection, std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), xServer);
    auto readOffTheEventLoop = [&] {
        std::optional<FrontmostApplication> read;
        std::thread([&] { read = front.frontmostApplication(); }).join();
        return read ? read->processIdentifier : 0;
    };
    ASSERT_EQ(readOffTheEventLoop(), helper->pid()) << "the tree names the helper's window active";
    EXPECT_EQ(front.frontmostApplication().value_or(FrontmostApplication{}).processIdentifier, helper->pid());
    front.forget();
    EXPECT_EQ(front.frontmostApplication().value_or(FrontmostApplication{}).bundleIdentifier,
              std::optional<std::string>("x-server"));
    EXPECT_EQ(readOffTheEventLoop(), helper->pid());
    EXPECT_EQ(front.frontmostApplication().value_or(FrontmostApplication{}).processIdentifier, helper->pid());
}

// A switch between two applications is followed as their toolkits report it on the accessibility bus,
// in order, whatever the X server says; following ends with its connection.
TEST_F(AtSpiFrontTest, ActivationsAreFollowedAsTheToolkitsReportThem) {
    // Following starts before the helpers do: Qt reads which events to send when it starts.
    auto connection = AtSpiConnection::open(bus.address().c_str());
    AtSpiAccessibility accessibility(connection);
    // The X server's answer never changes: only the reports can tell the switches.
    const auto entries = std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{});
    struct Reports {
        std::mutex mutex;
        std::vector<int> processes;
        int last() {
            std::lock_guard lock(mutex);
            return processes.empty() ? 0 : processes.back();
        }
        std::size_t count() {
            std::lock_guard lock(mutex);
            return processes.size();
        }
    };
    const auto follow = [&](AtSpiFrontmostApplication& front, Reports& reports, std::optional<int> shell) {
        return front.followActivations(
            [&reports](const FrontmostApplication& app, bool stillActive) {
                if (!stillActive) return;
                std::lock_guard lock(reports.mutex);
                reports.processes.push_back(app.processIdentifier);
            },
            shell);
    };
    AtSpiFrontmostApplication front(connection, entries, xServer);
    Reports reports;
    Connection following = follow(front, reports, std::nullopt);
    // Registered once the accessibility thread has done what came before.
    std::thread([&] { connection->run<bool>([] { return true; }); }).join();
    std::unique_ptr<TextFieldHelper> first, second;
    {
        const char* sharedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string shared = sharedBus ? sharedBus : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        first = TextFieldHelper::start({"--window-title", "First editor"}, whyNot, display->name());
        if (first)
            second = TextFieldHelper::start({"--window-title", "Second editor"}, whyNot, display->name());
        setenv("DBUS_SESSION_BUS_ADDRESS", shared.c_str(), 1);
        unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    }
    ASSERT_TRUE(first && second) << whyNot;
    // Both on the bus (only the one that has the keyboard has a focused field).
    for (const TextFieldHelper* helper : {first.get(), second.get()}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            if (accessibility.applicationElement(helper->pid())->role()) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a helper never appeared through AT-SPI";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The keyboard moved as a window manager moves it (a helper's own request may carry a time older than
    // the last change, which the X server ignores).
    std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(display->name().c_str()), XCloseDisplay);
    ASSERT_TRUE(x) << "the test's display";
    // The second helper took the keyboard when it started; the user goes back to the first.
    {
        std::lock_guard lock(reports.mutex);
        reports.processes.clear();
    }
    XSetInputFocus(x.get(), first->window(), RevertToParent, CurrentTime);
    XSync(x.get(), x11::kFalse);
    ASSERT_TRUE(first->activate());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reports.last() != first->pid() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(reports.last(), first->pid()) << "the switch was not reported";
    // The answer given on the event loop is the application reported last.
    EXPECT_EQ(front.frontmostApplication().value_or(FrontmostApplication{}).processIdentifier, first->pid());

    // Once its connection went, nothing more is reported.
    following.disconnect();
    const std::size_t before = reports.count();
    XSetInputFocus(x.get(), second->window(), RevertToParent, CurrentTime);
    XSync(x.get(), x11::kFalse);
    ASSERT_TRUE(second->activate());
    std::thread([&] { connection->run<bool>([] { return true; }); }).join();
    EXPECT_EQ(reports.count(), before);
}

// Two windows of a toolkit played on the accessibility bus: each answers for its role, its states and its
// title, and reports itself activated when the test says so, as a toolkit does.
class PlayedToolkitWindows {
public:
    static std::unique_ptr<PlayedToolkitWindows> start(const std::string& sessionBus, std::string& whyNot) {
        std::unique_ptr<PlayedToolkitWindows> played(new PlayedToolkitWindows);
        sd_bus* session = nullptr;
        int r = sd_bus_new(&session);
        if (r >= 0) r = sd_bus_set_address(session, sessionBus.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(session, 1);
        if (r >= 0) r = sd_bus_start(session);
        const char* address = nullptr;
        sd_bus_message* reply = nullptr;
        if (r >= 0)
            r = sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                   nullptr, &reply, "");
        if (r >= 0) r = sd_bus_message_read(reply, "s", &address);
        std::string accessibilityBus = r >= 0 && address ? address : "";
        sd_bus_message_unref(reply);
        if (session) sd_bus_flush_close_unref(session);
        if (accessibilityBus.empty()) {
            whyNot = "the accessibility bus did not start (error " + std::to_string(-r) + ")";
            return nullptr;
        }
        r = sd_bus_new(&played->bus_);
        if (r >= 0) r = sd_bus_set_address(played->bus_, accessibilityBus.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(played->bus_, 1);
        if (r >= 0) r = sd_bus_start(played->bus_);
        for (const char* path : {kRoot, kFirst, kSecond})
            if (r >= 0)
                r = sd_bus_add_object_vtable(played->bus_, nullptr, path, "org.a11y.atspi.Accessible",
                                             kVtable, played.get());
        if (r < 0) {
            whyNot =
                "cannot serve the played windows on the accessibility bus (error " + std::to_string(-r) + ")";
            return nullptr;
        }
        played->thread_ = std::thread([raw = played.get()] {
            while (!raw->stop_.load()) {
                {
                    std::lock_guard lock(raw->mutex_);
                    while (sd_bus_process(raw->bus_, nullptr) > 0) {
                    }
                }
                sd_bus_wait(raw->bus_, 20'000);
            }
        });
        return played;
    }
    ~PlayedToolkitWindows() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    static constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
    static constexpr const char* kFirst = "/org/a11y/atspi/accessible/first";
    static constexpr const char* kSecond = "/org/a11y/atspi/accessible/second";

    // Which window holds the active state now (none: neither).
    void setActive(const char* path) {
        std::lock_guard lock(mutex_);
        active_ = path ? path : "";
    }
    // The toolkit reports `path` activated.
    bool reportActivated(const char* path) {
        std::lock_guard lock(mutex_);
        return sd_bus_emit_signal(bus_, path, "org.a11y.atspi.Event.Window", "Activate", "siiva{sv}", "", 0,
                                  0, "i", 0, 0) >= 0 &&
               sd_bus_flush(bus_) >= 0;
    }

    // The toolkit reports text changed in a field of `path`: inserted ("insert", "insert:system") or
    // deleted ("delete").
    bool reportTextChanged(const char* path, const char* kind, const char* text) {
        std::lock_guard lock(mutex_);
        const auto length = static_cast<std::int32_t>(std::string_view(text).size());
        return sd_bus_emit_signal(bus_, path, "org.a11y.atspi.Event.Object", "TextChanged", "siiva{sv}", kind,
                                  0, length, "s", text, 0) >= 0 &&
               sd_bus_flush(bus_) >= 0;
    }

private:
    PlayedToolkitWindows() = default;

    static int getRole(sd_bus_message* m, void*, sd_bus_error*) {
        const std::string_view path = sd_bus_message_get_path(m);
        return sd_bus_reply_method_return(m, "u", path == kRoot ? 75u : 23u); // application, frame
    }
    static int getState(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<PlayedToolkitWindows*>(userdata);
        const std::uint32_t active = self->active_ == sd_bus_message_get_path(m) ? 1u << 1 : 0u;
        const std::uint32_t words[2] = {active | (1u << 25), 0};
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'u', words, sizeof words);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    static int name(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
        const std::string_view at = path;
        return sd_bus_message_append(reply, "s",
                                     at == kRoot    ? "Played toolkit"
                                     : at == kFirst ? "First"
                                                    : "Second");
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("Name", "s", name, 0, 0),
        SD_BUS_METHOD("GetRole", "", "u", getRole, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetState", "", "au", getState, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

    sd_bus* bus_ = nullptr;
    std::recursive_mutex mutex_;
    std::string active_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A report read once its window lost the active state again (a toolkit that reports a window activated
// after the user left it, as KF5 programs do tens of milliseconds later, or a report read late) is handed
// on as such, and the answer given on the event loop stays the window still active. The report of the
// window the user went to is handed on as active.
TEST_F(AtSpiFrontTest, AnActivationReportedForAWindowNoLongerActiveIsHandedOnAsSuch) {
    std::string whyNot;
    auto played = PlayedToolkitWindows::start(bus.address(), whyNot);
    ASSERT_TRUE(played) << whyNot;
    auto connection = AtSpiConnection::open(bus.address().c_str());
    const auto entries = std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{});
    AtSpiFrontmostApplication front(connection, entries, xServer);
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> reports;
    Connection following = front.followActivations(
        [&](const FrontmostApplication& app, bool stillActive) {
            std::lock_guard lock(mutex);
            reports.emplace_back(app.windowTitle.value_or("?"), stillActive);
        },
        std::nullopt);
    std::thread([&] { connection->run<bool>([] { return true; }); }).join();

    // The user left the first window for the second; the second reports its activation, then the first
    // reports itself activated again.
    played->setActive(PlayedToolkitWindows::kSecond);
    ASSERT_TRUE(played->reportActivated(PlayedToolkitWindows::kSecond));
    ASSERT_TRUE(played->reportActivated(PlayedToolkitWindows::kFirst));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (reports.size() >= 2) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the activations were not followed";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex);
    const std::vector<std::pair<std::string, bool>> expected{{"Second", true}, {"First", false}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(front.frontmostApplication().value_or(FrontmostApplication{}).windowTitle,
              std::optional<std::string>("Second"));
}

// Text a toolkit reports inserted in a field reaches whoever follows the insertions, with the process of
// the application that reported it (here the test itself, which plays the toolkit). Deletions are not
// insertions, and a follower that let go hears nothing more.
TEST_F(AtSpiFrontTest, TextInsertedInAFieldIsReportedWithTheApplicationsProcess) {
    std::string whyNot;
    auto played = PlayedToolkitWindows::start(bus.address(), whyNot);
    ASSERT_TRUE(played) << whyNot;
    auto connection = AtSpiConnection::open(bus.address().c_str());
    AtSpiAccessibility accessibility(connection);
    struct Heard {
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> reports;
        void add(int process, const std::string& text) {
            std::lock_guard lock(mutex);
            reports.emplace_back(process, text);
        }
        std::vector<std::pair<int, std::string>> taken(std::size_t count) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (reports.size() >= count || std::chrono::steady_clock::now() > deadline)
                        return reports;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    } first, second;
    Connection following = accessibility.followTextInsertions(
        [&first](int process, const std::string& text) { first.add(process, text); });
    EXPECT_TRUE(following.connected()) << "the platform follows insertions";
    // The bus's match is in place once the accessibility thread ran what was asked before this.
    std::thread([&] { connection->run<bool>([] { return true; }); }).join();

    ASSERT_TRUE(played->reportTextChanged(PlayedToolkitWindows::kFirst, "delete", "gone"));
    ASSERT_TRUE(played->reportTextChanged(PlayedToolkitWindows::kFirst, "insert", "Meet me at noon."));
    ASSERT_TRUE(played->reportTextChanged(PlayedToolkitWindows::kSecond, "insert:system", "\u043c"));
    const int self = static_cast<int>(getpid());
    const std::vector<std::pair<int, std::string>> expected{{self, "Meet me at noon."}, {self, "\u043c"}};
    EXPECT_EQ(first.taken(2), expected);

    following.disconnect();
    Connection later = accessibility.followTextInsertions(
        [&second](int process, const std::string& text) { second.add(process, text); });
    ASSERT_TRUE(played->reportTextChanged(PlayedToolkitWindows::kFirst, "insert", "v"));
    const std::vector<std::pair<int, std::string>> letter{{self, "v"}};
    EXPECT_EQ(second.taken(1), letter);
    EXPECT_EQ(first.taken(2), expected) << "no longer followed";
}

TEST_F(AtSpiAccessibilityTest, AnApplicationThatIsNotThereAnswersNothing) {
    auto missing = accessibility_.applicationElement(999'999);
    EXPECT_EQ(missing->role(), std::nullopt);
    EXPECT_EQ(missing->focusedElement(), nullptr);
    EXPECT_EQ(missing->focusedWindow(), nullptr);
    EXPECT_FALSE(primer_.prime(999'999));
    EXPECT_NE(accessibility_.focusedApplicationStatus(), AccessibilityStatus::APIDisabled);
}

} // namespace
} // namespace talvora

namespace talvora {
namespace {

TEST(AtSpiUnavailableTest, WithoutABusNothingIsCalledAndEverythingIsAbsent) {
    EXPECT_NE(AtSpiConnection::whyUnavailable(nullptr).value_or("").find("no D-Bus session bus"),
              std::string::npos);
    EXPECT_NE(AtSpiConnection::whyUnavailable("unix:path=/nonexistent/talvora-bus")
                  .value_or("")
                  .find("does not answer"),
              std::string::npos);
    EXPECT_TRUE(AtSpiConnection::whyUnavailable("not an address"));

    AtSpiAccessibility accessibility(AtSpiConnection::unavailable("no bus in this test"));
    EXPECT_FALSE(accessibility.isAvailable());
    EXPECT_EQ(accessibility.unavailableReason(), "no bus in this test");
    auto application = accessibility.applicationElement(1);
    EXPECT_EQ(application->role(), std::nullopt);
    EXPECT_EQ(application->focusedElement(), nullptr);
    EXPECT_EQ(application->focusedWindow(), nullptr);
    EXPECT_EQ(accessibility.focusedApplicationStatus(), AccessibilityStatus::APIDisabled);
    EXPECT_EQ(accessibility.enableManualAccessibility(1), AccessibilityStatus::APIDisabled);

    // The service reports the interface unavailable and works from what the window system knows.
    class OneApplication : public FrontmostApplicationReader {
    public:
        std::optional<FrontmostApplication> frontmostApplication() override {
            return FrontmostApplication{1, "Editor", "org.example.Editor", "notes.txt"};
        }
    } frontmost;
    ManualScheduler main;
    SettingsStore defaults;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer(accessibility);
    SerialQueue queue("com.talvora.Talvora.dev.selection.ax");
    AppContextService service(main, queue, frontmost, accessibility, permissions, primer, defaults);
    EXPECT_EQ(service.accessibilityAvailability(), AXAvailability::Unavailable);
    AppContext context = service.collectContext();
    EXPECT_EQ(context.windowTitle, "notes.txt");
    EXPECT_EQ(context.textBeforeCaret, std::nullopt);
    EXPECT_FALSE(service.focusedElementAcceptsText(*frontmost.frontmostApplication()));
    // Nothing can be read: that is not a "no", the dictation goes where the user typed.
    EXPECT_EQ(service.focusedElementAcceptance(*frontmost.frontmostApplication()), EditableFocus::Unknown);
}

} // namespace
} // namespace talvora

namespace talvora {
namespace {

using ::testing::Contains;
using testing::GtkTextViewHelper;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PrivateDisplay;

// A GTK 3 application with its AT-SPI bridge on, on a display of the test's own, started after the
// connection follows the bus's focus events: its focused element is known from its report.
class AtSpiGtkTest : public ::testing::Test {
protected:
    static constexpr const char* kTitle = "Minutes in GTK";

    void SetUp() override {
        if (auto missing = talvora::testing::missingDesktop()) GTEST_SKIP() << *missing;
        if (!accessibility_.isAvailable())
            GTEST_SKIP() << "AT-SPI is not available: " << accessibility_.unavailableReason();
        std::string whyNot;
        display_ = PrivateDisplay::start(whyNot);
        if (!display_) GTEST_SKIP() << whyNot;
    }

    // Starts the helper and waits until its text view is reachable through AT-SPI (a window that first
    // fills a big table takes a while on a loaded machine: `patience`).
    GtkTextViewHelper* startHelper(const std::string& text, const std::vector<std::string>& arguments = {},
                                   std::chrono::seconds patience = std::chrono::seconds(15)) {
        // The toolkits are asked for their focus reports before the helper starts (a task queued on the
        // accessibility thread runs after the requests queued before it).
        std::thread([] { AtSpiConnection::shared()->run<bool>([] { return true; }); }).join();
        std::string whyNot;
        helper_ = GtkTextViewHelper::start(display_->name(), kTitle, text, (folder_ / "text").string(),
                                           whyNot, arguments);
        if (!helper_) {
            ADD_FAILURE() << whyNot;
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto field = focused(); field && field->role()) return helper_.get();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the GTK helper's text view never appeared through AT-SPI";
        return nullptr;
    }
    std::shared_ptr<AccessibilityElement> application() {
        return accessibility_.applicationElement(helper_->pid());
    }
    std::shared_ptr<AccessibilityElement> focused() { return application()->focusedElement(); }

    AtSpiAccessibility accessibility_;
    talvora::testing::TempDir folder_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<GtkTextViewHelper> helper_;
};

TEST_F(AtSpiGtkTest, ReadingAGtkApplicationNeverStallsTheMainThreadsEventLoop) {
    // The application's main thread runs Qt's event loop on GLib's main context, as here.
    EXPECT_THAT(QAbstractEventDispatcher::instance()->metaObject()->className(), HasSubstr("Glib"));
    auto* helper = startHelper("Dear Ana,\nthe minutes are attached.");
    ASSERT_TRUE(helper);
    const std::string expected = *helper->text();

    LinuxFrontmostApplication frontmost(
        std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), display_->name());
    ManualScheduler main;
    SerialQueue queue("com.talvora.Talvora.dev.screen-text");
    FakePermissionService permissions;
    FakeWindowCapture capture;
    FakeTextRecognizer recognizer;
    ScreenTextService screen(main, queue, frontmost, accessibility_, permissions, capture, recognizer);

    int rounds = 0;
    std::vector<std::string> wrong;
    const double stall = longestMainThreadStallDuring([&] {
        const auto start = std::chrono::steady_clock::now();
        while (secondsSince(start) < 2.5) {
            ++rounds;
            auto app = accessibility_.applicationElement(helper->pid());
            auto field = app->focusedElement();
            if (!field) {
                wrong.push_back("no focused element");
                continue;
            }
            if (auto value = field->value(); value != expected)
                wrong.push_back("text: " + value.value_or("none"));
            if (field->role() != AccessibilityRole::TextArea) wrong.push_back("role");
            if (field->selectedTextRange() !=
                AccessibilityTextRange{static_cast<std::int64_t>(expected.size()), 0})
                wrong.push_back("caret");
            if (field->selectedText()) wrong.push_back("a selection");
            auto window = app->focusedWindow();
            if (!window || window->title() != kTitle) wrong.push_back("window");
            // The walk through the window's elements for its text.
            if (auto text = screen.accessibilityText(helper->pid()); !text || *text != expected)
                wrong.push_back("window text: " + text.value_or("none"));
        }
    });
    RecordProperty("longest_main_thread_stall_ms", static_cast<int>(stall * 1000));
    RecordProperty("read_rounds", rounds);
    // A main thread caught in the accessibility traffic stands still for seconds, or for good; a busy
    // machine alone can hold up a tick for about a tenth of a second.
    EXPECT_LT(stall, 0.5) << "the main thread stood still for " << stall * 1000 << " ms";
    EXPECT_GE(rounds, 3);
    EXPECT_THAT(wrong, IsEmpty());
}

TEST_F(AtSpiGtkTest, AGtkTextViewIsReadAndSelectedInUtf16Units) {
    // GTK counts characters: the emoji is one of them, and two UTF-16 code units.
    auto* helper = startHelper("Dear Sam 😀 thanks");
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextArea);
    EXPECT_EQ(field->isSecureTextField(), false);
    EXPECT_EQ(field->isEditable(), true);
    EXPECT_EQ(field->isValueSettable(), true);
    EXPECT_EQ(field->value(), "Dear Sam 😀 thanks");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{18, 0}));

    ASSERT_TRUE(field->setSelectedTextRange({9, 2}));
    EXPECT_EQ(field->selectedText(), "😀");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{9, 2}));
    // A second selection replaces the first; a bare caret ends it.
    ASSERT_TRUE(field->setSelectedTextRange({12, 6}));
    EXPECT_EQ(field->selectedText(), "thanks");
    // The text before a selection is what stands before its start.
    EXPECT_EQ(field->textBeforeCaret(240), "Dear Sam 😀 ");
    ASSERT_TRUE(field->setSelectedTextRange({5, 0}));
    EXPECT_EQ(field->selectedText(), std::nullopt);
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{5, 0}));
    EXPECT_EQ(field->textBeforeCaret(240), "Dear ");
    ASSERT_TRUE(field->setSelectedTextRange({0, 0}));
    EXPECT_EQ(field->textBeforeCaret(240), "");
    ASSERT_TRUE(field->setSelectedTextRange({11, 0}));
    EXPECT_EQ(field->textBeforeCaret(2), " 😀");

    auto* element = dynamic_cast<AtSpiElement*>(field.get());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->roleName(), "text");
    EXPECT_EQ(element->processIdentifier(), helper->pid());
    EXPECT_EQ(application()->focusedWindow()->title(), kTitle);
}

// The text view sits in a box of 300 other elements (more than the search looks into), beside a table of
// 100,000 rows: only GTK's focus report finds it, and reading it asks nothing of the table.
TEST_F(AtSpiGtkTest, AFieldNoBoundedSearchReachesIsKnownFromTheToolkitsFocusReport) {
    auto* helper = startHelper("Totals below", {"--labels-before", "300", "--table-rows", "100000"},
                               std::chrono::seconds(60));
    ASSERT_TRUE(helper);
    const auto start = std::chrono::steady_clock::now();
    auto field = focused();
    const double read = secondsSince(start);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextArea);
    EXPECT_EQ(field->value(), "Totals below");
    EXPECT_EQ(application()->focusedWindow()->title(), kTitle);
    RecordProperty("focused_element_read_ms", static_cast<int>(read * 1000));
    // A few calls, not a walk: under a second even on a loaded machine.
    EXPECT_LT(read, 1.0);
}

TEST_F(AtSpiGtkTest, AStoppedApplicationCostsABoundedTimeAndNeverStallsTheMainThread) {
    auto* helper = startHelper("still here");
    ASSERT_TRUE(helper);
    ASSERT_EQ(kill(helper->pid(), SIGSTOP), 0);
    double firstRead = 0;
    double secondRead = 0;
    std::shared_ptr<AccessibilityElement> first;
    std::shared_ptr<AccessibilityElement> second;
    const double stall = longestMainThreadStallDuring([&] {
        auto start = std::chrono::steady_clock::now();
        first = focused();
        firstRead = secondsSince(start);
        // Now it rests: the next request does not wait for it at all.
        start = std::chrono::steady_clock::now();
        second = focused();
        secondRead = secondsSince(start);
    });
    kill(helper->pid(), SIGCONT);
    RecordProperty("first_read_ms", static_cast<int>(firstRead * 1000));
    RecordProperty("longest_main_thread_stall_ms", static_cast<int>(stall * 1000));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_LE(firstRead, AtSpiConnection::kRequestBound + 0.2);
    // A request that asked the stopped application again would wait out a call's timeout at least; one
    // that does not ask it takes no time of its own, however busy the machine (0.22 s seen under load).
    EXPECT_LT(secondRead, AtSpiConnection::kCallTimeoutMs / 1000.0);
    // A main thread caught in the accessibility traffic stands still for seconds, or for good; a busy
    // machine alone can hold up a tick for about a tenth of a second.
    EXPECT_LT(stall, 0.5) << "the main thread stood still for " << stall * 1000 << " ms";

    // Once it answers again, after the pause, it is read as before.
    std::optional<std::string> value;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (value != "still here" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (auto field = focused()) value = field->value();
    }
    EXPECT_EQ(value, "still here");
}

// A Chromium window on a display of the test's own, with openbox managing it as a desktop would, showing
// a page whose text area has the keyboard focus. Chromium never marks its frame active: its focused
// element must be found all the same. Ended, with every process it started, when destroyed.
class ChromiumPage {
public:
    static std::unique_ptr<ChromiumPage> start(const std::string& display,
                                               const std::filesystem::path& folder, const std::string& title,
                                               const std::string& text, std::string& whyNot) {
        const auto chromium = installed("chromium");
        if (!chromium) {
            whyNot = "chromium is not installed (test.sh installs it)";
            return nullptr;
        }
        std::unique_ptr<ChromiumPage> browser(new ChromiumPage(display, folder));
        if (auto openbox = installed("openbox")) {
            browser->windowManager_ = spawn({*openbox, "--sm-disable"}, display);
            // Managing before the browser maps its window: one mapped first is never given the keyboard
            // (on a loaded machine the window manager can take seconds to start).
            if (!windowManagerRunning(display)) {
                whyNot = "the window manager (openbox) did not start";
                return nullptr;
            }
        }
        browser->browser_ = spawn(browser->arguments(*chromium, title, text), display);
        if (browser->browser_ <= 0) {
            whyNot = "cannot start chromium";
            return nullptr;
        }
        return browser;
    }
    // Opens another window of the running browser: the browser started again hands it over and ends.
    // Without a text, the page has no field, only a paragraph.
    bool openAnotherWindow(const std::string& title, const std::optional<std::string>& text) {
        const pid_t handOver = spawn(arguments(*installed("chromium"), title, text), display_);
        if (handOver <= 0) return false;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(handOver, nullptr, WNOHANG) == handOver) return true;
            usleep(20'000);
        }
        end(handOver);
        return false;
    }
    ~ChromiumPage() {
        end(browser_);
        end(windowManager_);
    }
    static bool isInstalled() { return installed("chromium").has_value(); }

private:
    static bool windowManagerRunning(const std::string& display) {
        Display* x = XOpenDisplay(display.c_str());
        if (!x) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool running = false;
        while (!(running = windowproperties::runningWindowManager(x).has_value()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XCloseDisplay(x);
        return running;
    }
    ChromiumPage(std::string display, std::filesystem::path folder)
        : display_(std::move(display)), folder_(std::move(folder)) {}
    // The browser's arguments for an application window showing a page of a text area with this text and
    // the caret at its end.
    std::vector<std::string> arguments(const std::string& chromium, const std::string& title,
                                       const std::optional<std::string>& text) {
        const auto page = folder_ / ("page" + std::to_string(++pages_) + ".html");
        std::ofstream html(page);
        html << "<!doctype html><html><head><meta charset=\"utf-8\"><title>" << title
             << "</title></head><body>";
        if (text) {
            html << "<textarea id=\"text\" rows=\"6\" cols=\"50\">" << *text
                 << "</textarea><script>const area = document.getElementById('text');"
                    "area.focus(); area.setSelectionRange(area.value.length, area.value.length);</script>";
        } else {
            html << "<p>Nothing to type into here.</p>";
        }
        html << "</body></html>\n";
        html.close();
        return talvora::testing::chromiumArguments(chromium, folder_ / "profile", page);
    }
    static std::optional<std::string> installed(const std::string& name) {
        for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
            const std::string path = std::string(folder) + "/" + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        return std::nullopt;
    }
    // A process group of its own, so that ending it ends the browser's helper processes too.
    static pid_t spawn(const std::vector<std::string>& arguments, const std::string& display) {
        return talvora::testing::spawnProcess(arguments, talvora::testing::environmentWithDisplay(display),
                                              {.ownProcessGroup = true});
    }
    static void end(pid_t group) {
        if (group <= 0) return;
        kill(-group, SIGTERM);
        for (int i = 0; i < 150; ++i) {
            if (waitpid(group, nullptr, WNOHANG) == group) break;
            usleep(20'000);
        }
        kill(-group, SIGKILL);
        waitpid(group, nullptr, WNOHANG);
    }

    std::string display_;
    std::filesystem::path folder_;
    int pages_ = 0;
    pid_t browser_ = -1;
    pid_t windowManager_ = -1;
};

class AtSpiChromiumTest : public ::testing::Test {
protected:
    static constexpr const char* kTitle = "Notes in the browser";

    void SetUp() override {
        if (auto missing = talvora::testing::missingDesktop()) GTEST_SKIP() << *missing;
        if (!accessibility_.isAvailable())
            GTEST_SKIP() << "AT-SPI is not available: " << accessibility_.unavailableReason();
        if (!ChromiumPage::isInstalled()) GTEST_SKIP() << "chromium is not installed (test.sh installs it)";
        std::string whyNot;
        display_ = PrivateDisplay::start(whyNot);
        if (!display_) GTEST_SKIP() << whyNot;
        frontmost_ = std::make_unique<LinuxFrontmostApplication>(
            std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), display_->name());
        service_ = std::make_unique<AppContextService>(main_, queue_, *frontmost_, accessibility_,
                                                       permissions_, primer_, defaults_);
    }

    // Starts the browser and waits until its window is in front and its page's text area is reachable
    // through AT-SPI; the browser's process as the desktop names it.
    std::optional<int> startBrowser(const std::string& text) {
        std::string whyNot;
        browser_ = ChromiumPage::start(display_->name(), folder_.path(), kTitle, text, whyNot);
        if (!browser_) {
            ADD_FAILURE() << whyNot;
            return std::nullopt;
        }
        return waitForFront(kTitle, text);
    }
    // Waits until the window with this title is in front and its text area with this text is reachable
    // through AT-SPI; the process in front.
    std::optional<int> waitForFront(const std::string& title, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        // What was seen last, for the failure: the window in front, and the focused element's text.
        std::string seen = "no window in front";
        while (std::chrono::steady_clock::now() < deadline) {
            auto front = frontmost_->frontmostApplication();
            if (front && front->windowTitle == title) {
                auto field = accessibility_.frontApplicationElement(*front)->focusedElement();
                if (field && field->value() == text) return front->processIdentifier;
                seen = "the window in front, " +
                       (field ? "its focused element reading \"" + field->value().value_or("<nothing>") + "\""
                              : std::string("no focused element found in it"));
            } else if (front) {
                seen = "\"" + front->windowTitle.value_or("<untitled>") + "\" in front";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the text area of \"" << title
                      << "\" never appeared in front through AT-SPI (last seen: " << seen << ")";
        return std::nullopt;
    }

    template <class T> std::optional<T> onMain(std::function<void(std::function<void(T)>)> operation) {
        std::optional<T> answer;
        operation([&](T value) { answer = std::move(value); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            if (!main_.waitForPosted(0.05)) main_.advance(0.05);
        }
        return answer;
    }

    AtSpiAccessibility accessibility_;
    talvora::testing::TempDir folder_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<LinuxFrontmostApplication> frontmost_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakePermissionService permissions_;
    LazyAccessibilityPrimer primer_{accessibility_};
    SerialQueue queue_{"com.talvora.Talvora.dev.selection.ax"};
    std::unique_ptr<AppContextService> service_;
    std::unique_ptr<ChromiumPage> browser_;
};

TEST_F(AtSpiChromiumTest, TheFocusedTextAreaOfAPageIsFoundReadAndTakesPaste) {
    // "Dear Ana " is 9 code units, the emoji 2 more.
    const std::string text = "Dear Ana 😀";
    const auto pid = startBrowser(text);
    ASSERT_TRUE(pid);
    auto application = accessibility_.applicationElement(*pid);
    auto field = application->focusedElement();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextArea);
    EXPECT_EQ(field->isEditable(), true);
    EXPECT_EQ(field->isSecureTextField(), false);
    EXPECT_EQ(field->value(), text);
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{11, 0}));
    auto window = application->focusedWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), kTitle);

    auto front = frontmost_->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_TRUE(service_->focusedElementAcceptsText(*front));
    EXPECT_EQ(onMain<bool>([&](auto done) { service_->isEditableElementFocused(done); }), true);
    // The text before the caret is what a following dictation continues from.
    EXPECT_EQ(service_->collectContext().textBeforeCaret, text);
    // The page takes a new selection a moment later, from its own process.
    ASSERT_TRUE(field->setSelectedTextRange({5, 3}));
    std::optional<std::string> selected;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((selected = field->selectedText()) != "Ana" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(selected, "Ana");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{5, 3}));
}

TEST_F(AtSpiChromiumTest, OfTwoBrowserWindowsTheOneInFrontIsRead) {
    // Both windows keep a focused text area and neither is marked active: the title tells them apart.
    ASSERT_TRUE(startBrowser("Shopping list"));
    ASSERT_TRUE(browser_->openAnotherWindow("Letter to Jon", "Dear Jon"));
    ASSERT_TRUE(waitForFront("Letter to Jon", "Dear Jon"));
    auto front = frontmost_->frontmostApplication();
    ASSERT_TRUE(front);
    auto window = accessibility_.frontApplicationElement(*front)->focusedWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Letter to Jon");
    const AppContext context = service_->collectContext();
    EXPECT_EQ(context.windowTitle, "Letter to Jon");
    EXPECT_EQ(context.textBeforeCaret, "Dear Jon");
}

TEST_F(AtSpiChromiumTest, ABrowserWindowWithoutAFieldInFrontTakesNoPasteThoughAnotherWindowHasOne) {
    ASSERT_TRUE(startBrowser("Shopping list"));
    ASSERT_TRUE(browser_->openAnotherWindow("Opening hours", std::nullopt));
    std::optional<FrontmostApplication> front;
    std::shared_ptr<AccessibilityElement> window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        front = frontmost_->frontmostApplication();
        if (front && front->windowTitle == "Opening hours") {
            window = accessibility_.frontApplicationElement(*front)->focusedWindow();
            if (window && window->title() == "Opening hours") break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(window) << "the page without a field never came to the front through AT-SPI";
    EXPECT_EQ(window->title(), "Opening hours");
    auto focused = accessibility_.frontApplicationElement(*front)->focusedElement();
    if (focused) {
        EXPECT_NE(focused->value(), "Shopping list");
    }
    EXPECT_FALSE(service_->focusedElementAcceptsText(*front));
    // The browser shows its page's tree: nothing editable has the focus, a known "no". On a loaded machine
    // the page's document may still be empty (unknown: it may yet get a field) or slow to answer for a
    // moment; once its tree is there the answer is that "no".
    EditableFocus acceptance = service_->focusedElementAcceptance(*front);
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (acceptance == EditableFocus::Unknown && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        acceptance = service_->focusedElementAcceptance(*front);
    }
    EXPECT_EQ(acceptance, EditableFocus::NotEditable);
    EXPECT_EQ(service_->collectContext().textBeforeCaret, std::nullopt);
}

TEST_F(AtSpiChromiumTest, APageIsAWebAreaWithItsAddressAndTheMeetingProbeReadsBoth) {
    const auto pid = startBrowser("Agenda");
    ASSERT_TRUE(pid);
    auto front = frontmost_->frontmostApplication();
    ASSERT_TRUE(front);
    auto window = accessibility_.frontApplicationElement(*front)->focusedWindow();
    ASSERT_TRUE(window);
    auto page = BrowserMeetingProbe::firstWebArea(window, BrowserMeetingProbe::kWebAreaMaxDepth,
                                                  BrowserMeetingProbe::kWebAreaMaxNodes);
    ASSERT_TRUE(page) << "no web area within reach of the window";
    EXPECT_EQ(page->role(), AccessibilityRole::WebArea);
    const std::string address = "file://" + (folder_ / "page1.html").string();
    EXPECT_EQ(page->url(), address);
    EXPECT_EQ(page->title(), kTitle);
    EXPECT_EQ(window->url(), std::nullopt) << "a window is no page";

    FakeInstalledApplications installed;
    installed.install("chromium", "Chromium", true);
    MeetingApps apps(defaults_, installed);
    BrowserMeetingProbe probe(accessibility_, apps);
    const AXSignals signals = probe.collectBrowserSignals(*pid, front->windowTitle);
    EXPECT_THAT(signals.urls, Contains(address));
    EXPECT_THAT(signals.titles, Contains(kTitle));
    EXPECT_EQ(probe.browserMeeting("chromium", *pid, true, front->windowTitle), std::nullopt);
}

TEST_F(AtSpiChromiumTest, ABrowserWindowsAddressBarIsReadFromItsToolBar) {
    // An ordinary browser window (not an application window): the page in a tab under an address bar.
    const auto page = folder_ / "standup.html";
    std::ofstream(page) << "<!doctype html><title>Standup</title><p>Agenda</p>\n";
    auto arguments = talvora::testing::chromiumArguments("/usr/bin/chromium", folder_ / "profile", page);
    arguments.back() = "file://" + page.string();
    const pid_t browser = talvora::testing::spawnProcess(
        arguments, talvora::testing::environmentWithDisplay(display_->name()), {.ownProcessGroup = true});
    ASSERT_GT(browser, 0);
    std::optional<std::string> address;
    std::optional<FrontmostApplication> front;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!address && std::chrono::steady_clock::now() < deadline) {
        front = frontmost_->frontmostApplication();
        if (front && front->windowTitle && front->windowTitle->starts_with("Standup")) {
            if (auto window = accessibility_.frontApplicationElement(*front)->focusedWindow())
                address = window->addressBarText();
        }
        if (!address) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The page under the tab strip and tool bars is within the probe's reach too, once the browser has
    // put its document into the tree (on a loaded machine that can come well after the address bar).
    std::optional<AXSignals> signals;
    if (address) {
        FakeInstalledApplications installed;
        MeetingApps apps(defaults_, installed);
        BrowserMeetingProbe probe(accessibility_, apps);
        const std::string document = "file://" + page.string();
        const auto documentDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            signals = probe.collectBrowserSignals(front->processIdentifier, front->windowTitle);
            if (std::ranges::find(signals->urls, document) != signals->urls.end() ||
                std::chrono::steady_clock::now() >= documentDeadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    kill(-browser, SIGTERM);
    for (int i = 0; i < 150 && waitpid(browser, nullptr, WNOHANG) != browser; ++i) usleep(20'000);
    kill(-browser, SIGKILL);
    waitpid(browser, nullptr, WNOHANG);
    ASSERT_TRUE(address) << "the address bar was never read";
    RecordProperty("address_bar", *address);
    EXPECT_THAT(*address, HasSubstr("standup.html"));
    ASSERT_TRUE(signals);
    EXPECT_THAT(signals->urls, Contains("file://" + page.string()));
    EXPECT_THAT(signals->urls, Contains(*address));
}

TEST(AtSpiUnavailableTest, ABusThatCannotBeReachedMakesTheConnectionUnavailableWithItsReason) {
    talvora::testing::PrivateSessionBus bare(talvora::testing::PrivateSessionBus::Services::None);
    struct Case {
        std::string name;
        std::optional<std::string> sessionBus;
        std::string reason;
    };
    std::vector<Case> cases{
        {"no session bus", std::nullopt, "there is no D-Bus session bus"},
        {"a session bus that is not there", "unix:path=/nonexistent/talvora-bus",
         "the D-Bus session bus does not answer"},
        {"a session bus without accessibility", bare.address(), "the accessibility bus is not available"},
    };
    if (bare.address().empty()) {
        ADD_FAILURE() << "dbus-daemon did not start";
        cases.pop_back();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = AtSpiConnection::open(c.sessionBus ? c.sessionBus->c_str() : nullptr);
        EXPECT_FALSE(connection->isAvailable());
        EXPECT_THAT(connection->unavailableReason(), HasSubstr(c.reason));
        EXPECT_THAT(
            AtSpiConnection::whyUnavailable(c.sessionBus ? c.sessionBus->c_str() : nullptr).value_or(""),
            HasSubstr(c.reason));
        AtSpiAccessibility accessibility(connection);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(accessibility.applicationElement(0)->focusedElement(), nullptr);
        EXPECT_EQ(accessibility.applicationElement(1)->role(), std::nullopt);
        EXPECT_EQ(accessibility.focusedApplicationStatus(), AccessibilityStatus::APIDisabled);
        EXPECT_EQ(accessibility.enableManualAccessibility(1), AccessibilityStatus::APIDisabled);
        // Asking the bus would wait out a call's timeout at least; a busy machine alone costs a fraction
        // of that.
        EXPECT_LT(secondsSince(start), AtSpiConnection::kCallTimeoutMs / 1000.0 * 0.75)
            << "an unavailable connection answers at once";
    }
}

TEST(AtSpiMainThreadTest, ARequestFromTheRunningEventLoopIsRefusedAndLogged) {
    auto connection = AtSpiConnection::open(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    talvora::testing::LogCapture logs;
    std::optional<int> answer = 0;
    double took = 1;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        const auto start = std::chrono::steady_clock::now();
        answer = connection->run<int>([] { return 1; });
        took = secondsSince(start);
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(answer, std::nullopt);
    // Refused before it is sent: not a call's timeout (nor for good), however busy the machine.
    EXPECT_LT(took, AtSpiConnection::kCallTimeoutMs / 1000.0 * 0.75);
    EXPECT_TRUE(logs.contains("on the main thread"));

    // The same request from a worker thread is served when there is a bus to serve it.
    if (!connection->isAvailable()) GTEST_SKIP() << connection->unavailableReason();
    std::thread([&] { answer = connection->run<int>([] { return 1; }); }).join();
    EXPECT_EQ(answer, 1);
}

} // namespace
} // namespace talvora
