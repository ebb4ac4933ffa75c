#pragma once

#include "Murmant/Core/TranscriptionSegment.h"
#include "Murmant/Core/TranscriptionTimings.h"

#include "KeldrinCore/PropertyLock.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// The transcription of one input (or of one chunk of a longer input). Each field has its own lock, so a
// result may be read and written from several threads; no lock covers two fields.
class TranscriptionResult {
public:
    TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments, std::string language,
                        TranscriptionTimings timings, std::optional<float> seekTime);
    virtual ~TranscriptionResult() = default;

    std::string text() const { return text_.get(); }
    void setText(std::string value) { text_.set(std::move(value)); }
    std::vector<TranscriptionSegment> segments() const { return segments_.get(); }
    void setSegments(std::vector<TranscriptionSegment> value) { segments_.set(std::move(value)); }
    template <class Body> void modifySegments(Body&& body) { segments_.modify(std::forward<Body>(body)); }
    std::string language() const { return language_.get(); }
    void setLanguage(std::string value) { language_.set(std::move(value)); }
    TranscriptionTimings timings() const { return timings_.get(); }
    void setTimings(TranscriptionTimings value) { timings_.set(std::move(value)); }
    template <class Body> void modifyTimings(Body&& body) { timings_.modify(std::forward<Body>(body)); }
    std::optional<float> seekTime() const { return seekTime_.get(); }
    void setSeekTime(std::optional<float> value) { seekTime_.set(value); }

    // The words of every segment that has them, in segment order.
    std::vector<WordTiming> allWords() const;
    // "[Segment i] [start --> end] text" per segment at debug level, i counting from 0.
    virtual void logSegments() const;
    // The timings report at info level, with the segments' token total.
    virtual void logTimings() const;

    // Every key is written; an absent seekTime is null. Reading requires all five keys.
    virtual coding::OrderedJson toJson() const;
    static Result<TranscriptionResult, Error> fromJson(const coding::Json& json);

private:
    keldrin::PropertyLock<std::string> text_;
    keldrin::PropertyLock<std::vector<TranscriptionSegment>> segments_;
    keldrin::PropertyLock<std::string> language_;
    keldrin::PropertyLock<TranscriptionTimings> timings_;
    keldrin::PropertyLock<std::optional<float>> seekTime_;
};

// The plain value form of a result; "seekTime" is left out when absent and may be missing when read.
struct TranscriptionResultStruct {
    std::string text;
    std::vector<TranscriptionSegment> segments;
    std::string language;
    TranscriptionTimings timings;
    std::optional<float> seekTime;

    coding::OrderedJson toJson() const;
    static Result<TranscriptionResultStruct, Error> fromJson(const coding::Json& json);
};

// One piece of a long input, cut at a pause.
struct AudioChunk {
    int seekOffsetIndex = 0;
    std::vector<float> audioSamples;
};

} // namespace talvora::murmant
