/*
 * Checks that the local clock agrees with the C library's calendar and that progress callbacks
 * pass on their arguments and their cancel flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "signing/foundation/asn1/local_time.h"
#include "signing/foundation/core/progress.h"

namespace {

TEST(LocalTime, NowMatchesTheLocalCalendarDay) {
    const std::time_t before = std::time(nullptr);
    const vr::TDateTime now = vr::Now();
    const std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    // 1970-01-01 is day 25569; count whole days of the local date independently.
    auto day = [](const std::tm& t) {
        std::tm copy = t;
        copy.tm_hour = 12;
        copy.tm_min = copy.tm_sec = 0;
        copy.tm_isdst = -1;
        // Reading the local date as UTC leaves the zone offset out, and noon lies well inside the
        // day: 2 January 1970 gives 129600 / 86400 = 1, so day 25570.
        const std::time_t noon = timegm(&copy);
        return static_cast<double>(noon / 86400 + 25569);
    };
    const double d = std::floor(now);
    // Midnight may pass between the two readings, so either date is accepted.
    EXPECT_TRUE(d == day(a) || d == day(b)) << now;
    const double secondsOfDay = (now - d) * 86400.0;
    const int expected = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec;
    EXPECT_GE(secondsOfDay + 1.0, expected);
}

TEST(Progress, ReportsCancel) {
    int calls = 0;
    vr::TSgProgressFunc f = [&](int64_t total, int64_t current, void* data, bool& cancel) {
        ++calls;
        cancel = current >= total && data == &calls;
    };
    EXPECT_FALSE(vr::ReportProgress(f, 10, 5, &calls));
    EXPECT_TRUE(vr::ReportProgress(f, 10, 10, &calls));
    // An empty callback means no cancel.
    EXPECT_FALSE(vr::ReportProgress(vr::TSgProgressFunc(), 10, 10, nullptr));
    vr::TSgProgressEvent e = [](vr::TObject* sender, int64_t, int64_t, bool& cancel) {
        cancel = sender != nullptr;
    };
    vr::TObject sender;
    EXPECT_TRUE(vr::ReportProgress(e, &sender, 1, 1));
    // Only the two calls through f are counted.
    EXPECT_EQ(calls, 2);
}

}  // namespace
