#include "ui/settings/InstructionEditor.h"

#include "foundation/Text.h"

namespace talvora {

InstructionEditor::InstructionEditor(Published<std::string>& stored, Published<std::string>& lastModified,
                                     std::function<Date()> today)
    : stored_(stored), lastModified_(lastModified), today_(std::move(today)) {}

void InstructionEditor::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed.emit();
}

void InstructionEditor::load() {
    text_ = stored_();
    changed.emit();
}

bool InstructionEditor::commit() {
    std::string value(text::trimmed(text_));
    if (value == stored_()) return false;
    const std::string stamp = value.empty() ? std::string() : today_().localDayStamp();
    stored_.set(std::move(value));
    lastModified_.set(stamp);
    return true;
}

bool InstructionEditor::reset() {
    setText({});
    return commit();
}

void InstructionEditor::focusChanged(bool focused) {
    if (!focused) commit();
}

} // namespace talvora
