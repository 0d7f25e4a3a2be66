// IBANs and creditor identifiers against python-stdnum (Debian's python3-stdnum), an independent
// implementation of the same ISO 13616 / EPC rules, on random accounts and tax numbers.
#include "app/core/iban.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <random>

namespace {

// Debian's interpreter, where the Debian python packages live (a user's own python may lack them).
const char* const kDebianPython = "/usr/bin/python3";

// Runs the stdnum oracle over tab-separated request lines and returns its answer lines.
QStringList AskStdnum(const QStringList& requests) {
    // Each request is a kind, a tab and a value that starts with the country. For "iban" and "cid"
    // the script puts 00 after the country, computes the check digits from that and prints the
    // value with them in place. One line comes out for each line in, so answers pair with requests
    // by position.
    const char* script = R"PY(
import sys
from stdnum import iban
from stdnum.eu import at_02
for line in sys.stdin.read().splitlines():
    kind, value = line.split('\t')
    if kind == 'iban':
        print(value[:2] + iban.calc_check_digits(value[:2] + '00' + value[2:]) + value[2:])
    elif kind == 'valid':
        # without the national account rules, which the program does not check either
        print('1' if iban.is_valid(value, check_country=False) else '0')
    else:
        print(value[:2] + at_02.calc_check_digits(value[:2] + '00' + value[2:]) + value[2:])
)PY";
    QProcess python;
    python.start(kDebianPython, {"-c", script});
    if (!python.waitForStarted()) return {};
    python.write(requests.join('\n').toUtf8() + '\n');
    // The script reads its input to the end before answering, so it would wait without this.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (python.exitCode() != 0) return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The interpreter can be there without the stdnum package, so the probe imports both modules the
// script needs.
bool StdnumAvailable() {
    if (!QFile::exists(kDebianPython)) return false;
    QProcess probe;
    probe.start(kDebianPython, {"-c", "import stdnum.iban, stdnum.eu.at_02"});
    return probe.waitForFinished(20000) && probe.exitCode() == 0;
}

// Digits are built as text: leading zeros stay, and 20 digits need not fit an integer.
QString RandomDigits(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> digit(0, 9);
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('0' + digit(rng));
    return s;
}

TEST(IbanAgainstStdnum, BuiltIbansAndCreditorIdentifiersAgree) {
    if (!StdnumAvailable()) GTEST_SKIP() << "python3-stdnum is not installed";
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> letter(0, 25);

    QStringList accounts, nifs, requests;
    for (int i = 0; i < 300; ++i) {
        accounts << RandomDigits(rng, 20);
        requests << "iban\tES" + accounts.last();
    }
    for (int i = 0; i < 300; ++i) {
        // A company tax number: a letter and eight digits.
        nifs << QChar('A' + letter(rng)) + RandomDigits(rng, 8);
        // The script's check digits go between ES and 000, as in ES97000B12345678.
        requests << "cid\tES000" + nifs.last();
    }
    const QStringList answers = AskStdnum(requests);
    // An oracle that failed gives an empty list, which must stop the test before the answers are
    // indexed.
    ASSERT_EQ(answers.size(), requests.size());

    for (int i = 0; i < 300; ++i) {
        const QString ours = vx::vxSEPAIBAN(accounts[i], "ES");
        EXPECT_EQ(ours, answers[i]) << accounts[i].toStdString();
        EXPECT_TRUE(vx::vxValidateIBAN(ours)) << ours.toStdString();
    }
    // The creditor requests were added after the 300 accounts, hence the offset into the shared
    // answers.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(vx::vxSEPABIC(nifs[i], "ES", "000"), answers[300 + i]) << nifs[i].toStdString();
}

TEST(IbanAgainstStdnum, ValidationAgreesOnMutatedIbans) {
    if (!StdnumAvailable()) GTEST_SKIP() << "python3-stdnum is not installed";
    std::mt19937 rng(7);
    // Positions 4 to 23 are the account digits of a 24-character Spanish IBAN, so the country and
    // check digits are left alone.
    std::uniform_int_distribution<int> pos(4, 23), digit(0, 9);
    QStringList ibans, requests;
    for (int i = 0; i < 400; ++i) {
        QString iban = vx::vxSEPAIBAN(RandomDigits(rng, 20), "ES");
        // The drawn digit can equal the one it replaces, about one time in ten, so the expected
        // verdict has to come from stdnum.
        if (i % 2) iban[pos(rng)] = QChar('0' + digit(rng));  // half are mutated, some stay valid
        ibans << iban;
        requests << "valid\t" + iban;
    }
    const QStringList answers = AskStdnum(requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (int i = 0; i < ibans.size(); ++i)
        EXPECT_EQ(vx::vxValidateIBAN(ibans[i]), answers[i] == "1") << ibans[i].toStdString();
}

}  // namespace
