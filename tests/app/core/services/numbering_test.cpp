/*
 * Checks how the next key or invoice number is derived, first on plain strings and then against
 * database tables. The string cases call the numbering functions directly and fix their rules for
 * padding, carry and overflow. The database cases first insert rows through the fixture's helpers,
 * then ask for the next value, so each expected result follows from the rows just written. Invoice
 * numbers also depend on the current year, so the clock is pinned before they are requested. The
 * last case repeats the main calls through the data module, which takes its series list from a
 * stored record.
 */
#include "app/core/data_module_main.h"
#include "app/core/numbering.h"
#include "platform/data/errors.h"
#include "platform/rtl/format.h"
#include "services_fixture.h"

#include <QDir>

namespace vx {
namespace {

// One input and its expected successor, both read as UTF-8. An empty out means that no successor
// exists, and name only labels a failure.
struct IndexCase {
    const char* name;
    const char* in;
    const char* out;
};

TEST(NumberingText, NextStringIndex) {
    // The digits count as one number even when other characters separate them: A1B9 holds 19,
    // which becomes 20 and goes back as A2B0. An all-digit text may grow, 99 to 100, but a mixed
    // one keeps its length, so A99 yields A10 and loses the last digit of 100.
    const IndexCase cases[] = {
        {"padded", "0009", "0010"},
        {"padded_carry", "0099", "0100"},
        {"plain", "9", "10"},
        {"plain_grows", "99", "100"},
        {"separator", "A-07", "A-08"},
        {"no_digits", "ABC", ""},
        {"carry_dropped", "A99", "A10"},
        {"empty", "", ""},
        {"document", "19A00012", "19A00013"},
        {"digits_between", "A1B9", "A2B0"},
    };
    for (const IndexCase& c : cases) {
        EXPECT_EQ(vxGetNextStringIndex(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.name;
    }
}

// The width is a minimum and never cuts: 999 with width 2 gives 1000. Empty input stays empty
// instead of becoming padded zeros.
TEST(NumberingText, NextIndexPadsToWidth) {
    EXPECT_EQ(vxGetNextIndex(QStringLiteral("7"), 3), QStringLiteral("008"));
    EXPECT_EQ(vxGetNextIndex(QStringLiteral("0009"), 4), QStringLiteral("0010"));
    EXPECT_EQ(vxGetNextIndex(QStringLiteral("999"), 2), QStringLiteral("1000"));
    EXPECT_EQ(vxGetNextIndex(QString(), 5), QString());
}

// The limit is the largest signed 64-bit value. That value itself already throws, because adding
// one would overflow; one less is the last input with a successor.
TEST(NumberingText, DigitsBeyondSixtyFourBitsRaiseTheConversionError) {
    EXPECT_THROW(vxGetNextStringIndex(QStringLiteral("99999999999999999999")), rtl::EConvertError);
    EXPECT_THROW(vxGetNextStringIndex(QStringLiteral("9223372036854775807")), rtl::EConvertError);
    EXPECT_EQ(vxGetNextStringIndex(QStringLiteral("9223372036854775806")), QStringLiteral("9223372036854775807"));
}

// Position in the list decides, not length: with AB before A, the number 19AB00003 gives A. Blank
// lines and an empty list give an empty series.
TEST(NumberingText, GetSerieTakesTheLastLineFound) {
    EXPECT_EQ(GetSerie(QStringLiteral("A\nAB"), QStringLiteral("19AB00003")), QStringLiteral("AB"));
    EXPECT_EQ(GetSerie(QStringLiteral("AB\r\nA"), QStringLiteral("19AB00003")), QStringLiteral("A"));
    EXPECT_EQ(GetSerie(QStringLiteral("\nX\n"), QStringLiteral("19A00003")), QString());
    EXPECT_EQ(GetSerie(QString(), QStringLiteral("19A00003")), QString());
}

class NumberingDb : public test::SchemaDatabase {
protected:
    // The keys are spliced into the SQL unescaped, so a quote inside one must arrive doubled. An
    // empty list still calls Build, which leaves the table without rows.
    void Keys(const QStringList& keys) {
        QString sql;
        for (const QString& k : keys) {
            sql += QStringLiteral("INSERT INTO FAMILIAS (ID_FAMILIAS, Nombre) VALUES ('%1', 'f');\n").arg(k);
        }
        Build(sql);
    }
    void Invoices(const QStringList& numbers) {
        QString sql;
        for (const QString& n : numbers) {
            sql += QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Fecha) VALUES ('%1', '2019-01-01');\n").arg(n);
        }
        Build(sql);
    }
    // An empty contains applies no filter; otherwise it is a LIKE pattern such as C%.
    QString Next(const QString& contains = {}) {
        return vxGetNextDataBaseId(connection, QStringLiteral("FAMILIAS"), QStringLiteral("ID_FAMILIAS"), contains);
    }
    // The year becomes the two-digit prefix, so 2019 gives 19. The others list names the
    // configured series, needed to tell apart numbers that fit more than one.
    QString Invoice(const QString& serie, int year, const QStringList& others = {}) {
        const rtl::ScopedClock clock(rtl::EncodeDate(year, 6, 15));
        const QString n =
            GetInvoicingID(connection, QStringLiteral("INGRESOS"), QStringLiteral("ID_INGRESOS"), serie, others);
        // Whatever we propose must be free: checked by the independent reader.
        EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(n)),
                  QStringLiteral("0"))
            << n.toStdString();
        return n;
    }
};

TEST_F(NumberingDb, EmptyTableGivesNothing) {
    Keys({});
    EXPECT_EQ(Next(), QString());
}

TEST_F(NumberingDb, PaddedKeysContinueTheirWidth) {
    Keys({QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0009")});
    EXPECT_EQ(Next(), QStringLiteral("0010"));
}

// As text 9 sorts after 10, which would propose 10 again; length has to be compared first to reach
// 11.
TEST_F(NumberingDb, LongerKeysWinOverGreaterTexts) {
    Keys({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("9"), QStringLiteral("10")});
    EXPECT_EQ(Next(), QStringLiteral("11"));
}

TEST_F(NumberingDb, NonNumericKeysGiveNothing) {
    Keys({QStringLiteral("ABC"), QStringLiteral("XYZ")});
    EXPECT_EQ(Next(), QString());
}

TEST_F(NumberingDb, PatternIsBoundNotSpliced) {
    // The doubled quote stores O'01, which the pattern O'% must then find.
    Keys({QStringLiteral("C007"), QStringLiteral("C012"), QStringLiteral("D099"), QStringLiteral("O''01")});
    EXPECT_EQ(Next(QStringLiteral("C%")), QStringLiteral("C013"));
    EXPECT_EQ(Next(QStringLiteral("O'%")), QStringLiteral("O'02"));
    EXPECT_EQ(Next(QStringLiteral("X%")), QString());
    EXPECT_EQ(Next(QStringLiteral("' OR 1=1 --")), QString());
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM FAMILIAS")), QStringLiteral("4"));
}

TEST_F(NumberingDb, UnknownNamesReachTheCaller) {
    Keys({QStringLiteral("1")});
    EXPECT_THROW(vxGetNextDataBaseId(connection, QStringLiteral("NO_EXISTE"), QStringLiteral("ID"), {}),
                 EDatabaseError);
    EXPECT_THROW(vxGetNextDataBaseId(connection, QStringLiteral("FAMILIAS"), QStringLiteral("Nada"), {}),
                 EDatabaseError);
    // The closing bracket tries to end a quoted identifier early. The call must fail as an unknown
    // table does, and the count below shows that the row survived.
    EXPECT_THROW(vxGetNextDataBaseId(connection, QStringLiteral("FAMILIAS]; DROP TABLE FAMILIAS; --"),
                                     QStringLiteral("ID_FAMILIAS"), {}),
                 EDatabaseError);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM FAMILIAS")), QStringLiteral("1"));
}

TEST_F(NumberingDb, InvoiceNumbersFollowTheSeriesAndTheYear) {
    Invoices({QStringLiteral("19A00007"), QStringLiteral("19A00012"), QStringLiteral("18A00050")});
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2019), QStringLiteral("19A00013"));
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2020), QStringLiteral("20A00001"));
    EXPECT_EQ(Invoice(QStringLiteral("B"), 2019), QStringLiteral("19B00001"));
    // With no series the counter follows the year directly, and the A numbers do not count towards
    // it.
    EXPECT_EQ(Invoice(QString(), 2019), QStringLiteral("1900001"));
}

TEST_F(NumberingDb, EmptyTableStartsTheSeries) {
    Invoices({});
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2019), QStringLiteral("19A00001"));
}

// Series A must not continue the counter of AB (nor of A1, whose numbers look like A numbers).
TEST_F(NumberingDb, PrefixSeriesKeepTheirOwnCounter) {
    // 19A100007 can be read as series A with counter 100007 or as A1 with 00007. Listing A1
    // settles it, so A continues from 00003 to 00004 instead of 100008. 19A0004X is skipped
    // because its tail is not all digits.
    Invoices({QStringLiteral("19A00003"), QStringLiteral("19AB00005"), QStringLiteral("19AB00012"),
              QStringLiteral("19A100007"), QStringLiteral("19A0004X")});
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2019, {QStringLiteral("A"), QStringLiteral("AB"), QStringLiteral("A1")}),
              QStringLiteral("19A00004"));
    EXPECT_EQ(Invoice(QStringLiteral("AB"), 2019, {QStringLiteral("A"), QStringLiteral("AB")}),
              QStringLiteral("19AB00013"));
    EXPECT_EQ(Invoice(QStringLiteral("A1"), 2019, {QStringLiteral("A"), QStringLiteral("A1")}),
              QStringLiteral("19A100008"));
    // AB numbers alone never count for A, with or without the configured list.
    EXPECT_EQ(Invoice(QStringLiteral("C"), 2019), QStringLiteral("19C00001"));
}

TEST_F(NumberingDb, SeriesOnlyLongerNumbersStillStartAtOne) {
    Invoices({QStringLiteral("19AB00005")});
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2019), QStringLiteral("19A00001"));
}

// After 99999 the counter widens instead of wrapping onto 19A00001, which exists.
TEST_F(NumberingDb, CounterWidensAfterTheLastFiveDigitNumber) {
    Invoices({QStringLiteral("19A00001"), QStringLiteral("19A99999")});
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2019), QStringLiteral("19A100000"));
    // Stores the widened number so that the next call must rank 100000 above 99999, although it
    // sorts lower as text.
    connection.ExecSQL(QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS) VALUES ('19A100000')"));
    EXPECT_EQ(Invoice(QStringLiteral("A"), 2019), QStringLiteral("19A100001"));
}

// The data module's methods read Series from the configuration record.
TEST_F(NumberingDb, DataModuleDelegatesWithTheConfiguredSeries) {
    // char(10) puts a line break between A and AB, as the series list holds one series per line.
    Build(
        QStringLiteral("INSERT INTO CONFIGURACION (Series) VALUES ('A' || char(10) || 'AB');\n"
                       "INSERT INTO INGRESOS (ID_INGRESOS) VALUES ('19A00003');\n"
                       "INSERT INTO INGRESOS (ID_INGRESOS) VALUES ('19AB00005');\n"
                       "INSERT INTO FAMILIAS (ID_FAMILIAS) VALUES ('009');\n"));
    connection.Close();
    StartupEnvironment env;
    env.exeDir = dir.path();
    env.homeDir = dir.path();
    TDataModuleMain dm(nullptr, env, false);
    dm.sPath = dir.path() + QLatin1Char('/');
    dm.Connection.Open();
    // The record must be open before the series is needed by the calls below.
    dm.QueryConfiguracion.Open();
    const rtl::ScopedClock clock(rtl::EncodeDate(2019, 2, 1));
    EXPECT_EQ(dm.GetInvoicingID(QStringLiteral("INGRESOS"), QStringLiteral("ID_INGRESOS"), QStringLiteral("A")),
              QStringLiteral("19A00004"));
    EXPECT_EQ(dm.GetSerie(QStringLiteral("19AB00005")), QStringLiteral("AB"));
    EXPECT_EQ(dm.vxGetNextDataBaseId(QStringLiteral("FAMILIAS"), QStringLiteral("ID_FAMILIAS"), {}),
              QStringLiteral("010"));
    EXPECT_EQ(TDataModuleMain::vxGetNextStringIndex(QStringLiteral("A-07")), QStringLiteral("A-08"));
    EXPECT_EQ(TDataModuleMain::vxGetNextIndex(QStringLiteral("41"), 4), QStringLiteral("0042"));
    // The double nearest to 2.675 lies slightly below it, so rounding the raw binary value would
    // give 2.67. The expected results round halves away from zero, and two decimals are the
    // default.
    EXPECT_DOUBLE_EQ(dm.vxRound(2.675, 2), 2.68);
    EXPECT_DOUBLE_EQ(dm.vxRound(-2.675), -2.68);
}

}  // namespace
}  // namespace vx
