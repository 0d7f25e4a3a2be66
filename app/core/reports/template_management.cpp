// The report window's template panel: the tree of a report's variants, previewing one, editing
// the current template, copying it as a new variant, deleting a variant, making one the default.
#include "app/core/reports/form_preview.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/reports/report_services.h"
#include "platform/data/query.h"
#include "platform/report/preview.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QTreeWidget>

namespace vx {

namespace {

// A file that cannot be opened reads as empty, so callers cannot tell it from a file with no
// content.
QByteArray ReadAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a new QFileInfo for each call, because one object may keep the times it has already read.
// A missing file gives an invalid date.
QDateTime Modified(const QString& file) {
    return QFileInfo(file).fileTime(QFileDevice::FileModificationTime);
}

}  // namespace

// Puts back what the tree leaves out: with sFilter "FACTURA", the item "Copia" gives
// "FACTURA.Copia.fr3". Without a current item the result is null. A language node yields a name
// too, so a caller that must tell it apart looks at the item's parent.
QString TFormPreview::SelectedVariantName() const {
    const QTreeWidgetItem* item = UniTreeView->currentItem();
    return item ? sFilter + QLatin1Char('.') + item->text(0) + QStringLiteral(".fr3") : QString();
}

void TFormPreview::ActionInformesExecute() {
    const bool on = ActionInformes->isChecked();
    PanelModelos->setVisible(on);
    if (on) {
        // Lets the panel appear before the query holds up the event loop.
        QCoreApplication::processEvents();
        UniTreeView->clear();
        if (DataModuleMain) {
            vx::Query rows(&DataModuleMain->Connection);
            // Comparing with substr instead of LIKE keeps a % or _ in the prefix literal.
            rows.SetSQL(QStringLiteral("SELECT Nombre, Idioma FROM INFORMES WHERE Idioma <> '' "
                                       "AND substr(Nombre, 1, length(:Prefijo)) = :Prefijo"));
            // The closing dot keeps "FACTURAS.Copia.fr3" out of the variants of "FACTURA".
            rows.ParamByName(QStringLiteral("Prefijo")).SetValue(sFilter + QLatin1Char('.'));
            rows.Open();
            QTreeWidgetItem* root = nullptr;
            for (rows.First(); !rows.Eof(); rows.Next()) {
                // Made with the first row, so a report without variants leaves the tree empty.
                if (!root) {
                    root = new QTreeWidgetItem(UniTreeView, {rows.FieldByName(QStringLiteral("Idioma"))->AsString()});
                    root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
                }
                QString text = rows.FieldByName(QStringLiteral("Nombre"))->AsString();
                text.remove(QStringLiteral(".fr3"));
                text.remove(sFilter + QLatin1Char('.'));
                auto* item = new QTreeWidgetItem(root, {text});
                item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
            }
        }
        const QString language = ConfigText(QStringLiteral("Idioma"));
        for (int i = 0; i < UniTreeView->topLevelItemCount(); ++i) {
            if (UniTreeView->topLevelItem(i)->text(0) == language) {
                UniTreeView->topLevelItem(i)->setExpanded(true);
            }
        }
    }
    UpdateActions();
}

// Only starts the timer; TimerClickTimer does the loading and gives the cursor back.
void TFormPreview::UniTreeViewClick() {
    if (!UniTreeView->currentItem()) {
        return;
    }
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QStringLiteral("Cargando"), true);
    }
    HoldWaitCursor(true);
    TimerClick->Start();
}

// holdingWait_ pairs holds with releases: two clicks before the timer fires take one hold, which
// the single release after the load matches. Without a data module the flag stays untouched.
void TFormPreview::HoldWaitCursor(bool hold) {
    if (!DataModuleMain || hold == holdingWait_) {
        return;
    }
    holdingWait_ = hold;
    if (hold) {
        DataModuleMain->vxHoldWaitCursor();
    } else {
        DataModuleMain->vxReleaseWaitCursor();
    }
}

void TFormPreview::TimerClickTimer() {
    TimerClick->Stop();
    frxReport.Terminate();
    // Declared ahead of the try, so the cursor is released on every way out: the early return, a
    // reported failure and the normal end.
    struct Release {
        TFormPreview* w;
        ~Release() { w->HoldWaitCursor(false); }
    } release{this};
    try {
        SelectTemplate(SelectedVariantName());
        // No stored row, as when a language node was clicked: nothing is written or loaded.
        if (query_->IsEmpty()) {
            return;
        }
        WriteTemplateFile(query_->FieldByName(QStringLiteral("Informe"))->AsBytes());
        LoadAndPrepare();
        frxPreview->ShowReport(frxReport.Pages());
    } catch (const std::exception& e) {
        // Handled here, since an exception must not travel up through Qt's event loop.
        vxShowException(e);
    }
}

// The editor works on templateFile_, and a saved design goes into the row query_ stands on; the
// tree's current item is not consulted.
void TFormPreview::ActionEditarExecute() {
    const QDateTime before = Modified(templateFile_);
    const QByteArray contentBefore = ReadAll(templateFile_);
    hide();
    {
        report::TReportDesigner designer(
            templateFile_,
            [this](const QByteArray& text) {
                // The editor's own preview runs its text through the same frxReport, so the report
                // has to be loaded again from the template once the editor has closed.
                frxReport.LoadFromText(text, QFileInfo(sFile).fileName());
                QueryWait.Run([this] { frxReport.PrepareReport(); });
                return frxReport.Pages();
            },
            parentWidget());
        // When unset, the file stays as it was and the row below is not written.
        if (Reports().ExecDesigner) {
            Reports().ExecDesigner(designer);
        }
    }
    show();
    const QByteArray after = ReadAll(templateFile_);
    // The row is written only when the design was saved; the content check covers a save within
    // the file system's clock tick.
    if ((Modified(templateFile_) != before || after != contentBefore) && query_ && query_->Active() &&
        !query_->IsEmpty()) {
        query_->Edit();
        // A save that leaves the bytes unchanged is stored too, as a new file time alone is
        // enough.
        query_->FieldByName(QStringLiteral("Informe"))->SetAsBytes(after);
        query_->Post();
    }
    // The preview shows the template as it now stands.
    try {
        LoadAndPrepare();
        frxPreview->ShowReport(frxReport.Pages());
    } catch (const std::exception& e) {
        // Otherwise the pages shown before the edit could stay on screen after the failure.
        frxPreview->Clear();
        vxShowException(e);
    }
}

// The dialog's answer serves only as the variant's name: no file is written here. The content
// copied is that of templateFile_, whichever item the tree has current.
void TFormPreview::ActionCopiarInformeExecute() {
    const QTreeWidgetItem* item = UniTreeView->currentItem();
    const QString parentText = item && item->parent() ? item->parent()->text(0) : QString();
    SaveRequest request;
    request.title = QStringLiteral("Copiar informe");
    request.fileName = sPath + QStringLiteral("Informes/Modelos/") + parentText + QLatin1Char('/');
    request.filter = QStringLiteral("Informes (.fr3)|") + sFilter + QStringLiteral(".*.fr3");
    if (!Reports().SaveDialog || !Reports().SaveDialog(this, request)) {
        return;
    }
    QString name = QFileInfo(request.fileName).fileName();
    if (name.isEmpty()) {
        return;
    }
    // With sFilter "FACTURA", "Copia" becomes "FACTURA.Copia" here and "FACTURA.Copia.fr3" in the
    // next step; a name typed in full passes unchanged.
    if (!name.contains(sFilter + QLatin1Char('.'))) {
        name = sFilter + QLatin1Char('.') + name;
    }
    if (!name.contains(QStringLiteral(".fr3"))) {
        name += QStringLiteral(".fr3");
    }
    SelectTemplate(QString());  // no row matches: the query is ready for the new one
    const QByteArray content = ReadAll(templateFile_);
    for (int i = UniTreeView->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* top = UniTreeView->topLevelItem(i);
        if (!QStringLiteral("Español").contains(top->text(0))) {
            continue;
        }
        query_->Append();
        query_->FieldByName(QStringLiteral("Nombre"))->SetAsString(name);
        query_->FieldByName(QStringLiteral("Idioma"))->SetAsString(top->text(0));
        query_->FieldByName(QStringLiteral("Informe"))->SetAsBytes(content);
        query_->Post();
        QString shown = name;
        shown.remove(QStringLiteral(".fr3"));
        // The label must be what SelectedVariantName can extend again: "FACTURA.Copia" loses its
        // first 7 + 1 characters and shows as "Copia".
        if (shown.startsWith(sFilter + QLatin1Char('.'))) {
            shown = shown.mid(sFilter.size() + 1);
        }
        auto* child = new QTreeWidgetItem(top, {shown});
        child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
        UniTreeView->setCurrentItem(child);
    }
}

void TFormPreview::ActionEliminarInformeExecute() {
    QTreeWidgetItem* item = UniTreeView->currentItem();
    // A language node is no template: there is nothing to delete.
    if (!item || !item->parent() || !DataModuleMain) {
        return;
    }
    if (vxMessage(MsgKind::Confirmation,
                  QStringLiteral("¿Está seguro que desea eliminar el informe seleccionado?\n") + item->text(0)) != mrYes) {
        return;
    }
    DataModuleMain->Connection.ExecSQL(QStringLiteral("DELETE FROM INFORMES WHERE Nombre = ?"), {SelectedVariantName()});
    // Read straight after the DELETE, before another statement can change the count.
    if (DataModuleMain->Connection.Changes() == 0) {
        return;  // the row was not there: the tree stays as it is
    }
    // Deleting a QTreeWidgetItem also takes it out of its tree, so the actions are updated
    // afterwards, against the new current item.
    delete item;
    UpdateActions();
}

// Copies the variant's Informe over the base row, named sFilter + ".fr3". The variant's own row
// stays, the base's former content is replaced, and the preview is not reloaded.
void TFormPreview::ActionPredeterminarExecute() {
    if (!UniTreeView->currentItem() || !DataModuleMain) {
        return;
    }
    // A variant that is not stored leaves the base template as it is.
    const QString variant = SelectedVariantName();
    // Without the EXISTS test a missing variant would make the subquery NULL and blank the base
    // template. The variant is therefore bound twice, as first and third value.
    DataModuleMain->Connection.ExecSQL(
        QStringLiteral("UPDATE INFORMES SET Informe = (SELECT Informe FROM INFORMES WHERE Nombre = ?) "
                       "WHERE Nombre = ? AND EXISTS (SELECT 1 FROM INFORMES WHERE Nombre = ?)"),
        {variant, sFilter + QStringLiteral(".fr3"), variant});
}

// Tag decides who disposes of the form: at 0 it is deleted here, after a failure too, while
// another value leaves it alive when this function returns. The result is an empty string whenever
// no exception is thrown.
QString vxPreview(const QString& sReportFile, bool bExport, const QString& sExportFile, const QString& sFilter,
                  bool bPreview, int nQueries, const std::vector<vx::DataSet*>& pQueries, bool bPrintDialog) {
    // Without owner: closing the window that asked for it must not take the preview along.
    auto* form = new TFormPreview(nullptr);
    try {
        form->vxFRPreview(sReportFile, bExport, sExportFile, sFilter, bPreview, nQueries, pQueries, bPrintDialog);
    } catch (...) {
        if (form->Tag == 0) {
            delete form;
        }
        throw;
    }
    if (form->Tag == 0) {
        delete form;
    }
    return {};
}

}  // namespace vx
