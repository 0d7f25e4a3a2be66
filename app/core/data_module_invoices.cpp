// Invoices of scheduled income that have fallen due, made as the last step of start-up.
#include "app/core/data_module_main.h"

#include "app/core/dialogs.h"
#include "app/core/scheduled_invoices.h"
#include "platform/rtl/format.h"

namespace vx {

namespace {

void TellInvoicesMade(const TDataModuleMain& module, qsizetype count) {
    if (count > 0) {
        vxMessage(MsgKind::Information, rtl::Format(module.vxLocalize(QStringLiteral("Se han realizado %s facturas.")),
                                                    {QString::number(count)}));
    }
}

}  // namespace

void TDataModuleMain::vxAutomaticInvoices() {
    QStringList issued;
    const auto nextNumber = [this](const QString& serie) {
        return GetInvoicingID(QStringLiteral("INGRESOS"), QStringLiteral("ID_INGRESOS"), serie);
    };
    try {
        IssueScheduledInvoices(Connection, nextNumber, issued);
    } catch (...) {
        // The invoices made before the failure are kept: say so before start-up shows the error.
        TellInvoicesMade(*this, issued.size());
        throw;
    }
    TellInvoicesMade(*this, issued.size());
    if (!issued.isEmpty() && QueryProductos.Active()) {
        QueryProductos.Refresh();  // the look-ups show the stock the invoices moved
    }
}

}  // namespace vx
