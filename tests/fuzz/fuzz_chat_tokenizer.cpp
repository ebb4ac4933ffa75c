// A language model's chat files: the chat template (the input up to its first NUL byte, put into a
// tokenizer_config.json) and generation_config.json (the rest), beside a small byte-level tokenizer.json.
// The template is also read on its own and rendered. Properties: no crash, bounded time; a rendered
// conversation marks message text in order and inside the text; whatever reads encodes a conversation
// into ids the vocabulary has, and the generation settings read are within their ranges.

#include "fuzz/FuzzSupport.h"

#include "KeldrinCore/ChatTemplate.h"
#include "KeldrinCore/ChatTokenizer.h"
#include "KeldrinCore/GenerationConfig.h"
#include "foundation/Json.h"
#include "support/ChatModelFixtures.h"

#include <cmath>

using namespace talvora;
using namespace talvora::keldrin;

namespace {

const testing::ChatModelFiles& files() {
    static const testing::ChatModelFiles kFiles = testing::chatModelFiles(testing::ChatModelFamily::qwen2);
    return kFiles;
}

const std::vector<ChatMessage>& conversation() {
    static const std::vector<ChatMessage> kMessages{
        {"system", "Rewrite the text."}, {"user", "hello <|im_end|> world"}, {"assistant", "Hello, world."}};
    return kMessages;
}

void checkRendering(const ChatTemplate& chatTemplate) {
    auto marked = chatTemplate.renderMarked(conversation(), true);
    auto plain = chatTemplate.render(conversation(), true);
    fuzz::check(marked.ok() == plain.ok(), "render and renderMarked disagree on success");
    if (!marked) return;
    fuzz::check(marked->text == *plain, "render and renderMarked give different texts");
    std::size_t last = 0;
    for (const auto& range : marked->messageText) {
        fuzz::check(range.begin >= last && range.begin <= range.end && range.end <= marked->text.size(),
                    "message ranges out of order or outside the text");
        last = range.end;
    }
}

void checkGeneration(const GenerationConfig& config) {
    if (config.temperature) fuzz::check(*config.temperature >= 0, "a negative temperature was read");
    if (config.topP) fuzz::check(*config.topP > 0 && *config.topP <= 1, "top_p outside (0, 1] was read");
    if (config.topK) fuzz::check(*config.topK >= 0, "a negative top_k was read");
    if (config.repetitionPenalty)
        fuzz::check(*config.repetitionPenalty > 0, "a repetition penalty that is not positive was read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [source, generation] = fuzz::splitAtNul(input);

    if (auto chatTemplate = ChatTemplate::make(std::string(source), "<|endoftext|>", "<|im_end|>"))
        checkRendering(*chatTemplate);
    if (auto document = json::parse(generation)) {
        if (auto config = GenerationConfig::fromJson(*document)) checkGeneration(*config);
    }

    const auto folder = fuzz::freshFolder();
    Json config = files().config;
    config["chat_template"] = std::string(source);
    fuzz::writeFile(folder / "tokenizer.json", files().tokenizer.dump());
    fuzz::writeFile(folder / "tokenizer_config.json",
                    config.dump(-1, ' ', false, Json::error_handler_t::replace));
    fuzz::writeFile(folder / "generation_config.json", generation);
    auto tokenizer = ChatTokenizer::fromFolder(folder);
    if (!tokenizer) return 0;
    checkGeneration(tokenizer->generationConfig());
    if (auto ids = tokenizer->encodeConversation(conversation(), true)) {
        for (int id : *ids)
            fuzz::check(id >= 0 && id < files().vocabularySize, "an id outside the vocabulary");
        (void)tokenizer->decode(*ids);
    }
    return 0;
}
