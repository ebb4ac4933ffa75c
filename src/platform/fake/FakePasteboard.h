#pragma once

#include "platform/Pasteboard.h"

#include <algorithm>

namespace talvora {

// An in-memory clipboard with the same rules as the real one: every change counts, text goes in as the
// plain-text type, markers as empty types, and the concealed marker brings the password-manager hint.
class FakePasteboard : public Pasteboard {
public:
    PasteboardSnapshot contents;
    std::int64_t changes = 0;
    // While set, writeString() fails and leaves the contents alone (a selection the desktop refuses).
    bool refuseWrites = false;
    int writes = 0;
    // Like a compositor that reads every new text before offering it (call pasteElsewhere() for the read).
    bool readsNewText = false;
    // Like a clipboard that sees each paste of another application (call pasteElsewhere() for one).
    bool seesPastes = false;

    // Another application copying something.
    void copyFromElsewhere(PasteboardSnapshot snapshot) {
        contents = std::move(snapshot);
        ++changes;
        holdsWrittenString_ = false;
    }
    // Another application pasting what is on the clipboard: counted when writeString() put it there.
    void pasteElsewhere() {
        if (holdsWrittenString_) textRead_.emit();
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& item : contents.items)
            for (const auto& entry : item.entries) out.push_back(entry.type);
        return out;
    }

    std::optional<std::string> plainText() override {
        for (const auto& item : contents.items)
            for (const auto& entry : item.entries)
                if (entry.type == pasteboardtype::kPlainText)
                    return std::string(entry.data.begin(), entry.data.end());
        return std::nullopt;
    }
    std::int64_t changeCount() override { return changes; }
    PasteboardSnapshot snapshot() override { return contents; }
    void clearContents() override {
        contents.items.clear();
        ++changes;
        holdsWrittenString_ = false;
    }
    bool writeString(std::string_view text, const std::vector<std::string>& markerTypes) override {
        ++writes;
        if (refuseWrites) return false;
        PasteboardItem item;
        item.entries.push_back({std::string(pasteboardtype::kPlainText), {text.begin(), text.end()}});
        for (const auto& marker : markerTypes) item.entries.push_back({marker, {}});
        if (std::find(markerTypes.begin(), markerTypes.end(), pasteboardtype::kConcealed) !=
            markerTypes.end()) {
            constexpr auto secret = pasteboardtype::kPasswordManagerHintSecret;
            item.entries.push_back(
                {std::string(pasteboardtype::kPasswordManagerHint), {secret.begin(), secret.end()}});
        }
        contents.items = {std::move(item)};
        ++changes;
        holdsWrittenString_ = true;
        return true;
    }
    void write(const PasteboardSnapshot& snapshot) override {
        contents = snapshot;
        ++changes;
        holdsWrittenString_ = false;
    }
    Connection observeTextReads(std::function<void()> onRead) override {
        return textRead_.connect(std::move(onRead));
    }
    bool desktopReadsNewText() const override { return readsNewText; }
    bool seesEachPaste() const override { return seesPastes; }
    size_t textReadObservers() const { return textRead_.connectionCount(); }

private:
    bool holdsWrittenString_ = false;
    Signal<> textRead_;
};

} // namespace talvora
