// The settings file (defaults.json). A damaged file is moved aside byte for byte; otherwise every
// readable value survives a write and a new start unchanged, and every entry that could not be read is
// written back as it was. A number too large for a double is one unreadable entry, not a damaged file.

#include "fuzz/FuzzSupport.h"

#include "foundation/Json.h"
#include "foundation/SettingsStore.h"

#include <cmath>
#include <cstdlib>

using namespace talvora;

namespace {

// The text with every number token outside strings that overflows a double replaced by 0.
std::string withOverflowingNumbersZeroed(const std::string& text, bool& changed) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                inString = false;
            ++i;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i + 1;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                    text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-'))
                ++end;
            const std::string token = text.substr(i, end - i);
            if (std::isinf(std::strtod(token.c_str(), nullptr))) {
                out += '0';
                changed = true;
            } else {
                out += token;
            }
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string encoded(const Value& value) { return json::fromValue(value).dump(); }

} // namespace

// The file within its limit (32 MiB and eight times its length), and the values made of it; the input
// held here, by the replay and as read.
extern "C" std::size_t TalvoraFuzzMemoryAllowance(std::size_t size) {
    return fuzz::kMemoryAllowanceBase + 2 * (32 * fuzz::kMiB + 8 * size) + 4 * size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto folder = fuzz::freshFolder();
    const auto file = folder / "defaults.json";
    fuzz::writeFile(file, input);

    ValueDictionary before;
    bool setAside = false;
    {
        SettingsStore store(file);
        if (auto moved = store.damagedFileMovedTo()) {
            fuzz::checkKeptAside(*moved, input, "settings file");
            setAside = true;
        }
        before = store.snapshot();
        before.erase("fuzz.written");
        store.set("fuzz.written", true);
        store.flush();
    }

    SettingsStore reopened(file);
    fuzz::check(!reopened.damagedFileMovedTo(), "the settings file the store wrote itself reads as damaged");
    ValueDictionary after = reopened.snapshot();
    fuzz::check(after.erase("fuzz.written") == 1, "a value set before a flush is not in the file");
    fuzz::check(after.size() == before.size(), "the number of readable settings changed after a write");
    for (const auto& [key, value] : before) {
        auto it = after.find(key);
        fuzz::check(it != after.end() && encoded(it->second) == encoded(value),
                    "the setting \"" + key + "\" changed after a write and a new start");
    }

    if (!setAside) {
        // Unreadable entries are written back as they were (a number beyond a double's range too, which
        // the JSON parser refuses: both sides are compared with such numbers read as 0).
        bool ignored = false;
        auto original = json::parse(withOverflowingNumbersZeroed(input, ignored));
        auto written = json::parse(withOverflowingNumbersZeroed(fuzz::readFile(file), ignored));
        fuzz::check(original && written && written->is_object(), "the rewritten settings file is not JSON");
        for (auto it = original->begin(); it != original->end(); ++it) {
            if (before.count(it.key())) continue;
            fuzz::check(written->contains(it.key()) && (*written)[it.key()] == it.value(),
                        "the unreadable setting \"" + it.key() + "\" was not written back as it was");
        }
    } else {
        // Set aside only for a fault of the document itself, never for one number out of range.
        bool changed = false;
        const std::string zeroed = withOverflowingNumbersZeroed(input, changed);
        if (changed) {
            fuzz::writeFile(file, zeroed);
            SettingsStore other(file);
            fuzz::check(other.damagedFileMovedTo().has_value(),
                        "one number out of range made the whole settings file unreadable");
        }
    }
    return 0;
}
