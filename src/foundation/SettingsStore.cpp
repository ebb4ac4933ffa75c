#include "foundation/SettingsStore.h"

#include "foundation/Files.h"

#include <system_error>
#include <utility>
#include <vector>

namespace talvora {

namespace {

// Reading, copying and writing values recurse; a document nested deeper than this would overflow the
// stack on every start, so it counts as damaged. Real settings are a few levels deep.
constexpr size_t kMaxNesting = 512;

} // namespace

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
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    auto text = files::read(file_);
    std::optional<Json> document;
    if (text) document = json::parse(*text);
    if (!document || !document->is_object() || json::nestedDeeperThan(*document, kMaxNesting)) {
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
        if (auto value = json::toValue(it.value()))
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
    return document.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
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
            if (auto status = files::writeAtomically(file_, text); !status)
                log_.error("could not save settings: %s", status.error().c_str());
        }
        lock.lock();
        written_ = target;
        writeDone_.notify_all();
    }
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
