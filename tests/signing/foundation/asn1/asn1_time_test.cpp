// ASN.1 time texts and date-time helpers; random instants checked against python3's datetime.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "asn1_test_util.h"
#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/core/errors.h"

using namespace vr;
using asn1test::U16;
using asn1test::U8;

namespace {

TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// Milliseconds of a value, for comparisons free of floating-point noise.
int64_t Ms(TDateTime v) { return std::llround(v * 86400000.0); }

void ExpectRaises(const std::function<void()>& f, const char16_t* message) {
    try {
        f();
        ADD_FAILURE() << "no error raised";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace

TEST(ASN1Time, UTCTimeReading) {
    EXPECT_EQ(Ms(UTCTimeToDateTime(u"491231235959Z", false)), Ms(DT(2049, 12, 31, 23, 59, 59)));
    EXPECT_EQ(Ms(UTCTimeToDateTime(u"500101000000Z", false)), Ms(DT(1950, 1, 1)));
    EXPECT_EQ(Ms(UTCTimeToDateTime(u"0102030405Z", false)), Ms(DT(2001, 2, 3, 4, 5, 0)));
    EXPECT_EQ(Ms(UTCTimeToDateTime(u"19991231235958Z", true)), Ms(DT(1999, 12, 31, 23, 59, 58)));
    EXPECT_EQ(Ms(UTCTimeToDateTime(u"990102")), Ms(DT(1999, 1, 2)));
    // An offset is not read: the whole value is the empty date-time.
    EXPECT_EQ(UTCTimeToDate(u"0102030405+0100", false), 0.0);
    EXPECT_EQ(UTCTimeToTime(u"0102030405+0100", false), 0.0);
    EXPECT_EQ(UTCTimeToDateTime(u"01020", false), 0.0);
    EXPECT_EQ(UTCTimeToDateTime(u"1999123", true), 0.0);
    EXPECT_EQ(UTCTimeToDateTime(u"", false), 0.0);
    ExpectRaises([] { UTCTimeToDateTime(u"011302000000Z", false); }, u"Invalid argument to date encode");
    ExpectRaises([] { UTCTimeToDateTime(u"010431000000Z", false); }, u"Invalid argument to date encode");
    ExpectRaises([] { UTCTimeToDateTime(u"010101250000Z", false); }, u"Invalid argument to time encode");
    EXPECT_TRUE(StrHasOnlyDigitsAndZ(u"0123Z"));
    EXPECT_FALSE(StrHasOnlyDigitsAndZ(u"0123z"));
    EXPECT_FALSE(StrHasOnlyDigitsAndZ(u""));
}

TEST(ASN1Time, GeneralizedTimeReading) {
    EXPECT_EQ(Ms(GeneralizedTimeToDateTime(u"20240229123456.789Z")), Ms(DT(2024, 2, 29, 12, 34, 56, 789)));
    EXPECT_EQ(Ms(GeneralizedTimeToDateTime(u"20240229123456Z")), Ms(DT(2024, 2, 29, 12, 34, 56)));
    EXPECT_EQ(Ms(GeneralizedTimeToDateTime(u"20240229123456+0200")), Ms(DT(2024, 2, 29, 12, 34, 56)));
    EXPECT_EQ(Ms(GeneralizedTimeToDateTime(u"20240229")), Ms(DT(2024, 2, 29)));
    ExpectRaises([] { GeneralizedTimeToDate(u"20230230000000Z"); }, u"Invalid argument to date encode");
    EXPECT_EQ(GeneralizedTimeToDate(u"20241301000000Z"), 0.0);
    EXPECT_EQ(GeneralizedTimeToDate(u"00000101000000Z"), 0.0);
    EXPECT_EQ(GeneralizedTimeToTime(u"20240101240000Z"), 0.0);
    EXPECT_EQ(GeneralizedTimeToTime(u"20240101006000Z"), 0.0);
    EXPECT_EQ(GeneralizedTimeToDateTime(u""), 0.0);
}

TEST(ASN1Time, Writing) {
    EXPECT_EQ(DateTimeToUTCTime(DT(2007, 3, 5, 6, 7, 8), false), u"070305060708Z");
    EXPECT_EQ(DateTimeToUTCTime(DT(2007, 3, 5, 6, 7, 8), true), u"20070305060708Z");
    EXPECT_EQ(DateTimeToUTCTime(DT(2049, 1, 1)).substr(0, 2), u"49");
    EXPECT_EQ(DateTimeToGeneralizedTime(DT(2007, 3, 5, 6, 7, 8)), u"20070305060708Z");
    EXPECT_EQ(DateTimeToGeneralizedTime(DT(999, 1, 2, 3, 4, 5)), u"09990102030405Z");
    EXPECT_EQ(DateTimeToGeneralizedTime(DT(2007, 3, 5, 6, 7, 8), u"T"), u"20070305T060708Z");
    EXPECT_EQ(DateTimeToUTCTime(DT(999, 1, 2, 3, 4, 5), true), u"9990102030405Z");
    // Rounded to the millisecond first: half a millisecond before midnight is the next day.
    const TDateTime late = EncodeDate(2020, 12, 31) + (86400000.0 - 0.4) / 86400000.0;
    EXPECT_EQ(DateTimeToGeneralizedTime(late), u"20210101000000Z");
    // Milliseconds are dropped, not rounded into the seconds.
    EXPECT_EQ(DateTimeToUTCTime(DT(2010, 6, 7, 8, 9, 10, 999)), u"100607080910Z");
    // Dates before 30 December 1899 keep the time of day as the fraction's magnitude.
    const TDateTime old = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
    EXPECT_DOUBLE_EQ(old, -1.25);
    EXPECT_EQ(DateTimeToGeneralizedTime(old), u"18991229060000Z");
}

TEST(ASN1Time, Helpers) {
    const TDateTime a = DT(2020, 1, 1, 12);
    EXPECT_EQ(DateTimeCompare(a, a + 0.5), -1);
    EXPECT_EQ(DateTimeCompare(a + 0.5, a), 1);
    EXPECT_EQ(DateTimeCompare(a, a), 0);
    EXPECT_EQ(Ms(DateTimeAddMillis(86400000, a)), Ms(a + 1));
    EXPECT_EQ(Ms(DateTimeAddMillis(-1500, a)), Ms(a) - 1500);
    EXPECT_TRUE(DateTimeEquals(a, a));
    EXPECT_TRUE(IsEmptyDateTime(EmptyDateTime()));
    EXPECT_FALSE(IsEmptyDateTime(a));
}

TEST(ASN1Time, ClockAgainstSystem) {
    const double expected = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    EXPECT_NEAR(UTCNow(), expected, 5.0 / 86400.0);
    EXPECT_NEAR(DateTimeUtcNow(), expected, 5.0 / 86400.0);
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    if (!(uptime >> seconds)) {
        GTEST_SKIP() << "no /proc/uptime";
    }
    const auto expectedTicks = static_cast<uint32_t>(static_cast<uint64_t>(seconds * 1000.0));
    const uint32_t ticks = GetTickCount();
    // The boot time is known to the second and the two clocks may drift a little apart.
    const auto diff = static_cast<int32_t>(ticks - expectedTicks);
    EXPECT_LT(std::abs(diff), 5000);
}

// Random instants from 1950 to 2049: the texts must match python3's datetime, and read back to the instant
// (to the second).
TEST(ASN1Time, MatchesPythonDatetime) {
    ASN1_REQUIRE_TOOL("python3");
    asn1test::ScratchDir dir;
    std::mt19937_64 rng(42);
    const int64_t lo = -631152000LL * 1000;  // 1950-01-01
    const int64_t hi = 2524607999LL * 1000;  // 2049-12-31 23:59:59
    std::vector<int64_t> instants = {lo, hi, 0, 951782400000LL /* 2000-02-29 */, 1234567890123LL};
    for (int i = 0; i < 300; ++i) {
        instants.push_back(lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo)));
    }
    std::string list;
    for (int64_t v : instants) {
        list += std::to_string(v) + "\n";
    }
    asn1test::WriteFile(dir / "in.txt", ByteArray(list.begin(), list.end()));
    const std::string script =
        "import datetime,sys\n"
        "e=datetime.datetime(1970,1,1)\n"
        "for line in open(sys.argv[1]):\n"
        "  t=e+datetime.timedelta(milliseconds=int(line))\n"
        "  print(t.strftime('%y%m%d%H%M%SZ'), t.strftime('%Y%m%d%H%M%SZ'), "
        "t.strftime('%Y%m%d%H%M%S.')+'%03dZ'%(t.microsecond//1000))\n";
    asn1test::WriteFile(dir / "oracle.py", ByteArray(script.begin(), script.end()));
    int status = 0;
    const std::string out = asn1test::Run("python3 " + (dir / "oracle.py") + " " + (dir / "in.txt"), &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    for (int64_t v : instants) {
        std::string utc;
        std::string gen;
        std::string frac;
        ASSERT_TRUE(lines >> utc >> gen >> frac);
        const TDateTime value = 25569.0 + static_cast<double>(v) / 86400000.0;
        EXPECT_EQ(U8(DateTimeToUTCTime(value)), utc) << v;
        EXPECT_EQ(U8(DateTimeToGeneralizedTime(value)), gen) << v;
        EXPECT_EQ(Ms(UTCTimeToDateTime(U16(utc))), (v / 1000 - (v % 1000 < 0 ? 1 : 0)) * 1000 + Ms(25569.0)) << utc;
        EXPECT_EQ(Ms(GeneralizedTimeToDateTime(U16(frac))), v + Ms(25569.0)) << frac;
    }
}
