#pragma once

#include "Murmant/Core/TranscriptionResult.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <any>
#include <map>
#include <string>

namespace talvora::murmant {

// Saves a transcription result as a file in a folder. write() returns the written file's location as a
// file URL ("file:///..."), or the error of building or writing it; it never throws. The base name must
// be one plain file name (no "/", not "." or "..").
class ResultWriting {
public:
    static constexpr const char* kErrorDomain = "ResultWriting";

    virtual ~ResultWriting() = default;
    virtual const std::string& outputDir() const = 0;
    // `options` is not read by the standard writers.
    virtual Result<std::string, Error> write(const TranscriptionResult& result, const std::string& file,
                                             const std::map<std::string, std::any>& options = {}) = 0;

    // "HH:MM:SS<marker>mmm" when there are hours or they are asked for, else "MM:SS<marker>mmm"; the
    // milliseconds are truncated. Non-finite times are written as 0.
    virtual std::string formatTime(float seconds, bool alwaysIncludeHours,
                                   const std::string& decimalMarker) const;
    // One SubRip entry: index, "start --> end" (hours always, ","), text, blank line.
    std::string formatSegment(int index, float start, float end, const std::string& text) const;
    // One WebVTT cue: "start --> end" (hours only when needed, "."), text, blank line.
    std::string formatTiming(float start, float end, const std::string& text) const;
};

// Pretty-printed JSON ("text", "segments", "language", "timings", "seekTime").
class WriteJSON : public ResultWriting {
public:
    explicit WriteJSON(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    const std::string& outputDir() const override { return outputDir_; }
    Result<std::string, Error> write(const TranscriptionResult& result, const std::string& file,
                                     const std::map<std::string, std::any>& options = {}) override;

private:
    std::string outputDir_;
};

// SubRip subtitles: one entry per word where a segment has word timings, else one per segment; written
// atomically.
class WriteSRT : public ResultWriting {
public:
    explicit WriteSRT(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    const std::string& outputDir() const override { return outputDir_; }
    Result<std::string, Error> write(const TranscriptionResult& result, const std::string& file,
                                     const std::map<std::string, std::any>& options = {}) override;

private:
    std::string outputDir_;
};

// WebVTT subtitles ("WEBVTT" header, cues as for SubRip without numbers); written atomically.
class WriteVTT : public ResultWriting {
public:
    explicit WriteVTT(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    const std::string& outputDir() const override { return outputDir_; }
    Result<std::string, Error> write(const TranscriptionResult& result, const std::string& file,
                                     const std::map<std::string, std::any>& options = {}) override;

private:
    std::string outputDir_;
};

// The JSON text in the platform encoder's pretty form: two-space indentation, "key" : value, "/" escaped.
// Fails for a non-finite number, which JSON cannot hold.
Result<std::string, Error> prettyPrintedJson(const coding::OrderedJson& value);

} // namespace talvora::murmant
