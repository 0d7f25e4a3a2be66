#include "signing/foundation/asn1/local_time.h"

#include <ctime>

#include "signing/foundation/core/civil_date.h"

namespace vr {

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    const int64_t days = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + kUnixToDateTimeDays;
    const int64_t ms =
        (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000;
    // Dates after 1899 are positive, so the fraction is the time of day directly.
    return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

}  // namespace vr
