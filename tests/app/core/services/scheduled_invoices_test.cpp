/*
 * Turns stored invoice schedules into real invoices and checks every table this touches. The first
 * tests cover the rules without a database: the next issue date, the due date of an instalment and
 * the split of a total into cents. The later ones build a database from kBase plus rows made by
 * Schedule and Line, then run the issue step on a fixed day. A due schedule yields one invoice per
 * run, with its lines, stock movement and instalments, and its own date moves on. Each test
 * therefore depends on the order of its runs, because the state left by one is the input of the
 * next.
 */
#include "app/core/numbering.h"
#include "app/core/scheduled_invoices.h"
#include "platform/data/errors.h"
#include "platform/rtl/format.h"
#include "services_fixture.h"

namespace vx {
namespace {

// The twelve flags run from January to December, the same order as the month columns that Schedule
// fills.
constexpr IssueMonths kEveryMonth{true, true, true, true, true, true, true, true, true, true, true, true};
// January, April, July and October.
constexpr IssueMonths kQuarterly{true, false, false, true, false, false, true, false, false, true, false, false};
constexpr IssueMonths kDecemberOnly{false, false, false, false, false, false, false, false, false, false, false, true};
constexpr IssueMonths kJanuaryOnly{true, false, false, false, false, false, false, false, false, false, false, false};
// Empty braces set all twelve flags to false.
constexpr IssueMonths kNoMonth{};

// A text that does not fit the pattern gives an invalid QDate and no error, and two invalid dates
// compare equal, so the literals in the tables need care.
QDate D(const char* text) { return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd")); }

// One move of a schedule: from its present date, with the ticked months and the wanted day of the
// month, to the expected next date.
struct NextDateCase {
    const char* name;
    const char* from;
    IssueMonths months;
    int day;
    const char* next;
};

TEST(ScheduledInvoiceRules, NextIssueDate) {
    // The search starts in the month after the present date and takes the first ticked one, going
    // into the next year if needed: from 2 May a quarterly schedule goes to 15 July. The day is
    // then cut to the length of that month, so 31 gives 28 February. It comes from the issue day
    // and not from the previous date; that is why 28 February with day 31 returns to 31 March
    // instead of staying on the 28th.
    const NextDateCase cases[] = {
        {"monthly_31_to_february", "2025-01-31", kEveryMonth, 31, "2025-02-28"},
        {"monthly_31_to_leap_february", "2024-01-31", kEveryMonth, 31, "2024-02-29"},
        {"monthly_back_to_31", "2025-02-28", kEveryMonth, 31, "2025-03-31"},
        {"monthly_31_to_30_day_month", "2025-03-31", kEveryMonth, 31, "2025-04-30"},
        {"monthly_over_new_year", "2025-12-10", kEveryMonth, 10, "2026-01-10"},
        {"quarterly_into_next_year", "2025-10-15", kQuarterly, 15, "2026-01-15"},
        {"quarterly_within_year", "2025-01-15", kQuarterly, 15, "2025-04-15"},
        {"quarterly_from_unticked_month", "2025-05-02", kQuarterly, 15, "2025-07-15"},
        {"yearly_december", "2025-12-05", kDecemberOnly, 5, "2026-12-05"},
        {"yearly_january", "2025-01-20", kJanuaryOnly, 20, "2026-01-20"},
        {"issue_day_other_than_date", "2025-01-31", kEveryMonth, 30, "2025-02-28"},
        {"day_above_any_month", "2025-03-10", kEveryMonth, 45, "2025-04-30"},
        // No valid day: taken as the 1st, so the schedule still moves on.
        {"day_zero", "2025-03-10", kEveryMonth, 0, "2025-04-01"},
        {"day_negative", "2025-03-10", kEveryMonth, -4, "2025-04-01"},
        // Nothing ticked: December of the following year, as the search from January ends there.
        {"no_month_ticked", "2025-05-10", kNoMonth, 10, "2026-12-10"},
    };
    for (const NextDateCase& c : cases) {
        EXPECT_EQ(vxNextIssueDate(D(c.from), c.months, c.day), D(c.next)) << c.name;
    }
}

// k counts instalments from 1, first is the days up to the first one, rest the days between later
// ones, and payday the customer's fixed day of the month, with 0 for none.
struct DueCase {
    const char* name;
    const char* base;
    int k, first, rest, payday;
    const char* due;
};

TEST(ScheduledInvoiceRules, DueDates) {
    // The plain due date is base + first + (k - 1) * rest days: for the third, 10 March plus 30 +
    // 2 * 30 = 90 days is 8 June. A payday then moves it forward, never back: 9 April with payday
    // 5 becomes 5 May, while a date already on the payday stays. Payday 31 in February is cut to
    // the 28th.
    const DueCase cases[] = {
        {"first_after_30", "2026-03-10", 1, 30, 30, 0, "2026-04-09"},
        {"second_after_60", "2026-03-10", 2, 30, 30, 0, "2026-05-09"},
        {"third_after_90", "2026-03-10", 3, 30, 30, 0, "2026-06-08"},
        {"payday_moves_into_next_month", "2026-03-10", 1, 30, 30, 5, "2026-05-05"},
        {"payday_second", "2026-03-10", 2, 30, 30, 5, "2026-06-05"},
        {"payday_same_month", "2026-03-10", 1, 0, 0, 20, "2026-03-20"},
        {"payday_already_there", "2026-03-10", 1, 0, 0, 10, "2026-03-10"},
        {"payday_31_in_february", "2026-02-03", 1, 0, 0, 31, "2026-02-28"},
        // The target comes from the computed date's month once: 30 does not exist after 31 January
        // until March.
        {"payday_30_after_31_january", "2026-01-31", 1, 0, 0, 30, "2026-03-30"},
        {"negative_payday_is_none", "2026-03-10", 1, 30, 0, -3, "2026-04-09"},
        {"over_new_year", "2025-12-15", 2, 10, 20, 0, "2026-01-14"},
    };
    for (const DueCase& c : cases) {
        EXPECT_EQ(vxScheduledDueDate(D(c.base), c.k, c.first, c.rest, c.payday), D(c.due)) << c.name;
    }
}

TEST(ScheduledInvoiceRules, InstalmentAmountsAddUpWithTheRemainderFirst) {
    // Every instalment but the first is the rounded share, and the first takes what is left: 100 -
    // 2 * 33.33 = 33.34.
    EXPECT_EQ(vxScheduledInstalmentAmounts(100.0, 3), (QList<double>{33.34, 33.33, 33.33}));
    EXPECT_EQ(vxScheduledInstalmentAmounts(121.0, 2), (QList<double>{60.5, 60.5}));
    // The first can also be the smaller one: half of 0.05 rounds to 0.03, which leaves 0.02 for
    // it.
    EXPECT_EQ(vxScheduledInstalmentAmounts(0.05, 2), (QList<double>{0.02, 0.03}));
    EXPECT_EQ(vxScheduledInstalmentAmounts(-100.0, 3), (QList<double>{-33.34, -33.33, -33.33}));
    // A count of zero or less gives an empty list and not an error, so a payment method without
    // receipts needs no special case.
    EXPECT_TRUE(vxScheduledInstalmentAmounts(100.0, 0).isEmpty());
    EXPECT_TRUE(vxScheduledInstalmentAmounts(100.0, -1).isEmpty());
    // Whatever the total, the cents add up to it.
    for (double total : {0.01, 1.0, 99.99, 1234.57, 1000000.03}) {
        for (int n = 1; n <= 7; ++n) {
            double sum = 0;
            for (double a : vxScheduledInstalmentAmounts(total, n)) {
                sum += a;
            }
            // The tolerance absorbs the binary rounding of the sum and is far below one cent, so a
            // lost cent would still fail.
            EXPECT_NEAR(sum, total, 1e-9) << total << " / " << n;
        }
    }
}

// The delivered schema with the invoice kind, payment methods, customers and products of the runs below.
const char* const kBase = R"(
INSERT INTO DOCUMENTOS_TIPOS (ID_DOCUMENTOS_TIPOS, Nombre, Tipo, Serie, Stock, StockSigno) VALUES ('FV1', 'INGRESOS', 'DV', 'A', 1, -1);
INSERT INTO FORMAS_PAGO (ID_FORMAS_PAGO, Nombre, NumeroRecibos, PrimerRecibo, RestoRecibos) VALUES ('04', '30 y 60', 2, 30, 30);
INSERT INTO FORMAS_PAGO (ID_FORMAS_PAGO, Nombre, NumeroRecibos, PrimerRecibo, RestoRecibos) VALUES ('05', '30, 60 y 90', 3, 30, 30);
INSERT INTO FORMAS_PAGO (ID_FORMAS_PAGO, Nombre, NumeroRecibos, PrimerRecibo, RestoRecibos) VALUES ('00', 'Sin recibos', 0, 0, 0);
INSERT INTO CLIENTES (ID_CLIENTES, Nombre, DiaPago) VALUES ('C1', 'Ana', 0);
INSERT INTO CLIENTES (ID_CLIENTES, Nombre, DiaPago) VALUES ('C2', 'Luis', 5);
INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, SinStock, Stock) VALUES ('PA', 'Cuota', 0, 10);
INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, SinStock, Stock) VALUES ('PS', 'Servicio', 1, 7);
INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, SinStock, Stock) VALUES ('PN', 'Sin existencias', NULL, NULL);
INSERT INTO INGRESOS (ID_INGRESOS, Fecha) VALUES ('26A00007', '2026-01-02');
)";

// A schedule: key, date, customer, payment method, total, paid, the twelve month flags, the issue day.
QString Schedule(const QString& key, const QString& fecha, const QString& customer, const QString& method, double total,
                 bool paid, const IssueMonths& months, int day) {
    // One flag per month in calendar order; joined with commas they fill the twelve columns Enero
    // to Diciembre through the single marker %7.
    QStringList flags;
    for (bool m : months) {
        flags << (m ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // The total is used three times, as TOTAL, as TotalPendiente and as the tax base. An empty
    // customer or method is written as an unquoted NULL, so the column is really null and not an
    // empty text.
    return QStringLiteral(
               "INSERT INTO INGRESOS_PROGRAMADOS (ID_INGRESOS_PROGRAMADOS, Fecha, ID_CLIENTES, Nombre, ID_FORMAS_PAGO, "
               "TOTAL, TotalPendiente, Pagado, BaseImponible1, IVA1, Observaciones, Enero, Febrero, Marzo, Abril, "
               "Mayo, "
               "Junio, Julio, Agosto, Septiembre, Octubre, Noviembre, Diciembre, DiaEmision) VALUES "
               "('%1', '%2', %3, 'Cliente %1', %4, %5, %5, %6, %5, 21, 'Cuota de %1', %7, %8);\n")
        .arg(key, fecha, customer.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + customer + QLatin1Char('\''),
             method.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + method + QLatin1Char('\''),
             QString::number(total), paid ? QStringLiteral("1") : QStringLiteral("0"), flags.join(QStringLiteral(", ")),
             QString::number(day));
}

// A schedule line without discount whose amount is quantity times price. The position also goes
// into the batch and the description, which lets a test tell the copied lines apart; an empty
// product gives a null key, as on a line of free text.
QString Line(const QString& key, int position, const QString& product, double quantity, double price) {
    return QStringLiteral(
               "INSERT INTO INGRESOS_PROGRAMADOS_DATOS (ID_INGRESOS_PROGRAMADOS, Posicion, ID_PRODUCTOS, "
               "Lote, Descripcion, Cantidad, Precio, Descuento, IVA, Importe) VALUES "
               "('%1', %2, %3, 'L%2', 'Línea %2 de %1', %4, %5, 0, 21, %6);\n")
        .arg(key)
        .arg(position)
        .arg(product.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + product + QLatin1Char('\''))
        .arg(quantity)
        .arg(price)
        .arg(quantity * price);
}

// Runs the issue step on a chosen day and reads the outcome back as short strings. The readers go
// through Peer, so they show what is stored and not what the program holds in memory.
class ScheduledInvoicesDb : public test::SchemaDatabase {
protected:
    // One start of the program on the given day.
    int Run(const char* today, QStringList* numbers = nullptr) {
        // Sets the program's clock until this function returns. The issue call receives no date,
        // so this is where its "today" comes from.
        const rtl::ScopedClock clock(rtl::DateTimeFromQDate(D(today)));
        QStringList issued;
        // The callback is asked for a number in the series of the invoice kind. It looks in
        // INGRESOS, so each invoice has to be stored before the next number is requested, or two
        // would get the same one.
        const int count = IssueScheduledInvoices(
            connection,
            [this](const QString& serie) {
                return GetInvoicingID(connection, QStringLiteral("INGRESOS"), QStringLiteral("ID_INGRESOS"), serie);
            },
            issued);
        EXPECT_EQ(count, issued.size());
        // The caller's list is replaced and not appended to, so one list can serve several runs.
        if (numbers) {
            *numbers = issued;
        }
        return count;
    }
    QString NextDates() {
        // The inner query sorts by key before the rows are joined, which keeps the expected string
        // independent of the order of insertion.
        return Peer(
            QStringLiteral("SELECT group_concat(ID_INGRESOS_PROGRAMADOS || '=' || Fecha, ' ') FROM "
                           "(SELECT * FROM INGRESOS_PROGRAMADOS ORDER BY ID_INGRESOS_PROGRAMADOS)"));
    }
    QString Stock() {
        // A null Stock would make the whole joined term null and group_concat would drop the
        // product, so null is spelt out as a word.
        return Peer(
            QStringLiteral("SELECT group_concat(ID_PRODUCTOS || '=' || ifnull(Stock, 'null'), ' ') FROM "
                           "(SELECT * FROM PRODUCTOS ORDER BY ID_PRODUCTOS)"));
    }
    QString Instalments(const QString& number) {
        // The amount is printed with two decimals, so 60.5 reads 60.50; an invoice without
        // instalments gives an empty result.
        return Peer(QStringLiteral("SELECT Posicion, Fecha, printf('%.2f', Importe), Pagado, Concepto FROM "
                                   "INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1' ORDER BY Posicion")
                        .arg(number));
    }
};

// Monthly, quarterly, on the same day, due twice, not due: one start, then the next ones.
TEST_F(ScheduledInvoicesDb, DueSchedulesBecomeInvoicesInOrder) {
    // The rows are added in an order unlike the expected one, so only sorting by date, issue day
    // and key can give Q1, M9, M1, K1, K2. M1's lines cover a product in stock, no product, one
    // without stock keeping, one whose stock was never counted and one that does not exist. F1 is
    // dated a day after the run.
    Build(QString::fromUtf8(kBase) +
          Schedule(QStringLiteral("M1"), QStringLiteral("2026-01-31"), QStringLiteral("C1"), QStringLiteral("05"), 100,
                   false, kEveryMonth, 31) +
          Line(QStringLiteral("M1"), 0, QStringLiteral("PA"), 2, 30) +
          Line(QStringLiteral("M1"), 1, QString(), 1, 15.5) +
          Line(QStringLiteral("M1"), 2, QStringLiteral("PS"), 5, 4) +
          Line(QStringLiteral("M1"), 3, QStringLiteral("PN"), 1, 1) +
          Line(QStringLiteral("M1"), 4, QStringLiteral("NOEXISTE"), 3, 1) +
          // Same date as M1 but an earlier issue day: it goes first.
          Schedule(QStringLiteral("M9"), QStringLiteral("2026-01-31"), QStringLiteral("C1"), QString(), 50, false,
                   kEveryMonth, 30) +
          Schedule(QStringLiteral("Q1"), QStringLiteral("2026-01-15"), QStringLiteral("C2"), QStringLiteral("04"), 121,
                   true, kQuarterly, 15) +
          Line(QStringLiteral("Q1"), 0, QStringLiteral("PA"), 1, 100) +
          // Same date and day: by key.
          Schedule(QStringLiteral("K2"), QStringLiteral("2026-03-10"), QString(), QStringLiteral("00"), 10, false,
                   kEveryMonth, 10) +
          Schedule(QStringLiteral("K1"), QStringLiteral("2026-03-10"), QStringLiteral("ZZ"), QStringLiteral("XX"), 20,
                   false, kEveryMonth, 10) +
          Schedule(QStringLiteral("F1"), QStringLiteral("2026-03-11"), QStringLiteral("C1"), QStringLiteral("05"), 99,
                   false, kEveryMonth, 11) +
          Line(QStringLiteral("F1"), 0, QStringLiteral("PA"), 1, 99));

    QStringList numbers;
    // A schedule dated on the day of the run counts as due, which brings in K1 and K2. Numbering
    // goes on from the 26A00007 in kBase.
    ASSERT_EQ(Run("2026-03-10", &numbers), 5);
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("26A00008"), QStringLiteral("26A00009"), QStringLiteral("26A00010"),
                                    QStringLiteral("26A00011"), QStringLiteral("26A00012")}));
    // An invoice carries the date of its schedule and not that of the run: Q1 is dated 15 January
    // although it is issued on 10 March. The unknown customer ZZ is copied as it stands, and a
    // missing one stays null.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT ID_INGRESOS, Fecha, ifnull(ID_CLIENTES, ''), Nombre, TOTAL, TotalPendiente, "
                            "Pagado, BaseImponible1, IVA1, Observaciones FROM INGRESOS WHERE ID_INGRESOS > '26A00007' "
                            "ORDER BY ID_INGRESOS")),
        QStringLiteral("26A00008|2026-01-15|C2|Cliente Q1|121.0|121.0|1|121.0|21.0|Cuota de Q1\n"
                       "26A00009|2026-01-31|C1|Cliente M9|50.0|50.0|0|50.0|21.0|Cuota de M9\n"
                       "26A00010|2026-01-31|C1|Cliente M1|100.0|100.0|0|100.0|21.0|Cuota de M1\n"
                       "26A00011|2026-03-10|ZZ|Cliente K1|20.0|20.0|0|20.0|21.0|Cuota de K1\n"
                       "26A00012|2026-03-10||Cliente K2|10.0|10.0|0|10.0|21.0|Cuota de K2"));
    // Every line is copied, including those with no product or an unknown one; these just move no
    // stock.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Posicion, ifnull(ID_PRODUCTOS, ''), Lote, Descripcion, Cantidad, Precio, "
                                  "Descuento, IVA, Importe FROM INGRESOS_DATOS WHERE ID_INGRESOS = '26A00010' "
                                  "ORDER BY ID_INGRESOS_DATOS")),
              QStringLiteral("0|PA|L0|Línea 0 de M1|2.0|30.0|0.0|21.0|60.0\n"
                             "1||L1|Línea 1 de M1|1.0|15.5|0.0|21.0|15.5\n"
                             "2|PS|L2|Línea 2 de M1|5.0|4.0|0.0|21.0|20.0\n"
                             "3|PN|L3|Línea 3 de M1|1.0|1.0|0.0|21.0|1.0\n"
                             "4|NOEXISTE|L4|Línea 4 de M1|3.0|1.0|0.0|21.0|3.0"));
    // Five lines from M1 and one from Q1; M9, K1 and K2 have none.
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_DATOS")), QStringLiteral("6"));
    // Sales take stock out; a product without stock keeping stays, one never counted starts from 0.
    EXPECT_EQ(Stock(), QStringLiteral("PA=7.0 PN=-1.0 PS=7.0"));
    // Instalments: 30/60/90 days; the customer's payday 5 moves Q1's; paid copies the schedule's flag.
    EXPECT_EQ(Instalments(QStringLiteral("26A00010")),
              QStringLiteral("1|2026-03-02|33.34|0|Vencimiento Nº 1 del documento 26A00010\n"
                             "2|2026-04-01|33.33|0|Vencimiento Nº 2 del documento 26A00010\n"
                             "3|2026-05-01|33.33|0|Vencimiento Nº 3 del documento 26A00010"));
    // 15 January plus 30 days is 14 February, whose next 5th is in March; plus 60 is 16 March,
    // which moves to 5 April.
    EXPECT_EQ(Instalments(QStringLiteral("26A00008")),
              QStringLiteral("1|2026-03-05|60.50|1|Vencimiento Nº 1 del documento 26A00008\n"
                             "2|2026-04-05|60.50|1|Vencimiento Nº 2 del documento 26A00008"));
    // No payment method, a method without receipts, an unknown one: no instalments.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(DISTINCT ID_INGRESOS) FROM INGRESOS_PLAZOS")),
              QStringLiteral("26A00008,26A00010"));
    // One issue each; M1 and M9 are still behind and catch up at the next start.
    EXPECT_EQ(NextDates(), QStringLiteral("F1=2026-03-11 K1=2026-04-10 K2=2026-04-10 M1=2026-02-28 M9=2026-02-28 "
                                          "Q1=2026-04-15"));

    // M1 and M9 now share 28 February, and the earlier issue day again puts M9 first.
    ASSERT_EQ(Run("2026-03-10", &numbers), 2);
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("26A00013"), QStringLiteral("26A00014")}));
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT group_concat(ID_INGRESOS || '=' || Nombre || '@' || Fecha, ' ') FROM INGRESOS "
                            "WHERE ID_INGRESOS > '26A00012'")),
        QStringLiteral("26A00013=Cliente M9@2026-02-28 26A00014=Cliente M1@2026-02-28"));
    // Only M1 has lines, so PA loses another 2 and PN another 1; PS keeps its 7.
    EXPECT_EQ(Stock(), QStringLiteral("PA=5.0 PN=-2.0 PS=7.0"));
    // The two part again in March, as each returns to its own issue day, 31 and 30. Both now lie
    // after the day of the run.
    EXPECT_EQ(NextDates(), QStringLiteral("F1=2026-03-11 K1=2026-04-10 K2=2026-04-10 M1=2026-03-31 M9=2026-03-30 "
                                          "Q1=2026-04-15"));

    // Nothing is behind any more.
    EXPECT_EQ(Run("2026-03-10"), 0);
    // The invoice from kBase, five from the first run and two from the second.
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS")), QStringLiteral("8"));
    // The next day the future one is due.
    ASSERT_EQ(Run("2026-03-11", &numbers), 1);
    EXPECT_EQ(numbers, QStringList{QStringLiteral("26A00015")});
}

// A failure inside one schedule undoes all of that schedule and stops the run; what came before stays.
TEST_F(ScheduledInvoicesDb, FailureLeavesThatScheduleUntouched) {
    // S1 takes 26A00008, so S2 would become 26A00009, the number the trigger waits for. S3 comes
    // later in date and shows whether the run goes on after the failure.
    Build(QString::fromUtf8(kBase) +
          Schedule(QStringLiteral("S1"), QStringLiteral("2026-02-01"), QStringLiteral("C1"), QStringLiteral("04"), 80,
                   false, kEveryMonth, 1) +
          Line(QStringLiteral("S1"), 0, QStringLiteral("PA"), 1, 80) +
          Schedule(QStringLiteral("S2"), QStringLiteral("2026-02-02"), QStringLiteral("C1"), QStringLiteral("04"), 60,
                   false, kEveryMonth, 2) +
          Line(QStringLiteral("S2"), 0, QStringLiteral("PA"), 3, 20) +
          Schedule(QStringLiteral("S3"), QStringLiteral("2026-02-03"), QStringLiteral("C1"), QString(), 40, false,
                   kEveryMonth, 3) +
          // The engine refuses S2's second instalment: its header, line, stock and date were written by then.
          QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON INGRESOS_PLAZOS WHEN NEW.ID_INGRESOS = '26A00009' "
                         "AND NEW.Posicion = 2 BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;\n"));

    // The call is made here and not through Run, which hands its list over only after a normal
    // return; an exception would lose the numbers issued so far.
    const rtl::ScopedClock clock(rtl::EncodeDate(2026, 2, 20));
    QStringList issued;
    try {
        IssueScheduledInvoices(
            connection,
            [this](const QString& serie) {
                return GetInvoicingID(connection, QStringLiteral("INGRESOS"), QStringLiteral("ID_INGRESOS"), serie);
            },
            issued);
        FAIL() << "the refusal must reach the caller";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("disco lleno"))) << e.Message().toStdString();
    }
    // The list is filled as schedules are completed, so after the exception it still names what
    // was stored, and not the number of S2.
    EXPECT_EQ(issued, QStringList{QStringLiteral("26A00008")});
    // The rollback has to come before the exception leaves the call; an open transaction would
    // hold S2's partial rows and get in the way of the next run.
    EXPECT_FALSE(connection.InTransaction());
    // S1 complete, S2 as it was, S3 not reached.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_INGRESOS, ' ') FROM INGRESOS")),
              QStringLiteral("26A00007 26A00008"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_INGRESOS, ' ') FROM INGRESOS_DATOS")),
              QStringLiteral("26A00008"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_INGRESOS || '/' || Posicion, ' ') FROM INGRESOS_PLAZOS")),
              QStringLiteral("26A00008/1 26A00008/2"));
    // Only S1's single unit is gone; the 3 that S2 had already taken are back.
    EXPECT_EQ(Stock(), QStringLiteral("PA=9.0 PN=null PS=7.0"));
    // S2 keeps its old date, which is what makes it due again at the next run.
    EXPECT_EQ(NextDates(), QStringLiteral("S1=2026-03-01 S2=2026-02-02 S3=2026-02-03"));

    // Once the cause is gone, the next start takes up S2 and S3 and never issues S1 twice.
    Peer(QStringLiteral("DROP TRIGGER refuse"));
    QStringList numbers;
    ASSERT_EQ(Run("2026-02-20", &numbers), 2);
    // The number of the undone invoice is given out again, so the failure leaves no gap in the
    // series.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("26A00009"), QStringLiteral("26A00010")}));
    // S2 takes its 3 from 9, and S3 has no lines.
    EXPECT_EQ(Stock(), QStringLiteral("PA=6.0 PN=null PS=7.0"));
    EXPECT_EQ(Instalments(QStringLiteral("26A00009")),
              QStringLiteral("1|2026-03-04|30.00|0|Vencimiento Nº 1 del documento 26A00009\n"
                             "2|2026-04-03|30.00|0|Vencimiento Nº 2 del documento 26A00009"));
    EXPECT_EQ(NextDates(), QStringLiteral("S1=2026-03-01 S2=2026-03-02 S3=2026-03-03"));
}

TEST_F(ScheduledInvoicesDb, WithoutTheInvoiceKindNoSeriesAndNoStock) {
    // The row of the invoice kind supplies both the series letter and the stock sign, so deleting
    // it after kBase takes away both at once.
    Build(QString::fromUtf8(kBase) + QStringLiteral("DELETE FROM DOCUMENTOS_TIPOS;\n") +
          Schedule(QStringLiteral("S1"), QStringLiteral("2026-02-01"), QStringLiteral("C1"), QString(), 10, false,
                   kEveryMonth, 1) +
          Line(QStringLiteral("S1"), 0, QStringLiteral("PA"), 4, 2.5));
    QStringList numbers;
    ASSERT_EQ(Run("2026-02-01", &numbers), 1);
    // Without a letter the number is the year and the counter alone. It starts at 1 because
    // 26A00007 belongs to another series.
    EXPECT_EQ(numbers, QStringList{QStringLiteral("2600001")});
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_DATOS WHERE ID_INGRESOS = '2600001'")),
              QStringLiteral("1"));
    // The line for 4 units is stored, yet PA keeps its 10.
    EXPECT_EQ(Stock(), QStringLiteral("PA=10.0 PN=null PS=7.0"));
}

// A schedule stored with a time of day, or without a key, is still issued once and moved on; one whose
// date is no date is left alone.
TEST_F(ScheduledInvoicesDb, OddlyStoredSchedulesStillMoveOn) {
    // The second row ticks only March and has a null issue day; the third has a date that cannot
    // exist.
    Build(QString::fromUtf8(kBase) +
          Schedule(QStringLiteral("T1"), QStringLiteral("2026-02-01 00:00:00"), QStringLiteral("C1"), QString(), 10,
                   false, kEveryMonth, 1) +
          QStringLiteral("INSERT INTO INGRESOS_PROGRAMADOS (ID_INGRESOS_PROGRAMADOS, Fecha, Nombre, TOTAL, Marzo, "
                         "DiaEmision) VALUES (NULL, '2026-02-05', 'Sin clave', 5, 1, NULL);\n"
                         "INSERT INTO INGRESOS_PROGRAMADOS (ID_INGRESOS_PROGRAMADOS, Fecha, TOTAL, Marzo, DiaEmision) "
                         "VALUES ('X1', '2026-13-45', 5, 1, 1);\n"));
    ASSERT_EQ(Run("2026-02-10"), 2);
    // T1 loses its time of day when it moves on. The row without a key goes to 1 March, as a null
    // day counts as the 1st, and X1 keeps its text unchanged.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ifnull(ID_INGRESOS_PROGRAMADOS, '-') || '=' || Fecha, ' ') FROM "
                                  "INGRESOS_PROGRAMADOS")),
              QStringLiteral("T1=2026-03-01 -=2026-03-01 X1=2026-13-45"));
    // A row that was issued but not moved on would be issued again here, and at every later start.
    EXPECT_EQ(Run("2026-02-10"), 0);
}

}  // namespace
}  // namespace vx
