#include "Murmant/Core/SegmentSeeker.h"

#include "Murmant/Core/Text/UnicodeProperties.h"
#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/Logging.h"
#include "KeldrinCore/MLMultiArrayUtilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvora::murmant {

namespace {

// Seconds per timestamp token and per alignment column.
constexpr float kSecondsPerTimeToken = 0.02f;

float timestampSeconds(int token, int timeToken) {
    return static_cast<float>(token - timeToken) * kSecondsPerTimeToken;
}

std::string decodeText(const std::vector<int>& tokens, const DecodingOptions& options,
                       const WhisperTokenizer& tokenizer) {
    if (!options.skipSpecialTokens) return tokenizer.decode(tokens);
    std::vector<int> text;
    const int begin = tokenizer.specialTokens().specialTokenBegin;
    for (int id : tokens) {
        if (id < begin) text.push_back(id);
    }
    return tokenizer.decode(text);
}

std::u32string trimmedWhitespace(const std::string& text) {
    std::u32string characters = unicode::decode(text);
    size_t first = 0;
    size_t last = characters.size();
    while (first < last && unicode::isWhitespace(characters[first])) ++first;
    while (last > first && unicode::isWhitespace(characters[last - 1])) --last;
    return characters.substr(first, last - first);
}

bool containedIn(const std::string& punctuation, const std::string& text) {
    return !text.empty() && punctuation.find(text) != std::string::npos;
}

bool isSentenceEnd(const std::string& word) {
    static const char* const kMarks[] = {".", "!", "?", "\u3002", "\uFF01", "\uFF1F"};
    for (const char* mark : kMarks) {
        if (word == mark) return true;
    }
    return false;
}

} // namespace

SeekPointAndSegments SegmentSeeker::findSeekPointAndSegments(const DecodingResult& result,
                                                             const DecodingOptions& options,
                                                             int allSegmentsCount, int currentSeek,
                                                             int segmentSize, int sampleRate, int timeToken,
                                                             int, const WhisperTokenizer& tokenizer) const {
    // However the tokens read, the next window starts after this one's start.
    auto advancing = [&](int next) {
        return next > currentSeek ? next : currentSeek + std::max(segmentSize, 1);
    };

    bool silent = options.noSpeechThreshold && result.noSpeechProb > *options.noSpeechThreshold;
    if (silent && options.logProbThreshold && result.avgLogProb > *options.logProbThreshold) silent = false;
    if (silent) return {advancing(currentSeek + segmentSize), std::nullopt};

    const std::vector<int>& tokens = result.tokens;
    const size_t count = tokens.size();
    // A result with fewer log-probability entries than tokens gets empty entries for the rest.
    std::vector<std::map<int, float>> logProbs = result.tokenLogProbs;
    logProbs.resize(count);

    const float rate = static_cast<float>(sampleRate);
    const float timeOffset = static_cast<float>(currentSeek) / rate;
    std::vector<bool> isTimestamp(count);
    for (size_t i = 0; i < count; ++i) isTimestamp[i] = tokens[i] >= timeToken;

    bool singleTimestampEnding = false;
    bool noTimestampEnding = false;
    if (count >= 3) {
        singleTimestampEnding = !isTimestamp[count - 3] && isTimestamp[count - 2] && !isTimestamp[count - 1];
        noTimestampEnding = !isTimestamp[count - 3] && !isTimestamp[count - 2] && !isTimestamp[count - 1];
    }
    std::vector<size_t> sliceEnds;
    for (size_t i = 1; i < count; ++i) {
        if (isTimestamp[i] && isTimestamp[i - 1]) sliceEnds.push_back(i);
    }

    auto makeSegment = [&](size_t begin, size_t end, float start, float finish, int index) {
        TranscriptionSegment segment;
        segment.id = allSegmentsCount + index;
        segment.seek = currentSeek;
        segment.start = timeOffset + start;
        segment.end = timeOffset + finish;
        segment.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                              tokens.begin() + static_cast<std::ptrdiff_t>(end));
        segment.tokenLogProbs.assign(logProbs.begin() + static_cast<std::ptrdiff_t>(begin),
                                     logProbs.begin() + static_cast<std::ptrdiff_t>(end));
        segment.text = decodeText(segment.tokens, options, tokenizer);
        segment.temperature = result.temperature;
        segment.avgLogprob = result.avgLogProb;
        segment.compressionRatio = result.compressionRatio;
        segment.noSpeechProb = result.noSpeechProb;
        return segment;
    };

    std::vector<TranscriptionSegment> segments;
    int nextSeek = currentSeek + segmentSize;
    if (!sliceEnds.empty()) {
        if (singleTimestampEnding) {
            size_t lastTimestamp = count - 2;
            sliceEnds.push_back(lastTimestamp + 1);
        } else if (noTimestampEnding) {
            sliceEnds.push_back(count);
        }
        size_t begin = 0;
        for (size_t end : sliceEnds) {
            std::optional<int> first;
            std::optional<int> last;
            for (size_t i = begin; i < end; ++i) {
                if (!isTimestamp[i]) continue;
                if (!first) first = tokens[i];
                last = tokens[i];
            }
            if (first) {
                segments.push_back(makeSegment(begin, end, timestampSeconds(*first, timeToken),
                                               timestampSeconds(*last, timeToken),
                                               static_cast<int>(segments.size())));
            }
            begin = end;
        }
        if (!noTimestampEnding) {
            const size_t lastEnd = sliceEnds.back();
            const size_t index = singleTimestampEnding ? lastEnd - 1 : lastEnd;
            const float seconds = timestampSeconds(tokens[index], timeToken);
            nextSeek = currentSeek + static_cast<int>(seconds * rate);
        }
    } else {
        std::optional<int> lastAboveZero;
        for (int token : tokens) {
            if (token > timeToken) lastAboveZero = token;
        }
        const float duration = lastAboveZero ? timestampSeconds(*lastAboveZero, timeToken)
                                             : static_cast<float>(segmentSize) / rate;
        segments.push_back(makeSegment(0, count, 0.0f, duration, 0));
    }
    return {advancing(nextSeek), std::move(segments)};
}

// ---- word timestamps ----

SegmentSeeker::CostAndTrace SegmentSeeker::minCostAndTrace(double costDiagonal, double costUp,
                                                           double costLeft, double matrixValue) {
    const double diagonal = costDiagonal - matrixValue;
    const double up = costUp - matrixValue;
    const double left = costLeft - matrixValue;
    if (diagonal < up && diagonal < left) return {diagonal, 0};
    if (up < diagonal && up < left) return {up, 1};
    return {left, 2};
}

SegmentSeeker::WarpingPath SegmentSeeker::backtrace(const std::vector<int>& trace, int rows, int columns) {
    WarpingPath path;
    const int width = columns + 1;
    int i = rows;
    int j = columns;
    while (i > 0 || j > 0) {
        // Cells of the border row or column are not matrix cells and are not part of the path.
        if (i > 0 && j > 0) {
            path.textIndices.push_back(i - 1);
            path.timeIndices.push_back(j - 1);
        }
        switch (trace[static_cast<size_t>(i * width + j)]) {
        case 0:
            --i;
            --j;
            break;
        case 1: --i; break;
        case 2: --j; break;
        default: // unreachable for a table built by dynamicTimeWarping; leave instead of looping
            i = 0;
            j = 0;
            break;
        }
        i = std::max(i, 0);
        j = std::max(j, 0);
    }
    std::reverse(path.textIndices.begin(), path.textIndices.end());
    std::reverse(path.timeIndices.begin(), path.timeIndices.end());
    return path;
}

SegmentSeeker::WarpingPath SegmentSeeker::dynamicTimeWarping(const std::vector<double>& weights, int rows,
                                                             int columns) {
    const size_t width = static_cast<size_t>(columns) + 1;
    std::vector<double> cost((static_cast<size_t>(rows) + 1) * width,
                             std::numeric_limits<double>::infinity());
    std::vector<int> trace((static_cast<size_t>(rows) + 1) * width, -1);
    cost[0] = 0;
    for (int j = 1; j <= columns; ++j) trace[static_cast<size_t>(j)] = 2;
    for (int i = 1; i <= rows; ++i) trace[static_cast<size_t>(i) * width] = 1;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= columns; ++j) {
            const double w = weights[static_cast<size_t>(i - 1) * static_cast<size_t>(columns) +
                                     static_cast<size_t>(j - 1)];
            const size_t here = static_cast<size_t>(i) * width + static_cast<size_t>(j);
            CostAndTrace step =
                minCostAndTrace(cost[here - width - 1], cost[here - width], cost[here - 1], w);
            cost[here] = step.cost;
            trace[here] = step.trace;
        }
    }
    return backtrace(trace, rows, columns);
}

Result<SegmentSeeker::WarpingPath, Error>
SegmentSeeker::dynamicTimeWarping(const MLMultiArray& matrix) const {
    const auto& shape = matrix.shape();
    if (shape.size() != 2 || shape[0] < 0 || shape[1] < 0 || shape[0] > INT32_MAX || shape[1] > INT32_MAX) {
        return fail(WhisperError::segmentingFailed("Invalid alignment matrix shape"));
    }
    const int rows = static_cast<int>(shape[0]);
    const int columns = static_cast<int>(shape[1]);
    std::vector<double> weights(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    const auto& strides = matrix.strides();
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            weights[static_cast<size_t>(i) * static_cast<size_t>(columns) + static_cast<size_t>(j)] =
                keldrin::readElement(matrix, i * strides[0] + j * strides[1]);
        }
    }
    return dynamicTimeWarping(weights, rows, columns);
}

Result<std::vector<WordTiming>, Error> SegmentSeeker::findAlignment(const std::vector<int>& wordTokenIds,
                                                                    const MLMultiArray& alignmentWeights,
                                                                    const std::vector<float>& tokenLogProbs,
                                                                    const WhisperTokenizer& tokenizer) const {
    auto path = dynamicTimeWarping(alignmentWeights);
    if (!path) return fail(path.error());
    WordTokens split = tokenizer.splitToWordTokens(wordTokenIds);
    if (split.words.size() < 2) return std::vector<WordTiming>{};

    std::vector<float> jumpTimes;
    const auto& text = path->textIndices;
    const auto& time = path->timeIndices;
    for (size_t k = 1; k < text.size(); ++k) {
        if (text[k] != text[k - 1]) jumpTimes.push_back(static_cast<float>(time[k]) * kSecondsPerTimeToken);
    }
    std::vector<float> startTimes = {0.0f};
    startTimes.insert(startTimes.end(), jumpTimes.begin(), jumpTimes.end());
    std::vector<float> endTimes = jumpTimes;
    endTimes.push_back(time.empty() ? 1500 * kSecondsPerTimeToken
                                    : static_cast<float>(time.back()) * kSecondsPerTimeToken);

    std::vector<WordTiming> words;
    size_t cursor = 0;
    for (size_t w = 0; w < split.words.size(); ++w) {
        const auto& group = split.wordTokens[w];
        if (group.empty()) continue;
        const size_t last = cursor + group.size() - 1;
        if (last >= startTimes.size() || last >= endTimes.size()) break; // more tokens than aligned rows
        double sum = 0;
        for (size_t i = cursor; i <= last; ++i) sum += i < tokenLogProbs.size() ? tokenLogProbs[i] : 0.0f;
        const double mean = sum / static_cast<double>(group.size());
        words.push_back(WordTiming{split.words[w], group, startTimes[cursor], endTimes[last],
                                   static_cast<float>(std::exp(mean))});
        cursor = last + 1;
    }
    return words;
}

SegmentSeeker::DurationConstraints
SegmentSeeker::calculateWordDurationConstraints(const std::vector<WordTiming>& alignment) {
    std::vector<float> durations;
    for (const auto& word : alignment) {
        float duration = word.end - word.start;
        if (duration > 0) durations.push_back(duration);
    }
    float median = 0;
    if (!durations.empty()) {
        std::sort(durations.begin(), durations.end());
        median = durations[durations.size() / 2];
    }
    median = std::min(median, 0.7f);
    return {median, 2 * median};
}

std::vector<WordTiming>
SegmentSeeker::truncateLongWordsAtSentenceBoundaries(std::vector<WordTiming> alignment, float maxDuration) {
    for (size_t i = 1; i < alignment.size(); ++i) {
        WordTiming& word = alignment[i];
        if (word.end - word.start <= maxDuration) continue;
        if (isSentenceEnd(word.word)) {
            word.end = word.start + maxDuration;
        } else if (isSentenceEnd(alignment[i - 1].word)) {
            word.start = word.end - maxDuration;
        }
    }
    return alignment;
}

std::vector<WordTiming> SegmentSeeker::mergePunctuations(const std::vector<WordTiming>& alignment,
                                                         const std::string& prepended,
                                                         const std::string& appended) {
    if (alignment.empty()) return alignment;
    auto trimmedText = [](const WordTiming& word) { return unicode::encode(trimmedWhitespace(word.word)); };

    // Opening marks join the word after them. A merged element replaces the built list's last element,
    // which already carries every mark of a run, so "( [word" keeps both marks.
    std::vector<WordTiming> opened;
    if (!containedIn(prepended, trimmedText(alignment[0]))) opened.push_back(alignment[0]);
    for (size_t i = 1; i < alignment.size(); ++i) {
        const WordTiming& previous = alignment[i - 1];
        const WordTiming& word = alignment[i];
        std::u32string previousCharacters = unicode::decode(previous.word);
        const bool previousOpens = !previousCharacters.empty() &&
                                   unicode::isWhitespace(previousCharacters[0]) &&
                                   containedIn(prepended, trimmedText(previous));
        if (!previousOpens) {
            opened.push_back(word);
            continue;
        }
        const WordTiming& prefix = opened.empty() ? previous : opened.back();
        WordTiming merged{prefix.word + word.word, prefix.tokens, word.start, word.end, word.probability};
        merged.tokens.insert(merged.tokens.end(), word.tokens.begin(), word.tokens.end());
        if (opened.empty()) {
            opened.push_back(std::move(merged));
        } else {
            opened.back() = std::move(merged);
        }
    }

    // Closing marks join the word before them, keeping that word's times.
    std::vector<WordTiming> closed;
    if (!opened.empty()) closed.push_back(opened[0]);
    for (size_t i = 1; i < opened.size(); ++i) {
        const WordTiming& previous = opened[i - 1];
        const WordTiming& word = opened[i];
        const bool previousEndsWithSpace = !previous.word.empty() && previous.word.back() == ' ';
        if (previousEndsWithSpace || !containedIn(appended, trimmedText(word))) {
            closed.push_back(word);
            continue;
        }
        WordTiming& target = closed.back();
        target.word += word.word;
        target.tokens.insert(target.tokens.end(), word.tokens.begin(), word.tokens.end());
    }

    std::vector<WordTiming> result;
    for (auto& word : closed) {
        if (!word.word.empty() && !containedIn(appended, word.word) && !containedIn(prepended, word.word)) {
            result.push_back(std::move(word));
        }
    }
    return result;
}

std::vector<TranscriptionSegment> SegmentSeeker::updateSegmentsWithWordTimings(
    std::vector<TranscriptionSegment> segments, const std::vector<WordTiming>& merged, int seek,
    float lastSpeechTimestamp, float median, float maxDuration, const WhisperTokenizer& tokenizer) {
    const int specialBegin = tokenizer.specialTokens().specialTokenBegin;
    const float timeOffset = static_cast<float>(seek) / 16000.0f;
    size_t wordIndex = 0;
    std::optional<float> previousSegmentEnd;

    for (auto& segment : segments) {
        size_t textTokenCount = 0;
        for (int id : segment.tokens) textTokenCount += id < specialBegin ? 1 : 0;

        std::vector<WordTiming> words;
        size_t savedCount = 0;
        while (wordIndex < merged.size() && savedCount < textTokenCount) {
            const WordTiming& timing = merged[wordIndex++];
            std::vector<int> textTokens;
            for (int id : timing.tokens) {
                if (id < specialBegin) textTokens.push_back(id);
            }
            if (textTokens.empty()) continue;
            WordTiming word;
            word.word =
                textTokens.size() == timing.tokens.size() ? timing.word : tokenizer.decode(textTokens);
            word.tokens = textTokens;
            word.start = keldrin::roundedTo(timing.start + timeOffset, 2);
            word.end = keldrin::roundedTo(timing.end + timeOffset, 2);
            if (timing.end - timing.start < 0.25f * median) {
                std::optional<float> earlierEnd =
                    words.empty() ? previousSegmentEnd : std::optional<float>(words.back().end);
                if (earlierEnd && word.start > *earlierEnd) {
                    word.start =
                        keldrin::roundedTo(word.start - std::min(0.5f * median, word.start - *earlierEnd), 2);
                }
            }
            word.probability = keldrin::roundedTo(timing.probability, 2);
            savedCount += textTokens.size();
            words.push_back(std::move(word));
        }

        if (!words.empty()) {
            WordTiming& first = words.front();
            WordTiming* second = words.size() > 1 ? &words[1] : nullptr;
            if (first.end - lastSpeechTimestamp > 4 * median &&
                (first.end - first.start > maxDuration ||
                 (second && second->end - first.start > 2 * maxDuration))) {
                if (second && second->end - second->start > maxDuration) {
                    const float boundary = std::max(second->end / 2, second->end - maxDuration);
                    first.end = boundary;
                    second->start = boundary;
                }
                first.start = std::max(lastSpeechTimestamp, first.end - maxDuration);
            }
            if (segment.start < first.end && segment.start - 0.5f > first.start) {
                first.start = std::max(0.0f, std::min(first.end - median, segment.start));
            } else {
                segment.start = first.start;
            }
            WordTiming& last = words.back();
            if (segment.end > last.start && segment.end + 0.5f < last.end) {
                last.end = std::max(last.start + median, segment.end);
            } else {
                segment.end = last.end;
            }
            lastSpeechTimestamp = segment.end;
        }
        segment.words = std::move(words);
        previousSegmentEnd = segment.end;
    }
    return segments;
}

Result<std::optional<std::vector<TranscriptionSegment>>, Error>
SegmentSeeker::addWordTimestamps(const std::vector<TranscriptionSegment>& segments,
                                 const MLMultiArray& alignmentWeights, const WhisperTokenizer& tokenizer,
                                 int seek, int, const std::string& prependPunctuations,
                                 const std::string& appendPunctuations, float lastSpeechTimestamp,
                                 const DecodingOptions&, const TranscriptionTimings&) const {
    std::vector<int> wordTokenIds;
    std::vector<float> logProbs;
    for (const auto& segment : segments) {
        for (size_t i = 0; i < segment.tokens.size(); ++i) {
            const int id = segment.tokens[i];
            wordTokenIds.push_back(id);
            if (i < segment.tokenLogProbs.size()) {
                auto it = segment.tokenLogProbs[i].find(id);
                if (it != segment.tokenLogProbs[i].end()) logProbs.push_back(it->second);
            }
        }
    }
    const auto& shape = alignmentWeights.shape();
    if (shape.empty()) return fail(WhisperError::segmentingFailed("Invalid shape in alignmentWeights"));
    const std::int64_t columns = shape.back();
    const std::int64_t sourceRows = columns > 0 ? alignmentWeights.count() / columns : 0;

    std::vector<WordTiming> alignment;
    if (!wordTokenIds.empty() && columns > 0) {
        // One row per collected token, converted to 32-bit floats; rows the source lacks stay zero.
        auto rows = keldrin::makeMultiArray({static_cast<std::int64_t>(wordTokenIds.size()), columns},
                                            MLMultiArrayDataType::Float32, 0.0f);
        if (!rows) return fail(rows.error());
        MLMultiArray& matrix = **rows;
        float* data = matrix.mutablePointer<float>();
        const std::int64_t copied =
            std::min<std::int64_t>(static_cast<std::int64_t>(wordTokenIds.size()), sourceRows);
        for (std::int64_t r = 0; r < copied; ++r) {
            for (std::int64_t c = 0; c < columns; ++c)
                data[r * columns + c] = keldrin::readElement(alignmentWeights, r * columns + c);
        }
        if (keldrin::Logging::loggingEnabled(keldrin::Logging::LogLevel::debug)) {
            keldrin::Logging::debug("Alignment weights shape: [" + std::to_string(matrix.shape()[0]) + ", " +
                                    std::to_string(matrix.shape()[1]) + "]");
        }
        auto found = findAlignment(wordTokenIds, matrix, logProbs, tokenizer);
        if (!found) return fail(found.error());
        alignment = std::move(found).value();
    }
    DurationConstraints constraints = calculateWordDurationConstraints(alignment);
    alignment = truncateLongWordsAtSentenceBoundaries(std::move(alignment), constraints.max);
    if (!alignment.empty()) alignment = mergePunctuations(alignment, prependPunctuations, appendPunctuations);
    return std::optional<std::vector<TranscriptionSegment>>(updateSegmentsWithWordTimings(
        segments, alignment, seek, lastSpeechTimestamp, constraints.median, constraints.max, tokenizer));
}

} // namespace talvora::murmant
