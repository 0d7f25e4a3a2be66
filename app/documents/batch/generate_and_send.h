// One run of the bulk e-mailing of documents: for each listed document its PDF (report template,
// "3.fr3" for rectifying invoices), the signature of sales invoices when a certificate is
// configured, and one message to the partner's address with the PDF attached. The run moves on a
// main-thread timer, one document per expiry with a pause between documents so the window keeps
// answering ("Detener"); nothing of it runs on another thread.
#pragma once

#include "app/documents/batch/batch_print.h"
#include "app/documents/batch/batch_selection.h"
#include "platform/ui/timer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vx {

class Query;
class TVxDBFormListFacturacion;

namespace enviar {

class TVxGenerateAndSend {
public:
    // Opens the run's own query on the statement and reads the kind sDocID. The first document is
    // taken at the timer's first expiry.
    TVxGenerateAndSend(const TBatchStatement& sSQL, const QString& sDocID,
                       ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxGenerateAndSend();
    TVxGenerateAndSend(const TVxGenerateAndSend&) = delete;
    TVxGenerateAndSend& operator=(const TVxGenerateAndSend&) = delete;

    // The window's stop request, read before every document.
    std::function<bool()> ReadStop;
    // Before a document is processed: its record number (from 1) in the run's query, the count.
    std::function<void(int nRecNo, int nTotal, const QString& sNumero)> OnDocument;
    // After the end step.
    std::function<void()> OnEnd;

    void Start();
    // One step: the current document, or the end step once the documents are done or a stop was
    // seen. Answers the stop request it copied.
    bool SyncIsStop();
    bool Running() const { return running_; }
    ui::OneShotTimer& Timer() { return *timer_; }

    int Total() const { return total_; }
    int Sent() const { return sent_; }
    const std::vector<TBatchFailure>& Failures() const { return failures_; }

    // Copied from the configuration when the run is made.
    QString sSMTPEmailCC, sSMTPEmailBCC, sFromName, sFrom;
    bool bSMTPPrioridadAlta = false;
    bool bSMTPConfirmacion = false;
    bool bStop = false;

private:
    void Tick();
    void EndStep();
    // Answers the failure of the current document, if any.
    std::optional<QString> ProcessDocument(const QString& sNumero);

    std::unique_ptr<vx::Query> Query;
    std::optional<TDocumentoTipo> pDoc;
    std::unique_ptr<TVxDBFormListFacturacion> pFormFacturacion;
    std::unique_ptr<TNoPreviewGuard> noPreview_;
    std::unique_ptr<ui::OneShotTimer> timer_;
    bool running_ = false;
    int total_ = 0;
    int sent_ = 0;
    std::vector<TBatchFailure> failures_;
};

}  // namespace enviar

}  // namespace vx
