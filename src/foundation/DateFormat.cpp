#include "foundation/DateFormat.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace talvora {

namespace {

std::u16string utf16(const std::string& s) {
    std::u16string out(s.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, s.data(), static_cast<int32_t>(s.size()),
                  &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string utf8(const UChar* s, int32_t length) {
    std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, s, length, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(written) : 0);
    return out;
}

// Opens the format; nullptr when ICU cannot.
void* open(const std::string& locale, const std::string& timeZone, UDateFormatStyle timeStyle,
           UDateFormatStyle dateStyle, const std::u16string* pattern) {
    char icuLocale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(locale.c_str(), icuLocale, sizeof icuLocale, nullptr, &status);
    if (U_FAILURE(status)) icuLocale[0] = '\0';
    status = U_ZERO_ERROR;
    const std::u16string zone = utf16(timeZone);
    UDateFormat* format = udat_open(
        timeStyle, dateStyle, icuLocale[0] ? icuLocale : nullptr,
        zone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
        zone.empty() ? -1 : static_cast<int32_t>(zone.size()),
        pattern ? reinterpret_cast<const UChar*>(pattern->data()) : nullptr,
        pattern ? static_cast<int32_t>(pattern->size()) : -1, &status);
    if (U_FAILURE(status)) {
        if (format) udat_close(format);
        return nullptr;
    }
    return format;
}

} // namespace

LocalizedDateFormat::LocalizedDateFormat(const std::string& locale, const std::string& timeZone,
                                         const std::u16string& pattern)
    : format_(open(locale, timeZone, UDAT_PATTERN, UDAT_PATTERN, &pattern)) {}

LocalizedDateFormat::LocalizedDateFormat(const std::string& locale, const std::string& timeZone, MediumDate)
    : format_(open(locale, timeZone, UDAT_NONE, UDAT_MEDIUM, nullptr)) {}

LocalizedDateFormat::LocalizedDateFormat(const std::string& locale, const std::string& timeZone,
                                         MediumDateShortTime)
    : format_(open(locale, timeZone, UDAT_SHORT, UDAT_MEDIUM, nullptr)) {}

LocalizedDateFormat::LocalizedDateFormat(const std::string& locale, const std::string& timeZone, LongDate)
    : format_(open(locale, timeZone, UDAT_NONE, UDAT_LONG, nullptr)) {}

LocalizedDateFormat::LocalizedDateFormat(const std::string& locale, const std::string& timeZone, ShortTime)
    : format_(open(locale, timeZone, UDAT_SHORT, UDAT_NONE, nullptr)) {}

LocalizedDateFormat::~LocalizedDateFormat() {
    if (format_) udat_close(static_cast<UDateFormat*>(format_));
}

std::optional<std::string> LocalizedDateFormat::format(Date date) const {
    if (!format_) return std::nullopt;
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(static_cast<const UDateFormat*>(format_), date.secondsSince1970 * 1000.0,
                                       buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length > 128) return std::nullopt;
    return utf8(buffer, length);
}

} // namespace talvora
