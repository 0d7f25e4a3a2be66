// What the document forms hand to services built elsewhere in the program: the report run, the
// PDF signature, the e-mail composer, the conversion window and the user-defined grid columns. Each
// is a replaceable function, installed at start-up by the piece that provides it; tests install
// recording ones. An action whose service is missing tells the user so and pretends nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTableView;

namespace vx {

class DataSet;
class TVxDBForm;
class TVxDBFormListFacturacion;

namespace ui {
class DataSetTableModel;
}

// One run of a report template over the datasets it reads, in order.
struct TReportRequest {
    QString sInforme;         // template name ("2.fr3")
    bool bExportar = false;   // the export flag of the call
    QString sExportarNombre;  // file the export writes
    QString sFiltro;          // "PDF" exports without showing anything; empty previews or prints
    bool bVistaPrevia = true;
    bool bDialogoImprimir = true;
    std::vector<DataSet*> DataSets;
};

struct DocumentServices {
    // The report window or export; failures are reported by the report run itself.
    std::function<void(const TReportRequest& request)> vxPreview;
    // Signs a PDF file in place (input and output); skipped silently when unset. False when it could
    // not be signed and the user chose to stop rather than go on with it unsigned.
    std::function<bool(const QString& sFileIn, const QString& sFileOut)> PDFSignature;
    // Opens the e-mail composer; when unset the script host's composer service is used.
    std::function<void(const QString& sTo, const QString& sSubject, const QString& sBody, const QString& sFile)>
        SendEmail;
    // Converts the list's current document: the conversion window, owned by the list and parented to
    // the active form, opened on the list's document type (sDocID); its dates cleared, "Desde" and
    // "Hasta" set to the current number, searched and all marked; every filter control disabled and
    // the name, range, date and paid-state groups, the search button and the document list hidden
    // (height: its first group's + 100, width: + 50); tag 1, shown modally. Answers true when it
    // closed with OK; the list then marks its grid row converted.
    std::function<bool(TVxDBFormListFacturacion& list)> Traspasar;
    // Adds the grid columns of the user-defined fields of sTabla.
    std::function<void(TVxDBForm& form, QTableView& grid, ui::DataSetTableModel& model, const QString& sTabla)>
        AddFieldsToGrid;
};

// The program's single set, installed by start-up.
DocumentServices& DocumentFormServices();

// The header tables of the document kinds, in the order of the kinds' table.
const QStringList& DocumentTables();
bool IsDocumentTable(const QString& sTabla);
// Tables whose partner is a supplier.
bool IsPurchaseTable(const QString& sTabla);

// The file a document's PDF is written to: data folder + a file-name-safe form of the number +
// ".pdf". Path separators, "..", control and reserved characters become "_", so an ordinary number
// gives exactly number + ".pdf"; a number that would name one of the program's files ("Ayuda")
// gets "Documento-" in front. Answers an empty text when the result would not lie inside the data
// folder.
QString vxDocumentPdfFile(const QString& sDataFolder, const QString& sNumero);

// "«<caption>» todavía no está disponible." for an action whose service has not been installed.
QString NotAvailableText(const QString& sCaption);

}  // namespace vx
