#pragma once

#include "platform/TranslationEngine.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

// A scripted translator: each pair ("en|es") has a status; sessions answer from a queue of scripted
// results, else with `defaultTranslation` applied to the text. Records the sessions made and the texts
// translated. Thread-safe.
class FakeTranslationEngine : public TranslationEngine {
public:
    struct Request {
        std::string pair; // "source|target", as the session was made
        std::string text;
    };

    void setStatus(std::string source, std::string target, TranslationPairStatus status) {
        std::lock_guard lock(mutex_);
        statuses_[source + "|" + target] = status;
    }
    void setPackage(std::string source, std::string target, std::string package) {
        std::lock_guard lock(mutex_);
        packages_[source + "|" + target] = std::move(package);
    }
    void enqueue(Result<std::string, Error> result) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(result));
    }
    void setDefaultTranslation(std::function<std::string(const std::string&)> translate) {
        std::lock_guard lock(mutex_);
        defaultTranslation_ = std::move(translate);
    }
    std::vector<std::string> sessionsMade() const {
        std::lock_guard lock(mutex_);
        return sessionsMade_;
    }
    std::vector<std::string> statusQueries() const {
        std::lock_guard lock(mutex_);
        return statusQueries_;
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    TranslationPairStatus status(std::string_view source, std::string_view target) override {
        std::lock_guard lock(mutex_);
        const std::string pair = std::string(source) + "|" + std::string(target);
        statusQueries_.push_back(pair);
        auto found = statuses_.find(pair);
        return found == statuses_.end() ? TranslationPairStatus::unsupported : found->second;
    }
    std::optional<std::string> packageFor(std::string_view source, std::string_view target) override {
        std::lock_guard lock(mutex_);
        auto found = packages_.find(std::string(source) + "|" + std::string(target));
        if (found == packages_.end()) return std::nullopt;
        return found->second;
    }
    std::shared_ptr<TranslationPairSession> makeSession(std::string_view source,
                                                        std::string_view target) override {
        std::lock_guard lock(mutex_);
        std::string pair = std::string(source) + "|" + std::string(target);
        sessionsMade_.push_back(pair);
        return std::make_shared<Session>(this, std::move(pair));
    }

private:
    class Session : public TranslationPairSession {
    public:
        Session(FakeTranslationEngine* engine, std::string pair) : engine_(engine), pair_(std::move(pair)) {}
        Result<std::string, Error> translate(const std::string& text, std::stop_token) override {
            return engine_->answer(pair_, text);
        }

    private:
        FakeTranslationEngine* engine_;
        std::string pair_;
    };

    Result<std::string, Error> answer(const std::string& pair, const std::string& text) {
        std::lock_guard lock(mutex_);
        requests_.push_back({pair, text});
        if (!replies_.empty()) {
            auto reply = std::move(replies_.front());
            replies_.pop_front();
            return reply;
        }
        if (defaultTranslation_) return defaultTranslation_(text);
        return "[" + pair + "] " + text;
    }

    mutable std::mutex mutex_;
    std::map<std::string, TranslationPairStatus> statuses_;
    std::map<std::string, std::string> packages_;
    std::deque<Result<std::string, Error>> replies_;
    std::function<std::string(const std::string&)> defaultTranslation_;
    std::vector<std::string> sessionsMade_;
    std::vector<std::string> statusQueries_;
    std::vector<Request> requests_;
};

} // namespace talvora
