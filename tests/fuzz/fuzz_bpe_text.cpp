// Byte-pair encoding of arbitrary text with the Whisper English tokenizer (GPT-2 vocabulary plus
// Whisper's special tokens). The encoding of a decoding is stable: decoding it and encoding again gives
// the same tokens. Any list of ids (the input read as 32-bit numbers) decodes without crashing.

#include "fuzz/FuzzSupport.h"

#include "KeldrinCore/BpeTokenizer.h"
#include "support/TokenizerFixtures.h"

#include <cstring>
#include <memory>

using namespace talvora;

namespace {

const keldrin::BpeTokenizer& tokenizer() {
    static const std::shared_ptr<const keldrin::BpeTokenizer> built = [] {
        const auto folder = fuzz::freshFolder() / "tokenizer";
        fuzz::check(testing::writeWhisperEnglishTokenizer(folder),
                    "cannot write the Whisper tokenizer from tests/data/gpt2-bpe");
        auto made = keldrin::BpeTokenizer::fromFolder(folder, true);
        fuzz::check(static_cast<bool>(made), "the Whisper tokenizer does not build");
        return *made;
    }();
    return *built;
}

std::string idsText(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += std::to_string(id) + " ";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    (void)tokenizer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Deadline deadline(size);
    const auto& bpe = tokenizer();
    const std::string text = fuzz::bytesOf(data, size);

    const std::vector<int> once = bpe.encode(bpe.decode(bpe.encode(text)));
    const std::vector<int> twice = bpe.encode(bpe.decode(once));
    fuzz::check(once == twice,
                "encode(decode(x)) is not stable: [" + idsText(once) + "] then [" + idsText(twice) + "]");
    // The decoding of any text's tokens is valid UTF-8 already.
    const std::string decoded = bpe.decode(once);
    fuzz::check(keldrin::BpeTokenizer::decodeUtf8Lossy(decoded) == decoded, "a decoding is not valid UTF-8");

    std::vector<int> ids(size / sizeof(int));
    if (!ids.empty()) std::memcpy(ids.data(), data, ids.size() * sizeof(int));
    (void)bpe.decode(ids);
    (void)bpe.decode(ids, true);
    (void)bpe.convertIdsToTokens(ids);
    return 0;
}
