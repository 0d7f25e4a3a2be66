// Scheduled invoices made by a start of the program on the delivered database.
#include "app/core/data_module_main.h"
#include "delivered_schema.h"
#include "platform/data/peer.h"
#include "platform/rtl/format.h"

namespace vx {
namespace {

// Builds the database before the data module exists, because the scheduled invoices are made while
// TDataModuleMain is being constructed. A test therefore calls Database, fixes the clock and only
// then creates the module.
class ScheduledStartupTest : public test::StartupFolderTest {
protected:
    // The scripts run in order: tables, seed rows, the customer C1 and the product PA with a stock
    // of 10, and extraSql last, so that schedules and triggers find what they refer to.
    void Database(const QString& extraSql) {
        test::MakeDatabase(
            db, test::SourceFile(QStringLiteral("app/resources/schema.sql")) +
                    test::SourceFile(QStringLiteral("app/resources/seed_base.sql")) +
                    test::SourceFile(QStringLiteral("app/resources/seed_reference.sql")) +
                    QStringLiteral("UPDATE CONFIGURACION SET UpdateBlobs = 0;\n"
                                   "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, DiaPago) VALUES ('C1', 'Ana', 0);\n"
                                   "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, SinStock, Stock) "
                                   "VALUES ('PA', 'Cuota', 0, 10);\n") +
                    extraSql);
    }
    // A monthly schedule of one unit of PA, paid by the delivered method "04" (30 and 60 days).
    static QString Schedule(const QString& key, const QString& fecha) {
        // %1 occurs in both inserts, so one key ties the schedule to its line. All twelve month
        // flags are 1 and the issue day is 15; the total of 50 is one unit at 50.
        return QStringLiteral(
                   "INSERT INTO INGRESOS_PROGRAMADOS (ID_INGRESOS_PROGRAMADOS, Fecha, ID_CLIENTES, Nombre, "
                   "ID_FORMAS_PAGO, TOTAL, Enero, Febrero, Marzo, Abril, Mayo, Junio, Julio, Agosto, "
                   "Septiembre, Octubre, Noviembre, Diciembre, DiaEmision) VALUES "
                   "('%1', '%2', 'C1', 'Ana', '04', 50, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15);\n"
                   "INSERT INTO INGRESOS_PROGRAMADOS_DATOS (ID_INGRESOS_PROGRAMADOS, Posicion, ID_PRODUCTOS, "
                   "Cantidad, Precio) VALUES ('%1', 0, 'PA', 1, 50);\n")
            .arg(key, fecha);
    }
    // Reads the file without going through the data module. Answers are text, so numbers are
    // compared as strings.
    QString Peer(const QString& sql) { return test::Sqlite3(db, sql); }
};

TEST_F(ScheduledStartupTest, StartMakesTheDueInvoicesAndSaysHowMany) {
    // The three dates surround the fixed day, 20 May: S1 is overdue, S2 falls on the day itself
    // and counts as due, and S3 is one day too late to be invoiced.
    Database(Schedule(QStringLiteral("S1"), QStringLiteral("2026-05-15")) +
             Schedule(QStringLiteral("S2"), QStringLiteral("2026-05-20")) +
             Schedule(QStringLiteral("S3"), QStringLiteral("2026-05-21")));
    // Must be in place before the module is constructed, and stays in force for the second start
    // below.
    const rtl::ScopedClock clock(rtl::EncodeDate(2026, 5, 20));
    {
        // The inner block destroys the first module before the second start opens the same
        // database.
        TDataModuleMain dm(nullptr, env);
        EXPECT_TRUE(dm.sStartupError.isEmpty()) << dm.sStartupError.toStdString();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Se han realizado 2 facturas.")});
        // The series of the delivered invoice kind, and the stock the look-ups show is the moved one.
        EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_INGRESOS, ' ') FROM INGRESOS")),
                  QStringLiteral("26A00001 26A00002"));
        // Two invoices of one unit each take the stock from 10 to 8. Reading it through
        // QueryProductos shows that the dataset was loaded or refreshed after the invoices.
        ASSERT_TRUE(dm.QueryProductos.Locate(QStringLiteral("ID_PRODUCTOS"), QStringLiteral("PA")));
        EXPECT_DOUBLE_EQ(dm.QueryProductos.FieldByName(QStringLiteral("Stock"))->AsFloat(), 8.0);
    }
    // Two invoices with two instalments each, at 30 and 60 days, give 4 rows.
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_PLAZOS")), QStringLiteral("4"));
    // The next date comes from the issue day, not from the old date: S2 goes from 20 May to 15
    // June, just as S1 does. S3 keeps its date.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Fecha, ' ') FROM INGRESOS_PROGRAMADOS")),
              QStringLiteral("2026-06-15 2026-06-15 2026-05-21"));

    // Nothing due at the next start: no message.
    messages.clear();
    // Still 20 May: S1 and S2 now wait for June and S3 for the next day.
    TDataModuleMain again(nullptr, env);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS")), QStringLiteral("2"));
}

// The invoices made before a failure are kept and said, then the failure is shown.
TEST_F(ScheduledStartupTest, FailureAfterSomeInvoicesSaysBoth) {
    // The trigger aborts the update that moves the date of S2, so S1 completes and S2 fails
    // partway through.
    Database(Schedule(QStringLiteral("S1"), QStringLiteral("2026-05-15")) +
             Schedule(QStringLiteral("S2"), QStringLiteral("2026-05-16")) +
             QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Fecha ON INGRESOS_PROGRAMADOS WHEN "
                            "OLD.ID_INGRESOS_PROGRAMADOS = 'S2' BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;\n"));
    const rtl::ScopedClock clock(rtl::EncodeDate(2026, 5, 20));
    TDataModuleMain dm(nullptr, env);
    // The count comes first and the error second; an ASSERT, because both entries are indexed
    // below.
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Se han realizado 1 facturas."));
    EXPECT_TRUE(messages[1].contains(QLatin1String("disco lleno"))) << messages[1].toStdString();
    EXPECT_FALSE(dm.sStartupError.isEmpty());
    // The invoice of S2 is absent and the stock is 9, not 8, so its partial work was undone while
    // that of S1 was kept.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_INGRESOS, ' ') FROM INGRESOS")), QStringLiteral("26A00001"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = 'PA'")), QStringLiteral("9.0"));
}

}  // namespace
}  // namespace vx
