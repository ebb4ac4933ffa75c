#pragma once

#include "platform/FocusedTextReader.h"

#include <mutex>

namespace talvora {

// A focused field whose text, secure flag and presence the test sets. Thread-safe: readers use it from
// a worker queue while the test changes it between steps.
class FakeFocusedTextElement : public FocusedTextElement {
public:
    explicit FakeFocusedTextElement(std::optional<std::string> text = std::nullopt, bool secure = false)
        : text_(std::move(text)), secure_(secure) {}

    void setText(std::optional<std::string> text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    void setSecure(bool secure) {
        std::lock_guard lock(mutex_);
        secure_ = secure;
    }
    // A closed field answers nothing.
    void close() { setText(std::nullopt); }
    int valueReads() const {
        std::lock_guard lock(mutex_);
        return valueReads_;
    }
    // Reads made while the field was secure (a reader must never make one).
    int secureValueReads() const {
        std::lock_guard lock(mutex_);
        return secureValueReads_;
    }

    std::optional<std::string> value() override {
        std::lock_guard lock(mutex_);
        ++valueReads_;
        if (secure_) ++secureValueReads_;
        return text_;
    }
    bool isSecure() override {
        std::lock_guard lock(mutex_);
        return secure_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    bool secure_ = false;
    int valueReads_ = 0;
    int secureValueReads_ = 0;
};

class FakeFocusedTextReader : public FocusedTextReader {
public:
    void setFocused(std::shared_ptr<FakeFocusedTextElement> element) {
        std::lock_guard lock(mutex_);
        focused_ = std::move(element);
    }
    void setFrontmost(std::optional<std::string> bundleIdentifier) {
        std::lock_guard lock(mutex_);
        frontmost_ = std::move(bundleIdentifier);
    }
    int focusReads() const {
        std::lock_guard lock(mutex_);
        return focusReads_;
    }

    std::shared_ptr<FocusedTextElement> focusedElement() override {
        std::lock_guard lock(mutex_);
        ++focusReads_;
        return focused_;
    }
    std::optional<std::string> frontmostBundleIdentifier() override {
        std::lock_guard lock(mutex_);
        return frontmost_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<FakeFocusedTextElement> focused_;
    std::optional<std::string> frontmost_;
    int focusReads_ = 0;
};

} // namespace talvora
