#include "app/program_services.h"

#include "app/core/data_module_main.h"
#include "app/core/mail/form_html.h"
#include "app/core/masterdata/form_configuracion.h"
#include "app/core/masterdata/user_fields.h"
#include "app/core/reports/form_preview.h"
#include "app/core/reports/report_services.h"
#include "app/core/script_host.h"
#include "app/core/signing/signing_prompts.h"
#include "app/documents/forms/document_services.h"

#include <QTableView>

#include <memory>

namespace vx {

namespace {

// The composer embedded as the configuration window's HTML template editor, its mail header hidden.
class ComposerTemplateEditor : public ITemplateHtmlEditor {
public:
    explicit ComposerTemplateEditor(QWidget* owner) : form_(new TFormHTML(owner)) {
        if (form_->PanelHeader) {
            form_->PanelHeader->hide();
        }
        form_->SetEditorMode(true);
    }
    QWidget* Panel() override { return form_; }
    QString GetHTML() const override { return form_->GetHTML(); }
    void SetHTML(const QString& html) override { form_->SetHTML(html); }

private:
    TFormHTML* form_;  // owned by its Qt parent
};

}  // namespace

void InstallProgramServices() {
    DocumentServices& documents = DocumentFormServices();
    documents.vxPreview = [](const TReportRequest& r) {
        vxPreview(r.sInforme, r.bExportar, r.sExportarNombre, r.sFiltro, r.bVistaPrevia,
                  static_cast<int>(r.DataSets.size()), r.DataSets, r.bDialogoImprimir);
    };
    documents.AddFieldsToGrid = [](TVxDBForm& form, QTableView& grid, ui::DataSetTableModel&, const QString& sTabla) {
        vxAddFieldsToGrid(form, &grid, sTabla);
    };
    // Signatures through the data module, which loads the signing library for each one.
    // A PDF about to be saved or sent that could not be signed is said, and the user may stop there.
    documents.PDFSignature = [](const QString& sFileIn, const QString& sFileOut) {
        return !DataModuleMain || vxSignPDFBeforeUse(vxSignatureSettings(*DataModuleMain), sFileIn, sFileOut);
    };
    Reports().PDFSignature = documents.PDFSignature;
    ScriptServices().XMLSignature = [](const QString& sFileIn, const QString& sFileOut) {
        if (DataModuleMain) {
            const TSignatureSettings settings = vxSignatureSettings(*DataModuleMain);
            vxWarnCertificateValidity(settings, vxXadesLibraryFile(settings.sLibraryFolder));
            DataModuleMain->XMLSignature(sFileIn, sFileOut);
        }
    };
    SetTemplateHtmlEditorFactory([](QWidget* owner) -> std::unique_ptr<ITemplateHtmlEditor> {
        return std::make_unique<ComposerTemplateEditor>(owner);
    });
}

}  // namespace vx
