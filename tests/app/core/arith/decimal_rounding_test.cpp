// Decimal rounding: python3's decimal module on the shortest decimal text of each double is the
// reference for every mode; a table pins the tolerance edges and the documented cases.
#include "app/core/decimal_rounding.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using vx::DecimalRound;
using vx::DecimalRoundDbl;
using vx::DecimalRoundingMode;
using vx::vxRound;

DecimalRoundingMode Mode(int m) { return static_cast<DecimalRoundingMode>(m); }

std::string Hex(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

double FromHex(const QString& s) {
    uint64_t bits = s.toULongLong(nullptr, 16);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Reads "bits digits reference" lines and answers one line per input: the rounded value's bits for
// each of the modes 1..9. The reference decimal is Decimal(repr(x)) for "r", or the exact sum or
// product of the shortest decimals of two doubles for "+:a:b" and "*:a:b" (what a computed amount
// stands for).
constexpr const char* kOracle = R"py(
import struct, sys
from decimal import Decimal, getcontext, ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_HALF_DOWN, \
    ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN, ROUND_UP
getcontext().prec = 60
def rnd(d, q, mode):
    return d.quantize(q, rounding=mode)
for line in open(sys.argv[1]):
    bits, digits, ref = line.split()
    val = lambda h: Decimal(repr(struct.unpack('<d', bytes.fromhex(h)[::-1])[0]))
    if ref == 'r':
        d = val(bits)
    else:
        op, a, b = ref.split(':')
        d = val(a) + val(b) if op == '+' else val(a) * val(b)
    q = Decimal(1).scaleb(-int(digits))
    pos = d >= 0
    results = [
        rnd(d, q, ROUND_HALF_EVEN),
        rnd(d, q, ROUND_HALF_UP if pos else ROUND_HALF_DOWN),
        rnd(d, q, ROUND_HALF_DOWN if pos else ROUND_HALF_UP),
        rnd(d, q, ROUND_HALF_DOWN),
        rnd(d, q, ROUND_HALF_UP),
        rnd(d, q, ROUND_FLOOR),
        rnd(d, q, ROUND_CEILING),
        rnd(d, q, ROUND_DOWN),
        rnd(d, q, ROUND_UP),
    ]
    print(' '.join(struct.pack('>d', float(r)).hex() for r in results))
)py";

TEST(DecimalRounding, AgreesWithPythonDecimalOnRandomAmounts) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is not installed; the decimal module is the reference here";
    }
    std::mt19937_64 rng(105);
    std::uniform_int_distribution<int64_t> units(-2'000'000'000, 2'000'000'000);
    std::uniform_int_distribution<int> scale(0, 4);
    std::uniform_int_distribution<int> digitsDist(0, 4);
    struct Case {
        double value;
        int digits;
        std::string reference;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 4000; ++i) {
        // Amounts with up to four decimals, as typed or stored.
        const double value = static_cast<double>(units(rng)) / std::pow(10.0, scale(rng));
        cases.push_back({value, digitsDist(rng), "r"});
    }
    // Amounts built by arithmetic, whose doubles sit next to the decimal they stand for.
    for (int i = 0; i < 1000; ++i) {
        const double a = static_cast<double>(units(rng) % 100000) / 100.0;
        const double b = static_cast<double>(units(rng) % 1000) / 1000.0;
        cases.push_back({a + b, 2, "+:" + Hex(a) + ":" + Hex(b)});
        cases.push_back({a * 1.21, 2, "*:" + Hex(a) + ":" + Hex(1.21)});
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("values.txt"));
    {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const Case& c : cases) {
            f.write(
                QByteArray::fromStdString(Hex(c.value) + " " + std::to_string(c.digits) + " " + c.reference + "\n"));
        }
    }
    QProcess run;
    run.start(python, {QStringLiteral("-c"), QString::fromUtf8(kOracle), input});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), static_cast<qsizetype>(cases.size()));
    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 30; ++i) {
        const QStringList expected = lines[static_cast<qsizetype>(i)].split(QLatin1Char(' '));
        ASSERT_EQ(expected.size(), 9);
        for (int mode = 1; mode <= 9; ++mode) {
            const double ours = static_cast<double>(DecimalRoundDbl(cases[i].value, cases[i].digits, Mode(mode)));
            const double theirs = FromHex(expected[mode - 1]);
            // Zero compares equal whatever its sign.
            if (ours != theirs) {
                ++failures;
                ADD_FAILURE() << "value " << cases[i].value << " (" << Hex(cases[i].value) << ") digits "
                              << cases[i].digits << " mode " << mode << ": ours " << ours << ", python " << theirs;
            }
        }
        EXPECT_EQ(vxRound(cases[i].value, cases[i].digits), FromHex(expected[4]))
            << "vxRound of " << cases[i].value << " to " << cases[i].digits;
    }
}

struct RoundCase {
    const char* name;
    double value;
    int digits;
    int mode;
    double expected;
};

// The documented cases, exact halves and negatives, and values on either side of the tolerance
// (5.48e-16 relative: 1.999999999999999 lies just outside it, 1.9999999999999998 inside).
const RoundCase kCases[] = {
    {"2.675 half up", 2.675, 2, 5, 2.68},
    {"-2.675 half up", -2.675, 2, 5, -2.68},
    {"2.665 half up", 2.665, 2, 5, 2.67},
    {"1.005 half up", 1.005, 2, 5, 1.01},
    {"0.285 half up", 0.285, 2, 5, 0.29},
    {"0.285 half even", 0.285, 2, 1, 0.28},
    {"0.125 half up", 0.125, 2, 5, 0.13},
    {"0.125 half even", 0.125, 2, 1, 0.12},
    {"0.135 half even", 0.135, 2, 1, 0.14},
    {"0.125 half toward negative", 0.125, 2, 3, 0.12},
    {"-0.125 half toward negative", -0.125, 2, 3, -0.13},
    {"0.125 half toward positive", 0.125, 2, 2, 0.13},
    {"-0.125 half toward positive", -0.125, 2, 2, -0.12},
    {"0.125 half toward zero", 0.125, 2, 4, 0.12},
    {"-0.125 half toward zero", -0.125, 2, 4, -0.12},
    {"2.675 half toward zero", 2.675, 2, 4, 2.67},
    {"1234.5 to tens", 1234.5, -1, 5, 1230},
    {"1235 to tens", 1235, -1, 5, 1240},
    {"-1235 to tens", -1235, -1, 5, -1240},
    {"1250 to hundreds half even", 1250, -2, 1, 1200},
    {"floor of 2", 2.0, 0, 6, 2},
    {"floor of -0.5", -0.5, 0, 6, -1},
    {"floor of -2.3", -2.3, 0, 6, -3},
    {"floor just inside the tolerance", 1.9999999999999998, 0, 6, 2},
    {"floor just outside the tolerance", 1.999999999999999, 0, 6, 1},
    {"ceiling inside the tolerance", 1.0000000000000002, 0, 7, 1},
    {"ceiling outside the tolerance", 1.000000000000001, 0, 7, 2},
    {"ceiling of -2.3", -2.3, 0, 7, -2},
    {"toward zero of -2.7", -2.7, 0, 8, -2},
    {"toward zero of 2.9999999999999996", 2.9999999999999996, 0, 8, 3},
    {"away from zero of 2.3", 2.3, 0, 9, 3},
    {"away from zero of -2.3", -2.3, 0, 9, -3},
    {"away from zero of 2", 2.0, 0, 9, 2},
    {"near half counts as half (even)", 2.5000000000000004, 0, 1, 2},
    {"near half counts as half (toward zero)", 2.500000000000001, 0, 4, 2},
    {"beyond the tolerance of a half", 2.500000000000002, 0, 4, 3},
    {"sum that lands below the half", 2.67 + 0.005, 2, 5, 2.68},
    {"zero", 0.0, 2, 5, 0},
    {"two decimals kept", 19.99, 2, 5, 19.99},
    {"four decimals", 1.23455, 4, 5, 1.2346},
};

TEST(DecimalRounding, DocumentedAndEdgeCases) {
    for (const RoundCase& c : kCases) {
        EXPECT_EQ(static_cast<double>(DecimalRoundDbl(c.value, c.digits, Mode(c.mode))), c.expected) << c.name;
    }
}

TEST(DecimalRounding, ValuesAlreadyAtTheirDecimalsStayTheSame) {
    for (int cents = -100000; cents <= 100000; cents += 7) {
        const double x = cents / 100.0;
        ASSERT_EQ(vxRound(x, 2), x) << x;
        ASSERT_EQ(vxRound(x), x) << x;
    }
}

TEST(DecimalRounding, ModeNoneAndNonFiniteValuesPassThrough) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(static_cast<double>(DecimalRoundDbl(2.675, 2, DecimalRoundingMode::drNone)), 2.675);
    for (int mode = 0; mode <= 9; ++mode) {
        EXPECT_TRUE(std::isnan(static_cast<double>(DecimalRoundDbl(nan, 2, Mode(mode)))));
        EXPECT_EQ(static_cast<double>(DecimalRoundDbl(-inf, 2, Mode(mode))), -inf);
    }
    EXPECT_TRUE(vx::IsNAN(nan));
    EXPECT_TRUE(vx::IsNAN(inf));
    EXPECT_FALSE(vx::IsNAN(1e308));
}

TEST(DecimalRounding, RejectsToleranceNotAboveZero) {
    try {
        DecimalRound(1.5L, 0, 0.0, DecimalRoundingMode::drHalfUp);
        FAIL() << "no error";
    } catch (const vx::EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "MaxRelErr param in call to DecimalRound() must be greater than zero.");
    }
    EXPECT_THROW(DecimalRound(1.5L, 0, -1e-16, DecimalRoundingMode::drHalfUp), vx::EAssertionFailed);
    // Mode none and NaN return before the tolerance is looked at.
    EXPECT_EQ(DecimalRound(1.5L, 0, 0.0, DecimalRoundingMode::drNone), 1.5L);
}

// DecimalRound raises for a scaled value beyond 64 bits; the program's amounts rounding gives such a
// value back (it has no digit left at that decimal) so the bank files can name it instead of failing.
TEST(DecimalRounding, ScaledValueBeyondInt64IsAnInvalidOperation) {
    for (double x : {1e300, -1e17, 9.3e16, -9.3e16}) {
        EXPECT_THROW(DecimalRoundDbl(x, 2, DecimalRoundingMode::drHalfUp), vx::EInvalidOp) << x;
        EXPECT_EQ(vxRound(x, 2), x) << x;
    }
    EXPECT_EQ(vxRound(9.2e16, 2), 9.2e16);  // the first scaled value that still fits
    EXPECT_EQ(vxRound(9e16, 0), 9e16);
    EXPECT_EQ(vxRound(1e300, -2), 1e300);
}

// A count of decimals from a configuration of elsewhere may be any integer: past what a double holds the
// answer is the value (no digit to round) or 0 (rounded to a power of ten beyond it), never a NaN.
TEST(DecimalRounding, AnyCountOfDecimalsGivesAFiniteAnswer) {
    for (int digits : {std::numeric_limits<int>::max(), 2000000000, 5000, 401}) {
        EXPECT_EQ(vxRound(1.25, digits), 1.25) << digits;
        EXPECT_EQ(vxRound(-0.001, digits), -0.001) << digits;
    }
    for (int digits : {std::numeric_limits<int>::min(), -2000000000, -5000, -401}) {
        EXPECT_EQ(vxRound(1234.5, digits), 0.0) << digits;
        EXPECT_EQ(static_cast<double>(DecimalRoundDbl(-98.0, digits, DecimalRoundingMode::drHalfEven)), 0.0) << digits;
    }
    EXPECT_EQ(vxRound(1234.5, -3), 1000.0);
}

// The relative tolerance grows with the amount; unchecked, at some 5e12 with two decimals it
// exceeds half a cent and rounding moved exact amounts by a cent (1e13 became 10000000000000.01).
TEST(DecimalRounding, LargeAmountsKeepTheirValue) {
    for (double x : {1e13, 4.5e13, 9e13, 123456789012.0, 7777777777777.77}) {
        for (int mode = 1; mode <= 9; ++mode) {
            EXPECT_EQ(static_cast<double>(DecimalRoundDbl(x, 2, Mode(mode))), x) << x << " mode " << mode;
            EXPECT_EQ(static_cast<double>(DecimalRoundDbl(-x, 2, Mode(mode))), -x) << -x << " mode " << mode;
        }
    }
    EXPECT_EQ(vxRound(1e13 + 0.5, 0), 1e13 + 1);
    EXPECT_EQ(vxRound(1e13 + 0.25, 0), 1e13);
}

}  // namespace
