#include "platform/linux/DBusInstanceChannel.h"

#include <QXmlStreamReader>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace talvora {

namespace {

// The caller's user, as the bus reports it; nothing when it cannot tell.
std::optional<uid_t> userOf(sd_bus_creds* creds) {
    uid_t uid = 0;
    if (sd_bus_creds_get_euid(creds, &uid) >= 0) return uid;
    if (sd_bus_creds_get_uid(creds, &uid) >= 0) return uid;
    return std::nullopt;
}

DBusInstanceChannel::Sender senderOf(sd_bus_message* message) {
    sd_bus_creds* creds = nullptr;
    const int r = sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID | SD_BUS_CREDS_UID, &creds);
    if (r >= 0) {
        const auto uid = userOf(creds);
        sd_bus_creds_unref(creds);
        if (!uid) return DBusInstanceChannel::Sender::Unknown;
        return *uid == geteuid() ? DBusInstanceChannel::Sender::ThisUser
                                 : DBusInstanceChannel::Sender::AnotherUser;
    }
    // A caller that wants no answer (dbus-send without --print-reply) may leave the bus before its
    // message is read, and with it what the bus knows of it. Unique names are never reused, so the
    // name cannot lead to someone else.
    if (r == -ENXIO || r == -ESRCH) return DBusInstanceChannel::Sender::Gone;
    return DBusInstanceChannel::Sender::Unknown;
}

// A D-Bus address value with its %XX escapes undone; nothing when an escape is malformed.
std::optional<std::string> unescapedValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hex(value[i + 1]), low = hex(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Whether only this user (and the superuser) can reach the socket at `path`: the socket, or a folder on
// the way to it, is this user's and lets nobody else through. Group and ACL grants show in the group
// bits, so a folder shared through either counts as open.
bool socketIsThisUsersAlone(const std::string& path) {
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    if (error) return false;
    struct stat info {};
    if (stat(real.c_str(), &info) != 0) return false;
    if (info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    for (auto folder = real.parent_path();; folder = folder.parent_path()) {
        if (stat(folder.c_str(), &info) != 0) return false;
        if (info.st_uid == geteuid() && (info.st_mode & (S_IXGRP | S_IXOTH)) == 0) return true;
        if (folder == folder.root_path() || folder.empty()) return false;
    }
}

// Reads a dbus-daemon configuration as the daemon does, for one question: may it admit a user other than
// the one it runs as? Rules with a user or group attribute decide who connects (without any, only the
// daemon's own user), and <allow_anonymous/> lets clients in without a user at all. Only <allow> rules can
// open the bus, so any of them with a user or group counts, whatever it names; denials only close it.
// The daemon keeps the rules it read at its start until told to reload, and keeps them too when a reload
// finds a file it refuses: a file, or a folder of them, changed since the daemon started, or one it would
// refuse, may not say what it runs, so it counts as admitting others.
class DaemonConfigReader {
public:
    DaemonConfigReader(std::filesystem::path root, double daemonStartedAt)
        : root_(std::move(root)), daemonStartedAt_(daemonStartedAt) {}

    // False when the file, or one it includes, may admit another user or cannot be read whole.
    bool ownerOnly(const std::filesystem::path& file, bool ignoreMissing, int depth = 0) {
        // Includes that deep are a loop.
        if (depth > 16 || !file.is_absolute() || ++files_ > 512) return false;
        const auto seen = within(file);
        std::error_code error;
        const auto status = std::filesystem::status(seen, error);
        if (status.type() == std::filesystem::file_type::not_found)
            return ignoreMissing && !removedSinceStart(seen);
        if (error || status.type() != std::filesystem::file_type::regular) return false;
        if (changedSinceStart(seen)) return false;
        std::ifstream in(seen, std::ios::binary);
        std::string text(kMaxFileBytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (in.bad() || in.gcount() > static_cast<std::streamsize>(kMaxFileBytes)) return false;
        text.resize(static_cast<size_t>(in.gcount()));

        QXmlStreamReader xml(QByteArray::fromStdString(text));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto name = xml.name();
            const auto attributes = xml.attributes();
            // An element the daemon does not know makes it refuse the file (a reload keeps the old rules).
            if (!knownElement(name)) return false;
            if (name == u"allow" && (attributes.hasAttribute(QLatin1String("user")) ||
                                     attributes.hasAttribute(QLatin1String("group"))))
                return false;
            if (name == u"allow_anonymous") return false;
            if (name == u"auth") {
                if (xml.readElementText().trimmed() == u"ANONYMOUS") return false;
            } else if (name == u"include") {
                const bool selinuxOnly = attributes.value(QLatin1String("if_selinux_enabled")) == u"yes";
                const bool optional = attributes.value(QLatin1String("ignore_missing")) == u"yes";
                const auto included = relativeTo(file, xml.readElementText().trimmed().toStdString());
                // What SELinux's contexts file says is not read here.
                if (selinuxOnly) {
                    if (selinuxEnabled()) return false;
                } else if (!ownerOnly(included, optional, depth + 1)) {
                    return false;
                }
            } else if (name == u"includedir") {
                if (!ownerOnlyInFolder(relativeTo(file, xml.readElementText().trimmed().toStdString()),
                                       depth))
                    return false;
            }
        }
        return !xml.hasError();
    }

private:
    static constexpr size_t kMaxFileBytes = 1 << 20;

    static bool knownElement(QStringView name) {
        static constexpr const char16_t* kElements[] = {
            u"busconfig", u"user", u"type", u"fork", u"keep_umask", u"syslog", u"listen", u"pidfile",
            u"auth", u"include", u"includedir", u"servicedir", u"servicehelper", u"policy", u"limit",
            u"allow", u"deny", u"selinux", u"associate", u"apparmor", u"allow_anonymous",
            u"standard_session_servicedirs", u"standard_system_servicedirs"};
        return std::any_of(std::begin(kElements), std::end(kElements),
                           [&](const char16_t* known) { return name == QStringView(known); });
    }

    std::filesystem::path within(const std::filesystem::path& file) const {
        return root_ / file.relative_path();
    }
    static std::filesystem::path relativeTo(const std::filesystem::path& including, const std::string& path) {
        if (path.empty()) return {};
        const std::filesystem::path named(path);
        return named.is_absolute() ? named : including.parent_path() / named;
    }
    bool selinuxEnabled() const {
        std::error_code error;
        return std::filesystem::exists(within("/sys/fs/selinux/enforce"), error) || error;
    }
    // Every entry of `folder` whose name ends in ".conf", as the daemon reads them: hidden names and the
    // bare ".conf" too, through links. What the daemon passes over with a warning, it is not read by it
    // either: a folder of such a name, and a link that leads nowhere. A folder that is not there includes
    // nothing.
    bool ownerOnlyInFolder(const std::filesystem::path& folder, int depth) {
        if (!folder.is_absolute()) return false;
        std::error_code error;
        const auto status = std::filesystem::status(within(folder), error);
        if (status.type() == std::filesystem::file_type::not_found) return !removedSinceStart(within(folder));
        if (error || status.type() != std::filesystem::file_type::directory) return false;
        // A file added, removed or renamed since the start changes the folder.
        if (changedSinceStart(within(folder))) return false;
        std::vector<std::filesystem::path> names;
        for (std::filesystem::directory_iterator it(within(folder), error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename().string().ends_with(".conf")) names.push_back(it->path().filename());
        if (error) return false;
        return std::all_of(names.begin(), names.end(), [&](const auto& name) {
            std::error_code typeError;
            const auto type = std::filesystem::status(within(folder / name), typeError).type();
            if (type == std::filesystem::file_type::directory) return true;
            return ownerOnly(folder / name, /*ignoreMissing=*/true, depth + 1);
        });
    }

    // Whether `path` (or the link at it) was written, or its entries or rights changed, after the daemon
    // started; a path that cannot be inspected counts as changed. The start is known to a clock tick and
    // file times to the kernel's coarse clock: a change just before it counts as after.
    bool changedSinceStart(const std::filesystem::path& path) const {
        constexpr double kSlackSeconds = 0.1;
        const auto changedAt = [](const struct stat& info) {
            const auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
            return std::max(seconds(info.st_mtim), seconds(info.st_ctim));
        };
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return true;
        if (changedAt(info) >= daemonStartedAt_ - kSlackSeconds) return true;
        if (!S_ISLNK(info.st_mode)) return false;
        if (stat(path.c_str(), &info) != 0) return errno != ENOENT;
        return changedAt(info) >= daemonStartedAt_ - kSlackSeconds;
    }

    // Whether `missing` may have been there when the daemon started: the nearest folder above it that is
    // there changed since.
    bool removedSinceStart(const std::filesystem::path& missing) const {
        for (auto folder = missing.parent_path();; folder = folder.parent_path()) {
            struct stat info {};
            if (lstat(folder.c_str(), &info) == 0) return changedSinceStart(folder);
            if (folder == folder.parent_path() || folder.empty()) return true;
        }
    }

    std::filesystem::path root_;
    double daemonStartedAt_;
    int files_ = 0;
};

// What /proc says of a process: its command line, its program's file name (without the " (deleted)" of a
// program replaced since it started) and its user; nothing when any of it cannot be read.
struct ProcessFacts {
    std::vector<std::string> commandLine;
    std::string programName;
    uid_t user = 0;
};

std::optional<ProcessFacts> processFacts(pid_t pid) {
    const std::filesystem::path folder = "/proc/" + std::to_string(pid);
    ProcessFacts facts;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return std::nullopt;
    facts.user = info.st_uid;
    std::error_code error;
    std::string program = std::filesystem::read_symlink(folder / "exe", error).filename().string();
    if (error) return std::nullopt;
    if (constexpr std::string_view deleted = " (deleted)"; program.ends_with(deleted))
        program.resize(program.size() - deleted.size());
    facts.programName = program;
    std::ifstream in(folder / "cmdline", std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');) facts.commandLine.push_back(argument);
    if (facts.commandLine.empty()) return std::nullopt;
    return facts;
}

std::uint64_t monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

} // namespace

// What the bus methods answer with; lives while the channel serves.
struct DBusInstanceChannel::Served {
    Scheduler& main;
    std::string version;
    RequestHandler onRequest;
    Logger& log;
    std::function<Reach()> reach;

    bool accepts(sd_bus_message* message, const char* what) const {
        const Sender sender = senderOf(message);
        // The reach is read only when it decides, as the request is read.
        const Reach reachNow = sender == Sender::Gone ? reach() : Reach::OtherUsers;
        if (DBusInstanceChannel::accepts(sender, reachNow)) return true;
        switch (sender) {
        case Sender::AnotherUser: log.error("%s from another user's program was refused", what); break;
        case Sender::Gone:
            log.error("%s was refused: its program left the bus before it could be identified, and other "
                      "users' programs can reach this bus",
                      what);
            break;
        case Sender::ThisUser:
        case Sender::Unknown:
            log.error("%s was refused: the bus could not say whose program sent it", what);
            break;
        }
        return false;
    }

    static int answerVersion(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* served = static_cast<Served*>(data);
        if (!served->accepts(message, "a version request"))
            return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "not this user's program");
        return sd_bus_reply_method_return(message, "s", served->version.c_str());
    }

    static int answerOpen(sd_bus_message* message, void* data, sd_bus_error*) {
        return takeRequest(message, static_cast<Served*>(data), false);
    }
    static int answerOpenActivated(sd_bus_message* message, void* data, sd_bus_error*) {
        return takeRequest(message, static_cast<Served*>(data), true);
    }

    static int takeRequest(sd_bus_message* message, Served* served, bool withToken) {
        if (!served->accepts(message, "a launch request"))
            return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "not this user's program");
        const char* name = nullptr;
        const char* token = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0 || !name ||
            (withToken && (sd_bus_message_read(message, "s", &token) < 0 || !token)))
            return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS,
                                              withToken ? "expected a request name and an activation token"
                                                        : "expected a request name");
        const auto request = launchRequestNamed(name);
        if (!request)
            return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "unknown request \"%s\"",
                                              name);
        // The token only ever reaches the window system; one that cannot be a token is dropped, and the
        // request is still taken.
        std::string activationToken;
        if (token && *token) {
            if (isUsableActivationToken(token))
                activationToken = token;
            else
                served->log.error(
                    "a launch request's activation token is not one (%zu bytes); the request is "
                    "taken without it",
                    std::strlen(token));
        }
        served->main.post([handler = served->onRequest, value = *request, activationToken] {
            if (handler) handler(value, activationToken);
        });
        return sd_bus_reply_method_return(message, "");
    }
};

const sd_bus_vtable* DBusInstanceChannel::methods() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Version", "", "s", &Served::answerVersion, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Open", "s", "", &Served::answerOpen, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("OpenActivated", "ss", "", &Served::answerOpenActivated, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    return table;
}

DBusInstanceChannel::DBusInstanceChannel(Scheduler& main, std::string name, std::string busAddress)
    : main_(main), name_(std::move(name)), address_(std::move(busAddress)), path_(objectPath(name_)) {}

DBusInstanceChannel::~DBusInstanceChannel() {
    release();
    if (wakeFd_ >= 0) close(wakeFd_);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

void DBusInstanceChannel::release() {
    if (worker_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
        worker_.join();
    }
    if (slot_) slot_ = sd_bus_slot_unref(slot_);
    if (bus_) sd_bus_release_name(bus_, name_.c_str());
}

bool DBusInstanceChannel::accepts(Sender sender, Reach reach) {
    switch (sender) {
    case Sender::ThisUser: return true;
    case Sender::Gone: return reach == Reach::ThisUserOnly;
    case Sender::AnotherUser:
    case Sender::Unknown: return false;
    }
    return false;
}

DBusInstanceChannel::Reach DBusInstanceChannel::reachOf(std::string_view address,
                                                        std::string_view runtimeDirectory) {
    bool any = false;
    while (!address.empty()) {
        const auto end = address.find(';');
        std::string_view entry = address.substr(0, end);
        address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
        if (entry.empty()) continue;
        any = true;
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") return Reach::OtherUsers;
        std::optional<std::string> path;
        std::string_view keys = entry.substr(colon + 1);
        while (!keys.empty()) {
            const auto comma = keys.find(',');
            const std::string_view pair = keys.substr(0, comma);
            keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
            const auto equals = pair.find('=');
            if (equals == std::string_view::npos) return Reach::OtherUsers;
            const std::string_view key = pair.substr(0, equals);
            const auto value = unescapedValue(pair.substr(equals + 1));
            if (!value) return Reach::OtherUsers;
            if (key == "path") {
                path = *value;
            } else if (key == "runtime" && *value == "yes" && !runtimeDirectory.empty()) {
                path = std::string(runtimeDirectory) + "/bus";
            } else if (key != "guid") {
                // An abstract socket is open to every program on the machine; other keys are not known.
                return Reach::OtherUsers;
            }
        }
        if (!path || !socketIsThisUsersAlone(*path)) return Reach::OtherUsers;
    }
    return any ? Reach::ThisUserOnly : Reach::OtherUsers;
}

std::optional<double> DBusInstanceChannel::startTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The program's name, in parentheses, may hold spaces and parentheses itself: fields follow the last.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // The start is the 22nd field, the 20th after the name: clock ticks since boot.
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return std::nullopt;
    timespec boot{}, real{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || clock_gettime(CLOCK_REALTIME, &real) != 0)
        return std::nullopt;
    const double sinceBoot = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9;
    const double now = double(real.tv_sec) + double(real.tv_nsec) / 1e9;
    return now - (sinceBoot - double(ticks) / double(perSecond));
}

DBusInstanceChannel::Reach DBusInstanceChannel::reachOfDaemon(const std::vector<std::string>& commandLine,
                                                              const std::filesystem::path& root,
                                                              double daemonStartedAt) {
    // The daemon reads one configuration file, named once (two are refused).
    std::optional<std::string> config;
    int named = 0;
    for (size_t i = 1; i < commandLine.size(); ++i) {
        const std::string_view argument = commandLine[i];
        if (argument == "--session") {
            config = "/usr/share/dbus-1/session.conf";
        } else if (argument == "--system") {
            config = "/usr/share/dbus-1/system.conf";
        } else if (argument.starts_with("--config-file=")) {
            config = std::string(argument.substr(std::string_view("--config-file=").size()));
        } else if (argument == "--config-file" && i + 1 < commandLine.size()) {
            config = commandLine[++i];
        } else {
            continue;
        }
        ++named;
    }
    // A relative name is relative to where the daemon started, which is not known.
    if (named != 1 || !std::filesystem::path(*config).is_absolute()) return Reach::OtherUsers;
    DaemonConfigReader reader(root, daemonStartedAt);
    return reader.ownerOnly(*config, false) ? Reach::ThisUserOnly : Reach::OtherUsers;
}

DBusInstanceChannel::Reach DBusInstanceChannel::reach() const {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (reachOf(connectedAddress_, runtime ? runtime : "") == Reach::ThisUserOnly) return Reach::ThisUserOnly;
    if (!daemon_) return Reach::OtherUsers;
    const auto daemon = processFacts(*daemon_);
    if (!daemon || daemon->user != geteuid() || daemon->programName != "dbus-daemon")
        return Reach::OtherUsers;
    // Without its start, whether it runs today's files cannot be told.
    const auto started = startTimeOf(*daemon_);
    if (!started) return Reach::OtherUsers;
    return reachOfDaemon(daemon->commandLine, "/proc/" + std::to_string(*daemon_) + "/root", *started);
}

std::optional<pid_t> DBusInstanceChannel::daemonOfThisUser() {
    const auto ask = [this](const char* method) -> std::optional<std::uint32_t> {
        sd_bus_message* reply = nullptr;
        std::uint32_t value = 0;
        const bool read =
            sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               method, nullptr, &reply, "s", "org.freedesktop.DBus") >= 0 &&
            sd_bus_message_read(reply, "u", &value) > 0;
        sd_bus_message_unref(reply);
        return read ? std::optional(value) : std::nullopt;
    };
    const auto user = ask("GetConnectionUnixUser");
    const auto pid = ask("GetConnectionUnixProcessID");
    if (!user || *user != geteuid() || !pid || *pid == 0) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

std::string DBusInstanceChannel::objectPath(std::string_view name) {
    std::string path = "/";
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        path += c == '.' ? '/' : plain ? c : '_';
    }
    return path;
}

bool DBusInstanceChannel::connect() {
    if (bus_) return true;
    if (connectTried_) return false;
    connectTried_ = true;
    std::string address = address_;
    if (address.empty())
        if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address = env;
    if (address.empty()) {
        log_.info("no session bus: another launch cannot reach this copy");
        return false;
    }
    connectedAddress_ = address;
    sd_bus* opened = nullptr;
    if (sd_bus_new(&opened) < 0) return false;
    int r = sd_bus_set_address(opened, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(opened, 1);
    if (r >= 0) r = sd_bus_start(opened);
    if (r < 0) {
        sd_bus_unref(opened);
        log_.error("cannot connect to the session bus (error %d): another launch cannot reach this copy", -r);
        return false;
    }
    sd_bus_set_method_call_timeout(opened, kCallTimeoutMicroseconds);
    bus_ = opened;
    return true;
}

InstanceChannel::Claim DBusInstanceChannel::claim() {
    if (!connect()) return Claim::Unavailable;
    const int r = sd_bus_request_name(bus_, name_.c_str(), 0);
    if (r >= 0 || r == -EALREADY) return Claim::Claimed;
    if (r == -EEXIST) return Claim::HeldByAnother;
    log_.error("the session bus refused the name %s (error %d)", name_.c_str(), -r);
    return Claim::Unavailable;
}

std::optional<std::string> DBusInstanceChannel::holderOfThisUser() {
    if (!connect()) return std::nullopt;
    sd_bus_creds* creds = nullptr;
    if (sd_bus_get_name_creds(bus_, name_.c_str(),
                              SD_BUS_CREDS_UNIQUE_NAME | SD_BUS_CREDS_EUID | SD_BUS_CREDS_UID, &creds) < 0)
        return std::nullopt;
    const char* unique = nullptr;
    std::optional<std::string> holder;
    const auto uid = userOf(creds);
    if (sd_bus_creds_get_unique_name(creds, &unique) >= 0 && unique && uid && *uid == geteuid())
        holder = unique;
    else if (uid && *uid != geteuid())
        log_.error("the name %s is held by another user's program; it is not asked anything", name_.c_str());
    sd_bus_creds_unref(creds);
    return holder;
}

std::optional<std::string> DBusInstanceChannel::holderVersion() {
    const auto holder = holderOfThisUser();
    if (!holder) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> version;
    if (sd_bus_call_method(bus_, holder->c_str(), path_.c_str(), kInterface, "Version", &error, &reply, "") >=
        0) {
        const char* text = nullptr;
        if (sd_bus_message_read(reply, "s", &text) > 0 && text) version = text;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return version;
}

bool DBusInstanceChannel::handOver(LaunchRequest request, const std::string& activationToken) {
    const auto holder = holderOfThisUser();
    if (!holder) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string name(launchRequestName(request));
    const int r = isUsableActivationToken(activationToken)
                      ? sd_bus_call_method(bus_, holder->c_str(), path_.c_str(), kInterface, "OpenActivated",
                                           &error, nullptr, "ss", name.c_str(), activationToken.c_str())
                      : sd_bus_call_method(bus_, holder->c_str(), path_.c_str(), kInterface, "Open", &error,
                                           nullptr, "s", name.c_str());
    if (r < 0)
        log_.error("the running copy refused the request: %s", error.message ? error.message
                                                               : error.name  ? error.name
                                                                             : "no answer");
    sd_bus_error_free(&error);
    return r >= 0;
}

void DBusInstanceChannel::serve(std::string version, RequestHandler onRequest) {
    if (worker_.joinable() || !bus_) return;
    daemon_ = daemonOfThisUser();
    served_ = std::make_unique<Served>(
        Served{main_, std::move(version), std::move(onRequest), log_, [this] { return reach(); }});
    const int r = sd_bus_add_object_vtable(bus_, &slot_, path_.c_str(), kInterface, methods(), served_.get());
    if (r < 0) {
        log_.error("cannot answer later launches on the session bus (error %d)", -r);
        return;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return;
    worker_ = std::thread([this] { run(); });
}

void DBusInstanceChannel::run() {
    for (;;) {
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            log_.error("lost the session bus (error %d): later launches start a copy of their own", -r);
            return;
        }
        if (r > 0) continue;
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                         {wakeFd_, POLLIN, 0}};
        std::uint64_t until = 0;
        int timeout = -1;
        if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
            const std::uint64_t now = monotonicMicroseconds();
            timeout = until <= now
                          ? 0
                          : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, INT_MAX));
        }
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
    }
}

} // namespace talvora
