/*
 * Connects document conversion to the rest of the program and opens its window for a single
 * document. InstallConversionServices() registers the hooks through which the lists, the main
 * window and scripts reach the conversion. The list hook leads to vxTraspasarDocumentoActual(),
 * which drives the conversion window as a user would.
 */
#include "app/documents/conversion/conversion_services.h"

#include "app/core/forms/main_form.h"
#include "app/core/forms/window_placement.h"
#include "app/documents/conversion/document_conversion.h"
#include "app/documents/conversion/form_generar_archivos.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_list_facturacion.h"
#include "platform/script/registry.h"

#include <QApplication>
#include <QLineEdit>

#include <memory>

namespace vx {

bool vxTraspasarDocumentoActual(TVxDBFormListFacturacion& list) {
    Field* key = list.QueryMaster.Active() ? list.QueryMaster.FindField(list.sClave) : nullptr;
    if (!key || list.QueryMaster.IsEmpty()) {
        return false;
    }
    const QString number = key->AsString();
    QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : list.window();
    std::unique_ptr<TFormGenerarArchivos> form(new TFormGenerarArchivos(owner));
    form->setWindowFlags(form->windowFlags() | Qt::Dialog);
    form->SetOrigen(list.sDocID);
    form->FormShow();
    // The dates are emptied after FormShow(), so no date filter it leaves can hide the document.
    // The range then runs from the number to itself, and the search must come before checking and
    // reducing its results.
    TFormGenerarArchivos::ClearDate(form->DateEditInicial);
    TFormGenerarArchivos::ClearDate(form->DateEditFinal);
    form->EditDesde->setText(number);
    form->EditHasta->setText(number);
    form->BitBtnBuscarClick();
    form->dxBarButtonCheckAllClick();
    form->ReduceToOneDocument();
    form->Tag = 1;
    vxStayAboveWindowsOnTop(*form);
    return form->exec() == QDialog::Accepted;
}

void InstallConversionServices() {
    DocumentFormServices().Traspasar = [](TVxDBFormListFacturacion& list) {
        return vxTraspasarDocumentoActual(list);
    };
    SetConversionWindowOpener([](TMainForm& main, const QString& sDocID) { vxShowFormGenerarArchivos(&main, sDocID); });
    RegisterConversionHost(script::GlobalUnit());
}

}  // namespace vx
