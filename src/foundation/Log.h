#pragma once

#include <functional>
#include <string>

namespace talvora {

enum class LogLevel { Debug, Info, Warning, Error, Fault };

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

// Log output of one component ("Launch", "Recording", "SingleInstance", ...). Messages are printf-style
// with public arguments; timings are given in milliseconds by the callers. Lines go to stderr and, when
// the machine has one, to the systemd journal.
class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Something the user may notice, which the application works around.
    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void fault(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void log(LogLevel level, const std::string& message) const;

    const std::string& category() const { return category_; }

    // Process-wide configuration, set once at start-up.
    static void setSubsystem(std::string subsystem);
    static const std::string& subsystem();
    static void setMinimumLevel(LogLevel level);
    // Replaces the output (stderr and journal) while set; tests use it to read log lines.
    using Sink = std::function<void(const LogRecord&)>;
    static void setSink(Sink sink);

private:
    std::string category_;
};

} // namespace talvora
