#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace talvora::keldrin {

// Text of one log item, the way string interpolation shows it: texts as they are, integers in decimal,
// floating-point numbers in their shortest round-trip form with at least one decimal ("2.0", "0.1").
std::string logText(std::string_view text);
std::string logText(const char* text);
std::string logText(const std::string& text);
std::string logText(bool value);
std::string logText(double value);
std::string logText(float value);
template <class T>
requires std::is_integral_v<T> std::string logText(T value) { return std::to_string(value); }

// A named category whose intervals bracket the engine's stages. We have no system tracing facility, so an
// interval is a timed debug line in the application log, written only while signposts are enabled.
class Signposter {
public:
    explicit Signposter(std::string category) : category_(std::move(category)) {}
    const std::string& category() const { return category_; }

    static void setEnabled(bool enabled);
    static bool isEnabled();
    // Replaces the output of interval events (tests read them); nothing restores the default output.
    static void setEventSink(std::function<void(const std::string& category, const std::string& event)> sink);

private:
    std::string category_;
};

// The open state of one signpost interval.
class SignpostInterval {
public:
    std::string name;
    std::uint64_t id = 0;
    std::chrono::steady_clock::time_point begin;
    // Shared by copies so that a second end is noticed.
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

// The Whisper engine's one logger. Lines pass when the level admits them and go to the installed callback
// or, without one, to the application log (category "Keldrin"). The level starts at none.
class Logging {
public:
    enum class LogLevel : int { debug = 1, info = 2, error = 3, none = 4 };
    static std::optional<LogLevel> logLevelFromRawValue(int rawValue);

    // The kind of a message, as the platform log names them.
    enum class LogType { debug, info, error, fault, defaultType };

    using LoggingCallback = std::function<void(const std::string& line)>;

    static Logging& shared();

    LogLevel logLevel() const;
    void setLogLevel(LogLevel level);
    LoggingCallback loggingCallback() const;
    void setLoggingCallback(LoggingCallback callback);
    bool isLoggingEnabled() const;
    bool isLoggingEnabled(LogLevel level) const;

    // Joins the items with the separator, appends the terminator when given, and sends the line.
    void log(const std::vector<std::string>& items, const std::string& separator,
             const std::optional<std::string>& terminator, LogType type);

    // Items joined by one space; nothing is formatted when the level drops the message.
    template <class... Items> static void debug(const Items&... items) { emit(LogType::debug, items...); }
    template <class... Items> static void info(const Items&... items) { emit(LogType::info, items...); }
    template <class... Items> static void error(const Items&... items) { emit(LogType::error, items...); }

    static bool loggingEnabled() { return shared().isLoggingEnabled(); }
    static bool loggingEnabled(LogLevel level) { return shared().isLoggingEnabled(level); }
    static void updateLogLevel(LogLevel level) { shared().setLogLevel(level); }
    static void updateCallback(LoggingCallback callback) { shared().setLoggingCallback(std::move(callback)); }

    // "<message> - Memory usage: <resident MiB> MB" at debug level.
    static void logCurrentMemoryUsage(const std::string& message);
    // Resident memory of the process in whole mebibytes; 0 when it cannot be read.
    static std::uint64_t getMemoryUsage();

    // "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%" of the duration (seconds), the runs and the share of
    // the full pipeline duration (milliseconds).
    static std::string formatTimeWithPercentage(double time, double runs, double fullPipelineDuration);

    static SignpostInterval beginSignpost(const std::string& name, const Signposter& signposter);
    static void endSignpost(const std::string& name, const SignpostInterval& interval,
                            const Signposter& signposter);

    // The engine's stage categories.
    static const Signposter& audioEncodingSignposter();
    static const Signposter& featureExtractorSignposter();
    static const Signposter& transcribeTaskSignposter();

    static LogLevel messageLevel(LogType type);

private:
    Logging() = default;

    template <class... Items> static void emit(LogType type, const Items&... items) {
        Logging& logging = shared();
        if (!logging.isLoggingEnabled(messageLevel(type))) return;
        logging.log({logText(items)...}, " ", std::nullopt, type);
    }

    mutable std::mutex mutex_;
    LogLevel logLevel_ = LogLevel::none;
    LoggingCallback callback_;
};

} // namespace talvora::keldrin
