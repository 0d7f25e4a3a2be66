#include "app/core/scheduled_invoices.h"

#include "app/core/decimal_rounding.h"
#include "app/core/utilities.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/rtl/format.h"

#include <algorithm>

namespace vx {

namespace {

const char* const kMonthColumns[12] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                       "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

QString DateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// The first ticked month from `from` on, stopping at December.
int FirstTickedMonth(const IssueMonths& months, int from) {
    int month = from;
    while (month < 12 && !months[static_cast<size_t>(month - 1)]) {
        ++month;
    }
    return month;
}

int IntegerOf(const DataSet& row, const char* column) {
    const Field* f = row.FindField(QString::fromLatin1(column));
    return f ? static_cast<int>(f->AsInteger()) : 0;
}

// What the sales-invoice kind gives the scheduled invoices: its series and its stock sign. A missing
// "FV1" row gives an empty series and no stock movement.
struct InvoiceKind {
    QString serie;
    int sign = 0;
};

InvoiceKind ReadInvoiceKind(Connection& connection) {
    Query kind(&connection);
    kind.SetSQL(QStringLiteral("SELECT Serie, StockSigno FROM DOCUMENTOS_TIPOS WHERE ID_DOCUMENTOS_TIPOS = :ID"));
    kind.ParamByName(QStringLiteral("ID")).SetAsString(QStringLiteral("FV1"));
    kind.Open();
    if (kind.IsEmpty()) {
        return {};
    }
    return {kind.FieldByName(QStringLiteral("Serie"))->AsString(),
            static_cast<int>(kind.FieldByName(QStringLiteral("StockSigno"))->AsInteger())};
}

// An empty row set of a table, for inserting: every row posted to it is written at once.
void OpenForInserting(Query& query, const QString& table, const QString& key) {
    query.SetSQL(QStringLiteral("SELECT * FROM [%1] WHERE [%2] IS NULL").arg(table, key));
    query.Open();
}

// Writes one schedule's invoice; the caller holds the transaction.
class ScheduleIssuer {
public:
    ScheduleIssuer(Connection& connection, const InvoiceKind& kind)
        : connection_(connection),
          kind_(kind),
          header_(&connection),
          lines_(&connection),
          plazos_(&connection),
          sourceLines_(&connection) {
        OpenForInserting(header_, QStringLiteral("INGRESOS"), QStringLiteral("ID_INGRESOS"));
        OpenForInserting(lines_, QStringLiteral("INGRESOS_DATOS"), QStringLiteral("ID_INGRESOS_DATOS"));
        OpenForInserting(plazos_, QStringLiteral("INGRESOS_PLAZOS"), QStringLiteral("ID_INGRESOS_PLAZOS"));
        // The lines in the order they were stored.
        sourceLines_.SetSQL(
            QStringLiteral("SELECT * FROM INGRESOS_PROGRAMADOS_DATOS WHERE ID_INGRESOS_PROGRAMADOS = :ID "
                           "ORDER BY ID_INGRESOS_PROGRAMADOS_DATOS"));
    }

    void Issue(const DataSet& s, qint64 scheduleRow, const QString& number) {
        header_.Append();
        FillInDataSet(s, header_, QString());
        header_.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(number);
        header_.Post();

        CopyLines(s, number);
        MoveOn(s, scheduleRow);
        WriteInstalments(s, number);
    }

private:
    void CopyLines(const DataSet& s, const QString& number) {
        sourceLines_.Close();
        sourceLines_.ParamByName(QStringLiteral("ID"))
            .SetValue(s.FieldByName(QStringLiteral("ID_INGRESOS_PROGRAMADOS"))->Value());
        sourceLines_.Open();
        for (sourceLines_.First(); !sourceLines_.Eof(); sourceLines_.Next()) {
            lines_.Append();
            FillInDataSet(sourceLines_, lines_, QString());
            lines_.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(number);
            lines_.Post();

            const QString product = sourceLines_.FieldByName(QStringLiteral("ID_PRODUCTOS"))->AsString();
            if (kind_.sign == 0 || product.isEmpty()) {
                continue;  // a free line moves no stock
            }
            const double quantity = sourceLines_.FieldByName(QStringLiteral("Cantidad"))->AsFloat();
            connection_.ExecSQL(QStringLiteral("UPDATE PRODUCTOS SET Stock = COALESCE(Stock, 0) + ?1 "
                                               "WHERE ID_PRODUCTOS = ?2 AND COALESCE(SinStock, 0) = 0"),
                                {quantity * kind_.sign, product});
        }
    }

    void MoveOn(const DataSet& s, qint64 scheduleRow) {
        IssueMonths months{};
        for (size_t m = 0; m < months.size(); ++m) {
            const Field* f = s.FindField(QString::fromLatin1(kMonthColumns[m]));
            months[m] = f && f->AsBoolean();
        }
        const QDate next =
            vxNextIssueDate(s.FieldByName(QStringLiteral("Fecha"))->AsDate(), months, IntegerOf(s, "DiaEmision"));
        // By row, so a schedule stored without a key still moves on.
        connection_.ExecSQL(QStringLiteral("UPDATE INGRESOS_PROGRAMADOS SET Fecha = ?1 WHERE rowid = ?2"),
                            {DateText(next), scheduleRow});
    }

    void WriteInstalments(const DataSet& s, const QString& number) {
        const QString method = s.FieldByName(QStringLiteral("ID_FORMAS_PAGO"))->AsString();
        if (method.isEmpty()) {
            return;
        }
        Query payment(&connection_);
        payment.SetSQL(QStringLiteral(
            "SELECT NumeroRecibos, PrimerRecibo, RestoRecibos FROM FORMAS_PAGO WHERE ID_FORMAS_PAGO = :ID"));
        payment.ParamByName(QStringLiteral("ID")).SetAsString(method);
        payment.Open();
        if (payment.IsEmpty()) {
            return;
        }
        const int n = IntegerOf(payment, "NumeroRecibos");
        const int first = IntegerOf(payment, "PrimerRecibo");
        const int rest = IntegerOf(payment, "RestoRecibos");
        const QVariant payday =
            connection_.ExecSQLScalar(QStringLiteral("SELECT DiaPago FROM CLIENTES WHERE ID_CLIENTES = ?1"),
                                      {s.FieldByName(QStringLiteral("ID_CLIENTES"))->Value()});
        const QList<double> amounts =
            vxScheduledInstalmentAmounts(header_.FieldByName(QStringLiteral("TOTAL"))->AsFloat(), n);
        const QDate base = header_.FieldByName(QStringLiteral("Fecha"))->AsDate();
        const QVariant paid = s.FieldByName(QStringLiteral("Pagado"))->Value();
        for (int k = 1; k <= amounts.size(); ++k) {
            plazos_.Append();
            plazos_.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(number);
            plazos_.FieldByName(QStringLiteral("Posicion"))->SetAsInteger(k);
            plazos_.FieldByName(QStringLiteral("Fecha"))
                ->SetAsDate(vxScheduledDueDate(base, k, first, rest, payday.toInt()));
            plazos_.FieldByName(QStringLiteral("Pagado"))->SetValue(paid);
            plazos_.FieldByName(QStringLiteral("Concepto"))
                ->SetAsString(
                    rtl::Format(QStringLiteral("Vencimiento Nº %s del documento %s"), {QString::number(k), number}));
            plazos_.FieldByName(QStringLiteral("Importe"))->SetAsFloat(amounts.at(k - 1));
            plazos_.Post();
        }
    }

    Connection& connection_;
    InvoiceKind kind_;
    Query header_;
    Query lines_;
    Query plazos_;
    Query sourceLines_;
};

}  // namespace

QDate vxNextIssueDate(const QDate& fecha, const IssueMonths& months, int diaEmision) {
    int year = fecha.year();
    int start = fecha.month() + 1;
    if (fecha.month() == 12) {
        ++year;
        start = 1;
    }
    int month = FirstTickedMonth(months, start);
    if (month == 12 && !months[11]) {
        ++year;
        month = FirstTickedMonth(months, 1);
    }
    int day = std::clamp(diaEmision, 1, 31);
    while (!QDate::isValid(year, month, day) && day > 1) {
        --day;
    }
    return QDate(year, month, day);
}

QDate vxScheduledDueDate(const QDate& base, int k, int first, int rest, int payday) {
    QDate due = base.addDays(first + (k > 1 ? static_cast<qint64>(rest) * (k - 1) : 0));
    if (payday > 0) {
        // The target is taken from the computed date's month once, as the document script does.
        const int target = std::min(payday, due.daysInMonth());
        while (due.day() != target) {
            due = due.addDays(1);
        }
    }
    return due;
}

QList<double> vxScheduledInstalmentAmounts(double total, int n) {
    QList<double> amounts;
    if (n < 1) {
        return amounts;
    }
    // Rounded to the cent directly: a formatted text read back would depend on the decimal separator.
    const double part = vxRound(total / n, 2);
    const double remainder = total - n * part;
    for (int k = 1; k <= n; ++k) {
        amounts << vxRound(k == 1 ? part + remainder : part, 2);
    }
    return amounts;
}

int IssueScheduledInvoices(Connection& connection, const InvoiceNumberFunction& nextNumber, QStringList& issued) {
    const QDate today = rtl::QDateFromDateTime(rtl::Date());
    Query schedules(&connection);
    // A date stored with a time of day still counts from its day on.
    schedules.SetSQL(
        QStringLiteral("SELECT rowid AS vxScheduleRow, * FROM INGRESOS_PROGRAMADOS WHERE substr(Fecha, 1, 10) <= :Hoy "
                       "ORDER BY Fecha, DiaEmision, ID_INGRESOS_PROGRAMADOS"));
    schedules.ParamByName(QStringLiteral("Hoy")).SetAsString(DateText(today));
    schedules.Open();
    if (schedules.IsEmpty()) {
        return 0;
    }
    const InvoiceKind kind = ReadInvoiceKind(connection);
    ScheduleIssuer issuer(connection, kind);
    int count = 0;
    for (schedules.First(); !schedules.Eof(); schedules.Next()) {
        if (!schedules.FieldByName(QStringLiteral("Fecha"))->AsDate().isValid()) {
            continue;  // no next date can follow a date that is none; issuing it would repeat at every start
        }
        // All of one schedule or nothing of it: an invoice without its lines, or one whose schedule did
        // not move on (and would be issued again at the next start), is never left behind.
        Transaction transaction(connection);
        const QString number = nextNumber(kind.serie);
        issuer.Issue(schedules, schedules.FieldByName(QStringLiteral("vxScheduleRow"))->AsInteger(), number);
        transaction.Commit();
        issued << number;
        ++count;
    }
    return count;
}

}  // namespace vx
