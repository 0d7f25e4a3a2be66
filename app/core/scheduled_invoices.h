// Scheduled invoices (INGRESOS_PROGRAMADOS) turned into sales invoices when their date has come.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace vx {

class Connection;

// The months a schedule is issued in: [0] is Enero ... [11] is Diciembre.
using IssueMonths = std::array<bool, 12>;

// The issue after one made on fecha: the first ticked month after fecha's month, into the next year
// when none is left in this one (December of that year when no month is ticked at all), on day
// diaEmision, brought back to the month's last day when the month is shorter. A day below 1 (or
// missing) counts as the 1st, so such a schedule still moves on instead of being issued at every start.
QDate vxNextIssueDate(const QDate& fecha, const IssueMonths& months, int diaEmision);

// Due date of instalment k (from 1): base + first days, and rest days more for each one after the
// first. A payday of 1 to 31 then moves it forward to that day of the month (the month's last day when
// the month is shorter), which may take it into the next month; 0 or less means no payday.
QDate vxScheduledDueDate(const QDate& base, int k, int first, int rest, int payday);

// The amounts of n instalments of total: total / n to the cent each, the remainder on the first.
// Empty when n is below 1.
QList<double> vxScheduledInstalmentAmounts(double total, int n);

// Gives the next invoice number of a series (the data module's GetInvoicingID on INGRESOS).
using InvoiceNumberFunction = std::function<QString(const QString& serie)>;

// Every scheduled invoice dated on or before today (vx::rtl::Date(), the program's clock), in the
// order Fecha, DiaEmision, key, becomes one sales invoice: the header and lines copied from it, the
// stock of its products moved by the sign of document kind "FV1", its instalments from its payment
// method and its customer's payday, and the schedule moved on to its next issue date. Each schedule is
// written in one transaction of its own, so a failure leaves no half-made invoice and no schedule that
// would be issued twice. The first failure stops the run and is rethrown after that schedule was rolled
// back; issued holds, in order, the numbers of the invoices made (and kept) before it. Answers how many
// invoices were made.
int IssueScheduledInvoices(Connection& connection, const InvoiceNumberFunction& nextNumber, QStringList& issued);

}  // namespace vx
