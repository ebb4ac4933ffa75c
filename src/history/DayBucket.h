#pragma once

#include <cstdint>
#include <string>

namespace talvora {

// One day of dictation counts as exchanged with the account service: a day key ("yyyy-MM-dd"), the
// words and the dictations of that day.
struct DayBucket {
    std::string day;
    std::int64_t words = 0;
    std::int64_t dictations = 0;

    bool operator==(const DayBucket&) const = default;
};

} // namespace talvora
