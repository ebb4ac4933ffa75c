#pragma once

#include "platform/ml/LanguageModelEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::testing {

// A scripted language-model engine for tests. Its vocabulary is the 256 bytes and three special tokens;
// its chat template is the im_start/im_end one. Its "model" answers with the text `reply` gives for
// the rendered conversation: the logits favour, at each step, the next byte of that text and then the
// end token. Sampling is the most likely allowed token (a seeded draw among the best `topK` when not
// greedy), so answers are deterministic. Every prefill and decoding step is counted, and a test may
// hold each step (to stop a request halfway) or make one fail.
class FakeLanguageModelEngine : public ml::LanguageModelEngine {
public:
    static constexpr ml::TokenId kImStart = 256;
    static constexpr ml::TokenId kImEnd = 257;
    static constexpr ml::TokenId kEndOfText = 258;
    static constexpr std::size_t kVocabulary = 259;

    struct Counters {
        std::size_t contexts = 0;
        std::size_t prefills = 0;        // append() calls with more than one token
        std::size_t prefilledTokens = 0; // tokens of those calls
        std::size_t decodeSteps = 0;     // append() calls with one token
        std::size_t interrupted = 0;     // append() calls that found their stop requested
    };

    // The answer to a rendered conversation (which ends with the assistant's turn opened).
    std::function<std::string(const std::string& conversation)> reply = [](const std::string&) {
        return std::string("ok");
    };
    // Runs before every append(), on the worker, with the number of steps so far (a test may block here).
    std::function<void(std::size_t step)> beforeStep;
    std::size_t contextTokens = 4096;
    // Greedy unless a request asks for a draw.
    ml::GenerationDefaults generationDefaults{0.0, 20, 0.8};
    // Schema text -> the one document the fake constraint lets through; a schema not listed is refused.
    std::map<std::string, std::string> constraintDocuments;

    // The im_start/im_end template; what the messages say stays plain bytes.
    Result<std::vector<ml::TokenId>, Error> encodeChat(const std::vector<ml::ChatMessage>& messages,
                                                       bool addGenerationPrompt) const override {
        std::vector<ml::TokenId> ids;
        auto text = [&](const std::string& t) {
            for (unsigned char c : t) ids.push_back(ml::TokenId(c));
        };
        for (const auto& m : messages) {
            ids.push_back(kImStart);
            text(m.role + "\n" + m.content);
            ids.push_back(kImEnd);
            text("\n");
        }
        if (addGenerationPrompt) {
            ids.push_back(kImStart);
            text("assistant\n");
        }
        return ids;
    }

    // Special-token texts become their ids (for tests that build token sequences by hand).
    std::vector<ml::TokenId> tokenize(const std::string& text) const {
        static const std::pair<const char*, ml::TokenId> specials[] = {
            {"<|im_start|>", kImStart}, {"<|im_end|>", kImEnd}, {"<|endoftext|>", kEndOfText}};
        std::vector<ml::TokenId> ids;
        for (std::size_t i = 0; i < text.size();) {
            bool special = false;
            for (const auto& [name, id] : specials) {
                const std::string_view n(name);
                if (text.compare(i, n.size(), n) == 0) {
                    ids.push_back(id);
                    i += n.size();
                    special = true;
                    break;
                }
            }
            if (!special) ids.push_back(ml::TokenId(static_cast<unsigned char>(text[i++])));
        }
        return ids;
    }

    std::string detokenize(const std::vector<ml::TokenId>& tokens) const override {
        std::string text;
        for (auto t : tokens)
            if (t >= 0 && t < 256) text.push_back(char(t));
        return text;
    }

    const std::vector<ml::TokenId>& stopTokens() const override { return stops_; }
    std::size_t vocabularySize() const override { return kVocabulary; }
    std::size_t contextLength() const override { return contextTokens; }
    ml::GenerationDefaults defaults() const override { return generationDefaults; }

    class Context : public ml::EngineContext {
    public:
        explicit Context(FakeLanguageModelEngine& engine) : engine_(engine) {}
        std::size_t length() const override { return tokens_.size(); }
        void truncate(std::size_t length) override { tokens_.resize(std::min(length, tokens_.size())); }
        Result<std::vector<float>, Error> append(const std::vector<ml::TokenId>& tokens,
                                                 std::stop_token stop) override {
            std::size_t step;
            {
                std::lock_guard lock(engine_.mutex_);
                step = engine_.counters_.prefills + engine_.counters_.decodeSteps;
                if (tokens.size() > 1) {
                    ++engine_.counters_.prefills;
                    engine_.counters_.prefilledTokens += tokens.size();
                } else {
                    ++engine_.counters_.decodeSteps;
                }
            }
            {
                std::lock_guard lock(engine_.mutex_);
                engine_.stepStop_ = stop;
            }
            if (engine_.beforeStep) engine_.beforeStep(step);
            if (stop.stop_requested()) {
                std::lock_guard lock(engine_.mutex_);
                ++engine_.counters_.interrupted;
                return fail(Error::cancelled());
            }
            if (engine_.failAtStep && *engine_.failAtStep == step)
                return fail(Error("FakeLanguageModelEngine", 1, "the step failed"));
            tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
            return engine_.logitsAfter(tokens_);
        }

    private:
        FakeLanguageModelEngine& engine_;
        std::vector<ml::TokenId> tokens_;
    };

    std::unique_ptr<ml::EngineContext> newContext() override {
        std::lock_guard lock(mutex_);
        ++counters_.contexts;
        return std::make_unique<Context>(*this);
    }

    Result<ml::TokenId, Error> sample(const std::vector<float>& logits, const ml::SamplingSettings& settings,
                                      const ml::TokenMask* mask, std::mt19937_64& random) const override {
        std::vector<ml::TokenId> order;
        for (std::size_t i = 0; i < logits.size(); ++i)
            if (!mask || mask->test(i)) order.push_back(ml::TokenId(i));
        if (order.empty()) return fail(Error("FakeLanguageModelEngine", 2, "no token allowed"));
        std::stable_sort(order.begin(), order.end(), [&](ml::TokenId a, ml::TokenId b) {
            return logits[std::size_t(a)] > logits[std::size_t(b)];
        });
        if (settings.greedy || settings.topK <= 1) return order.front();
        const std::size_t k = std::min<std::size_t>(order.size(), std::size_t(settings.topK));
        return order[std::uniform_int_distribution<std::size_t>(0, k - 1)(random)];
    }

    // Lets exactly one document through, byte by byte.
    class Constraint : public ml::TokenConstraint {
    public:
        explicit Constraint(std::string document) : document_(std::move(document)) {}
        void allowed(ml::TokenMask& mask) override {
            if (at_ < document_.size()) mask.set(static_cast<unsigned char>(document_[at_]));
        }
        bool advance(ml::TokenId token) override {
            if (at_ >= document_.size() || token != static_cast<unsigned char>(document_[at_])) return false;
            ++at_;
            return true;
        }
        bool complete() const override { return at_ == document_.size(); }

    private:
        std::string document_;
        std::size_t at_ = 0;
    };

    Result<std::unique_ptr<ml::TokenConstraint>, Error>
    constrain(const std::string& jsonSchema) const override {
        auto it = constraintDocuments.find(jsonSchema);
        if (it == constraintDocuments.end())
            return fail(Error("FakeLanguageModelEngine", 3, "the schema is not supported"));
        return std::unique_ptr<ml::TokenConstraint>(std::make_unique<Constraint>(it->second));
    }

    // From beforeStep: holds the step until the caller asks it to stop, at most `limit`; whether it did.
    bool waitForStopOfStep(std::chrono::milliseconds limit) const {
        std::stop_token stop;
        {
            std::lock_guard lock(mutex_);
            stop = stepStop_;
        }
        std::mutex waiting;
        std::condition_variable_any stopped;
        std::unique_lock lock(waiting);
        return stopped.wait_for(lock, stop, limit, [&] { return stop.stop_requested(); });
    }

    Counters counters() const {
        std::lock_guard lock(mutex_);
        return counters_;
    }

    // The step (counted over prefills and decoding steps) that fails, if any.
    std::optional<std::size_t> failAtStep;

private:
    std::vector<float> logitsAfter(const std::vector<ml::TokenId>& tokens) const {
        std::vector<float> logits(kVocabulary, 0.0f);
        // Where the answer being written starts: after the last opened assistant turn.
        static const std::vector<ml::TokenId> opening = [] {
            std::vector<ml::TokenId> ids{kImStart};
            for (char c : std::string("assistant\n")) ids.push_back(ml::TokenId(c));
            return ids;
        }();
        auto start = std::find_end(tokens.begin(), tokens.end(), opening.begin(), opening.end());
        if (start == tokens.end()) {
            logits[kImEnd] = 10.0f;
            return logits;
        }
        const std::size_t promptLength = std::size_t(start - tokens.begin()) + opening.size();
        const std::string written =
            detokenize(std::vector<ml::TokenId>(tokens.begin() + std::ptrdiff_t(promptLength), tokens.end()));
        std::string conversation;
        for (std::size_t i = 0; i < promptLength; ++i) {
            const auto t = tokens[i];
            if (t == kImStart)
                conversation += "<|im_start|>";
            else if (t == kImEnd)
                conversation += "<|im_end|>";
            else if (t == kEndOfText)
                conversation += "<|endoftext|>";
            else
                conversation.push_back(char(t));
        }
        const std::string answer = reply(conversation);
        if (written.size() < answer.size() && answer.compare(0, written.size(), written) == 0)
            logits[static_cast<unsigned char>(answer[written.size()])] = 10.0f;
        else
            logits[kImEnd] = 10.0f;
        // A runner-up, so a draw among the best two can differ from the greedy pick.
        logits['~'] = std::max(logits['~'], 5.0f);
        return logits;
    }

    mutable std::mutex mutex_;
    Counters counters_;
    std::stop_token stepStop_; // the stop the step under way was given
    std::vector<ml::TokenId> stops_{kImEnd, kEndOfText};
};

} // namespace talvora::testing
