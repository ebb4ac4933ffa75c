#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/OnDeviceSpeech.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Reads one analyser's result sequence. Its value, once the sequence ends, is the final results' texts
// concatenated exactly as reported. With a partial callback it also merges volatile and final results
// into the live text and hands it to the callback after every result (on the analyser's thread).
class SpeechResultReader : public std::enable_shared_from_this<SpeechResultReader> {
public:
    using PartialCallback = std::function<void(const std::string&)>;
    using Completion = std::function<void(Result<std::string, Error>)>;

    // The live text never exceeds this many characters (grapheme clusters).
    static constexpr std::size_t kMaxLiveCharacters = 220;

    explicit SpeechResultReader(PartialCallback partial = nullptr);

    // Takes the analyser's results from now on (call before it starts).
    void attach(SpeechAnalyzer& analyzer);

    void handle(const SpeechTranscriptionResult& result);
    // The sequence ended, normally or with its error.
    void finish(Result<void, Error> end);
    // Stops reading: the value becomes the cancellation error unless the sequence already ended.
    void cancel();
    // Runs `completion` once with the value, at once when the sequence has already ended.
    void whenDone(Completion completion);
    bool isDone() const;

    // The live text shown for a committed and a volatile text.
    static std::string displayText(const std::string& committed, const std::string& volatileText);
    // A live text cut to its last kMaxLiveCharacters characters, starting after the first space in them
    // when there is one (unless nothing would remain).
    static std::string liveTail(const std::string& text);

private:
    void complete(Result<std::string, Error> value);

    const PartialCallback partial_;
    mutable std::mutex mutex_;
    std::string finalText_;
    std::string committed_;
    std::optional<Result<std::string, Error>> value_;
    std::vector<Completion> waiters_;
};

} // namespace talvora
