// The report window: runs one template with the caller's datasets into a PDF file, the printer or
// an on-screen preview, and manages the language variants of the report's template.
#pragma once

#include "app/core/query_progress.h"
#include "platform/report/report.h"
#include "platform/ui/timer.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vx {

class DataSet;
class Query;

namespace report {
class TReportPreview;
}

class TFormPreview : public QWidget {
    Q_OBJECT

public:
    explicit TFormPreview(QWidget* parent = nullptr);
    ~TFormPreview() override;

    // Loads sReportFile's row of INFORMES and exports it as a PDF to sExportFile (sFilter "PDF"),
    // shows it (bPreview) or prints it (with the print dialog when bPrintDialog). pQueries are
    // offered as "frxDBDataset1".., the data module's QR1..QR8 as "frxQR1"..; bExport is not read.
    void vxFRPreview(const QString& sReportFile, bool bExport, const QString& sExportFile, const QString& sFilter,
                     bool bPreview, int nQueries, const std::vector<vx::DataSet*>& pQueries, bool bPrintDialog);

    QString sPath;
    QString sFile;
    QString sFilter;  // the report key
    vx::DataSet* pDSConfig = nullptr;
    int Tag = 0;

    report::Report frxReport;
    // The window of a template query that runs long, with "Cancelar".
    QueryProgress QueryWait{this};
    report::TReportPreview* frxPreview = nullptr;
    QWidget* PanelModelos = nullptr;
    QTreeWidget* UniTreeView = nullptr;
    QMenu* PopupMenuExport = nullptr;
    QToolButton* ButtonExportar = nullptr;
    QAction* ActionImprimir = nullptr;
    QAction* ActionGuardaryAbrir = nullptr;
    QAction* ActionExportar = nullptr;
    QAction* ActionEnviar = nullptr;
    QAction* ActionInformes = nullptr;
    QAction* ActionEditar = nullptr;
    QAction* ActionPredeterminar = nullptr;
    QAction* ActionCopiarInforme = nullptr;
    QAction* ActionEliminarInforme = nullptr;
    QAction* ActionSalir = nullptr;
    ui::OneShotTimer* TimerClick = nullptr;

    // The template query: the INFORMES row last loaded or stored by this window.
    vx::Query* QueryInforme() const { return query_.get(); }
    // This window's own temporary template file.
    QString TemplateFile() const { return templateFile_; }
    // The PDF file the last export wrote, empty when none.
    QString PdfFileName() const { return pdfFile_; }

    // The actions' handlers; sender is the export menu's item when the export comes from the menu.
    void ActionExportarExecute(QAction* sender = nullptr);
    void ActionEnviarExecute();
    void ActionInformesExecute();
    void ActionEditarExecute();
    void ActionPredeterminarExecute();
    void ActionCopiarInformeExecute();
    void ActionEliminarInformeExecute();
    void PrintPreviewed(bool bPrintDialog);
    void UniTreeViewClick();
    void TimerClickTimer();
    // Where a mouse release on the "Exportar" button at height y runs: the action or the menu.
    void ButtonExportarMouseUp(int y);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void UpdateActions();
    void BindDataSets(int nQueries, const std::vector<vx::DataSet*>& pQueries);
    void LoadAndPrepare();
    void WriteTemplateFile(const QByteArray& bytes);
    void SelectTemplate(const QString& sNombre);
    QString SelectedVariantName() const;
    bool ConfigHas(const QString& field) const;
    QString ConfigText(const QString& field) const;
    void RunAction(const std::function<void()>& handler);

    std::unique_ptr<vx::Query> query_;
    QString templateFile_;
    QString pdfFile_;
    std::unique_ptr<ui::OneShotTimer> timerClick_;
    // A click on the variant list holds the wait cursor until its timer's work is done.
    void HoldWaitCursor(bool hold);
    bool holdingWait_ = false;
};

// Runs a report as the whole program does: a window for one call, freed at once unless it stays
// open as a preview. Answers the empty text.
QString vxPreview(const QString& sReportFile, bool bExport, const QString& sExportFile, const QString& sFilter,
                  bool bPreview, int nQueries, const std::vector<vx::DataSet*>& pQueries, bool bPrintDialog);

// The tables a report may name through its parameters: the document kinds' header tables.
QStringList ReportDocumentTables();

// Where the windows' template files go: the cache folder (made when missing), else the system's
// temporary folder; with a trailing "/".
QString PreviewTemplateFolder();
// Removes the template files of every window still alive (done when the application quits).
void vxRemovePreviewTemplates();

}  // namespace vx
