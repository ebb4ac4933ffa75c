#include "foundation/SettingsStore.h"

#include "foundation/Files.h"

#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

namespace talvora {

namespace {

// Reading, copying and writing values recurse; a document nested deeper than this would overflow the
// stack on every start, so it counts as damaged. Real settings are a few levels deep.
constexpr size_t kMaxNesting = 512;

// The memory the file takes once read: a few hundred settings take about four times their length, and
// the stores' lists (kept as data) about their length. A file of countless tiny values would take 20 to 40
// times its length; one that would take more than eight is damaged, but a small one is never refused for
// it.
constexpr json::Limits kFileLimits{.maxDepth = kMaxNesting,
                                   .maxBytes = SettingsStore::kMaxFileBytes,
                                   .maxMemory = 32u << 20,
                                   .maxMemoryPerByte = 8};

// A number too large for a double (1e400) is valid JSON, but the parser refuses the whole document for
// it. It stands in for the number while the file is read, so only the entry holding it is unreadable.
// The control characters keep it apart from any text a user could have stored.
std::string outOfRangePlaceholder(size_t index) {
    return "\"\\u0001out-of-range number " + std::to_string(index) + "\\u0001\"";
}

// True for a JSON number token whose value is beyond the range of a double. (One too close to zero
// reads as zero, as the parser reads it.)
bool overflowsDouble(std::string_view token) {
    double value = 0;
    if (std::from_chars(token.data(), token.data() + token.size(), value).ec !=
        std::errc::result_out_of_range)
        return false;
    const size_t exponentAt = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = token.substr(exponentAt + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    // Decimal exponent of the first significant digit.
    const long long magnitude =
        first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
    return magnitude + exponent >= 0;
}

// The text with every number too large for a double replaced by a placeholder (collected in
// `numbers`); nothing when it has none.
std::optional<std::string> withOutOfRangeNumbersReplaced(std::string_view text,
                                                         std::vector<std::string>& numbers) {
    std::string out;
    out.reserve(text.size());
    size_t found = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i + 1;
            while (end < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)
                ++end;
            const std::string_view token = text.substr(i, end - i);
            if (overflowsDouble(token)) {
                out += outOfRangePlaceholder(numbers.size());
                numbers.emplace_back(token);
                ++found;
            } else {
                out.append(token);
            }
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    if (found == 0) return std::nullopt;
    return out;
}

bool holdsPlaceholder(const Json& value) {
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json* node = pending.back();
        pending.pop_back();
        if (node->is_string()) {
            const auto& text = node->get_ref<const std::string&>();
            if (text.rfind("\x01out-of-range number ", 0) == 0) return true;
        } else if (node->is_structured()) {
            for (const auto& child : *node) pending.push_back(&child);
        }
    }
    return false;
}

} // namespace

std::optional<Json> readStoredJson(std::string_view text) { return json::parse(text, kStoredJsonLimits); }

std::optional<Json> readStoredJson(const Data& data) {
    return readStoredJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
    load();
    writer_ = std::thread([this] { writerLoop(); });
}

SettingsStore::~SettingsStore() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(writeMutex_);
            stopping_ = true;
        }
        writeWake_.notify_all();
        writer_.join();
    }
}

void SettingsStore::load() {
    // Copies a killed writer left behind are of no use to anyone.
    files::removeStaleTemporaries(file_);
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    auto text = files::read(file_, kMaxFileBytes);
    std::optional<Json> document;
    if (text) {
        auto read = json::read(*text, kFileLimits);
        if (read) {
            document = std::move(read).value();
        } else if (read.error() == json::ReadError::NotJson) {
            std::vector<std::string> numbers;
            if (auto replaced = withOutOfRangeNumbersReplaced(*text, numbers)) {
                document = json::parse(*replaced, kFileLimits);
                if (document) outOfRangeNumbers_ = std::move(numbers);
            }
        }
    }
    if (!document || !document->is_object()) {
        auto moved = files::moveAside(file_);
        if (moved) {
            damagedCopy_ = *moved;
            log_.error("settings file %s is damaged; kept it as %s and started with default settings",
                       file_.c_str(), moved->c_str());
            // Put a fresh (empty) document in its place at once.
            ++generation_;
        } else {
            // Could not move it: leave it and do not write over it either.
            log_.error(
                "settings file %s is damaged and could not be moved aside (%s); settings will not be saved",
                file_.c_str(), moved.error().c_str());
            file_.clear();
        }
        return;
    }
    for (auto it = document->begin(); it != document->end(); ++it) {
        if (!outOfRangeNumbers_.empty() && holdsPlaceholder(it.value()))
            unreadable_.emplace(it.key(), it.value());
        else if (auto value = json::toValue(it.value()))
            values_.emplace(it.key(), std::move(*value));
        else
            unreadable_.emplace(it.key(), it.value());
    }
    if (!unreadable_.empty())
        log_.error("settings file %s has %zu unreadable entries; they are kept as they are", file_.c_str(),
                   unreadable_.size());
}

bool SettingsStore::contains(const std::string& key) const {
    std::shared_lock lock(mutex_);
    return values_.count(key) > 0;
}

std::optional<Value> SettingsStore::object(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> SettingsStore::boolValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : it->second.asBool();
}

std::optional<std::int64_t> SettingsStore::intValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : it->second.asInt();
}

std::optional<double> SettingsStore::doubleValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : it->second.asDouble();
}

std::optional<std::string> SettingsStore::stringValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* s = it->second.asString()) return *s;
    return std::nullopt;
}

std::optional<Data> SettingsStore::dataValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* d = it->second.asData()) return *d;
    return std::nullopt;
}

std::optional<Date> SettingsStore::dateValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : it->second.asDate();
}

std::optional<std::vector<std::string>> SettingsStore::stringArrayValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : it->second.asStringArray();
}

std::optional<ValueDictionary> SettingsStore::dictionaryValue(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* d = it->second.asDictionary()) return *d;
    return std::nullopt;
}

void SettingsStore::set(const std::string& key, Value value) {
    {
        std::unique_lock lock(mutex_);
        unreadable_.erase(key);
        values_.insert_or_assign(key, std::move(value));
    }
    changed(key);
}

void SettingsStore::remove(const std::string& key) {
    {
        std::unique_lock lock(mutex_);
        unreadable_.erase(key);
        values_.erase(key);
    }
    changed(key);
}

void SettingsStore::changed(const std::string& key) {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(writeMutex_);
            ++generation_;
        }
        writeWake_.notify_one();
    }
    Signal<const std::string&>* keySignal = nullptr;
    {
        std::lock_guard lock(observersMutex_);
        auto it = keyObservers_.find(key);
        if (it != keyObservers_.end()) keySignal = it->second.get();
    }
    if (keySignal) keySignal->emit(key);
    anyChanged_.emit(key);
}

Connection SettingsStore::observe(const std::string& key, std::function<void(const std::string&)> observer) {
    std::lock_guard lock(observersMutex_);
    auto& signal = keyObservers_[key];
    if (!signal) signal = std::make_unique<Signal<const std::string&>>();
    return signal->connect(std::move(observer));
}

Connection SettingsStore::observeAll(std::function<void(const std::string&)> observer) {
    return anyChanged_.connect(std::move(observer));
}

std::string SettingsStore::serialize() const {
    Json document = Json::object();
    std::shared_lock lock(mutex_);
    for (const auto& [key, raw] : unreadable_) document[key] = raw;
    for (const auto& [key, value] : values_) document[key] = json::fromValue(value);
    std::string text = document.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
    // Numbers the parser could not hold go back as the file had them.
    for (size_t index = 0; index < outOfRangeNumbers_.size(); ++index) {
        const std::string placeholder = outOfRangePlaceholder(index);
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            text.replace(at, placeholder.size(), outOfRangeNumbers_[index]);
    }
    return text;
}

void SettingsStore::writerLoop() {
    std::unique_lock lock(writeMutex_);
    for (;;) {
        writeWake_.wait(lock, [this] { return stopping_ || generation_ != written_; });
        if (generation_ == written_ && stopping_) break;
        std::uint64_t target = generation_;
        lock.unlock();
        if (!file_.empty()) {
            std::string text = serialize();
            std::error_code ec;
            std::filesystem::create_directories(file_.parent_path(), ec);
            auto status = files::writeAtomically(file_, text);
            noteSaveOutcome(status ? std::nullopt : std::optional<std::string>(status.error()));
        }
        lock.lock();
        written_ = target;
        writeDone_.notify_all();
    }
}

void SettingsStore::noteSaveOutcome(const std::optional<std::string>& failure) {
    bool changed = false;
    {
        std::lock_guard lock(saveProblemMutex_);
        if (failure) {
            ++failedSaves_;
            changed = !saveProblem_;
            if (changed) {
                saveProblem_ = failure;
                log_.error("could not save settings: %s", failure->c_str());
            }
        } else if (saveProblem_) {
            changed = true;
            log_.info("settings are saved again, after %llu failed saves",
                      static_cast<unsigned long long>(failedSaves_));
            saveProblem_.reset();
            failedSaves_ = 0;
        }
    }
    if (changed) saveProblemChanged_.emit(failure);
}

Connection
SettingsStore::observeSaveProblem(std::function<void(const std::optional<std::string>&)> observer) {
    return saveProblemChanged_.connect(std::move(observer));
}

std::optional<std::string> SettingsStore::saveProblem() const {
    std::lock_guard lock(saveProblemMutex_);
    return saveProblem_;
}

void SettingsStore::flush() {
    if (!writer_.joinable()) return;
    std::unique_lock lock(writeMutex_);
    std::uint64_t target = generation_;
    writeDone_.wait(lock, [&] { return written_ >= target; });
}

ValueDictionary SettingsStore::snapshot() const {
    std::shared_lock lock(mutex_);
    return values_;
}

} // namespace talvora
