// Multiple printing without its window: every document of a selection printed, or saved as
// <data folder>/<number>.pdf, through the document list's printing routine, with no preview
// window in between. A failing document is recorded and the batch goes on.
#pragma once

#include "app/documents/batch/batch_selection.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace vx {

class DataSet;

// Sets the configuration's NoVistaPrevia to true in memory only for the guard's life. A record
// in browse state is put into edit and cancelled at the end, as the batches always did; one that
// someone is already editing keeps that edit and gets its old value back, so nothing of the
// change is ever stored and no pending edit is lost.
class TNoPreviewGuard {
public:
    explicit TNoPreviewGuard(DataSet& configuration);
    ~TNoPreviewGuard();
    TNoPreviewGuard(const TNoPreviewGuard&) = delete;
    TNoPreviewGuard& operator=(const TNoPreviewGuard&) = delete;
    // Restores now; later calls and the destructor do nothing.
    void Release();

private:
    DataSet* configuration_ = nullptr;
    bool startedEdit_ = false;
    QVariant old_;
};

struct TBatchFailure {
    QString sNumero;
    QString sMensaje;
};

// The text of one failure, as the summaries list it: "<number>: <message>".
QString FailureLine(const TBatchFailure& failure);
// The message after a batch with failures: sHead, then one line per failure.
QString FailureSummary(const QString& sHead, const std::vector<TBatchFailure>& failures);

// The text of an exception that left a step of a batch.
QString CurrentExceptionText();

struct TPrintResult {
    int nDocumentos = 0;  // selected
    int nHechos = 0;      // printed or saved without failure
    bool bCancelado = false;
    std::vector<TBatchFailure> Failures;
};

// Called before each document with its position (from 0), the count and its number; answering
// false stops the batch before that document.
using TBatchProgress = std::function<bool(int nIndex, int nTotal, const QString& sNumero)>;

// Prints the documents of the statement nCopias times each (at least once), or saves each as its
// PDF file when bPDF. The caller has checked that a report service exists.
TPrintResult ImprimirSeleccion(const TDocumentoTipo& kind, const TBatchStatement& statement, bool bPDF, int nCopias,
                               const TBatchProgress& progress = {});

}  // namespace vx
