#include "Transcription/SpeechResultReader.h"

#include "foundation/Text.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace talvora {

SpeechResultReader::SpeechResultReader(PartialCallback partial) : partial_(std::move(partial)) {}

void SpeechResultReader::attach(SpeechAnalyzer& analyzer) {
    std::weak_ptr<SpeechResultReader> weak = weak_from_this();
    analyzer.setResultHandlers(
        [weak](const SpeechTranscriptionResult& result) {
            if (auto self = weak.lock()) self->handle(result);
        },
        [weak](Result<void, Error> end) {
            if (auto self = weak.lock()) self->finish(std::move(end));
        });
}

void SpeechResultReader::handle(const SpeechTranscriptionResult& result) {
    std::string live;
    {
        std::lock_guard lock(mutex_);
        if (value_) return; // cancelled or ended: later results are not read
        if (!partial_) {
            // Without live text the transcriber reports final results only; anything else is a guess that
            // must not end up in the transcript.
            if (result.isFinal) finalText_ += result.text;
            return;
        }
        std::string volatileText;
        if (result.isFinal) {
            finalText_ += result.text;
            std::string trimmed(text::trimmed(result.text));
            if (!trimmed.empty()) committed_ = committed_.empty() ? trimmed : committed_ + " " + trimmed;
        } else {
            volatileText = std::string(text::trimmed(result.text));
        }
        live = liveTail(displayText(committed_, volatileText));
    }
    partial_(live);
}

void SpeechResultReader::finish(Result<void, Error> end) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = finalText_;
    }
    if (end.ok())
        complete(std::move(text));
    else
        complete(fail(end.error()));
}

void SpeechResultReader::cancel() { complete(fail(Error::cancelled())); }

void SpeechResultReader::complete(Result<std::string, Error> value) {
    std::vector<Completion> waiters;
    {
        std::lock_guard lock(mutex_);
        if (value_) return;
        value_ = std::move(value);
        waiters.swap(waiters_);
    }
    for (auto& waiter : waiters) waiter(*value_);
}

void SpeechResultReader::whenDone(Completion completion) {
    {
        std::lock_guard lock(mutex_);
        if (!value_) {
            waiters_.push_back(std::move(completion));
            return;
        }
    }
    completion(*value_);
}

bool SpeechResultReader::isDone() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
}

std::string SpeechResultReader::displayText(const std::string& committed, const std::string& volatileText) {
    if (committed.empty()) return volatileText;
    if (volatileText.empty()) return committed;
    return committed + " " + volatileText;
}

std::string SpeechResultReader::liveTail(const std::string& text) {
    // Quick exit: fewer bytes than the limit means fewer characters too.
    if (text.size() <= kMaxLiveCharacters) return text;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return text;
    characters->setText(unicode);
    // Walk back kMaxLiveCharacters character boundaries from the end.
    int32_t start = characters->last();
    std::size_t count = 0;
    while (count < kMaxLiveCharacters) {
        int32_t previous = characters->previous();
        if (previous == icu::BreakIterator::DONE) return text; // not longer than the limit
        start = previous;
        ++count;
    }
    if (characters->previous() == icu::BreakIterator::DONE) return text; // exactly the limit
    std::string tail;
    unicode.tempSubString(start).toUTF8String(tail);
    size_t space = tail.find(' ');
    if (space != std::string::npos && space + 1 < tail.size()) tail.erase(0, space + 1);
    return tail;
}

} // namespace talvora
