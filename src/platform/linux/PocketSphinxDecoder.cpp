#include "platform/linux/PocketSphinxDecoder.h"

#include "foundation/Text.h"

#include <algorithm>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

namespace talvora {
namespace {

// Voice-activity checks happen between blocks of this many samples (0.1 s).
constexpr size_t kBlockSamples = 1600;

Error decodingFailed(const std::string& what) {
    return OnDeviceSpeechError::make(OnDeviceSpeechError::DecodingFailed,
                                     "Speech decoding failed (" + what + ").");
}

} // namespace

PocketSphinxDecoder::PocketSphinxDecoder(ps_decoder_s* decoder, std::string locale, int frameRate)
    : ps_(decoder), locale_(std::move(locale)), frameRate_(frameRate > 0 ? frameRate : 100) {}

PocketSphinxDecoder::~PocketSphinxDecoder() {
    dropLead();
    if (inUtterance_) ps_end_utt(ps_);
    ps_free(ps_);
}

Result<std::unique_ptr<PocketSphinxDecoder>, Error>
PocketSphinxDecoder::load(const PocketSphinxModel& model) {
    const std::string am = model.acousticModel.string();
    const std::string lm = model.languageModel.string();
    const std::string dict = model.dictionary.string();
    // The library's own log would go to stderr line by line: it stays quiet.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", am.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return fail(
            OnDeviceSpeechError::make(OnDeviceSpeechError::ModelLoadFailed,
                                      "The " + model.locale + " speech model has a bad configuration."));
    ps_decoder_t* ps = ps_init(config);
    const int frameRate = cmd_ln_int32_r(config, "-frate");
    cmd_ln_free_r(config); // the decoder keeps its own reference
    if (!ps)
        return fail(OnDeviceSpeechError::make(OnDeviceSpeechError::ModelLoadFailed,
                                              "The " + model.locale + " speech model could not be loaded."));
    return std::unique_ptr<PocketSphinxDecoder>(new PocketSphinxDecoder(ps, model.locale, frameRate));
}

std::string PocketSphinxDecoder::spokenWord(const std::string& segmentWord) {
    if (segmentWord.empty() || segmentWord[0] == '<' || segmentWord[0] == '[' || segmentWord[0] == '+')
        return {};
    std::string word = segmentWord;
    if (word.back() == ')') {
        size_t open = word.rfind('(');
        if (open != std::string::npos && open > 0) word.erase(open);
    }
    return word;
}

std::string PocketSphinxDecoder::asSentence(std::string_view words, std::string_view locale) {
    if (words.empty()) return {};
    const bool english = locale == "en" || locale.starts_with("en-") || locale.starts_with("en_");
    std::string sentence;
    sentence.reserve(words.size() + 1);
    size_t start = 0;
    while (start <= words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        std::string_view word = words.substr(start, end - start);
        if (!sentence.empty()) sentence += ' ';
        if (start == 0 || (english && (word == "i" || word.starts_with("i'")))) {
            size_t firstEnd = 0;
            text::decodeUtf8(word, firstEnd);
            sentence += text::uppercased(word.substr(0, firstEnd));
            sentence += word.substr(firstEnd);
        } else {
            sentence += word;
        }
        start = end + 1;
    }
    const char last = sentence.back();
    if (last != '.' && last != '?' && last != '!') sentence += '.';
    return sentence;
}

Result<void, Error> PocketSphinxDecoder::startUtterance() {
    if (ps_start_utt(ps_) < 0) return fail(decodingFailed("start"));
    inUtterance_ = true;
    heardSpeech_ = false;
    utteranceStart_ = streamSamples_;
    lastVolatile_.clear();
    return {};
}

Result<void, Error> PocketSphinxDecoder::beginStream() {
    abortStream();
    // Word times count from the start of the decoder's stream: a new one for every input, so a reused
    // decoder does not carry the length of what it heard before into the next input's times.
    if (ps_start_stream(ps_) < 0) return fail(decodingFailed("stream"));
    streamSamples_ = 0;
    finals_ = 0;
    // A front end like the decoder's own, fresh for the stream, measures its start.
    leadFrontEnd_ = fe_init_auto_r(ps_get_config(ps_));
    if (leadFrontEnd_) {
        fe_start_stream(leadFrontEnd_);
        if (fe_start_utt(leadFrontEnd_) < 0)
            dropLead();
        else
            leadSum_.assign(static_cast<size_t>(fe_get_output_size(leadFrontEnd_)), 0.0);
    }
    return startUtterance();
}

Result<void, Error> PocketSphinxDecoder::process(std::span<const std::int16_t> samples, bool reportVolatile,
                                                 std::vector<SpeechTranscriptionResult>& out) {
    if (!inUtterance_) return fail(decodingFailed("no stream"));
    if (leadFrontEnd_) return measureLead(samples, reportVolatile, out, false);
    return decode(samples, reportVolatile, out);
}

Result<void, Error> PocketSphinxDecoder::measureLead(std::span<const std::int16_t> samples,
                                                     bool reportVolatile,
                                                     std::vector<SpeechTranscriptionResult>& out,
                                                     bool finished) {
    lead_.insert(lead_.end(), samples.begin(), samples.end());
    const size_t width = leadSum_.size();
    constexpr int kFramesAtOnce = 32;
    std::vector<mfcc_t> storage(kFramesAtOnce * width);
    std::vector<mfcc_t*> frames(kFramesAtOnce);
    for (int i = 0; i < kFramesAtOnce; ++i) frames[static_cast<size_t>(i)] = storage.data() + i * width;
    const int16* next = samples.data();
    size_t left = samples.size();
    while (left > 0) {
        int32 count = kFramesAtOnce;
        if (fe_process_frames(leadFrontEnd_, &next, &left, frames.data(), &count, nullptr) < 0) break;
        if (count == 0) break;
        for (int i = 0; i < count; ++i) {
            const mfcc_t* frame = frames[static_cast<size_t>(i)];
            // Frames without energy (digital silence) do not count, as in the decoder's own mean.
            if (frame[0] < 0) continue;
            for (size_t c = 0; c < width; ++c) leadSum_[c] += frame[c];
            ++leadFrames_;
        }
    }
    const int enough = static_cast<int>(kLeadSpeechSeconds * frameRate_);
    const int least = static_cast<int>(kShortestLeadSpeechSeconds * frameRate_);
    // A long stretch without enough speech (a quiet recording) is not held back any longer.
    const bool heldLongEnough = lead_.size() >= static_cast<size_t>(kLongestLeadSeconds * kSampleRate);
    if (leadFrames_ < enough && !finished && !heldLongEnough) return {};
    if (leadFrames_ >= least) {
        std::vector<mfcc_t> mean(width);
        for (size_t c = 0; c < width; ++c) mean[c] = static_cast<mfcc_t>(leadSum_[c] / leadFrames_);
        cmn_live_set(ps_get_feat(ps_)->cmn_struct, mean.data());
    }
    std::vector<std::int16_t> held = std::move(lead_);
    dropLead();
    return decode(held, reportVolatile, out);
}

void PocketSphinxDecoder::dropLead() {
    if (leadFrontEnd_) fe_free(leadFrontEnd_);
    leadFrontEnd_ = nullptr;
    lead_.clear();
    leadSum_.clear();
    leadFrames_ = 0;
}

Result<void, Error> PocketSphinxDecoder::decode(std::span<const std::int16_t> samples, bool reportVolatile,
                                                std::vector<SpeechTranscriptionResult>& out) {
    for (size_t offset = 0; offset < samples.size(); offset += kBlockSamples) {
        const size_t count = std::min(kBlockSamples, samples.size() - offset);
        if (ps_process_raw(ps_, samples.data() + offset, count, FALSE, FALSE) < 0)
            return fail(decodingFailed("audio"));
        streamSamples_ += static_cast<std::int64_t>(count);
        if (ps_get_in_speech(ps_)) {
            heardSpeech_ = true;
        } else if (heardSpeech_) {
            // A pause after speech ends the utterance: its words are settled.
            auto closed = closeUtterance(out);
            if (!closed) return closed;
            auto started = startUtterance();
            if (!started) return started;
            continue;
        }
        if (!reportVolatile) continue;
        const char* hypothesis = ps_get_hyp(ps_, nullptr);
        std::string text = hypothesis ? hypothesis : "";
        if (!text.empty() && text != lastVolatile_) {
            lastVolatile_ = text;
            out.push_back(SpeechTranscriptionResult{
                text, false, {seconds(utteranceStart_), seconds(streamSamples_ - utteranceStart_)}, {}});
        }
    }
    return {};
}

Result<void, Error> PocketSphinxDecoder::closeUtterance(std::vector<SpeechTranscriptionResult>& out) {
    inUtterance_ = false;
    if (ps_end_utt(ps_) < 0) return fail(decodingFailed("end"));
    std::vector<SpeechWordSegment> words;
    for (ps_seg_t* segment = ps_seg_iter(ps_); segment; segment = ps_seg_next(segment)) {
        const char* raw = ps_seg_word(segment);
        std::string word = spokenWord(raw ? raw : "");
        if (word.empty()) continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        // Frames count from the start of the stream, not of the utterance.
        const double start = static_cast<double>(startFrame) / frameRate_;
        const double duration = static_cast<double>(std::max(endFrame - startFrame + 1, 0)) / frameRate_;
        words.push_back(SpeechWordSegment{word, {start, duration}});
    }
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word.text;
    if (text.empty()) {
        const char* hypothesis = ps_get_hyp(ps_, nullptr);
        if (hypothesis) text = hypothesis;
    }
    if (text.empty()) return {};
    SpeechTimeRange range{seconds(utteranceStart_), seconds(streamSamples_ - utteranceStart_)};
    if (!words.empty())
        range = {words.front().range.start, words.back().range.end() - words.front().range.start};
    const std::string sentence = asSentence(text, locale_);
    // The word segments are the sentence's pieces, so joining them gives the final text ("Hello" ...
    // "world.").
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start <= sentence.size();) {
        size_t end = sentence.find(' ', start);
        if (end == std::string::npos) end = sentence.size();
        pieces.push_back(std::string_view(sentence).substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() == words.size())
        for (size_t i = 0; i < words.size(); ++i) words[i].text = std::string(pieces[i]);
    // Final texts concatenate into the transcript: later ones bring their own separating space.
    out.push_back(
        SpeechTranscriptionResult{(finals_ > 0 ? " " : "") + sentence, true, range, std::move(words)});
    ++finals_;
    return {};
}

Result<void, Error> PocketSphinxDecoder::endStream(std::vector<SpeechTranscriptionResult>& out) {
    if (!inUtterance_) return {};
    if (leadFrontEnd_) {
        auto decoded = measureLead({}, false, out, true);
        if (!decoded) return decoded;
        // The lead may have ended an utterance and begun the next, which ends here.
        if (!inUtterance_) return {};
    }
    return closeUtterance(out);
}

void PocketSphinxDecoder::abortStream() {
    dropLead();
    if (!inUtterance_) return;
    inUtterance_ = false;
    ps_end_utt(ps_);
}

} // namespace talvora
