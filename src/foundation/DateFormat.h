#pragma once

#include "foundation/Date.h"

#include <optional>
#include <string>

namespace talvora {

// A date written in a locale's words, in a time zone (ICU's date formats). Opened once and kept, so a
// list of many rows formats quickly.
class LocalizedDateFormat {
public:
    // The locale's medium date, without a time ("Mar 14, 2025").
    struct MediumDate {};
    // The locale's medium date with its short time ("Mar 14, 2025, 9:41 AM").
    struct MediumDateShortTime {};
    // The locale's long date, without a time ("March 14, 2025").
    struct LongDate {};
    // The locale's short time, without a date ("3:42 PM").
    struct ShortTime {};
    // `locale`: a BCP 47 identifier ("en-US"); `timeZone`: an Olson name, empty for the system's zone.
    // `pattern`: an ICU date pattern ("MMM d, h:mm a").
    LocalizedDateFormat(const std::string& locale, const std::string& timeZone, const std::u16string& pattern);
    LocalizedDateFormat(const std::string& locale, const std::string& timeZone, MediumDate);
    LocalizedDateFormat(const std::string& locale, const std::string& timeZone, MediumDateShortTime);
    LocalizedDateFormat(const std::string& locale, const std::string& timeZone, LongDate);
    LocalizedDateFormat(const std::string& locale, const std::string& timeZone, ShortTime);
    ~LocalizedDateFormat();
    LocalizedDateFormat(const LocalizedDateFormat&) = delete;
    LocalizedDateFormat& operator=(const LocalizedDateFormat&) = delete;

    // Nothing when the format could not be opened or the date not written.
    std::optional<std::string> format(Date date) const;

private:
    void* format_ = nullptr;
};

} // namespace talvora
