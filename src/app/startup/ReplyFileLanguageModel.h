#pragma once

#include "foundation/Log.h"
#include "platform/OnDeviceLanguageModel.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace talvora {

// The development build's stand-in for a language model, chosen on the command line: every request is
// answered at once with the whole text of one file, read again for each request (a test rewrites it
// between requests). It lets the end-to-end tests drive the features that ask a model through the
// running application, and time what happens after the answer. While the file is not there, a request
// waits for it (until the request is stopped, or for a minute at most): a test holds the answer back
// until the moment it is after, then writes the file (whole, by renaming it into place).
class ReplyFileLanguageModel : public OnDeviceLanguageModel {
public:
    explicit ReplyFileLanguageModel(std::filesystem::path replyFile) : replyFile_(std::move(replyFile)) {}

    LanguageModelAvailability availability() override { return LanguageModelAvailability::available(); }
    std::vector<std::string> supportedLanguages() override { return {"en", "en-US", "en-GB"}; }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override {
        return std::make_shared<Session>(replyFile_);
    }

private:
    class Session : public LanguageModelSession {
    public:
        explicit Session(std::filesystem::path replyFile) : replyFile_(std::move(replyFile)) {}
        void prewarm(const std::optional<std::string>&) override {}
        void respond(const std::string&, const LanguageModelGenerationOptions&, std::stop_token stop,
                     LanguageModelCompletion completion) override {
            answer(stop, std::move(completion));
        }
        void respondGenerating(const std::string&, const LanguageModelGenerationSchema&,
                               const LanguageModelGenerationOptions&, std::stop_token stop,
                               LanguageModelCompletion completion) override {
            answer(stop, std::move(completion));
        }

    private:
        void answer(std::stop_token stop, LanguageModelCompletion completion) {
            if (!completion) return;
            std::error_code error;
            if (!std::filesystem::exists(replyFile_, error)) {
                // Held back by the test: waited for off the caller's thread, which may be the main one.
                log_.info("waiting for the model's answer to be written");
                std::thread([replyFile = replyFile_, stop, completion = std::move(completion)]() mutable {
                    using namespace std::chrono_literals;
                    const auto giveUp = std::chrono::steady_clock::now() + 60s;
                    std::error_code missing;
                    while (!std::filesystem::exists(replyFile, missing)) {
                        if (stop.stop_requested() || std::chrono::steady_clock::now() >= giveUp) {
                            completion(fail(Error::cancelled()));
                            return;
                        }
                        std::this_thread::sleep_for(20ms);
                    }
                    read(replyFile, stop, std::move(completion));
                }).detach();
                return;
            }
            read(replyFile_, stop, std::move(completion));
        }

        static void read(const std::filesystem::path& replyFile, std::stop_token stop,
                         LanguageModelCompletion completion) {
            std::ifstream in(replyFile, std::ios::binary);
            if (!in) {
                completion(fail(
                    LanguageModelGenerationError::make(LanguageModelGenerationError::AssetsUnavailable)));
                return;
            }
            std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (stop.stop_requested()) {
                completion(fail(Error::cancelled()));
                return;
            }
            Logger("ReplyFileLanguageModel").info("model answered with %zu characters", reply.size());
            completion(std::move(reply));
        }

        std::filesystem::path replyFile_;
        Logger log_{"ReplyFileLanguageModel"};
    };

    std::filesystem::path replyFile_;
};

} // namespace talvora
