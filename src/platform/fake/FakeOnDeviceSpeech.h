#pragma once

#include "platform/OnDeviceSpeech.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace talvora {

// A scripted analyser. Each operation answers at once with its scripted reply, or, when the reply is
// set to nothing, waits until the test answers it (complete...). Results are emitted by the test or, on
// finalising, from `finalResults`. Calls may come from any thread; handlers run on the caller's thread.
class FakeSpeechAnalyzer : public SpeechAnalyzer {
public:
    using Void = Result<void, Error>;
    using Analysed = Result<std::optional<double>, Error>;

    explicit FakeSpeechAnalyzer(SpeechTranscriberOptions options) : options_(std::move(options)) {}

    // ---- Script ----
    std::optional<SpeechAudioFormat> format = SpeechAudioFormat{16000, 1};
    std::optional<Error> contextError;
    std::optional<Void> startReply = Void{};
    bool acceptsInput = true;
    // On finalising: these results, then the end of the results (unless the stream never ends), then
    // the finalize reply.
    std::vector<SpeechTranscriptionResult> finalResults;
    bool endResultsOnFinalize = true;
    std::optional<Void> finalizeReply = Void{};
    // The final results of analysing a file, by its path, in place of `finalResults`.
    std::map<std::filesystem::path, std::vector<SpeechTranscriptionResult>> resultsByFile;
    // File analysis answers with the file's duration unless scripted otherwise; `holdAnalysis` waits.
    std::optional<Analysed> analyzeReply;
    bool holdAnalysis = false;
    bool answerCancel = true;

    // ---- What happened ----
    const SpeechTranscriberOptions& options() const { return options_; }
    std::vector<std::vector<std::string>> contexts() const {
        return locked([&] { return contexts_; });
    }
    std::vector<std::int16_t> received() const {
        return locked([&] { return received_; });
    }
    int yieldCount() const {
        return locked([&] { return yieldCount_; });
    }
    bool inputFinished() const {
        return locked([&] { return inputFinished_; });
    }
    bool started() const {
        return locked([&] { return startCalls_ > 0; });
    }
    int cancelCount() const {
        return locked([&] { return cancelCount_; });
    }
    int finalizeCount() const {
        return locked([&] { return finalizeCount_; });
    }
    std::optional<double> finalizedThrough() const {
        return locked([&] { return finalizedThrough_; });
    }
    bool hasResultHandlers() const {
        return locked([&] { return static_cast<bool>(onResult_); });
    }

    // ---- Driving ----
    void emit(const SpeechTranscriptionResult& result) {
        ResultHandler handler = locked([&] { return onResult_; });
        if (handler) handler(result);
    }
    void emitVolatile(const std::string& text) { emit(SpeechTranscriptionResult{text, false, {}, {}}); }
    void emitFinal(const std::string& text) { emit(SpeechTranscriptionResult{text, true, {}, {}}); }
    void endResults(Void end = Void{}) {
        EndHandler handler = locked([&]() -> EndHandler {
            if (ended_) return nullptr;
            ended_ = true;
            return onEnd_;
        });
        if (handler) handler(std::move(end));
    }
    void completeStart(Void reply = Void{}) {
        if (auto pending = take(pendingStart_)) pending(std::move(reply));
    }
    void completeFinalize(Void reply = Void{}) {
        if (auto pending = take(pendingFinalize_)) pending(std::move(reply));
    }
    void completeAnalysis(Analysed reply) {
        if (auto pending = take(pendingAnalysis_)) pending(std::move(reply));
    }
    void completeCancel() {
        auto done = take(pendingCancel_);
        if (done) done();
    }
    bool startPending() const {
        return locked([&] { return static_cast<bool>(pendingStart_); });
    }
    bool finalizePending() const {
        return locked([&] { return static_cast<bool>(pendingFinalize_); });
    }
    bool analysisPending() const {
        return locked([&] { return static_cast<bool>(pendingAnalysis_); });
    }
    // How far the analyser says it got; nothing (the default) where it cannot tell.
    void reportAnalysed(std::optional<double> seconds) {
        locked([&] { analysed_ = seconds; });
    }

    // ---- SpeechAnalyzer ----
    void setResultHandlers(ResultHandler onResult, EndHandler onEnd) override {
        std::lock_guard lock(mutex_);
        onResult_ = std::move(onResult);
        onEnd_ = std::move(onEnd);
    }
    Result<void, Error> setContext(const std::vector<std::string>& contextualStrings) override {
        std::lock_guard lock(mutex_);
        contexts_.push_back(contextualStrings);
        if (contextError) return fail(*contextError);
        return {};
    }
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat() override { return format; }
    void start(VoidCompletion completion) override {
        std::optional<Void> reply;
        {
            std::lock_guard lock(mutex_);
            ++startCalls_;
            reply = startReply;
            if (!reply) pendingStart_ = std::move(completion);
        }
        if (reply) completion(*reply);
    }
    bool yieldInput(std::vector<std::int16_t> samples) override {
        std::lock_guard lock(mutex_);
        if (!acceptsInput || inputFinished_ || cancelCount_ > 0) return false;
        ++yieldCount_;
        received_.insert(received_.end(), samples.begin(), samples.end());
        return true;
    }
    void finishInput() override {
        std::lock_guard lock(mutex_);
        inputFinished_ = true;
    }
    void finalizeAndFinishThroughEndOfInput(VoidCompletion completion) override {
        finalize(std::move(completion));
    }
    void analyzeSequence(std::shared_ptr<SpeechAudioFile> file,
                         std::function<void(Analysed)> completion) override {
        std::optional<Analysed> reply;
        {
            std::lock_guard lock(mutex_);
            analysedFile_ = file;
            if (file) {
                auto scripted = resultsByFile.find(file->path());
                if (scripted != resultsByFile.end()) finalResults = scripted->second;
            }
            if (holdAnalysis) {
                pendingAnalysis_ = std::move(completion);
                return;
            }
            if (analyzeReply) {
                reply = analyzeReply;
            } else if (file && file->lengthFrames() > 0) {
                reply = Analysed(
                    std::optional<double>(static_cast<double>(file->lengthFrames()) / file->sampleRate()));
            } else {
                reply = Analysed(std::optional<double>());
            }
        }
        completion(*reply);
    }
    void finalizeAndFinish(double throughTime, VoidCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            finalizedThrough_ = throughTime;
        }
        finalize(std::move(completion));
    }
    void cancelAndFinishNow(std::function<void()> done) override {
        bool answer;
        {
            std::lock_guard lock(mutex_);
            ++cancelCount_;
            answer = answerCancel;
            if (!answer) pendingCancel_ = done;
        }
        if (answer && done) done();
    }
    std::optional<double> analysedSeconds() const override {
        return locked([&] { return analysed_; });
    }

private:
    template <class F> std::invoke_result_t<F&> locked(F f) const {
        std::lock_guard lock(mutex_);
        return f();
    }
    template <class T> T take(T& pending) {
        std::lock_guard lock(mutex_);
        T taken = std::move(pending);
        pending = nullptr;
        return taken;
    }
    void finalize(VoidCompletion completion) {
        std::vector<SpeechTranscriptionResult> results;
        std::optional<Void> reply;
        bool end;
        {
            std::lock_guard lock(mutex_);
            ++finalizeCount_;
            results = finalResults;
            end = endResultsOnFinalize;
            reply = finalizeReply;
            if (!reply) pendingFinalize_ = std::move(completion);
        }
        for (const auto& result : results) emit(result);
        if (end) endResults();
        if (reply) completion(*reply);
    }

    const SpeechTranscriberOptions options_;
    mutable std::mutex mutex_;
    ResultHandler onResult_;
    EndHandler onEnd_;
    bool ended_ = false;
    std::vector<std::vector<std::string>> contexts_;
    std::vector<std::int16_t> received_;
    int yieldCount_ = 0;
    bool inputFinished_ = false;
    int startCalls_ = 0;
    int cancelCount_ = 0;
    int finalizeCount_ = 0;
    std::optional<double> finalizedThrough_;
    std::optional<double> analysed_;
    std::shared_ptr<SpeechAudioFile> analysedFile_;
    VoidCompletion pendingStart_;
    VoidCompletion pendingFinalize_;
    std::function<void(Analysed)> pendingAnalysis_;
    std::function<void()> pendingCancel_;
};

class FakeSpeechAudioFile : public SpeechAudioFile {
public:
    FakeSpeechAudioFile(std::filesystem::path path, std::int64_t frames, double rate)
        : path_(std::move(path)), frames_(frames), rate_(rate) {}
    const std::filesystem::path& path() const override { return path_; }
    std::int64_t lengthFrames() const override { return frames_; }
    double sampleRate() const override { return rate_; }

private:
    std::filesystem::path path_;
    std::int64_t frames_;
    double rate_;
};

// The platform side: locales, assets, reservations, analysers and files, all scripted.
class FakeOnDeviceSpeech : public OnDeviceSpeech {
public:
    using Void = Result<void, Error>;

    // ---- Script ----
    bool available = true;
    std::vector<std::string> supported{"en-US"};
    std::vector<std::string> installed{"en-US"};
    std::vector<std::string> reserved;
    // False: locale queries are never answered.
    bool answerLocaleQueries = true;
    std::optional<Error> installationRequestError;
    // The reply of a download, or nothing to wait for completeInstallation().
    std::optional<Void> installReply = Void{};
    std::optional<Error> reserveError;
    std::optional<Error> makeAnalyzerError;
    // Applied to every new analyser before it is handed out.
    std::function<void(FakeSpeechAnalyzer&)> configureAnalyzer;
    // Handed to every new analyser: the final results of each file it analyses.
    std::map<std::filesystem::path, std::vector<SpeechTranscriptionResult>> resultsByFile;
    // Files that open: path → (frames, sample rate).
    std::map<std::filesystem::path, std::pair<std::int64_t, double>> files;
    bool answerOpenFile = true;

    // ---- What happened ----
    // "release:<locale>", "reserve:<locale>", "install:<locale>" in call order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::shared_ptr<FakeSpeechAnalyzer>> analyzers() const {
        std::lock_guard lock(mutex_);
        return analyzers_;
    }
    std::shared_ptr<FakeSpeechAnalyzer> lastAnalyzer() const {
        std::lock_guard lock(mutex_);
        return analyzers_.empty() ? nullptr : analyzers_.back();
    }
    int localeQueries() const {
        std::lock_guard lock(mutex_);
        return localeQueries_;
    }
    bool installationPending() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(pendingInstall_);
    }
    void completeInstallation(Void reply = Void{}) {
        std::function<void(Void)> pending;
        {
            std::lock_guard lock(mutex_);
            pending = std::move(pendingInstall_);
            pendingInstall_ = nullptr;
        }
        if (pending) pending(std::move(reply));
    }

    // ---- OnDeviceSpeech ----
    bool isTranscriberAvailable() override { return available; }
    void supportedLocales(LocalesCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            ++localeQueries_;
        }
        if (answerLocaleQueries) completion(supported);
    }
    void installedLocales(LocalesCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            ++localeQueries_;
        }
        if (answerLocaleQueries) completion(installed);
    }
    Result<std::shared_ptr<SpeechAssetInstallation>, Error>
    assetInstallationRequest(const SpeechTranscriberOptions& transcriber) override {
        if (installationRequestError) return fail(*installationRequestError);
        if (std::find(installed.begin(), installed.end(), transcriber.locale) != installed.end())
            return std::shared_ptr<SpeechAssetInstallation>();
        return std::shared_ptr<SpeechAssetInstallation>(
            std::make_shared<Installation>(this, transcriber.locale));
    }
    std::vector<std::string> reservedLocales() override { return reserved; }
    void releaseLocale(const std::string& locale) override {
        record("release:" + locale);
        std::erase(reserved, locale);
    }
    Result<void, Error> reserveLocale(const std::string& locale) override {
        record("reserve:" + locale);
        if (reserveError) return fail(*reserveError);
        reserved.push_back(locale);
        return {};
    }
    Result<std::shared_ptr<SpeechAnalyzer>, Error>
    makeAnalyzer(const SpeechTranscriberOptions& transcriber) override {
        if (makeAnalyzerError) return fail(*makeAnalyzerError);
        auto analyzer = std::make_shared<FakeSpeechAnalyzer>(transcriber);
        analyzer->resultsByFile = resultsByFile;
        if (configureAnalyzer) configureAnalyzer(*analyzer);
        {
            std::lock_guard lock(mutex_);
            analyzers_.push_back(analyzer);
        }
        return std::shared_ptr<SpeechAnalyzer>(analyzer);
    }
    void
    openAudioFile(const std::filesystem::path& path,
                  std::function<void(Result<std::shared_ptr<SpeechAudioFile>, Error>)> completion) override {
        if (!answerOpenFile) return;
        auto found = files.find(path);
        if (found == files.end())
            return completion(fail(OnDeviceSpeechError::make(OnDeviceSpeechError::UnreadableAudioFile,
                                                             "The file could not be opened.")));
        completion(std::shared_ptr<SpeechAudioFile>(
            std::make_shared<FakeSpeechAudioFile>(path, found->second.first, found->second.second)));
    }

private:
    class Installation : public SpeechAssetInstallation {
    public:
        Installation(FakeOnDeviceSpeech* owner, std::string locale)
            : owner_(owner), locale_(std::move(locale)) {}
        void downloadAndInstall(std::function<void(Result<void, Error>)> completion) override {
            owner_->record("install:" + locale_);
            std::optional<Void> reply = owner_->installReply;
            std::string locale = locale_;
            FakeOnDeviceSpeech* owner = owner_;
            auto finish = [owner, locale, completion](Void result) {
                if (result) owner->installed.push_back(locale);
                completion(std::move(result));
            };
            if (reply) return finish(*reply);
            std::lock_guard lock(owner_->mutex_);
            owner_->pendingInstall_ = finish;
        }

    private:
        FakeOnDeviceSpeech* owner_;
        std::string locale_;
    };

    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::shared_ptr<FakeSpeechAnalyzer>> analyzers_;
    int localeQueries_ = 0;
    std::function<void(Void)> pendingInstall_;
};

} // namespace talvora
