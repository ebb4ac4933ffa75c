#include "platform/ml/DecoderLanguageModelEngine.h"

#include "platform/ml/LanguageModelEngine.h"

namespace talvora::ml {

Result<std::shared_ptr<LanguageModelEngine>, Error> loadDecoderLanguageModel(const std::filesystem::path& folder,
                                                                             std::stop_token stop) {
    if (stop.stop_requested()) return fail(Error::cancelled());
    // The decoder runtime, its tokenizer and its JSON constraint are joined here.
    return fail(Error("DecoderLanguageModel", 1,
                      "This build cannot run the language model in " + folder.string() + " yet."));
}

} // namespace talvora::ml
