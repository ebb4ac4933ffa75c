#pragma once

#include "platform/Accessibility.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>

namespace talvora {

class FakeAccessibilityElement;

// What a fake element answers; absent values are failed reads.
struct FakeAccessibilityProperties {
    std::optional<AccessibilityRole> role;
    std::optional<bool> secure = false;
    std::optional<bool> valueSettable = false;
    std::optional<bool> editable; // nothing: the platform cannot tell
    std::optional<std::string> value;
    std::optional<AccessibilityTextRange> selectedRange;
    std::optional<std::string> selectedText;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::vector<std::shared_ptr<FakeAccessibilityElement>>> children;
    std::shared_ptr<FakeAccessibilityElement> focused;
    std::shared_ptr<FakeAccessibilityElement> focusedWindow;
    std::optional<std::string> url;
    std::optional<std::string> addressBarText;
    bool acceptsSelectionChange = true;
    std::shared_ptr<FakeAccessibilityElement> parent;
    // Where the text is drawn: the same rectangle for every range.
    std::optional<ScreenRect> rangeBounds;
};

// An element whose answers the test sets. Thread-safe: services read it from their worker queue while
// the test changes it between steps. Every read first calls `beforeRead` when one is set (a test can
// block there to play an application that does not answer).
class FakeAccessibilityElement : public AccessibilityElement {
public:
    using Properties = FakeAccessibilityProperties;

    FakeAccessibilityElement() = default;
    explicit FakeAccessibilityElement(Properties properties) : p_(std::move(properties)) {}

    static std::shared_ptr<FakeAccessibilityElement> make(Properties properties = {}) {
        return std::make_shared<FakeAccessibilityElement>(std::move(properties));
    }

    void update(const std::function<void(Properties&)>& change) {
        std::lock_guard lock(mutex_);
        change(p_);
    }
    Properties properties() const {
        std::lock_guard lock(mutex_);
        return p_;
    }
    void setBeforeRead(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeRead_ = std::move(hook);
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int valueReads() const {
        std::lock_guard lock(mutex_);
        return valueReads_;
    }
    // Value reads made while the element was a password field (must stay 0).
    int secureValueReads() const {
        std::lock_guard lock(mutex_);
        return secureValueReads_;
    }
    std::vector<AccessibilityTextRange> selectionsSet() const {
        std::lock_guard lock(mutex_);
        return selectionsSet_;
    }

    std::optional<AccessibilityRole> role() override {
        return read([](Properties& p) { return p.role; });
    }
    std::optional<bool> isSecureTextField() override {
        return read([](Properties& p) { return p.secure; });
    }
    std::optional<bool> isValueSettable() override {
        return read([](Properties& p) { return p.valueSettable; });
    }
    std::optional<bool> isEditable() override {
        return read([](Properties& p) { return p.editable; });
    }
    std::optional<std::string> value() override {
        return read([this](Properties& p) {
            ++valueReads_;
            if (p.secure.value_or(false)) ++secureValueReads_;
            return p.value;
        });
    }
    std::optional<AccessibilityTextRange> selectedTextRange() override {
        return read([](Properties& p) { return p.selectedRange; });
    }
    std::optional<std::string> selectedText() override {
        return read([](Properties& p) { return p.selectedText; });
    }
    // From the value and the selection, as an application that reads only the stretch asked for.
    std::optional<std::string> textBeforeCaret(std::int64_t characters) override {
        return read([this, characters](Properties& p) -> std::optional<std::string> {
            ++caretTextReads_;
            if (p.secure.value_or(true) || !p.value || !p.selectedRange) return std::nullopt;
            // The caret's UTF-16 position as a byte offset of the UTF-8 value, then back `characters`
            // code points from there.
            const std::string& value = *p.value;
            std::size_t caret = 0;
            for (std::int64_t units = 0; caret < value.size() && units < p.selectedRange->location;) {
                const auto lead = static_cast<unsigned char>(value[caret]);
                const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                units += bytes == 4 ? 2 : 1;
                caret += bytes;
            }
            caret = std::min(caret, value.size());
            std::size_t start = caret;
            for (std::int64_t taken = 0; start > 0 && taken < characters; ++taken) {
                do --start;
                while (start > 0 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80);
            }
            return value.substr(start, caret - start);
        });
    }
    // Reads of the text before the caret alone.
    int caretTextReads() const {
        std::lock_guard lock(mutex_);
        return caretTextReads_;
    }
    std::optional<std::string> title() override {
        return read([](Properties& p) { return p.title; });
    }
    std::optional<std::string> descriptionText() override {
        return read([](Properties& p) { return p.description; });
    }
    std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> children() override {
        return read([](Properties& p) -> std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> {
            if (!p.children) return std::nullopt;
            return std::vector<std::shared_ptr<AccessibilityElement>>(p.children->begin(), p.children->end());
        });
    }
    std::shared_ptr<AccessibilityElement> focusedElement() override {
        return read([](Properties& p) -> std::shared_ptr<AccessibilityElement> { return p.focused; });
    }
    std::shared_ptr<AccessibilityElement> focusedWindow() override {
        return read([](Properties& p) -> std::shared_ptr<AccessibilityElement> { return p.focusedWindow; });
    }
    std::optional<std::string> url() override {
        return read([](Properties& p) { return p.url; });
    }
    std::optional<std::string> addressBarText() override {
        return read([](Properties& p) { return p.addressBarText; });
    }
    std::shared_ptr<AccessibilityElement> parent() override {
        return read([](Properties& p) -> std::shared_ptr<AccessibilityElement> { return p.parent; });
    }
    std::optional<ScreenRect> boundsForRange(AccessibilityTextRange range) override {
        return read([this, range](Properties& p) {
            boundsRequests_.push_back(range);
            return p.rangeBounds;
        });
    }
    std::vector<AccessibilityTextRange> boundsRequests() const {
        std::lock_guard lock(mutex_);
        return boundsRequests_;
    }
    bool setSelectedTextRange(AccessibilityTextRange range) override {
        return read([this, range](Properties& p) {
            if (!p.acceptsSelectionChange) return false;
            selectionsSet_.push_back(range);
            p.selectedRange = range;
            return true;
        });
    }

private:
    template <class F> std::invoke_result_t<F&, Properties&> read(F f) {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = beforeRead_;
        }
        if (hook) hook();
        std::lock_guard lock(mutex_);
        ++reads_;
        return f(p_);
    }

    mutable std::mutex mutex_;
    Properties p_;
    std::function<void()> beforeRead_;
    int reads_ = 0;
    int valueReads_ = 0;
    int caretTextReads_ = 0;
    int secureValueReads_ = 0;
    std::vector<AccessibilityTextRange> selectionsSet_;
    std::vector<AccessibilityTextRange> boundsRequests_;
};

// Applications by process identifier; an unknown one answers nothing, like an application that does not
// take part in accessibility.
class FakeAccessibility : public Accessibility {
public:
    void setApplication(int processIdentifier, std::shared_ptr<FakeAccessibilityElement> element) {
        std::lock_guard lock(mutex_);
        applications_[processIdentifier] = std::move(element);
    }
    void setFocusedApplicationStatus(AccessibilityStatus status) {
        std::lock_guard lock(mutex_);
        focusedStatus_ = status;
    }
    // What switching on manual accessibility answers for the process; Success unless set.
    void setManualAccessibilityResult(int processIdentifier, AccessibilityStatus status) {
        std::lock_guard lock(mutex_);
        manualResults_[processIdentifier] = status;
    }
    // Called when manual accessibility is switched on successfully (e.g. to make the tree appear).
    void setOnManualAccessibility(std::function<void(int)> action) {
        std::lock_guard lock(mutex_);
        onManual_ = std::move(action);
    }
    // Called first by every request to the interface (a test can block there to play a connection
    // that is still being made).
    void setBeforeRequest(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeRequest_ = std::move(hook);
    }
    int applicationElementRequests() const {
        std::lock_guard lock(mutex_);
        return applicationRequests_;
    }
    int focusedApplicationReads() const {
        std::lock_guard lock(mutex_);
        return focusedReads_;
    }
    std::vector<int> manualAccessibilityRequests() const {
        std::lock_guard lock(mutex_);
        return manualRequests_;
    }
    // Plays an application reporting text inserted in one of its fields (on the calling thread).
    void reportInsertion(int processIdentifier, const std::string& text) {
        insertions_.emit(processIdentifier, text);
    }
    // Plays a platform that cannot follow insertions (they are followed unless set).
    void setFollowsInsertions(bool follows) {
        std::lock_guard lock(mutex_);
        followsInsertions_ = follows;
    }
    std::size_t insertionFollowers() const { return insertions_.connectionCount(); }

    std::shared_ptr<AccessibilityElement> applicationElement(int processIdentifier) override {
        runBeforeRequest();
        std::lock_guard lock(mutex_);
        ++applicationRequests_;
        auto it = applications_.find(processIdentifier);
        if (it != applications_.end()) return it->second;
        return std::make_shared<FakeAccessibilityElement>();
    }
    AccessibilityStatus focusedApplicationStatus() override {
        runBeforeRequest();
        std::lock_guard lock(mutex_);
        ++focusedReads_;
        return focusedStatus_;
    }
    AccessibilityStatus enableManualAccessibility(int processIdentifier) override {
        std::function<void(int)> action;
        AccessibilityStatus status = AccessibilityStatus::Success;
        {
            std::lock_guard lock(mutex_);
            manualRequests_.push_back(processIdentifier);
            if (auto it = manualResults_.find(processIdentifier); it != manualResults_.end())
                status = it->second;
            action = onManual_;
        }
        if (status == AccessibilityStatus::Success && action) action(processIdentifier);
        return status;
    }

    Connection followTextInsertions(TextInserted inserted) override {
        {
            std::lock_guard lock(mutex_);
            if (!followsInsertions_) return {};
        }
        return insertions_.connect(std::move(inserted));
    }

private:
    void runBeforeRequest() {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = beforeRequest_;
        }
        if (hook) hook();
    }

    mutable std::mutex mutex_;
    std::function<void()> beforeRequest_;
    std::map<int, std::shared_ptr<FakeAccessibilityElement>> applications_;
    AccessibilityStatus focusedStatus_ = AccessibilityStatus::Success;
    std::map<int, AccessibilityStatus> manualResults_;
    std::function<void(int)> onManual_;
    int applicationRequests_ = 0;
    int focusedReads_ = 0;
    std::vector<int> manualRequests_;
    bool followsInsertions_ = true;
    Signal<int, const std::string&> insertions_;
};

} // namespace talvora
