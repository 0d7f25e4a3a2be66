// Day counts of the proleptic Gregorian calendar, the one arithmetic behind every date conversion
// of the libraries (ASN.1 times, local time, PDF dates).
#pragma once

#include <cstdint>

namespace vr {

// 1899-12-30, day 0 of TDateTime, counted from 1970-01-01.
inline constexpr int64_t kUnixToDateTimeDays = 25569;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm); month 1-12.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The civil date of a day count since 1970-01-01.
constexpr void CivilFromDays(int64_t z, int64_t& year, int64_t& month, int64_t& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2);
}

static_assert(DaysFromCivil(1899, 12, 30) == -kUnixToDateTimeDays);
static_assert(DaysFromCivil(2000, 3, 1) == 11017);

}  // namespace vr
