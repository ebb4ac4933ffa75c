#include "platform/linux/ApertiumTranslationEngine.h"

#include "foundation/Text.h"

#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace talvora {

namespace {

// ISO 639-3 codes of the languages Apertium's Debian pairs use, with their two-letter codes.
const std::map<std::string_view, std::string_view>& twoLetterCodes() {
    static const std::map<std::string_view, std::string_view> codes{
        {"afr", "af"}, {"ara", "ar"}, {"arg", "an"}, {"bel", "be"}, {"bre", "br"}, {"bul", "bg"},
        {"cat", "ca"}, {"dan", "da"}, {"deu", "de"}, {"eng", "en"}, {"epo", "eo"}, {"eus", "eu"},
        {"fra", "fr"}, {"glg", "gl"}, {"hin", "hi"}, {"ind", "id"}, {"isl", "is"}, {"ita", "it"},
        {"jpn", "ja"}, {"kor", "ko"}, {"mkd", "mk"}, {"nld", "nl"}, {"nno", "nn"}, {"nob", "nb"},
        {"nor", "no"}, {"oci", "oc"}, {"pol", "pl"}, {"por", "pt"}, {"ron", "ro"}, {"rus", "ru"},
        {"slv", "sl"}, {"spa", "es"}, {"srd", "sc"}, {"swe", "sv"}, {"tur", "tr"}, {"ukr", "uk"},
        {"urd", "ur"}, {"zho", "zh"}};
    return codes;
}

struct Mode {
    std::string name;    // "spa-eng_US"
    std::string source;  // "es"
    std::string target;  // "en"
    std::string variant; // "US", or empty
};

std::optional<Mode> parseMode(std::string_view name) {
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::string_view source = name.substr(0, dash);
    std::string_view rest = name.substr(dash + 1);
    // Debugging modes carry further parts ("eng-spa-morph"): not translations.
    if (rest.empty() || rest.find('-') != std::string_view::npos) return std::nullopt;
    std::string_view variant;
    if (const size_t underscore = rest.find('_'); underscore != std::string_view::npos) {
        variant = rest.substr(underscore + 1);
        rest = rest.substr(0, underscore);
    }
    if (rest.empty()) return std::nullopt;
    return Mode{std::string(name), ApertiumTranslationEngine::normalisedLanguage(source),
                ApertiumTranslationEngine::normalisedLanguage(rest), std::string(variant)};
}

std::string regionOf(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())), status);
    if (U_FAILURE(status)) return {};
    return locale.getCountry();
}

Error engineError(ApertiumTranslationEngine::ErrorCode code, std::string message) {
    return Error(ApertiumTranslationEngine::kErrorDomain, code, std::move(message));
}

// Keeps a broken pipe from killing the process while this thread writes to a child that has exited:
// the write fails with EPIPE instead, and the signal it raised is taken back before the mask is restored.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
};

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = Fd(fds[0]);
        write = Fd(fds[1]);
        return true;
    }
};

struct ChildRun {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

enum class ChildFailure { cannotStart, notFound, timedOut, stopped, outputTooLarge };

// Runs the program with its arguments (no shell), the input on its standard input, and collects both
// outputs. Its whole process group is killed when it overruns the time or the output limit, or when a
// stop is requested.
Result<ChildRun, ChildFailure> runChild(const std::vector<std::string>& arguments, const std::string& input,
                                        double timeoutSeconds, size_t maxOutputBytes, std::stop_token stop) {
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) return fail(ChildFailure::cannotStart);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that the pipeline it starts can be ended with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return fail(spawned == ENOENT ? ChildFailure::notFound : ChildFailure::cannotStart);
    in.read.reset();
    out.write.reset();
    err.write.reset();
    ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);

    SigpipeBlock sigpipe;
    ChildRun run;
    size_t written = 0;
    if (input.empty()) in.write.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::optional<ChildFailure> failure;
    char buffer[16384];
    while (out.read.get() >= 0 || err.read.get() >= 0) {
        if (stop.stop_requested()) {
            failure = ChildFailure::stopped;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            failure = ChildFailure::timedOut;
            break;
        }
        pollfd fds[3];
        nfds_t count = 0;
        auto watch = [&](const Fd& fd, short events) {
            if (fd.get() >= 0) fds[count++] = {fd.get(), events, 0};
        };
        watch(in.write, POLLOUT);
        watch(out.read, POLLIN);
        watch(err.read, POLLIN);
        // Short waits, so that a stop request is seen soon.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int ready = ::poll(fds, count, static_cast<int>(std::clamp<long long>(left, 1, 50)));
        if (ready < 0 && errno != EINTR) {
            failure = ChildFailure::cannotStart;
            break;
        }
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in.write.get()) {
                const ssize_t n = ::write(in.write.get(), input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                // Done, or the child stopped reading (it failed: its error output tells why).
                if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in.write.reset();
                continue;
            }
            Fd& source = fds[i].fd == out.read.get() ? out.read : err.read;
            std::string& sink = &source == &out.read ? run.output : run.errors;
            const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
            if (n > 0) {
                sink.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                source.reset();
            }
        }
        if (run.output.size() > maxOutputBytes || run.errors.size() > maxOutputBytes) {
            failure = ChildFailure::outputTooLarge;
            break;
        }
    }
    if (failure) ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure) return fail(*failure);
    run.exitCode =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return run;
}

// The first lines of the program's complaint, for the message.
std::string complaint(const std::string& errors) {
    std::string text(text::trimmed(errors));
    constexpr size_t kLimit = 300;
    if (text.size() > kLimit) {
        size_t cut = kLimit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "\u2026";
    }
    return text;
}

class ApertiumSession : public TranslationPairSession {
public:
    ApertiumSession(ApertiumTranslationEngine::Options options, std::string mode)
        : options_(std::move(options)), mode_(std::move(mode)) {}

    Result<std::string, Error> translate(const std::string& text, std::stop_token stop) override {
        if (text.size() > options_.maxInputBytes)
            return fail(engineError(ApertiumTranslationEngine::tooLong,
                                    "The text is too long to translate (more than " +
                                        std::to_string(options_.maxInputBytes / 1024) + " KB)."));
        // -u: unknown words are left as they are, without Apertium's "*" marks.
        const std::vector<std::string> arguments{options_.program, "-u", "-f", "txt", mode_};
        auto run = runChild(arguments, text, options_.timeoutSeconds, options_.maxOutputBytes, stop);
        if (!run) {
            switch (run.error()) {
            case ChildFailure::notFound:
                return fail(
                    engineError(ApertiumTranslationEngine::notInstalled,
                                "Apertium is not installed. Install it with: sudo apt install apertium"));
            case ChildFailure::timedOut: {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.0f", options_.timeoutSeconds);
                return fail(
                    engineError(ApertiumTranslationEngine::timedOut,
                                "Apertium did not finish within " + std::string(seconds) + " seconds."));
            }
            case ChildFailure::stopped: return fail(Error::cancelled());
            case ChildFailure::outputTooLarge:
                return fail(
                    engineError(ApertiumTranslationEngine::failed,
                                "Apertium's output was unexpectedly large; the translation was stopped."));
            case ChildFailure::cannotStart: break;
            }
            return fail(engineError(ApertiumTranslationEngine::failed, "Apertium could not be started."));
        }
        if (run->exitCode != 0) {
            std::string message = "Apertium failed (exit status " + std::to_string(run->exitCode) + ")";
            const std::string said = complaint(run->errors);
            message += said.empty() ? "." : ": " + said;
            return fail(engineError(ApertiumTranslationEngine::failed, std::move(message)));
        }
        return std::move(run->output);
    }

private:
    ApertiumTranslationEngine::Options options_;
    std::string mode_;
};

// A pair whose mode went away after its status was read.
class MissingPairSession : public TranslationPairSession {
public:
    Result<std::string, Error> translate(const std::string&, std::stop_token) override {
        return fail(engineError(ApertiumTranslationEngine::failed,
                                "Apertium's data for this language pair is no longer installed."));
    }
};

} // namespace

ApertiumTranslationEngine::ApertiumTranslationEngine() : ApertiumTranslationEngine(Options{}) {}

ApertiumTranslationEngine::ApertiumTranslationEngine(Options options) : options_(std::move(options)) {}

std::string ApertiumTranslationEngine::normalisedLanguage(std::string_view code) {
    std::string lowered = text::lowercased(code);
    // The language subtag alone: "es-ES", "pt_BR" and "zh-Hans" name their language.
    if (const size_t cut = lowered.find_first_of("-_"); cut != std::string::npos) lowered.resize(cut);
    const auto& codes = twoLetterCodes();
    if (auto found = codes.find(lowered); found != codes.end()) return std::string(found->second);
    return lowered;
}

const std::vector<ApertiumTranslationEngine::PackagedPair>& ApertiumTranslationEngine::packagedPairs() {
    // Debian 12's Apertium pairs that translate into one of the translator's target languages.
    static const std::vector<PackagedPair> pairs{
        {"af", "nl", "apertium-afr-nld"},  {"ca", "en", "apertium-eng-cat"},
        {"es", "en", "apertium-eng-spa"},  {"gl", "en", "apertium-en-gl"},
        {"eu", "en", "apertium-eu-en"},    {"is", "en", "apertium-isl-eng"},
        {"mk", "en", "apertium-mkd-eng"},  {"br", "fr", "apertium-br-fr"},
        {"es", "fr", "apertium-fr-es"},    {"ca", "fr", "apertium-fra-cat"},
        {"oc", "fr", "apertium-oci-fra"},  {"ca", "it", "apertium-cat-ita"},
        {"es", "it", "apertium-spa-ita"},  {"sc", "it", "apertium-srd-ita"},
        {"es", "pt", "apertium-es-pt"},    {"ca", "pt", "apertium-por-cat"},
        {"gl", "pt", "apertium-pt-gl"},    {"be", "ru", "apertium-bel-rus"},
        {"uk", "ru", "apertium-rus-ukr"},  {"en", "es", "apertium-eng-spa"},
        {"fr", "es", "apertium-fr-es"},    {"gl", "es", "apertium-es-gl"},
        {"pt", "es", "apertium-es-pt"},    {"ro", "es", "apertium-es-ro"},
        {"eu", "es", "apertium-eu-es"},    {"oc", "es", "apertium-oc-es"},
        {"ast", "es", "apertium-spa-ast"}, {"an", "es", "apertium-spa-arg"},
        {"ca", "es", "apertium-spa-cat"},  {"it", "es", "apertium-spa-ita"},
        {"ur", "hi", "apertium-urd-hin"},  {"szl", "pl", "apertium-pol-szl"},
    };
    return pairs;
}

std::vector<std::string> ApertiumTranslationEngine::installedModes() const {
    std::vector<std::string> modes;
    std::error_code error;
    std::filesystem::directory_iterator entries(options_.modesDirectory, error);
    if (error) return modes;
    for (const auto& entry : entries) {
        const auto& path = entry.path();
        if (path.extension() != ".mode") continue;
        if (!entry.is_regular_file(error)) continue;
        const std::string name = path.stem().string();
        if (parseMode(name)) modes.push_back(name);
    }
    std::sort(modes.begin(), modes.end());
    return modes;
}

std::optional<std::string> ApertiumTranslationEngine::modeFor(std::string_view source,
                                                              std::string_view target) const {
    const std::string from = normalisedLanguage(source);
    const std::string into = normalisedLanguage(target);
    const std::string region = regionOf(target);
    std::optional<std::string> plain;
    std::optional<std::string> first;
    for (const auto& name : installedModes()) {
        auto mode = parseMode(name);
        if (!mode || mode->source != from || mode->target != into) continue;
        if (!region.empty() && text::uppercased(mode->variant) == region) return name;
        if (mode->variant.empty() && !plain) plain = name;
        if (!first) first = name;
    }
    return plain ? plain : first;
}

TranslationPairStatus ApertiumTranslationEngine::status(std::string_view source, std::string_view target) {
    if (modeFor(source, target)) return TranslationPairStatus::installed;
    return packageFor(source, target) ? TranslationPairStatus::supported : TranslationPairStatus::unsupported;
}

std::optional<std::string> ApertiumTranslationEngine::packageFor(std::string_view source,
                                                                 std::string_view target) {
    const std::string from = normalisedLanguage(source);
    const std::string into = normalisedLanguage(target);
    for (const auto& pair : packagedPairs())
        if (pair.source == from && pair.target == into) return std::string(pair.package);
    return std::nullopt;
}

std::shared_ptr<TranslationPairSession> ApertiumTranslationEngine::makeSession(std::string_view source,
                                                                               std::string_view target) {
    auto mode = modeFor(source, target);
    if (!mode) return std::make_shared<MissingPairSession>();
    return std::make_shared<ApertiumSession>(options_, std::move(*mode));
}

} // namespace talvora
