/*
 * Formats Unix seconds with integer arithmetic alone, so neither the host's time zone nor its C
 * library's calendar matters.
 */
#include "core/time.h"

namespace zqmon {

std::string utc_time(std::int64_t t) {
    // Days since 1970 to a civil date (the proleptic Gregorian calendar).
    std::int64_t days = t / 86400, secs = t % 86400;
    // Division truncates towards zero, so -1 gives day 0 and second -1; this makes it day -1,
    // second 86399: 1969-12-31T23:59:59Z.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Counts from 0000-03-01, which puts the leap day at a year's end.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year.
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(y) + "-" + two(m) + "-" + two(d) + "T" + two(secs / 3600) + ":" +
           two(secs / 60 % 60) + ":" + two(secs % 60) + "Z";
}

} // namespace zqmon
