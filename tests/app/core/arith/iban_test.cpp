// IBAN and SEPA identifiers: published IBANs of several countries, python3 integers as the mod-97
// reference, and the bank lookup over an in-memory bank directory.
#include "app/core/iban.h"

#include "platform/data/dataset.h"
#include "platform/data/errors.h"
#include "platform/data/field.h"
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <random>
#include <vector>

// Readable failure messages for texts.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using vx::Mod97;
using vx::vxSEPABIC;
using vx::vxSEPAIBAN;
using vx::vxValidateIBAN;

// Published example IBANs (national bank and registry examples), typed with spaces.
const char* const kValidIbans[] = {
    "ES91 2100 0418 4502 0005 1332",
    "GB82 WEST 1234 5698 7654 32",
    "DE89 3704 0044 0532 0130 00",
    "FR14 2004 1010 0505 0001 3M02 606",
    "NL91 ABNA 0417 1643 00",
    "BE68 5390 0754 7034",
    "IT60 X054 2811 1010 0000 0123 456",
    "NO93 8601 1117 947",
    "CH93 0076 2011 6238 5295 7",
    "AT61 1904 3002 3457 3201",
    "PT50 0002 0123 1234 5678 9015 4",
    "MT84 MALT 0110 0001 2345 MTLC AST0 01S",
};

// Letters as their numbers 10..35, written independently of the code under test.
QString Numbers(const QString& s) {
    // B12 becomes 1112: B is 66 - 65 + 10 = 11, and the digits pass through as they are.
    QString out;
    for (QChar c : s) {
        out += c.isLetter() ? QString::number(c.toLatin1() - 'A' + 10) : QString(c);
    }
    return out;
}

TEST(Iban, PublishedIbansPass) {
    for (const char* iban : kValidIbans) {
        EXPECT_TRUE(vxValidateIBAN(QString::fromLatin1(iban))) << iban;
    }
    // Hyphens are dropped like spaces, and the groups need not be four characters long.
    EXPECT_TRUE(vxValidateIBAN(QStringLiteral("ES91-2100-0418-45-0200051332")));
}

// Changing one digit moves the number by d times a power of ten, with d between 1 and 9 either
// way. The prime 97 divides neither factor, so the remainder can no longer be 1 and each change
// must be caught.
TEST(Iban, EveryOneDigitChangeFails) {
    for (const char* iban : kValidIbans) {
        // Separators are removed first so that each index falls on a character that counts in the
        // checksum.
        const QString s = vx::RemoveEspecialChars(QString::fromLatin1(iban));
        for (qsizetype i = 0; i < s.size(); ++i) {
            // Letters are left out because each stands for two digits, so the one-digit argument
            // does not cover them.
            if (!s[i].isDigit()) {
                continue;
            }
            for (char d = '0'; d <= '9'; ++d) {
                if (QLatin1Char(d) == s[i]) {
                    continue;
                }
                QString m = s;
                m[i] = QLatin1Char(d);
                EXPECT_FALSE(vxValidateIBAN(m)) << m.toStdString();
            }
        }
    }
}

TEST(Iban, MalformedInputAnswersNotValidInsteadOfRaising) {
    const char* const kBad[] = {
        "",
        "   ",
        "es91 2100 0418 4502 0005 1332",  // lower case
        "Es91 2100 0418 4502 0005 1332",
        "ES91 2100 0418 4502 0005 133a",
        "E591 2100 0418 4502 0005 1332",  // digit where the country belongs
        "ESA1 2100 0418 4502 0005 1332",  // letter where a check digit belongs
        "ES9",
        "ES91",
        "ES91#2100041845020005 1332",
        "ES91 2100 0418 4502 0005 1332 1234 5678 9012 345",  // longer than 34
        "ÉS91 2100 0418 4502 0005 1332",
        "ES91 2100 0418 4502 0005 133ñ",
        "ES91\t2100 0418 4502 0005 1332",
    };
    for (const char* bad : kBad) {
        // Starting from true means a call that throws leaves the flag set and fails the second
        // check as well.
        bool valid = true;
        // The list holds accented letters, so the texts are decoded as UTF-8, unlike the plain
        // ASCII ones above.
        EXPECT_NO_THROW(valid = vxValidateIBAN(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(valid) << bad;
    }
}

TEST(Iban, Mod97AgreesWithPythonIntegers) {
    std::mt19937 rng(97);
    // Up to 60 digits goes far beyond 64 bits, so the remainder has to be worked out piece by
    // piece to agree with Python's unbounded integers.
    std::uniform_int_distribution<int> length(1, 60);
    std::uniform_int_distribution<int> digit(0, 9);
    QStringList numbers;
    for (int i = 0; i < 2000; ++i) {
        QString s;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            s.append(QLatin1Char(static_cast<char>('0' + digit(rng))));
        }
        numbers.append(s);
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is not installed; its integers are the reference here";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("n.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(numbers.join(QLatin1Char('\n')).toLatin1() + "\n");
    // Closing flushes the buffered text; otherwise Python could read a file that is still short.
    f.close();
    QProcess run;
    run.start(python, {QStringLiteral("-c"),
                       QStringLiteral("import sys\nfor l in open(sys.argv[1]): print(int(l) % 97)"), f.fileName()});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList expected = QString::fromLatin1(run.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends in a newline, so the split yields one empty entry more than there are
    // numbers.
    ASSERT_GE(expected.size(), numbers.size());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        ASSERT_EQ(Mod97(numbers[i]), expected[i].toInt()) << numbers[i].toStdString();
    }
}

// Empty text counts as 0 and does not raise. A space does raise, so callers have to remove
// separators before they ask for a remainder.
TEST(Iban, Mod97RejectsNonDigits) {
    EXPECT_EQ(Mod97(QString()), 0);
    EXPECT_THROW(Mod97(QStringLiteral("12a4")), vx::rtl::EConvertError);
    EXPECT_THROW(Mod97(QStringLiteral("12 4")), vx::rtl::EConvertError);
}

TEST(Iban, BuildsIbansFromNationalAccounts) {
    // The check digits are 98 minus the remainder mod 97 of the account, the country as numbers
    // and 00. Here the account followed by 1428 (E is 14, S is 28) and 00 leaves 7, and 98 - 7 =
    // 91.
    EXPECT_EQ(vxSEPAIBAN(QStringLiteral("2100-0418-45-0200051332"), QStringLiteral("ES")),
              QStringLiteral("ES9121000418450200051332"));
    EXPECT_EQ(vxSEPAIBAN(QStringLiteral("WEST12345698765432"), QStringLiteral("GB")),
              QStringLiteral("GB82WEST12345698765432"));
    EXPECT_EQ(vxSEPAIBAN(QStringLiteral("370400440532013000"), QStringLiteral("DE")),
              QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(vxSEPAIBAN(QStringLiteral("8601 1117 947"), QStringLiteral("NO")), QStringLiteral("NO9386011117947"));
    // Already an IBAN (23 or more characters): only the separators go.
    EXPECT_EQ(vxSEPAIBAN(QStringLiteral("ES91 2100 0418 4502 0005 1332"), QStringLiteral("ES")),
              QStringLiteral("ES9121000418450200051332"));
    // The text has 24 characters once the hyphens go, so it is taken as an IBAN. Its country is
    // not replaced by ES and its 00 check digits are not recomputed, so the result need not be
    // valid.
    EXPECT_EQ(vxSEPAIBAN(QStringLiteral("XX00-1111-2222-3333-4444-5555"), QStringLiteral("ES")),
              QStringLiteral("XX0011112222333344445555"));
    // Check digits below 10 keep their leading zero, and every built IBAN validates.
    std::mt19937 rng(1332);
    std::uniform_int_distribution<int> digit(0, 9);
    // Check digits run from 02 to 98, and 8 of those 97 values are below 10. Some 41 of the 500
    // accounts should therefore show a leading zero, enough to be sure the case is exercised.
    bool sawLeadingZero = false;
    for (int i = 0; i < 500; ++i) {
        QString ccc;
        for (int k = 0; k < 20; ++k) {
            ccc.append(QLatin1Char(static_cast<char>('0' + digit(rng))));
        }
        const QString iban = vxSEPAIBAN(ccc, QStringLiteral("ES"));
        // Two letters, two check digits and 20 account digits; a lost leading zero would give 23.
        ASSERT_EQ(iban.size(), 24);
        ASSERT_TRUE(vxValidateIBAN(iban)) << iban.toStdString();
        sawLeadingZero = sawLeadingZero || iban[2] == QLatin1Char('0');
    }
    EXPECT_TRUE(sawLeadingZero);
}

// Lower case letters are not raised to upper case, and # is not among the separators that get
// removed, so both reach the conversion and raise. The validator answers false for such characters
// instead.
TEST(Iban, BuilderRaisesOnCharactersItCannotNumber) {
    EXPECT_THROW(vxSEPAIBAN(QStringLiteral("west12345698765432"), QStringLiteral("GB")), vx::rtl::EConvertError);
    EXPECT_THROW(vxSEPAIBAN(QStringLiteral("2100#0418"), QStringLiteral("ES")), vx::rtl::EConvertError);
}

TEST(Iban, BuildsSepaCreditorIdentifiers) {
    // B12345678 turns into 1112345678, then 1428 for ES and 00 follow. That number leaves 1 mod
    // 97, and 98 - 1 = 97. The 000 appears in the identifier but takes no part in the sum.
    EXPECT_EQ(vxSEPABIC(QStringLiteral("B12345678"), QStringLiteral("ES"), QStringLiteral("000")),
              QStringLiteral("ES97000B12345678"));
    EXPECT_EQ(vxSEPABIC(QStringLiteral("B-1234567.8"), QStringLiteral("ES"), QStringLiteral("000")),
              QStringLiteral("ES97000B12345678"));
    // The example identifier of the SEPA creditor-identifier guidance.
    EXPECT_EQ(vxSEPABIC(QStringLiteral("09999999999"), QStringLiteral("DE"), QStringLiteral("ZZZ")),
              QStringLiteral("DE98ZZZ09999999999"));
    // The identifier's check digits make tax number + country + check digits pass mod 97.
    for (const QString& nif : {QStringLiteral("A58818501"), QStringLiteral("X1234567L"), QStringLiteral("12345678Z")}) {
        const QString id = vxSEPABIC(nif, QStringLiteral("ES"), QStringLiteral("000"));
        ASSERT_EQ(id.left(2), QStringLiteral("ES"));
        EXPECT_EQ(id.mid(4), QStringLiteral("000") + nif);
        // The tax numbers have their letter in front, at both ends or at the back, so the
        // conversion is tried in each place: X1234567L becomes 33123456721. The 000 is left out
        // here too.
        EXPECT_EQ(Mod97(Numbers(nif + QStringLiteral("ES") + id.mid(2, 2))), 1) << id.toStdString();
    }
}

TEST(Iban, CreditorIdentifierRaisesOnBadOrOversizedNumbers) {
    EXPECT_THROW(vxSEPABIC(QStringLiteral("b12345678"), QStringLiteral("ES"), QStringLiteral("000")),
                 vx::rtl::EConvertError);
    // With 1428 and 00 appended, 17 digits become 23, more than a 64-bit integer holds. This
    // builder raises there, while vxSEPAIBAN takes accounts of 20 digits.
    EXPECT_THROW(vxSEPABIC(QStringLiteral("12345678901234567"), QStringLiteral("ES"), QStringLiteral("000")),
                 vx::rtl::EConvertError);
    // A dollar prefix and a plus sign are number forms that some integer parsers accept; here they
    // must raise like other bad characters.
    EXPECT_THROW(vxSEPABIC(QStringLiteral("$FF"), QStringLiteral("ES"), QStringLiteral("000")), vx::rtl::EConvertError);
    EXPECT_THROW(vxSEPABIC(QStringLiteral("+123"), QStringLiteral("ES"), QStringLiteral("000")),
                 vx::rtl::EConvertError);
}

TEST(Iban, RemovesSeparators) {
    // Space, dot, hyphen, slash and asterisk all go, at the ends as well as inside.
    EXPECT_EQ(vx::RemoveEspecialChars(QStringLiteral(" 21.00-0418/45*02 ")), QStringLiteral("2100041845"
                                                                                            "02"));
    EXPECT_EQ(vx::RemoveEspecialChars(QString()), QString());
}

TEST(Iban, PreparesTextForBankFiles) {
    EXPECT_EQ(vx::RemoveSpanishChars(QStringLiteral("Peña & Cía.")), QStringLiteral("Pena &amp; Cia."));
    // The ordinal signs become dots and the asterisk is dropped, but the slash and the spaces
    // stay, unlike in RemoveEspecialChars.
    EXPECT_EQ(vx::RemoveSpanishChars(QStringLiteral("C/ Mayor 1ª, 2º*")), QStringLiteral("C/ Mayor 1., 2."));
    // The five XML special characters become entities. The ampersand of an entity put in by the
    // call is not escaped again, or &lt; would come out as &amp;lt;.
    EXPECT_EQ(vx::RemoveSpanishChars(QStringLiteral("<a href=\"x\">'ÑÇÁÉÍÓÚàèìòùÀÈÌÒÙ'</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;&apos;NCAEIOUaeiouAEIOU&apos;&lt;/a&gt;"));
    // An entity already in the text is escaped once; letters outside the table stay.
    EXPECT_EQ(vx::RemoveSpanishChars(QStringLiteral("&amp; Müller")), QStringLiteral("&amp;amp; Müller"));
}

// A table held in memory, standing in for the bank directory and for an edited record.
class MemoryTable : public vx::DataSet {
public:
    MemoryTable(QStringList columns, std::vector<vx::Row> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}

protected:
    // The columns are added before the rows, since the values of a row are matched to them by
    // position. Each column is text, which keeps the leading zeros of bank codes such as 0049.
    void InternalOpen() override {
        for (const QString& c : columns_) {
            AddField(c, vx::FieldType::String, 50);
        }
        for (const vx::Row& r : rows_) {
            AppendRow(r);
        }
    }
    // Nothing lies behind the table, so posting and deleting have no store to update.
    void InternalPost(bool, const vx::Row&, vx::Row&) override {}
    void InternalDelete(const vx::Row&) override {}

private:
    QStringList columns_;
    std::vector<vx::Row> rows_;
};

// The table is returned closed, so a test has to open it before a lookup. Caja Dos is in the
// middle, which means finding it takes a move from the first row.
MemoryTable Banks() {
    return MemoryTable({QStringLiteral("ID_BANCOS"), QStringLiteral("Nombre"), QStringLiteral("BIC")},
                       {{QStringLiteral("0049"), QStringLiteral("Banco Uno"), QStringLiteral("BSCHESMMXXX")},
                        {QStringLiteral("2100"), QStringLiteral("Caja Dos"), QStringLiteral("CAIXESBBXXX")},
                        {QStringLiteral("0182"), QStringLiteral("Banco Tres"), QStringLiteral("BBVAESMMXXX")}});
}

TEST(Iban, FindsTheBicByBankCode) {
    MemoryTable banks = Banks();
    banks.Open();
    // A 20-digit account starts with the bank code; an IBAN carries it in positions 5 to 8.
    EXPECT_EQ(vx::vxGetSWIFT(banks, QStringLiteral("2100-0418-45-0200051332")), QStringLiteral("CAIXESBBXXX"));
    // The lookup leaves the bank table on the row it found, so other columns of that bank can be
    // read afterwards.
    EXPECT_EQ(banks.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Caja Dos"));
    // The bank code is taken after the country and check digits here: 0049, not ES79.
    EXPECT_EQ(vx::vxGetSWIFT(banks, QStringLiteral("ES79 0049 1500 0512 3456 7892")), QStringLiteral("BSCHESMMXXX"));
    // An unknown code, an empty text and one too short to hold a bank code all answer with an
    // empty text and raise nothing.
    EXPECT_EQ(vx::vxGetSWIFT(banks, QStringLiteral("9999 0000 00 0000000000")), QString());
    EXPECT_EQ(vx::vxGetSWIFT(banks, QString()), QString());
    EXPECT_EQ(vx::vxGetSWIFT(banks, QStringLiteral("21")), QString());
}

TEST(Iban, TimerFillsBicAndBankNameOfTheEditedRecord) {
    MemoryTable banks = Banks();
    banks.Open();
    MemoryTable client({QStringLiteral("IBAN"), QStringLiteral("BIC"), QStringLiteral("Entidad")},
                       {{QStringLiteral("ES9121000418450200051332"), QString(), QString()}});
    client.Open();
    // The timer writes into the current record, so the record has to be in edit state before the
    // call.
    client.Edit();
    vx::TimerIBANTimer(banks, client, QStringLiteral("ES91 2100 0418 4502 0005 1332"));
    // The values are read back while the edit is still open; the test itself posts nothing.
    EXPECT_EQ(client.FieldByName(QStringLiteral("BIC"))->AsString(), QStringLiteral("CAIXESBBXXX"));
    EXPECT_EQ(client.FieldByName(QStringLiteral("Entidad"))->AsString(), QStringLiteral("Caja Dos"));

    // Without an Entidad column only the BIC is written; an unknown bank writes nothing.
    MemoryTable config({QStringLiteral("BIC")}, {{QStringLiteral("OLDBICXXXXX")}});
    config.Open();
    config.Edit();
    vx::TimerIBANTimer(banks, config, QStringLiteral("9999 0000 00 0000000000"));
    EXPECT_EQ(config.FieldByName(QStringLiteral("BIC"))->AsString(), QStringLiteral("OLDBICXXXXX"));
    // The same edit is still open, so a known code now replaces the BIC that the unknown one left
    // alone.
    vx::TimerIBANTimer(banks, config, QStringLiteral("0182 0000 00 0000000000"));
    EXPECT_EQ(config.FieldByName(QStringLiteral("BIC"))->AsString(), QStringLiteral("BBVAESMMXXX"));

    // A record that is not being edited makes the write fail in the data layer.
    MemoryTable browsing({QStringLiteral("BIC")}, {{QString()}});
    browsing.Open();
    // Bank 2100 is in the directory, so there is a BIC to write and the write is really attempted;
    // an unknown code would not reach it.
    EXPECT_THROW(vx::TimerIBANTimer(banks, browsing, QStringLiteral("2100 0000 00 0000000000")), vx::EDatabaseError);
}

}  // namespace
