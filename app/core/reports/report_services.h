// What the report windows hand to other parts of the program, each a replaceable function so
// tests record the calls: PDF signing, the e-mail composer, the save and print dialogs, the
// template editor and the timers.
#pragma once

#include "platform/ui/timer.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace vx {

namespace report {
class TReportDesigner;
}

// A save dialog: in, the title, the proposed name (with folder), the filter ("Caption|*.ext|...")
// and the 1-based filter to preselect; out, the chosen file and filter.
struct SaveRequest {
    QString title;
    QString fileName;
    QString filter;
    int filterIndex = 1;
};

struct ReportServices {
    // Signs sFileIn into sFileOut with the configured certificate (the signing binding); unset,
    // nothing is signed, as when the signing library is missing. False when the PDF could not be
    // signed and the user chose not to go on with it unsigned.
    std::function<bool(const QString& sFileIn, const QString& sFileOut)> PDFSignature;
    // Opens the e-mail composer; unset, the program's own composer service is used.
    std::function<void(const QString& sTo, const QString& sFiles, const QString& sSubject, const QString& sBody)>
        SendEmail;
    // Answers false when the user cancelled.
    std::function<bool(QWidget* parent, SaveRequest& request)> SaveDialog;
    std::function<bool(QWidget* parent, QPrinter& printer)> PrintDialog;
    // Sets a printer up before anything is printed (tests send it to a PDF file).
    std::function<void(QPrinter& printer)> PreparePrinter;
    // Runs the template editor modally and answers its result.
    std::function<int(report::TReportDesigner& designer)> ExecDesigner;
    ui::TimerFactory Timers;
};

// The services in use; the defaults open the real dialogs.
ReportServices& Reports();
// Restores the defaults.
void ResetReportServices();

// The composer through Reports().SendEmail, or the script host's service when that is unset;
// answers false when no composer exists.
bool ReportSendEmail(const QString& sTo, const QString& sFiles, const QString& sSubject, const QString& sBody);

}  // namespace vx
