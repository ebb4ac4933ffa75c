#pragma once

#include "KeldrinCore/BpeTokenizer.h"
#include "KeldrinCore/ChatTemplate.h"
#include "KeldrinCore/GenerationConfig.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::keldrin {

// The text side of an instruct model's checkpoint folder: its tokenizer (tokenizer.json and
// tokenizer_config.json), its chat template and its generation configuration, and the ids that end
// an answer (the end-of-sequence ids of both configurations and the token the template closes an
// assistant's turn with, "<|im_end|>" or "<|eot_id|>").
class ChatTokenizer {
public:
    // Fails when a file is missing or malformed, when the tokenizer uses a step this tokenizer does not
    // implement, or when the chat template is missing or uses something the renderer does not support.
    static Result<ChatTokenizer, Error> fromFolder(const std::filesystem::path& folder);
    static ChatTokenizer make(std::shared_ptr<const BpeTokenizer> tokenizer, ChatTemplate chatTemplate,
                              GenerationConfig generation);

    const BpeTokenizer& tokenizer() const { return *tokenizer_; }
    const std::shared_ptr<const BpeTokenizer>& sharedTokenizer() const { return tokenizer_; }
    const ChatTemplate& chatTemplate() const { return chatTemplate_; }
    const GenerationConfig& generationConfig() const { return generation_; }

    // The conversation rendered through the chat template and encoded: the special tokens the
    // template writes become their ids, while the same texts inside the messages stay plain text.
    // The template writes any beginning-of-text token itself, so the tokenizer adds none.
    Result<std::vector<int>, Error> encodeConversation(const std::vector<ChatMessage>& messages,
                                                       bool addGenerationPrompt) const;
    // Plain text (no special tokens recognised or added), e.g. to continue an answer.
    std::vector<int> encodeText(const std::string& text) const;
    // The answer's text: special tokens are left out.
    std::string decode(const std::vector<int>& ids) const;

    // Generation stops at any of these (sorted, without repeats).
    const std::vector<int>& stopTokenIds() const { return stopTokenIds_; }
    bool isStopToken(int id) const;
    // The token the template ends an assistant's turn with, when it has one.
    std::optional<int> turnEndTokenId() const { return turnEndTokenId_; }

    // Per id: the bytes it decodes to, and whether it is a control token rather than text (see
    // BpeTokenizer::tokenBytes and controlTokenMask).
    std::vector<std::string> tokenBytes() const { return tokenizer_->tokenBytes(); }
    std::vector<bool> controlTokenMask() const { return tokenizer_->controlTokenMask(); }

private:
    ChatTokenizer(std::shared_ptr<const BpeTokenizer> tokenizer, ChatTemplate chatTemplate,
                  GenerationConfig generation)
        : tokenizer_(std::move(tokenizer)), chatTemplate_(std::move(chatTemplate)),
          generation_(std::move(generation)) {}

    std::shared_ptr<const BpeTokenizer> tokenizer_;
    ChatTemplate chatTemplate_;
    GenerationConfig generation_;
    std::vector<int> stopTokenIds_;
    std::optional<int> turnEndTokenId_;
};

} // namespace talvora::keldrin
