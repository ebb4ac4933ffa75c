// Tokenizer files from a model folder: "tokenizer.json" (the input up to its first NUL byte) and
// "tokenizer_config.json" (the rest; a small Whisper-like one when the input has no NUL byte). Whatever
// tokenizer builds must encode and decode a few texts without crashing or hanging.

#include "fuzz/FuzzSupport.h"

#include "KeldrinCore/BpeTokenizer.h"
#include "platform/ml/TokenizerFileLimits.h"

#include <string>
#include <vector>

using namespace talvora;

namespace {

const char* const kDefaultConfig =
    R"({"tokenizer_class": "WhisperTokenizer", "bos_token": "<|endoftext|>", "eos_token": "<|endoftext|>",)"
    R"( "unk_token": "<|endoftext|>", "model_max_length": 1024})";

// Texts that reach the normalizer, every pre-tokenizer and the merges: plain words, a run that
// backtracking patterns choke on, digits and punctuation, and non-ASCII text.
const std::vector<std::string>& probeTexts() {
    static const std::vector<std::string> texts{
        "Hello world, this is a test.",
        std::string(40, 'a') + "!",
        "  12345 67.89 don't  stop\n\ttabs",
        "caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80",
        "<|endoftext|> special <|startoftranscript|>",
    };
    return texts;
}

} // namespace

// Both files within their limits, twice over for what the tokenizer builds from them; the input held
// here, by the replay and as read.
extern "C" std::size_t TalvoraFuzzMemoryAllowance(std::size_t size) {
    return fuzz::kMemoryAllowanceBase + 2 * (ml::kMaxTokenizerMemory + ml::kMaxTokenizerConfigMemory) +
           4 * size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [tokenizer, config] = fuzz::splitAtNul(input);
    const auto folder = fuzz::freshFolder();
    fuzz::writeFile(folder / "tokenizer.json", tokenizer);
    fuzz::writeFile(folder / "tokenizer_config.json",
                    input.find('\0') == std::string::npos ? std::string_view(kDefaultConfig) : config);

    for (bool strict : {true, false}) {
        auto built = keldrin::BpeTokenizer::fromFolder(folder, strict);
        if (!built) continue;
        const auto& bpe = **built;
        for (const auto& text : probeTexts()) {
            const std::vector<int> ids = bpe.encode(text);
            (void)bpe.decode(ids);
            (void)bpe.decode(ids, true);
            (void)bpe.tokenize(text);
            (void)bpe.convertIdsToTokens(ids);
        }
        (void)bpe.decode({-1, 0, 1, 2, 1 << 30});
        (void)bpe.vocabularySize();
    }
    return 0;
}
