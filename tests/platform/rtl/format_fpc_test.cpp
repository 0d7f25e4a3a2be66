// Side-by-side run of the formatting routines against the Free Pascal run-time: format_oracle.pas is
// compiled into a temporary folder and fed the same case file (format_cases.txt plus random money
// values, doubles and dates); every output line must match ours.
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vx::rtl;
using Fields = std::vector<std::string>;

// The "$" and sixteen hex digits carry the exact bit pattern, so no decimal rounding comes between
// the two programs: 1.0 becomes "$3FF0000000000000". With the closing null that takes 18 of the 24
// bytes.
std::string BitsText(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[24];
    std::snprintf(buf, sizeof buf, "$%016llX", static_cast<unsigned long long>(bits));
    return buf;
}

// Inverse of BitsText. The first character is dropped unread and the rest must start with hex
// digits, otherwise std::stoull throws.
double FromBits(const std::string& s) {
    uint64_t bits = std::stoull(s.substr(1), nullptr, 16);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Reads values with a decimal point whatever the locale, as std::from_chars ignores it. The sign
// is taken off first and applied at the end, so "-0" gives a negative zero. Bad text is recorded
// as a test failure, but the function still returns whatever was read.
double ParseDecimal(const std::string& s) {
    double v = 0;
    const char* first = s.data();
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        ++first;
    }
    auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
    // Checking ptr catches trailing text: for "1,5" from_chars succeeds with 1 and stops at the
    // comma.
    if (ec != std::errc() || ptr != s.data() + s.size()) {
        ADD_FAILURE() << "bad value in case file: " << s;
    }
    return negative ? -v : v;
}

// Empty fields are kept, so "a", tab, tab, "b" gives three fields and positions stay fixed. Even
// an empty line gives one empty field, which is why callers may read f[0] without a check.
Fields Split(const std::string& line) {
    Fields f;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return f;
        }
        start = tab + 1;
    }
}

// Replaces the decimal values of a case by their exact bits.
Fields WithBits(Fields f) {
    // This refers to f[0] itself, not to a copy. The conversions below write only to index 1 and
    // higher, so the kind stays intact.
    const std::string& kind = f[0];
    auto conv = [&f](size_t i) {
        if (i < f.size()) {
            f[i] = BitsText(ParseDecimal(f[i]));
        }
    };
    if (kind == "FF" || kind == "DTR") {
        conv(2);
    } else if (kind == "FS") {
        conv(1);
    } else if (kind == "FSF") {
        conv(4);
    } else if (kind == "FMT") {
        // Arguments start at index 2, after the pattern. Only those tagged "f:" are converted, and
        // they keep their tag because RunOurs picks the argument type by it.
        for (size_t i = 2; i < f.size(); ++i) {
            if (f[i].rfind("f:", 0) == 0) {
                f[i] = "f:" + BitsText(ParseDecimal(f[i].substr(2)));
            }
        }
    }
    return f;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Maps the form letter of an FSF case. "c" has no label of its own: it reaches currency through
// the default, as would an unknown letter.
TFloatFormat Kind(char c) {
    switch (c) {
    case 'g': return TFloatFormat::ffGeneral;
    case 'e': return TFloatFormat::ffExponent;
    case 'f': return TFloatFormat::ffFixed;
    case 'n': return TFloatFormat::ffNumber;
    default: return TFloatFormat::ffCurrency;
    }
}

// Runs one case through our routines, with f[0] choosing the routine and the other fields its
// arguments. Doubles must already be in bit form, from WithBits or RandomCases. An EConvertError
// is left to the caller, which turns it into "EXC"; a Try function that returns false gives "ERR"
// instead.
QString RunOurs(const Fields& f) {
    const std::string& kind = f[0];
    if (kind == "FF") {
        return FormatFloat(Q(f[1]), FromBits(f[2]));
    }
    if (kind == "FS") {
        return FloatToStr(FromBits(f[1]));
    }
    if (kind == "FSF") {
        return FloatToStrF(FromBits(f[4]), Kind(f[1][0]), std::stoi(f[2]), std::stoi(f[3]));
    }
    if (kind == "FMT") {
        std::vector<FormatArg> args;
        for (size_t i = 2; i < f.size(); ++i) {
            // Skips the two-character tag, so "i:42" leaves "42". Any tag other than "i" or "f"
            // passes the rest on as text.
            const std::string a = f[i].substr(2);
            if (f[i][0] == 'i') {
                args.emplace_back(static_cast<long long>(std::stoll(a)));
            } else if (f[i][0] == 'f') {
                args.emplace_back(FromBits(a));
            } else {
                args.emplace_back(Q(a));
            }
        }
        return Format(Q(f[1]), std::span<const FormatArg>(args));
    }
    if (kind == "DT") {
        // Fields 2 to 8 are year, month, day, hour, minute, second and millisecond. The date gives
        // the whole days and the time the fraction of a day, so their sum is the moment.
        const TDateTime d = EncodeDate(std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])) +
                            EncodeTime(std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]));
        return FormatDateTime(Q(f[1]), d);
    }
    if (kind == "DTR") {
        return FormatDateTime(Q(f[1]), FromBits(f[2]));
    }
    if (kind == "SF") {
        double v = 0;
        // The parsed number is written out again, because the comparison works on text only.
        return TryStrToFloat(Q(f[1]), v) ? FloatToStr(v) : QStringLiteral("ERR");
    }
    if (kind == "SI") {
        int64_t v = 0;
        return TryStrToInt64(Q(f[1]), v) ? IntToStr(v) : QStringLiteral("ERR");
    }
    if (kind == "SD") {
        TDateTime v = 0;
        return TryStrToDate(Q(f[1]), v) ? FormatDateTime(QStringLiteral("yyyy-mm-dd"), v) : QStringLiteral("ERR");
    }
    return QStringLiteral("UNKNOWN CASE ") + Q(kind);
}

// A non-zero value that our output shows as zero, in the two places where Free Pascal's zero looks
// different: FormatFloat patterns with optional places, and a negative currency amount with no
// decimals ("-0 €"; with decimals it too writes "0,00 €").
bool NoDigitAboveZero(const QString& s) {
    // Only the digits 1 to 9 count, so separators, signs and currency text do not matter, and an
    // empty string passes too.
    for (QChar c : s) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Both sides agree the value shows as zero and differ only in how that zero is written.
bool RoundsToZero(const Fields& f, const QString& ours, const QString& theirs) {
    // A true zero, negative zero included, compares equal to 0 and is not excused here: both sides
    // must then write it identically.
    const bool pattern = f[0] == "FF" && FromBits(f[2]) != 0;
    const bool currency = f[0] == "FSF" && f[1] == "c" && f[3] == "0" && FromBits(f[4]) < 0;
    if (!pattern && !currency) {
        return false;
    }
    // Both texts must be free of such digits. If one side writes "0,01" and the other "0,00", the
    // case remains a mismatch.
    return NoDigitAboveZero(ours) && NoDigitAboveZero(theirs);
}

std::vector<Fields> RandomCases() {
    std::vector<Fields> cases;
    // The fixed seed repeats the same cases on each run with the same standard library. All the
    // loops share this generator, so adding or moving a draw changes every random value after it.
    std::mt19937_64 rng(20240229);
    std::uniform_int_distribution<int64_t> cents(-1'000'000'000, 1'000'000'000);
    for (int i = 0; i < 1500; ++i) {
        // Every third amount has three decimals, the others two. 12345 / 1000 is 12.345, which
        // makes the two-decimal patterns round at a final 5.
        const double money = static_cast<double>(cents(rng)) / (i % 3 == 0 ? 1000.0 : 100.0);
        const std::string v = BitsText(money);
        cases.push_back({"FF", "#,##0.00", v});
        cases.push_back({"FF", "0.00", v});
        cases.push_back({"FS", v});
        cases.push_back({"FMT", "%.2f", "f:" + v});
        cases.push_back({"FMT", "%n", "f:" + v});
        cases.push_back({"FMT", "%m", "f:" + v});
        // The text to parse is our own FloatToStr output, so it follows the process default
        // settings, decimal separator included.
        cases.push_back({"SF", FloatToStr(money).toStdString()});
    }
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-25, 25);
    for (int i = 0; i < 1500; ++i) {
        double x = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (i % 2 == 1) {
            x = -x;
        }
        const std::string v = BitsText(x);
        cases.push_back({"FS", v});
        cases.push_back({"FF", "0.000", v});
        cases.push_back({"FF", "#,##0.####", v});
        cases.push_back({"FF", "0.00E+00", v});
        cases.push_back({"FMT", "%e", "f:" + v});
        cases.push_back({"FMT", "%.4g", "f:" + v});
    }
    // Patterns the program and scripts use, over values of every size and sign.
    const char* const patterns[] = {"#,##0.00",
                                    "0.00",
                                    "#0.##",
                                    "#,##0.###",
                                    "0",
                                    "#,##0",
                                    "0.0000",
                                    "00.00E+00",
                                    "#.###E-0",
                                    "0.00;(0.00);\"cero\"",
                                    "\"EUR \"#,##0.00",
                                    "#,##0.00 €;-#,##0.00 €;\"\""};
    // The distribution includes both ends, hence size minus one.
    std::uniform_int_distribution<size_t> pick(0, std::size(patterns) - 1);
    std::uniform_int_distribution<int> wide(-8, 12);
    for (int i = 0; i < 3000; ++i) {
        double x = mantissa(rng) * std::pow(10.0, wide(rng));
        // Rounding to thousandths brings in values close to a rounding tie. Anything below 0.0005
        // becomes zero here, and the sign change that follows can make it a negative zero.
        if (i % 3 == 0) {
            x = std::round(x * 1000) / 1000;
        }
        if (i % 2 == 1) {
            x = -x;
        }
        cases.push_back({"FF", patterns[pick(rng)], BitsText(x)});
    }
    // Every float form with random precision and digits, on amounts and on arbitrary doubles.
    const char* const forms[] = {"g", "e", "f", "n", "c"};
    std::uniform_int_distribution<size_t> pickForm(0, std::size(forms) - 1);
    std::uniform_int_distribution<int> precision(-1, 18);
    std::uniform_int_distribution<int> digits(0, 6);
    for (int i = 0; i < 2000; ++i) {
        double x = i % 2 == 0 ? static_cast<double>(cents(rng)) / 1000.0 : mantissa(rng) * std::pow(10.0, wide(rng));
        // Even rounds already have a random sign from cents. Odd rounds start positive, and this
        // negates half of them.
        if (i % 4 == 1) {
            x = -x;
        }
        const std::string v = BitsText(x);
        // A braced list is evaluated from left to right, so form, precision and digits are drawn
        // in that order.
        cases.push_back({"FSF", forms[pickForm(rng)], std::to_string(precision(rng)), std::to_string(digits(rng)), v});
        cases.push_back({"FMT", "%." + std::to_string(digits(rng)) + "f|%." + std::to_string(digits(rng)) + "n",
                         "f:" + v, "f:" + v});
    }
    // Day numbers counted from 1899-12-30, roughly the years 257 to 9839. That covers negative
    // values and stays inside the years 1 to 9999.
    std::uniform_real_distribution<double> when(-600000.0, 2900000.0);
    for (int i = 0; i < 700; ++i) {
        const std::string v = BitsText(when(rng));
        cases.push_back({"DTR", "dd/mm/yyyy hh:nn:ss.zzz", v});
        cases.push_back({"DTR", "dddd d mmmm yyyy ampm h", v});
    }
    return cases;
}

// Case i is paired with output line i, so the oracle has to write exactly one line per case, in
// file order.
TEST(FormatAgainstFreePascal, SameOutputForEveryCase) {
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) {
        GTEST_SKIP() << "Free Pascal (fpc) is not installed; the side-by-side check needs it";
    }
    // Declared before the processes and so destroyed after them; the folder and its contents are
    // removed at the end of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = QStringLiteral(VX_SOURCE_DIR "/tests/platform/rtl/format_oracle.pas");
    const QString oracle = dir.filePath(QStringLiteral("format_oracle"));
    QProcess compile;
    // -FE and -FU send the program and unit files to the temporary folder, which leaves the source
    // tree untouched.
    compile.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-O1"), QStringLiteral("-FE") + dir.path(),
                        QStringLiteral("-FU") + dir.path(), QStringLiteral("-o") + oracle, source});
    ASSERT_TRUE(compile.waitForFinished(120000));
    ASSERT_EQ(compile.exitCode(), 0) << compile.readAllStandardOutput().toStdString();

    std::vector<Fields> cases;
    QFile table(QStringLiteral(VX_SOURCE_DIR "/tests/platform/rtl/format_cases.txt"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    while (!table.atEnd()) {
        std::string line = table.readLine().toStdString();
        // Strips "\r" as well, so a table saved with Windows line ends gives the same fields.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        cases.push_back(WithBits(Split(line)));
    }
    // Has to come before the random cases are added, since those alone would satisfy it even if
    // the table were nearly empty.
    ASSERT_GT(cases.size(), 100u);
    for (Fields& f : RandomCases()) {
        cases.push_back(std::move(f));
    }

    const QString caseFile = dir.filePath(QStringLiteral("cases.txt"));
    {
        // The inner block closes the file, and so flushes it, before the oracle opens it.
        QFile out(caseFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (const Fields& f : cases) {
            std::string line;
            for (size_t i = 0; i < f.size(); ++i) {
                line += (i ? "\t" : "") + f[i];
            }
            line += '\n';
            out.write(line.data(), static_cast<qint64>(line.size()));
        }
    }
    QProcess run;
    run.start(oracle, {caseFile});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList theirs = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'));
    // A final newline leaves one empty piece after the split, so one extra entry is normal. Fewer
    // entries than cases would make the indexing below run past the end.
    ASSERT_GE(theirs.size(), static_cast<qsizetype>(cases.size()));

    int mismatches = 0;
    int roundedToZero = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        QString ours;
        try {
            // The brackets make empty results and outer blanks visible, and they set a formatted
            // "EXC" apart from a raised error. The oracle's lines need the same form to match.
            ours = QLatin1Char('[') + RunOurs(cases[i]) + QLatin1Char(']');
        } catch (const EConvertError&) {
            ours = QStringLiteral("EXC");
        }
        const QString& expected = theirs[static_cast<qsizetype>(i)];
        // Asked only after the texts differ, so the count covers just the tolerated differences.
        if (ours != expected && RoundsToZero(cases[i], ours, expected)) {
            // Free Pascal writes every optional place as a zero when a value other than zero
            // rounds to nothing ("#.##" of 0.001 gives ",00"); ours drops them as for zero itself.
            // format_test.cpp pins our form.
            ++roundedToZero;
            continue;
        }
        if (ours != expected) {
            ++mismatches;
            std::string shown;
            for (size_t k = 0; k < cases[i].size(); ++k) {
                shown += (k ? " | " : "") + cases[i][k];
            }
            // Adds a readable decimal beside the bits. std::to_string writes six decimals, so a
            // tiny value appears as 0.000000.
            if (cases[i][0] == "FF" || cases[i][0] == "DTR") {
                shown += " (" + std::to_string(FromBits(cases[i][2])) + ")";
            }
            ADD_FAILURE() << shown << "\n  fpc:  " << expected.toStdString() << "\n  ours: " << ours.toStdString();
            // FAIL leaves the test at once, so one broad difference does not flood the log; the
            // summary line is then not printed.
            if (mismatches >= 60) {
                FAIL() << "stopping after 60 differences";
            }
        }
    }
    std::printf("%zu cases compared, %d zero-after-rounding cases written differently by Free Pascal\n", cases.size(),
                roundedToZero);
}

}  // namespace
