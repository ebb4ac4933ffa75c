#include "KeldrinCore/AutoTokenizerWrapper.h"

#include "KeldrinCore/BpeTokenizer.h"
#include "KeldrinCore/Logging.h"

#include <set>

namespace talvora::keldrin {

namespace {

std::string withoutFast(std::string name) {
    for (size_t at = name.find("Fast"); at != std::string::npos; at = name.find("Fast")) name.erase(at, 4);
    return name;
}

} // namespace

const std::vector<std::string>& AutoTokenizerWrapper::tokenizerFilePatterns() {
    static const std::vector<std::string> patterns{"config.json", "tokenizer_config.json",
                                                   "chat_template.jinja", "chat_template.json",
                                                   "tokenizer.json"};
    return patterns;
}

bool AutoTokenizerWrapper::isKnownTokenizerClass(const std::string& className) {
    // Every class here is a byte-level pair-encoding tokenizer that our one implementation serves.
    static const std::set<std::string> known{"WhisperTokenizer", "GPT2Tokenizer",    "RobertaTokenizer",
                                             "BartTokenizer",    "CodeGenTokenizer", "PreTrainedTokenizer"};
    return known.count(withoutFast(className)) > 0;
}

Result<std::shared_ptr<const TokenizerWrapper>, Error>
AutoTokenizerWrapper::fromPretrained(const std::string& repoName, const HubApiWrapper& hubApi, bool strict,
                                     std::stop_token stop) {
    auto folder =
        hubApi.snapshot(Repo{repoName, RepoType::models}, "main", tokenizerFilePatterns(), nullptr, stop);
    if (!folder) return fail(folder.error());
    auto tokenizer = BpeTokenizer::fromFolder(*folder, strict);
    if (!tokenizer) return fail(tokenizer.error());
    if (auto className = (*tokenizer)->tokenizerClass(); className && !isKnownTokenizerClass(*className)) {
        Logging::debug("Unknown tokenizer class", *className, "- using the generic byte-level tokenizer");
    }
    return std::shared_ptr<const TokenizerWrapper>(std::move(tokenizer.value()));
}

Result<std::shared_ptr<const TokenizerWrapper>, Error>
AutoTokenizerWrapper::fromModelFolder(const std::filesystem::path& folder, const HubApiWrapper&,
                                      bool strict) {
    auto tokenizer = BpeTokenizer::fromFolder(folder, strict);
    if (!tokenizer) return fail(tokenizer.error());
    return std::shared_ptr<const TokenizerWrapper>(std::move(tokenizer.value()));
}

} // namespace talvora::keldrin
