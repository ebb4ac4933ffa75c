// The launch channel on a D-Bus session bus of the test's own: one channel plays the running copy, others
// the later launches.
#include "platform/linux/DBusInstanceChannel.h"

#include "foundation/ManualScheduler.h"
#include "platform/linux/PulseTestSupport.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace talvora {
namespace {

constexpr const char* kName = "com.talvora.Talvora.channeltest";

// A daemon start later than every file a test writes: the files are the rules it runs.
constexpr double kAfterEveryFile = 1e12;

double secondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class DBusInstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start (test.sh installs dbus)";
    }
    std::unique_ptr<DBusInstanceChannel> channel() {
        return std::make_unique<DBusInstanceChannel>(main_, kName, bus_.address());
    }
    // The running copy: holds the name and answers with `version`; its requests are collected.
    std::unique_ptr<DBusInstanceChannel> runningCopy(const std::string& version) {
        auto running = channel();
        EXPECT_EQ(running->claim(), InstanceChannel::Claim::Claimed);
        running->serve(version, [this](LaunchRequest request, const std::string& token) {
            received_.push_back(request);
            tokens_.push_back(token);
        });
        return running;
    }
    // A raw call to the holder's object, as any program on the bus could make it.
    int callOpen(const char* request, std::string& errorName) {
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, bus_.address().c_str());
        sd_bus_set_bus_client(bus, 1);
        int r = sd_bus_start(bus);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0)
            r = sd_bus_call_method(bus, kName, DBusInstanceChannel::objectPath(kName).c_str(),
                                   DBusInstanceChannel::kInterface, "Open", &error, nullptr, "s", request);
        if (error.name) errorName = error.name;
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return r;
    }

    testing::PrivateSessionBus bus_{testing::PrivateSessionBus::Services::None};
    ManualScheduler main_;
    std::vector<LaunchRequest> received_;
    std::vector<std::string> tokens_;
};

TEST_F(DBusInstanceChannelTest, ALaterLaunchReadsTheVersionAndItsRequestsReachTheRunningCopyOnTheMainThread) {
    auto running = runningCopy("3.0+tag");
    auto later = channel();
    EXPECT_EQ(later->claim(), InstanceChannel::Claim::HeldByAnother);
    EXPECT_EQ(later->holderVersion(), "3.0+tag");
    ASSERT_TRUE(later->handOver(LaunchRequest::ToggleDictation));
    ASSERT_TRUE(later->handOver(LaunchRequest::Reopen));
    // Nothing runs off the main thread: the requests wait for it, in order.
    EXPECT_THAT(received_, ::testing::IsEmpty());
    while (received_.size() < 2 && main_.waitForPosted(5.0)) {
    }
    EXPECT_EQ(received_, (std::vector<LaunchRequest>{LaunchRequest::ToggleDictation, LaunchRequest::Reopen}));
}

// A launch the desktop gave an activation token hands it over with its request, so the running copy's
// window comes to the front; a launch without one, or one whose token cannot be one, hands over only the
// request. Whatever a caller sends as a token, the request itself is taken as it is.
TEST_F(DBusInstanceChannelTest, TheLaunchsActivationTokenTravelsWithItsRequest) {
    auto running = runningCopy("3.0");
    auto later = channel();
    ASSERT_EQ(later->claim(), InstanceChannel::Claim::HeldByAnother);
    const std::string startupId = "gnome-shell/Talvora/4242-0-host_TIME123456";
    ASSERT_TRUE(later->handOver(LaunchRequest::Reopen, startupId));
    ASSERT_TRUE(later->handOver(LaunchRequest::Reopen));
    ASSERT_TRUE(later->handOver(LaunchRequest::ToggleDictation, "with space"));

    // A raw caller's tokens: what cannot be a token is dropped, the request still taken.
    const auto callOpenActivated = [this](const std::string& token) {
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, bus_.address().c_str());
        sd_bus_set_bus_client(bus, 1);
        int r = sd_bus_start(bus);
        if (r >= 0)
            r = sd_bus_call_method(bus, kName, DBusInstanceChannel::objectPath(kName).c_str(),
                                   DBusInstanceChannel::kInterface, "OpenActivated", nullptr, nullptr, "ss",
                                   "reopen", token.c_str());
        sd_bus_flush_close_unref(bus);
        return r;
    };
    const std::string tooLong(kMaxActivationTokenLength + 1, 'a');
    const std::string longest(kMaxActivationTokenLength, 'a');
    for (const std::string& token : {std::string("a\nb"), std::string("$(reboot);`x`\x7f"), tooLong, longest,
                                     std::string("x11-\"quoted\"\\")})
        EXPECT_GE(callOpenActivated(token), 0);
    while (received_.size() < 8 && main_.waitForPosted(5.0)) {
    }
    EXPECT_EQ(received_, (std::vector<LaunchRequest>{LaunchRequest::Reopen, LaunchRequest::Reopen,
                                                     LaunchRequest::ToggleDictation, LaunchRequest::Reopen,
                                                     LaunchRequest::Reopen, LaunchRequest::Reopen,
                                                     LaunchRequest::Reopen, LaunchRequest::Reopen}));
    EXPECT_EQ(tokens_,
              (std::vector<std::string>{startupId, "", "", "", "", "", longest, "x11-\"quoted\"\\"}));
}

TEST(LaunchActivationTokenTest, TheWaylandTokenComesFirstAndOnlyAUsableOneCounts) {
    EXPECT_EQ(launchActivationToken("wayland-token", "x11-id_TIME1"), "wayland-token");
    EXPECT_EQ(launchActivationToken(nullptr, "x11-id_TIME1"), "x11-id_TIME1");
    EXPECT_EQ(launchActivationToken("", "x11-id_TIME1"), "x11-id_TIME1");
    EXPECT_EQ(launchActivationToken("two words", "x11-id_TIME1"), "x11-id_TIME1");
    EXPECT_EQ(launchActivationToken(nullptr, nullptr), "");
    EXPECT_EQ(launchActivationToken("caf\xc3\xa9", nullptr), "");

    // Each variable passed over for what it holds is named, so the launch can say it dropped it; one
    // that is unset or empty is no token to drop.
    struct Case {
        const char* wayland;
        const char* x11;
        std::string token;
        std::vector<std::string> dropped;
    };
    const std::string tooLong(kMaxActivationTokenLength + 1, 'a');
    const Case cases[] = {
        {"two words", "x11-id_TIME1", "x11-id_TIME1", {"XDG_ACTIVATION_TOKEN"}},
        {"caf\xc3\xa9", "bad\ttoken", "", {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}},
        {nullptr, tooLong.c_str(), "", {"DESKTOP_STARTUP_ID"}},
        {"wayland-token", "bad token", "wayland-token", {}},
        {"", nullptr, "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> dropped;
        EXPECT_EQ(launchActivationToken(c.wayland, c.x11,
                                        [&](std::string_view variable) { dropped.emplace_back(variable); }),
                  c.token);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST_F(DBusInstanceChannelTest, AnUnknownRequestIsRefusedAndReachesNothing) {
    auto running = runningCopy("3.0");
    std::string errorName;
    EXPECT_LT(callOpen("format-disk", errorName), 0);
    EXPECT_EQ(errorName, SD_BUS_ERROR_INVALID_ARGS);
    std::string none;
    EXPECT_GE(callOpen("reopen", none), 0) << none;
    ASSERT_TRUE(main_.waitForPosted(5.0));
    EXPECT_EQ(received_, std::vector<LaunchRequest>{LaunchRequest::Reopen});
}

// A caller that wants no answer (as dbus-send without --print-reply) and is gone from the bus by the time
// its request is read: the bus can no longer say who it was. It is taken on a bus only this user can
// reach, and refused where another user's program could have sent it. The request waits in the running
// copy's queue until the caller has left, so the order is certain.
struct GoneCallerCase {
    const char* name;
    testing::PrivateSessionBus::Services bus;
    // Whether the socket is one every user may connect to, so that what the daemon admits decides.
    bool socketOpen;
    bool taken;
};

class DBusInstanceChannelGoneCallerTest : public ::testing::TestWithParam<GoneCallerCase> {};

TEST_P(DBusInstanceChannelGoneCallerTest,
       ARequestFromACallerThatWantedNoAnswerAndLeftIsTakenOnlyOnAPrivateBus) {
    testing::PrivateSessionBus bus(GetParam().bus);
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon did not start (test.sh installs dbus)";
    if (GetParam().socketOpen) {
        ASSERT_EQ(DBusInstanceChannel::reachOf(bus.address(), ""), DBusInstanceChannel::Reach::OtherUsers)
            << bus.address();
    }
    ManualScheduler main;
    std::vector<LaunchRequest> received;
    DBusInstanceChannel running(main, kName, bus.address());
    ASSERT_EQ(running.claim(), InstanceChannel::Claim::Claimed);

    sd_bus* caller = nullptr;
    ASSERT_GE(sd_bus_new(&caller), 0);
    sd_bus_set_address(caller, bus.address().c_str());
    sd_bus_set_bus_client(caller, 1);
    ASSERT_GE(sd_bus_start(caller), 0);
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(caller, &unique), 0);
    const std::string callerName = unique;
    sd_bus_message* request = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(caller, &request, kName,
                                             DBusInstanceChannel::objectPath(kName).c_str(),
                                             DBusInstanceChannel::kInterface, "Open"),
              0);
    sd_bus_message_set_expect_reply(request, 0);
    sd_bus_message_append(request, "s", "toggle-dictation");
    ASSERT_GE(sd_bus_send(caller, request, nullptr), 0);
    sd_bus_message_unref(request);
    sd_bus_flush_close_unref(caller);

    // Gone from the bus, as far as the bus is concerned.
    sd_bus* observer = nullptr;
    ASSERT_GE(sd_bus_new(&observer), 0);
    sd_bus_set_address(observer, bus.address().c_str());
    sd_bus_set_bus_client(observer, 1);
    ASSERT_GE(sd_bus_start(observer), 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        int owned = 1;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(observer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               callerName.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        gone = !owned;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sd_bus_flush_close_unref(observer);
    ASSERT_TRUE(gone);

    testing::LogCapture logs;
    running.serve("3.0", [&received](LaunchRequest r, const std::string&) { received.push_back(r); });
    if (GetParam().taken) {
        ASSERT_TRUE(main.waitForPosted(5.0)) << "the request was not taken";
        EXPECT_EQ(received, std::vector<LaunchRequest>{LaunchRequest::ToggleDictation});
        EXPECT_FALSE(logs.contains("refused"));
    } else {
        // The refusal is logged once the request has been read; nothing reaches the main thread.
        for (int i = 0; i < 500 && !logs.contains("refused"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(logs.contains("other users' programs can reach this bus"));
        EXPECT_FALSE(main.waitForPosted(0.2));
        EXPECT_THAT(received, ::testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buses, DBusInstanceChannelGoneCallerTest,
    ::testing::Values(GoneCallerCase{"OnlyThisUserCanReach", testing::PrivateSessionBus::Services::None,
                                     false, true},
                      // dbus-daemon --session: its socket open to all, but the daemon admits only its user.
                      GoneCallerCase{"TheStandardSessionBus",
                                     testing::PrivateSessionBus::Services::SessionInSharedFolder, true, true},
                      // A configuration with <allow user="*"/>.
                      GoneCallerCase{"OtherUsersCanReach",
                                     testing::PrivateSessionBus::Services::OpenToOtherUsers, true, false}),
    [](const ::testing::TestParamInfo<GoneCallerCase>& info) { return std::string(info.param.name); });

// Another user's program, connected to a bus that admits every user: refused whether it waits for the
// answer or leaves at once, with or without an activation token, and logged.
TEST(DBusInstanceChannelForeignUserTest, AnotherUsersRequestIsRefusedWhetherItWaitsOrLeaves) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to run as root to send as another user";
    testing::PrivateSessionBus bus(testing::PrivateSessionBus::Services::OpenToOtherUsers);
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon did not start (test.sh installs dbus)";
    ManualScheduler main;
    std::vector<LaunchRequest> received;
    DBusInstanceChannel running(main, kName, bus.address());
    ASSERT_EQ(running.claim(), InstanceChannel::Claim::Claimed);
    testing::LogCapture logs;
    running.serve("3.0", [&received](LaunchRequest r, const std::string&) { received.push_back(r); });

    const std::string object = DBusInstanceChannel::objectPath(kName);
    const std::string method = std::string(DBusInstanceChannel::kInterface) + ".Open";
    const auto asNobody = [&](bool waitForAnswer) {
        std::vector<std::string> command{
            "setpriv",   "--reuid=65534",      "--regid=65534",          "--clear-groups",
            "dbus-send", "--type=method_call", "--bus=" + bus.address(), "--dest=" + std::string(kName)};
        if (waitForAnswer) command.push_back("--print-reply");
        command.insert(command.end(), {object, method, "string:toggle-dictation"});
        return testing::runProgram(command);
    };
    EXPECT_NE(asNobody(true), 0) << "the request waiting for its answer was taken";
    EXPECT_EQ(asNobody(false), 0) << "the one-way request was not sent";
    // With an activation token, the same.
    std::vector<std::string> activated{"setpriv",
                                       "--reuid=65534",
                                       "--regid=65534",
                                       "--clear-groups",
                                       "dbus-send",
                                       "--type=method_call",
                                       "--print-reply",
                                       "--bus=" + bus.address(),
                                       "--dest=" + std::string(kName),
                                       object,
                                       std::string(DBusInstanceChannel::kInterface) + ".OpenActivated",
                                       "string:reopen",
                                       "string:token_TIME1"};
    EXPECT_NE(testing::runProgram(activated), 0) << "the request with a token was taken";
    // Each is read and refused, and none reaches the main thread.
    const auto refusals = [&] {
        const auto lines = logs.messages("SingleInstance");
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("refused") != std::string::npos;
        });
    };
    for (int i = 0; i < 500 && refusals() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(refusals(), 3) << ::testing::PrintToString(logs.messages("SingleInstance"));
    EXPECT_FALSE(main.waitForPosted(0.2));
    EXPECT_THAT(received, ::testing::IsEmpty());
}

// The standard session bus (dbus-daemon --session, its socket in a folder such as /tmp, which anyone may
// open): every one-way request of this user's dbus-send is taken, whether or not it is still on the bus when
// read, and another user's program is not let onto the bus at all.
TEST(DBusInstanceChannelSessionBusTest, ThisUsersOneWayRequestsAreAllTakenAndAnotherUserIsNotLetIn) {
    testing::PrivateSessionBus bus(testing::PrivateSessionBus::Services::SessionInSharedFolder);
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon did not start (test.sh installs dbus)";
    ASSERT_EQ(DBusInstanceChannel::reachOf(bus.address(), ""), DBusInstanceChannel::Reach::OtherUsers)
        << "the socket should be open to every user: " << bus.address();
    ManualScheduler main;
    std::vector<LaunchRequest> received;
    DBusInstanceChannel running(main, kName, bus.address());
    ASSERT_EQ(running.claim(), InstanceChannel::Claim::Claimed);
    testing::LogCapture logs;
    running.serve("3.0", [&received](LaunchRequest r, const std::string&) { received.push_back(r); });

    const std::vector<std::string> send{"dbus-send",
                                        "--type=method_call",
                                        "--bus=" + bus.address(),
                                        "--dest=" + std::string(kName),
                                        DBusInstanceChannel::objectPath(kName),
                                        std::string(DBusInstanceChannel::kInterface) + ".Open",
                                        "string:toggle-dictation"};
    constexpr size_t kRequests = 10;
    for (size_t i = 0; i < kRequests; ++i) ASSERT_EQ(testing::runProgram(send), 0);
    while (received.size() < kRequests && main.waitForPosted(10.0)) {
    }
    EXPECT_EQ(received, std::vector<LaunchRequest>(kRequests, LaunchRequest::ToggleDictation));
    EXPECT_FALSE(logs.contains("refused")) << ::testing::PrintToString(logs.messages("SingleInstance"));

    if (geteuid() != 0) return; // sending as another user needs the superuser
    std::vector<std::string> asNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    asNobody.insert(asNobody.end(), send.begin(), send.end());
    EXPECT_NE(testing::runProgram(asNobody), 0) << "another user's program was let onto the bus";
    EXPECT_FALSE(main.waitForPosted(0.2));
    EXPECT_EQ(received.size(), kRequests);
}

// Whom a dbus-daemon admits, from its command line and the configuration files as it sees them.
TEST(DBusInstanceChannelDaemonReachTest, OnlyAConfigurationWithoutUserGroupOrAnonymousRulesKeepsOthersOut) {
    using Reach = DBusInstanceChannel::Reach;
    const std::string head =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n";
    const auto config = [&](const std::string& body) {
        return "<!-- a comment first -->\n" + head + "<busconfig>" + body + "</busconfig>\n";
    };
    // Laid out as a distribution's session configuration: local additions in optional files and folders.
    const std::string session =
        config("<type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy>"
               "<include ignore_missing=\"yes\">/etc/dbus-1/session.conf</include>"
               "<includedir>session.d</includedir><includedir>/etc/dbus-1/session.d</includedir>"
               "<include ignore_missing=\"yes\">/etc/dbus-1/session-local.conf</include>"
               "<include if_selinux_enabled=\"yes\" selinux_root_relative=\"yes\">contexts/dbus_contexts"
               "</include>");
    const std::string sessionFile = "usr/share/dbus-1/session.conf";
    const std::vector<std::string> standard{"dbus-daemon", "--session", "--nofork"};
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Files files;
        std::vector<std::string> commandLine;
        Reach reach;
    };
    const std::vector<Case> cases{
        {"the standard session bus", {{sessionFile, session}}, standard, Reach::ThisUserOnly},
        {"named by its path",
         {{sessionFile, session}},
         {"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf"},
         Reach::ThisUserOnly},
        {"named in the next argument",
         {{sessionFile, session}},
         {"dbus-daemon", "--config-file", "/usr/share/dbus-1/session.conf", "--address=unix:path=/tmp/x"},
         Reach::ThisUserOnly},
        {"only denials of users",
         {{sessionFile, session},
          {"etc/dbus-1/session-local.conf", config("<policy context=\"default\">"
                                                   "<deny user=\"guest\"/><deny group=\"*\"/>"
                                                   "</policy>")}},
         standard,
         Reach::ThisUserOnly},
        {"a policy for a user that admits nobody",
         {{sessionFile, session},
          {"etc/dbus-1/session.d/own.conf", config("<policy user=\"root\"><allow own=\"a.b\"/></policy>")}},
         standard,
         Reach::ThisUserOnly},
        {"a file of the folder not named .conf",
         {{sessionFile, session}, {"etc/dbus-1/session.d/open.conf.disabled", config("<allow user=\"*\"/>")}},
         standard,
         Reach::ThisUserOnly},
        {"every user admitted in a file of the folder named just .conf",
         {{sessionFile, session},
          {"etc/dbus-1/session.d/.conf", config("<policy context=\"default\"><allow user=\"*\"/></policy>")}},
         standard,
         Reach::OtherUsers},
        {"every user admitted in a hidden file of the folder",
         {{sessionFile, session},
          {"etc/dbus-1/session.d/.local.conf",
           config("<policy context=\"default\"><allow user=\"*\"/></policy>")}},
         standard,
         Reach::OtherUsers},
        {"every user admitted in a file of the folder named in capitals",
         {{sessionFile, session},
          {"etc/dbus-1/session.d/open.CONF",
           config("<policy context=\"default\"><allow user=\"*\"/></policy>")}},
         standard,
         Reach::ThisUserOnly},
        {"every user admitted in the folder",
         {{sessionFile, session},
          {"etc/dbus-1/session.d/open.conf",
           config("<policy context=\"default\"><allow user=\"*\"/></policy>")}},
         standard,
         Reach::OtherUsers},
        {"a group admitted in the local file",
         {{sessionFile, session},
          {"etc/dbus-1/session-local.conf", config("<policy context=\"mandatory\"><allow group=\"staff\"/>"
                                                   "</policy>")}},
         standard,
         Reach::OtherUsers},
        {"a user admitted in the folder beside the configuration",
         {{sessionFile, session},
          {"usr/share/dbus-1/session.d/guest.conf",
           config("<policy context=\"default\"><allow user=\"guest\"/>"
                  "</policy>")}},
         standard,
         Reach::OtherUsers},
        {"anonymous clients allowed",
         {{sessionFile, session}, {"etc/dbus-1/session.conf", config("<allow_anonymous/>")}},
         standard,
         Reach::OtherUsers},
        {"the anonymous mechanism",
         {{sessionFile, session}, {"etc/dbus-1/session-local.conf", config("<auth> ANONYMOUS </auth>")}},
         standard,
         Reach::OtherUsers},
        {"a required include missing",
         {{sessionFile, session},
          {"etc/dbus-1/session-local.conf", config("<include>/etc/dbus-1/gone.conf</include>")}},
         standard,
         Reach::OtherUsers},
        {"an include that includes itself",
         {{sessionFile, session},
          {"etc/dbus-1/session-local.conf", config("<include>session-local.conf</include>")}},
         standard,
         Reach::OtherUsers},
        {"a file that is not whole",
         {{sessionFile, session}, {"etc/dbus-1/session-local.conf", head + "<busconfig><policy>"}},
         standard,
         Reach::OtherUsers},
        {"SELinux enabled",
         {{sessionFile, session}, {"sys/fs/selinux/enforce", "1"}},
         standard,
         Reach::OtherUsers},
        {"the system bus",
         {{"usr/share/dbus-1/system.conf",
           config("<policy context=\"default\"><allow user=\"*\"/></policy>")}},
         {"dbus-daemon", "--system"},
         Reach::OtherUsers},
        {"no configuration named", {{sessionFile, session}}, {"dbus-daemon", "--nofork"}, Reach::OtherUsers},
        {"two configurations named",
         {{sessionFile, session}},
         {"dbus-daemon", "--session", "--config-file=/usr/share/dbus-1/session.conf"},
         Reach::OtherUsers},
        {"a relative name",
         {{sessionFile, session}},
         {"dbus-daemon", "--config-file=session.conf"},
         Reach::OtherUsers},
        {"a configuration that is not there", {}, standard, Reach::OtherUsers},
    };
    for (const Case& c : cases) {
        testing::PrivateSessionBus::OwnFolder root(std::filesystem::temp_directory_path());
        for (const auto& [path, contents] : c.files) {
            std::filesystem::create_directories((root / path).parent_path());
            testing::writeFile(root / path, contents);
        }
        EXPECT_EQ(DBusInstanceChannel::reachOfDaemon(c.commandLine, root.path(), kAfterEveryFile), c.reach)
            << c.name;
    }
}

// The daemon runs the rules it read when it started: a file changed since (a rule tightened without a
// restart), a file added to or taken from a folder of them, or a file it would refuse, may not be what it
// runs, and counts as admitting others.
TEST(DBusInstanceChannelDaemonReachTest, AConfigurationChangedSinceTheDaemonStartedMayNotBeWhatItRuns) {
    using Reach = DBusInstanceChannel::Reach;
    const auto config = [](const std::string& body) { return "<busconfig>" + body + "</busconfig>\n"; };
    const std::string session =
        config("<type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow own=\"*\"/></policy>"
               "<includedir>/etc/dbus-1/session.d</includedir>"
               "<include ignore_missing=\"yes\">/etc/dbus-1/session-local.conf</include>");
    const std::string tight = config("<policy context=\"default\"><allow own=\"a.b\"/></policy>");
    const std::vector<std::string> standard{"dbus-daemon", "--session"};
    struct Case {
        const char* name;
        // Relative to the root; written before the test's notion of the daemon's start.
        std::map<std::string, std::string> files;
        double startedSecondsAfterTheFiles; // negative: the daemon started before they were written
        Reach reach;
    };
    const std::vector<Case> cases{
        {"every file older than the daemon",
         {{"usr/share/dbus-1/session.conf", session}, {"etc/dbus-1/session.d/a.conf", tight}}, 5,
         Reach::ThisUserOnly},
        {"the main file changed since", {{"usr/share/dbus-1/session.conf", session}}, -5, Reach::OtherUsers},
        {"an element the daemon does not know",
         {{"usr/share/dbus-1/session.conf", session}, {"etc/dbus-1/session-local.conf", config("<bogus/>")}},
         5, Reach::OtherUsers},
        {"an element the daemon does not know in the folder",
         {{"usr/share/dbus-1/session.conf", session},
          {"etc/dbus-1/session.d/a.conf", config("<policy><allow own=\"x\"/></policy><listenx/>")}},
         5, Reach::OtherUsers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateSessionBus::OwnFolder root(std::filesystem::temp_directory_path());
        for (const auto& [path, contents] : c.files) {
            std::filesystem::create_directories((root / path).parent_path());
            testing::writeFile(root / path, contents);
        }
        EXPECT_EQ(DBusInstanceChannel::reachOfDaemon(standard, root.path(),
                                                     secondsSinceEpoch() + c.startedSecondsAfterTheFiles),
                  c.reach);
    }

    // Against files older than the daemon: a file of the folder tightened, one added, one removed, and
    // the optional local file removed after the start. Each is judged on its own copy of the layout.
    using Change = std::function<void(const std::filesystem::path& root)>;
    const std::vector<std::pair<const char*, Change>> changes{
        {"a file of the folder rewritten",
         [&](const auto& root) { testing::writeFile(root / "etc/dbus-1/session.d/a.conf", tight); }},
        {"a file added to the folder",
         [&](const auto& root) { testing::writeFile(root / "etc/dbus-1/session.d/b.conf", tight); }},
        {"a file taken from the folder",
         [&](const auto& root) { std::filesystem::remove(root / "etc/dbus-1/session.d/a.conf"); }},
        {"the local file taken away",
         [&](const auto& root) { std::filesystem::remove(root / "etc/dbus-1/session-local.conf"); }},
        {"a file's rights changed",
         [&](const auto& root) {
             std::filesystem::permissions(root / "etc/dbus-1/session.d/a.conf", std::filesystem::perms(0600));
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        testing::PrivateSessionBus::OwnFolder root(std::filesystem::temp_directory_path());
        for (const char* path : {"usr/share/dbus-1/session.conf", "etc/dbus-1/session.d/a.conf",
                                 "etc/dbus-1/session-local.conf"}) {
            std::filesystem::create_directories((root / path).parent_path());
            testing::writeFile(root / path, std::string(path).ends_with("session.conf") ? session : tight);
        }
        // The daemon started between the layout and the change: the change is after the start.
        const double started = secondsSinceEpoch();
        EXPECT_EQ(DBusInstanceChannel::reachOfDaemon(standard, root.path(), kAfterEveryFile),
                  Reach::ThisUserOnly);
        change(root.path());
        EXPECT_EQ(DBusInstanceChannel::reachOfDaemon(standard, root.path(), started), Reach::OtherUsers);
    }
}

// A real daemon started with a rule that admits every user, whose file is then tightened without a restart:
// it still admits them, and the reader, which knows when it started, says so.
TEST(DBusInstanceChannelDaemonReachTest, ARuleTightenedWithoutARestartStillCountsAsAdmittingOthers) {
    using Reach = DBusInstanceChannel::Reach;
    if (testing::runProgram({"dbus-daemon", "--version"}) != 0) GTEST_SKIP() << "no dbus-daemon";
    testing::PrivateSessionBus::OwnFolder folder(testing::PrivateSessionBus::kSharedFolder);
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    const auto main = folder / "bus.conf";
    const auto rules = [&](bool open) {
        return "<busconfig><type>session</type><listen>unix:dir=" + folder.path().string() +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy>" +
               std::string(open ? "<policy context=\"default\"><allow user=\"*\"/></policy>" : "") +
               "</busconfig>\n";
    };
    testing::writeFile(main, rules(true));
    const double before = secondsSinceEpoch();
    testing::PrivateSessionBus bus(main);
    const double after = secondsSinceEpoch();
    ASSERT_FALSE(bus.address().empty());
    const auto started = DBusInstanceChannel::startTimeOf(bus.pid());
    ASSERT_TRUE(started);
    // Known to a clock tick.
    EXPECT_GT(*started, before - 0.05);
    EXPECT_LT(*started, after + 0.05);

    // It admits another user as started (asking as one needs the superuser).
    if (geteuid() == 0) {
        EXPECT_EQ(testing::runProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                       "dbus-send", "--bus=" + bus.address(), "--print-reply",
                                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.GetId"}),
                  0)
            << "the daemon did not admit others: the case this stands for did not happen";
    }

    // Tightened now: whether the daemon took the new file up (it may reload a folder it watches, or fail
    // to), what it runs cannot be told from the file.
    testing::writeFile(main, rules(false));
    const std::vector<std::string> commandLine{"dbus-daemon", "--config-file=" + main.string()};
    EXPECT_EQ(DBusInstanceChannel::reachOfDaemon(commandLine, "/", kAfterEveryFile), Reach::ThisUserOnly)
        << "today's file alone keeps others out";
    EXPECT_EQ(DBusInstanceChannel::reachOfDaemon(commandLine, "/", *started), Reach::OtherUsers);
}

// The reader against the daemon itself: seeded layouts of includes, folders of includes with odd names
// (the bare ".conf", hidden ones, names that only look alike, links, links to nothing, folders named like
// files), rules that admit every user in some of them and harmless ones elsewhere. Each is read by our
// reader and run by dbus-daemon, which is asked whether another user (nobody) gets in.
TEST(DBusInstanceChannelDaemonReachTest, TheReaderAgreesWithTheDaemonOnGeneratedConfigurations) {
    namespace fs = std::filesystem;
    using Reach = DBusInstanceChannel::Reach;
    if (geteuid() != 0) GTEST_SKIP() << "asking the daemon as another user needs the superuser";
    if (testing::runProgram({"dbus-daemon", "--version"}) != 0) GTEST_SKIP() << "no dbus-daemon";

    testing::PrivateSessionBus::OwnFolder base(testing::PrivateSessionBus::kSharedFolder);
    fs::permissions(base.path(), fs::perms(0755));
    std::mt19937 random(20261216);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    const std::vector<std::string> opening{"<policy context=\"default\"><allow user=\"*\"/></policy>",
                                           "<policy context=\"mandatory\"><allow group=\"*\"/></policy>",
                                           "<policy context=\"default\"><allow user=\"nobody\"/></policy>"};
    const std::vector<std::string> harmless{
        "<policy context=\"default\"><allow own=\"com.example.A\"/></policy>",
        "<policy user=\"root\"><allow own=\"com.example.B\"/></policy>",
        "<policy context=\"default\"><deny user=\"daemon\"/></policy>",
        "<!-- <policy context=\"default\"><allow user=\"*\"/></policy> -->",
        "<policy context=\"default\"><deny send_destination=\"com.example.C\"/></policy>"};
    const std::vector<std::string> names{".conf", "a.conf",  ".hidden.conf", "b.conf.disabled", "c.CONF",
                                         "conf",  "d.conf~", "..conf",       "10-x.conf",       "e .conf"};
    const auto config = [](const std::string& body) { return "<busconfig>" + body + "</busconfig>\n"; };

    constexpr int kConfigurations = 200;
    int admitted = 0;
    for (int n = 0; n < kConfigurations; ++n) {
        const fs::path folder = base / std::to_string(n);
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0755));
        int files = 0;
        std::string layout; // what was made, for the failure message
        // Elements of a file in `dir`, with what they include made on the way.
        std::function<std::string(const fs::path&, int)> body = [&](const fs::path& dir, int depth) {
            std::string out;
            for (int items = static_cast<int>(random() % 4); items > 0; --items) {
                const int kind = static_cast<int>(random() % 100);
                if (kind < 12) {
                    out += pick(opening);
                } else if (kind < 50 || depth >= 2) {
                    out += pick(harmless);
                } else if (kind < 62) {
                    const fs::path file = folder / ("f" + std::to_string(files++) + ".conf");
                    testing::writeFile(file, config(body(folder, depth + 1)));
                    const bool relative = chance(50);
                    out += "<include>" + (relative ? file.lexically_relative(dir) : file).string() +
                           "</include>";
                    layout += " include " + file.filename().string();
                } else if (kind < 68) {
                    out += "<include ignore_missing=\"yes\">" + (folder / "missing.conf").string() +
                           "</include>";
                } else if (kind < 72) {
                    out += "<includedir>" + (folder / "no-such.d").string() + "</includedir>";
                } else {
                    const fs::path sub = folder / ("d" + std::to_string(files++) + ".d");
                    fs::create_directory(sub);
                    for (int entries = 1 + static_cast<int>(random() % 4); entries > 0; --entries) {
                        const std::string name = pick(names);
                        const fs::path entry = sub / name;
                        if (fs::exists(fs::symlink_status(entry))) continue;
                        const int how = static_cast<int>(random() % 10);
                        // Relative names in it are read from where it is listed.
                        const std::string text = config(body(sub, depth + 1));
                        if (how < 6) {
                            testing::writeFile(entry, text);
                            layout += " " + sub.filename().string() + "/" + name + "=file";
                        } else if (how < 8) {
                            const fs::path target = folder / ("t" + std::to_string(files++) + ".xml");
                            testing::writeFile(target, text);
                            fs::create_symlink(target, entry);
                            layout += " " + sub.filename().string() + "/" + name + "=link";
                        } else if (how < 9) {
                            fs::create_symlink(folder / "nowhere", entry);
                            layout += " " + sub.filename().string() + "/" + name + "=dangling";
                        } else {
                            fs::create_directory(entry);
                            testing::writeFile(entry / "inner.conf", config(pick(opening)));
                            layout += " " + sub.filename().string() + "/" + name + "=folder";
                        }
                    }
                    const bool relative = chance(50);
                    out += "<includedir>" + (relative ? sub.lexically_relative(dir) : sub).string() +
                           "</includedir>";
                }
            }
            return out;
        };
        const fs::path main = folder / "bus.conf";
        testing::writeFile(main, config("<type>session</type><listen>unix:dir=" + folder.string() +
                                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>" +
                                        body(folder, 0)));

        const Reach read =
            DBusInstanceChannel::reachOfDaemon({"dbus-daemon", "--config-file=" + main.string()}, "/", kAfterEveryFile);
        testing::PrivateSessionBus bus(main);
        ASSERT_FALSE(bus.address().empty()) << "the daemon refused configuration " << n << ":" << layout;
        const std::vector<std::string> ask{"dbus-send",
                                           "--bus=" + bus.address(),
                                           "--print-reply",
                                           "--dest=org.freedesktop.DBus",
                                           "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.GetId"};
        ASSERT_EQ(testing::runProgram(ask), 0) << "the daemon's own user was not let in, configuration " << n;
        std::vector<std::string> asNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        asNobody.insert(asNobody.end(), ask.begin(), ask.end());
        const Reach daemon = testing::runProgram(asNobody) == 0 ? Reach::OtherUsers : Reach::ThisUserOnly;
        admitted += daemon == Reach::OtherUsers;
        EXPECT_EQ(read, daemon) << "configuration " << n << " (" << main << "):" << layout;
        if (read != daemon) {
            std::string text;
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file() && entry.path().extension() != "")
                    text += entry.path().string() + ": " + testing::readFile(entry.path()) + "\n";
            ADD_FAILURE() << text;
        }
        fs::remove_all(folder);
    }
    // The generator's layouts go both ways, and often enough for each to count.
    EXPECT_GT(admitted, kConfigurations / 5);
    EXPECT_LT(admitted, kConfigurations * 4 / 5);
}

// Who sent a request, against who can reach the bus.
TEST(DBusInstanceChannelDecisionTest, OnlyThisUsersOrAnUnidentifiableSenderOnAPrivateBusIsAccepted) {
    using Sender = DBusInstanceChannel::Sender;
    using Reach = DBusInstanceChannel::Reach;
    struct Case {
        Sender sender;
        Reach reach;
        bool accepted;
    };
    for (const Case& c :
         {Case{Sender::ThisUser, Reach::ThisUserOnly, true}, Case{Sender::ThisUser, Reach::OtherUsers, true},
          Case{Sender::AnotherUser, Reach::ThisUserOnly, false},
          Case{Sender::AnotherUser, Reach::OtherUsers, false}, Case{Sender::Gone, Reach::ThisUserOnly, true},
          Case{Sender::Gone, Reach::OtherUsers, false}, Case{Sender::Unknown, Reach::ThisUserOnly, false},
          Case{Sender::Unknown, Reach::OtherUsers, false}})
        EXPECT_EQ(DBusInstanceChannel::accepts(c.sender, c.reach), c.accepted)
            << static_cast<int>(c.sender) << "/" << static_cast<int>(c.reach);
}

// Who can reach a bus, judged from its address and the files on the way to its socket.
TEST(DBusInstanceChannelReachTest, OnlyASocketBehindThisUsersClosedFolderIsPrivate) {
    using Reach = DBusInstanceChannel::Reach;
    namespace fs = std::filesystem;
    // In a folder every user may enter, so that only what the test makes decides.
    testing::PrivateSessionBus::OwnFolder root(testing::PrivateSessionBus::kSharedFolder);
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // closed/bus: in a folder only its owner enters. open/bus: a socket anyone may write, in a folder
    // anyone enters. group/bus: the folder lets its group through. open/own: the socket itself closed.
    const auto makeFile = [](const fs::path& file, fs::perms mode) {
        fs::create_directories(file.parent_path());
        testing::writeFile(file, "");
        fs::permissions(file, mode);
    };
    const auto all = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    makeFile(root / "closed/bus", all);
    fs::permissions(root / "closed", fs::perms::owner_all);
    makeFile(root / "open/bus", all);
    makeFile(root / "open/own", fs::perms::owner_read | fs::perms::owner_write);
    makeFile(root / "group/bus", all);
    fs::permissions(root / "group", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(root / "open", all);
    fs::create_directory_symlink(root / "closed", root / "open/link");
    makeFile(root / "runtime/bus", all);
    fs::permissions(root / "runtime", fs::perms::owner_all);

    const std::string r = root.path().string();
    struct Case {
        std::string address;
        Reach reach;
    };
    for (const Case& c : {
             Case{"unix:path=" + r + "/closed/bus", Reach::ThisUserOnly},
             Case{"unix:path=" + r + "/closed/bus,guid=0123456789abcdef0123456789abcdef",
                  Reach::ThisUserOnly},
             Case{"unix:path=" + r + "/open/own", Reach::ThisUserOnly},
             Case{"unix:path=" + r + "/open/link/bus", Reach::ThisUserOnly},
             Case{"unix:path=" + r + "/%63losed/bus", Reach::ThisUserOnly},
             Case{"unix:runtime=yes", Reach::ThisUserOnly},
             Case{"unix:path=" + r + "/open/bus", Reach::OtherUsers},
             Case{"unix:path=" + r + "/group/bus", Reach::OtherUsers},
             Case{"unix:path=" + r + "/closed/missing", Reach::OtherUsers},
             Case{"unix:path=" + r + "/closed/bus;unix:abstract=/tmp/dbus-x", Reach::OtherUsers},
             Case{"unix:abstract=/tmp/dbus-x", Reach::OtherUsers},
             Case{"tcp:host=localhost,port=4000", Reach::OtherUsers},
             Case{"unix:path=" + r + "/%6", Reach::OtherUsers},
             Case{"unix:path=" + r + "/closed/bus,abstract=x", Reach::OtherUsers},
             Case{"", Reach::OtherUsers},
         })
        EXPECT_EQ(DBusInstanceChannel::reachOf(c.address, r + "/runtime"), c.reach) << c.address;
    EXPECT_EQ(DBusInstanceChannel::reachOf("unix:runtime=yes", ""), Reach::OtherUsers) << "no runtime folder";
}

TEST_F(DBusInstanceChannelTest, TheNameComesFreeWhenTheRunningCopyEnds) {
    auto running = runningCopy("1.0");
    auto later = channel();
    EXPECT_EQ(later->claim(), InstanceChannel::Claim::HeldByAnother);
    running.reset();
    // The bus lets go of the name as it sees the connection close.
    bool claimed = false;
    for (int i = 0; i < 500 && !claimed; ++i) {
        claimed = later->claim() == InstanceChannel::Claim::Claimed;
        if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(claimed);
    // A copy that holds the name but serves nothing yet answers no version: the launch replaces it.
    auto third = channel();
    EXPECT_EQ(third->claim(), InstanceChannel::Claim::HeldByAnother);
}

TEST_F(DBusInstanceChannelTest, AQuittingCopyLetsGoOfTheNameAtOnce) {
    auto running = runningCopy("1.0");
    running->release();
    auto later = channel();
    EXPECT_EQ(later->claim(), InstanceChannel::Claim::Claimed);
}

TEST(DBusInstanceChannelWithoutBusTest, NoSessionBusMeansNothingToHandOverTo) {
    ManualScheduler main;
    testing::ScopedSessionBusAddress noBus(std::nullopt);
    DBusInstanceChannel channel(main, kName);
    EXPECT_EQ(channel.claim(), InstanceChannel::Claim::Unavailable);
    EXPECT_EQ(channel.holderVersion(), std::nullopt);
    EXPECT_FALSE(channel.handOver(LaunchRequest::Reopen));
}

} // namespace
} // namespace talvora
