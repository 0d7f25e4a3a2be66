// Which documents the batch statements select, read back through the module's own connection.
#include "app/documents/batch/batch_selection.h"
#include "batch_fixture.h"
#include "platform/data/query.h"

namespace vx::test {
namespace {

// Runs the SQL that the batch windows use to pick documents and compares the rows that come back
// with fixed answers. A filter and a document kind go into PrintStatement or SendStatement, the
// resulting statement is applied to a query on the module's connection, and the keys found are
// joined into one string. Refused input is checked through the empty optional and its error text.
// Date parsing is tested on its own, without a database, and the last test covers the list of
// kinds offered for printing and for mailing.
class BatchSelectionTest : public BatchTest {
protected:
    QString Keys(const TDocumentoTipo& kind, const std::optional<TBatchStatement>& st) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The marker returned next differs from the empty string that a statement without rows
        // gives.
        EXPECT_TRUE(st);
        if (!st) {
            return QStringLiteral("<none>");
        }
        Query q(&dm->Connection);
        st->ApplyTo(q);
        q.Open();
        QStringList keys;
        // The keys are joined in the order the rows arrive, so the expected strings also pin the
        // sort order of the statement.
        for (q.First(); !q.Eof(); q.Next()) {
            keys << q.FieldByName(kind.KeyField())->AsString();
        }
        return keys.join(QLatin1Char(','));
    }
    static TBatchFilter Month() {
        TBatchFilter f;
        // Day(1) is read as ISO and rewritten day first, so the month cases also exercise the
        // typed date form. If Day(1) is 2026-03-01, the range runs from 01/03/2026 to 31/03/2026:
        // one month on, one day back.
        f.sFechaInicial = QDate::fromString(Day(1), "yyyy-MM-dd").toString("dd/MM/yyyy");
        f.sFechaFinal = QDate::fromString(Day(1), "yyyy-MM-dd").addMonths(1).addDays(-1).toString("dd/MM/yyyy");
        return f;
    }
};

TEST_F(BatchSelectionTest, FiltersSelectTheRightInvoices) {
    const TDocumentoTipo fv1 = Kind(QStringLiteral("FV1"));
    struct Case {
        const char* name;
        TBatchFilter filter;
        const char* print;  // the printing statement ignores the paid state
        const char* send;
    };
    // The filter is taken by value, so a change made for one case never reaches the shared month
    // filter or a later case.
    auto with = [](TBatchFilter f, auto change) {
        change(f);
        return f;
    };
    const TBatchFilter month = Month();
    // A003 is the paid invoice of the month: printing lists it under both paid states, sending
    // only under Pagados. A004 belongs to last month and drops out wherever the month applies. A
    // default filter restricts nothing, the paid state included.
    const std::vector<Case> cases = {
        {"this month, pending", with(month, [](TBatchFilter& f) { f.Pagado = TPaidFilter::Pendientes; }),
         "A001,A002,A003,A005,A006,R001", "A001,A002,A005,A006,R001"},
        {"this month, paid", with(month, [](TBatchFilter& f) { f.Pagado = TPaidFilter::Pagados; }),
         "A001,A002,A003,A005,A006,R001", "A003"},
        {"no boxes at all", TBatchFilter{}, "A001,A002,A003,A004,A005,A006,R001", "A001,A002,A003,A004,A005,A006,R001"},
        {"name with a quote", with(TBatchFilter{}, [](TBatchFilter& f) { f.sNombre = QStringLiteral("O'Bri"); }),
         "A002", "A002"},
        {"name matched inside", with(TBatchFilter{}, [](TBatchFilter& f) { f.sNombre = QStringLiteral("ruiz"); }),
         "A001,A003,A004,R001", "A001,A003,A004,R001"},
        {"desde alone", with(TBatchFilter{}, [](TBatchFilter& f) { f.sDesde = QStringLiteral("A005"); }),
         "A005,A006,R001", "A005,A006,R001"},
        {"desde and hasta",
         with(TBatchFilter{},
              [](TBatchFilter& f) {
                  // Both ends of the range are included, and numbers compare as text; that is why
                  // R001 follows A006 when only the lower end is given.
                  f.sDesde = QStringLiteral("A002");
                  f.sHasta = QStringLiteral("A004");
              }),
         "A002,A003,A004", "A002,A003,A004"},
        {"iso dates, last month only",
         with(TBatchFilter{},
              [](TBatchFilter& f) {
                  // The same day at both ends still finds A004, so a range of one day is not
                  // empty.
                  f.sFechaInicial = LastMonth();
                  f.sFechaFinal = LastMonth();
              }),
         "A004", "A004"},
        {"quote and injection stay text",
         with(TBatchFilter{}, [](TBatchFilter& f) { f.sNombre = QStringLiteral("x' OR '1'='1"); }), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Keys(fv1, PrintStatement(fv1, c.filter, nullptr)), QString::fromUtf8(c.print));
        EXPECT_EQ(Keys(fv1, SendStatement(fv1, c.filter, nullptr)), QString::fromUtf8(c.send));
    }
}

TEST_F(BatchSelectionTest, PurchaseKindsTakeTheirPartnersFromSuppliers) {
    const TDocumentoTipo gc1 = Kind(QStringLiteral("GC1"));
    EXPECT_TRUE(gc1.Purchase());
    const std::optional<TBatchStatement> st = SendStatement(gc1, Month(), nullptr);
    // ASSERT stops the test here, since the next lines dereference the optional.
    ASSERT_TRUE(st);
    Query q(&dm->Connection);
    st->ApplyTo(q);
    q.Open();
    // The fields below are read without a call to First(), so they rely on Open() leaving the
    // query on its first row.
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID_GASTOS"))->AsString(), QStringLiteral("G001"));
    // Customer 000001 shares the key value of supplier 000001: the address must be the supplier's.
    EXPECT_EQ(q.FieldByName(QStringLiteral("Email"))->AsString(), QStringLiteral("sur@proveedor.example"));
}

TEST_F(BatchSelectionTest, UnreadableDatesAndForeignTablesSelectNothing) {
    const TDocumentoTipo fv1 = Kind(QStringLiteral("FV1"));
    TBatchFilter bad;
    // February has no 31st day. One unreadable end is enough to refuse the whole filter, even with
    // the other end left empty.
    bad.sFechaFinal = QStringLiteral("31/02/2026");
    QString error;
    EXPECT_FALSE(PrintStatement(fv1, bad, &error));
    EXPECT_EQ(error, QStringLiteral("Fecha no válida: 31/02/2026"));
    EXPECT_FALSE(SendStatement(fv1, bad, nullptr));

    // Only the table name differs from a valid kind, so the refusal can come from nothing else.
    TDocumentoTipo foreign = fv1;
    foreign.sNombre = QStringLiteral("CLIENTES; DROP TABLE INGRESOS");
    // The variable still holds the date message from above; the check on its beginning proves that
    // it was overwritten.
    EXPECT_FALSE(PrintStatement(foreign, TBatchFilter{}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Documento desconocido: ")));
    EXPECT_FALSE(SendStatement(foreign, TBatchFilter{}, nullptr));
}

TEST(BatchDates, TypedFormsReadAsIsoDays) {
    // Blank input succeeds with an empty string, which is not the same as the empty optional of a
    // refusal. Slashed and dashed forms read day first, so 5/3/2026 is 5 March, and a year of two
    // digits such as 26 becomes 2026.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", ""},
        {" 05/03/2026 ", "2026-03-05"},
        {"5/3/2026", "2026-03-05"},
        {"2026-03-05", "2026-03-05"},
        {"05-03-2026", "2026-03-05"},
        {"05/03/26", "2026-03-05"},
        {"29/02/2024", "2024-02-29"},
    };
    for (const auto& [in, out] : cases) {
        const std::optional<QString> d = ParseBatchDate(QString::fromUtf8(in));
        ASSERT_TRUE(d) << in;
        EXPECT_EQ(*d, QString::fromUtf8(out)) << in;
    }
    // In order: a day missing from a year that is not a leap year, a word, a thirteenth month, and
    // a date without its year.
    for (const char* bad : {"29/02/2025", "hoy", "2026-13-01", "1/1"}) {
        EXPECT_FALSE(ParseBatchDate(QString::fromUtf8(bad))) << bad;
    }
}

TEST_F(BatchSelectionTest, KindsListLeavesTicketsOutOfTheMailing) {
    auto ids = [this](bool withoutTickets) {
        Query q(&dm->Connection);
        q.SetSQL(DocumentKindsSQL(withoutTickets));
        q.ParamByName(QStringLiteral("ID_IDIOMAS")).SetAsString(dm->sID_IDIOMAS);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            out << KindFromRow(q).sID;
            EXPECT_FALSE(KindFromRow(q).sDescripcionLoc.isEmpty());
        }
        return out;
    };
    const QStringList all = ids(false);
    const QStringList mailing = ids(true);
    EXPECT_TRUE(all.contains(QStringLiteral("TV1")));
    EXPECT_FALSE(mailing.contains(QStringLiteral("TV1")));
    // Together with the two checks on TV1 this shows that the mailing list loses that one kind and
    // no other.
    EXPECT_EQ(mailing.size(), all.size() - 1);
    EXPECT_TRUE(mailing.contains(QStringLiteral("FV1")));
}

}  // namespace
}  // namespace vx::test
