#include "foundation/Log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <vector>

#ifdef TALVORA_HAVE_SYSTEMD
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace talvora {

namespace {

struct LogState {
    std::mutex mutex;
    std::string subsystem = "talvora";
    Logger::Sink sink;
    std::atomic<int> minimumLevel{static_cast<int>(LogLevel::Info)};
    int journal = -1; // -1 unknown, 0 absent, 1 present
};

LogState& state() {
    static LogState s;
    return s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
    }
    return "info";
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return format;
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

void writeOut(const LogRecord& record, bool useJournal) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s.%03d %s[%s] %s: %s\n", stamp, millis, record.subsystem.c_str(),
                 record.category.c_str(), levelName(record.level), record.message.c_str());
#ifdef TALVORA_HAVE_SYSTEMD
    if (useJournal) {
        int priority = record.level == LogLevel::Debug     ? LOG_DEBUG
                       : record.level == LogLevel::Info    ? LOG_INFO
                       : record.level == LogLevel::Warning ? LOG_WARNING
                       : record.level == LogLevel::Error   ? LOG_ERR
                                                           : LOG_CRIT;
        sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priority, "SYSLOG_IDENTIFIER=%s",
                        record.subsystem.c_str(), "TALVORA_CATEGORY=%s", record.category.c_str(), nullptr);
    }
#else
    (void)useJournal;
#endif
}

void emitMessage(LogLevel level, const std::string& category, std::string message) {
    auto& s = state();
    if (static_cast<int>(level) < s.minimumLevel.load()) return;
    Logger::Sink sink;
    LogRecord record{level, {}, category, std::move(message)};
    bool useJournal = false;
    {
        std::lock_guard lock(s.mutex);
        record.subsystem = s.subsystem;
        sink = s.sink;
        if (s.journal < 0) s.journal = access("/run/systemd/journal/socket", W_OK) == 0 ? 1 : 0;
        useJournal = s.journal == 1;
    }
    if (sink)
        sink(record);
    else
        writeOut(record, useJournal);
}

} // namespace

#define TALVORA_LOG_BODY(level)                                                                              \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    std::string message = vformat(format, args);                                                             \
    va_end(args);                                                                                            \
    emitMessage(level, category_, std::move(message));

void Logger::debug(const char* format, ...) const {
    if (static_cast<int>(LogLevel::Debug) < state().minimumLevel.load()) return;
    TALVORA_LOG_BODY(LogLevel::Debug)
}
void Logger::info(const char* format, ...) const { TALVORA_LOG_BODY(LogLevel::Info) }
void Logger::warning(const char* format, ...) const { TALVORA_LOG_BODY(LogLevel::Warning) }
void Logger::error(const char* format, ...) const { TALVORA_LOG_BODY(LogLevel::Error) }
void Logger::fault(const char* format, ...) const { TALVORA_LOG_BODY(LogLevel::Fault) }

#undef TALVORA_LOG_BODY

void Logger::log(LogLevel level, const std::string& message) const { emitMessage(level, category_, message); }

void Logger::setSubsystem(std::string subsystem) {
    std::lock_guard lock(state().mutex);
    state().subsystem = std::move(subsystem);
}

const std::string& Logger::subsystem() {
    std::lock_guard lock(state().mutex);
    return state().subsystem;
}

void Logger::setMinimumLevel(LogLevel level) { state().minimumLevel = static_cast<int>(level); }

void Logger::setSink(Sink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = std::move(sink);
}

} // namespace talvora
