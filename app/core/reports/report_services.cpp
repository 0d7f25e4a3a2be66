/*
 * Keeps one program-wide set of replaceable functions for the dialogs, timers and mail that the
 * report windows need. Callers reach it through Reports(), which fills it with Qt dialogs on first
 * use and hands out a reference, so an assigned function takes effect for later calls.
 */
#include "app/core/reports/report_services.h"

#include "app/core/script_host.h"
#include "platform/report/preview.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

namespace vx {

namespace {

ReportServices Defaults() {
    ReportServices s;
    s.SaveDialog = [](QWidget* parent, SaveRequest& r) {
        QFileDialog dialog(parent, r.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const QStringList parts = r.filter.split(QLatin1Char('|'));
        QStringList filters;
        // Takes label and pattern two at a time; a leftover part without a partner is dropped.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
            filters << ui::QtFileFilter(parts[i] + QLatin1Char('|') + parts[i + 1]);
        }
        dialog.setNameFilters(filters);
        // filterIndex counts from 1 and the list from 0; a value out of range leaves Qt's first
        // filter selected.
        if (r.filterIndex >= 1 && r.filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters[r.filterIndex - 1]);
        }
        const QString start = ui::FileDialogStart(r.fileName);
        dialog.setDirectory(r.fileName.isEmpty() ? start : QFileInfo(start).absolutePath());
        dialog.selectFile(start);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return false;
        }
        r.fileName = dialog.selectedFiles().first();
        ui::RememberFileDialogChoice(r.fileName);
        // Back to counting from 1; a filter not found gives -1 + 1 = 0.
        r.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return true;
    };
    s.PrintDialog = [](QWidget* parent, QPrinter& printer) {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    s.ExecDesigner = [](report::TReportDesigner& designer) {
        return designer.exec();
    };
    s.Timers = ui::QtTimerFactory();
    return s;
}

}  // namespace

ReportServices& Reports() {
    static ReportServices services = Defaults();
    return services;
}

void ResetReportServices() { Reports() = Defaults(); }

// The report services' own mail function comes before the scripts' one. False means neither is
// set; true only means that one was called.
bool ReportSendEmail(const QString& sTo, const QString& sFiles, const QString& sSubject, const QString& sBody) {
    if (Reports().SendEmail) {
        Reports().SendEmail(sTo, sFiles, sSubject, sBody);
        return true;
    }
    if (ScriptServices().SendEmail) {
        ScriptServices().SendEmail(sTo, sFiles, sSubject, sBody);
        return true;
    }
    return false;
}

}  // namespace vx
