#include "KeldrinCore/Logging.h"

#include "foundation/Log.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace talvora::keldrin {

namespace {

template <class F> std::string shortestText(F value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return std::to_string(value);
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

struct SignpostState {
    std::atomic<bool> enabled{false};
    std::atomic<std::uint64_t> nextId{1};
    std::mutex mutex;
    std::function<void(const std::string&, const std::string&)> sink;
};

SignpostState& signpostState() {
    static SignpostState state;
    return state;
}

void signpostEvent(const Signposter& signposter, const std::string& event) {
    SignpostState& state = signpostState();
    std::function<void(const std::string&, const std::string&)> sink;
    {
        std::lock_guard guard(state.mutex);
        sink = state.sink;
    }
    if (sink) {
        sink(signposter.category(), event);
        return;
    }
    Logger(signposter.category()).debug("%s", event.c_str());
}

} // namespace

std::string logText(std::string_view text) { return std::string(text); }
std::string logText(const char* text) { return text ? std::string(text) : std::string(); }
std::string logText(const std::string& text) { return text; }
std::string logText(bool value) { return value ? "true" : "false"; }
std::string logText(double value) { return shortestText(value); }
std::string logText(float value) { return shortestText(value); }

void Signposter::setEnabled(bool enabled) { signpostState().enabled = enabled; }
bool Signposter::isEnabled() { return signpostState().enabled; }
void Signposter::setEventSink(std::function<void(const std::string&, const std::string&)> sink) {
    std::lock_guard guard(signpostState().mutex);
    signpostState().sink = std::move(sink);
}

std::optional<Logging::LogLevel> Logging::logLevelFromRawValue(int rawValue) {
    if (rawValue < 1 || rawValue > 4) return std::nullopt;
    return static_cast<LogLevel>(rawValue);
}

Logging& Logging::shared() {
    static Logging* logging = new Logging(); // lives for the process, also during static destruction
    return *logging;
}

Logging::LogLevel Logging::logLevel() const {
    std::lock_guard guard(mutex_);
    return logLevel_;
}

void Logging::setLogLevel(LogLevel level) {
    std::lock_guard guard(mutex_);
    logLevel_ = level;
}

Logging::LoggingCallback Logging::loggingCallback() const {
    std::lock_guard guard(mutex_);
    return callback_;
}

void Logging::setLoggingCallback(LoggingCallback callback) {
    std::lock_guard guard(mutex_);
    callback_ = std::move(callback);
}

bool Logging::isLoggingEnabled() const { return logLevel() != LogLevel::none; }

bool Logging::isLoggingEnabled(LogLevel level) const {
    LogLevel current = logLevel();
    return current != LogLevel::none && static_cast<int>(level) >= static_cast<int>(current);
}

Logging::LogLevel Logging::messageLevel(LogType type) {
    switch (type) {
    case LogType::debug: return LogLevel::debug;
    case LogType::info: return LogLevel::info;
    case LogType::error:
    case LogType::fault: return LogLevel::error;
    case LogType::defaultType: return LogLevel::info;
    }
    return LogLevel::info;
}

void Logging::log(const std::vector<std::string>& items, const std::string& separator,
                  const std::optional<std::string>& terminator, LogType type) {
    LogLevel current;
    LoggingCallback callback;
    {
        std::lock_guard guard(mutex_);
        current = logLevel_;
        callback = callback_;
    }
    LogLevel level = messageLevel(type);
    if (current == LogLevel::none || static_cast<int>(level) < static_cast<int>(current)) return;

    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) line += separator;
        line += items[i];
    }
    if (terminator) line += *terminator;

    // Called outside the lock, so a callback may log itself.
    if (callback) {
        callback(line);
        return;
    }
    static const Logger logger("Keldrin");
    switch (type) {
    case LogType::debug: logger.log(talvora::LogLevel::Debug, line); break;
    case LogType::info:
    case LogType::defaultType: logger.log(talvora::LogLevel::Info, line); break;
    case LogType::error: logger.log(talvora::LogLevel::Error, line); break;
    case LogType::fault: logger.log(talvora::LogLevel::Fault, line); break;
    }
}

void Logging::logCurrentMemoryUsage(const std::string& message) {
    if (!shared().isLoggingEnabled(LogLevel::debug)) return;
    debug(message + " - Memory usage: " + std::to_string(getMemoryUsage()) + " MB");
}

std::uint64_t Logging::getMemoryUsage() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) return 0;
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return 0;
    return residentPages * static_cast<std::uint64_t>(pageSize) / 1048576;
}

std::string Logging::formatTimeWithPercentage(double time, double runs, double fullPipelineDuration) {
    double milliseconds = time * 1000;
    double perRun = runs > 0 ? milliseconds / runs : 0;
    double percentage = (milliseconds / fullPipelineDuration) * 100;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%", milliseconds, runs,
                  perRun, percentage);
    return buffer;
}

SignpostInterval Logging::beginSignpost(const std::string& name, const Signposter& signposter) {
    SignpostInterval interval;
    interval.name = name;
    interval.id = signpostState().nextId++;
    interval.begin = std::chrono::steady_clock::now();
    if (Signposter::isEnabled())
        signpostEvent(signposter, "begin " + name + " #" + std::to_string(interval.id));
    return interval;
}

void Logging::endSignpost(const std::string& name, const SignpostInterval& interval,
                          const Signposter& signposter) {
    bool alreadyEnded = *interval.ended;
    *interval.ended = true;
    if (!Signposter::isEnabled()) return;
    std::string event = "end " + name + " #" + std::to_string(interval.id);
    if (alreadyEnded) {
        event += " [Error] Interval already ended";
    } else {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - interval.begin)
                .count();
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, " %.2f ms", ms);
        event += buffer;
    }
    signpostEvent(signposter, event);
}

const Signposter& Logging::audioEncodingSignposter() {
    static const Signposter signposter("AudioEncoding");
    return signposter;
}

const Signposter& Logging::featureExtractorSignposter() {
    static const Signposter signposter("FeatureExtractor");
    return signposter;
}

const Signposter& Logging::transcribeTaskSignposter() {
    static const Signposter signposter("TranscribeTask");
    return signposter;
}

} // namespace talvora::keldrin
