/*
 * Prints or writes as PDF each document that a statement selects, and gathers failures by document
 * number so that one bad document does not end the run. While it runs, a guard keeps NoVistaPrevia
 * set in the configuration record and undoes that on leaving, by return or by exception. The
 * remaining functions turn failures into readable text.
 */
#include "app/documents/batch/batch_print.h"

#include "app/core/data_module_main.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_list_facturacion.h"
#include "platform/data/dataset.h"
#include "platform/data/errors.h"
#include "platform/data/field.h"
#include "platform/data/query.h"

#include <QFile>

#include <algorithm>

#include <exception>
#include <memory>

namespace vx {

// When there is no active record or no such field, configuration_ stays null and Release has
// nothing to undo.
TNoPreviewGuard::TNoPreviewGuard(DataSet& configuration) {
    if (!configuration.Active() || configuration.IsEmpty()) {
        return;
    }
    Field* f = configuration.FindField(QStringLiteral("NoVistaPrevia"));
    if (!f) {
        return;
    }
    configuration_ = &configuration;
    old_ = f->Value();
    // The guard opens an edit only if none is under way, and remembers it, because that decides
    // how the change is undone.
    if (configuration.State() == DataSetState::Browse) {
        configuration.Edit();
        startedEdit_ = true;
    }
    f->SetAsBoolean(true);
}

TNoPreviewGuard::~TNoPreviewGuard() {
    try {
        Release();
    } catch (...) {
        // A destructor must not throw; the record is left as the failure left it.
    }
}

void TNoPreviewGuard::Release() {
    DataSet* configuration = configuration_;
    // Cleared first, so that a second call, such as the destructor's after an explicit Release,
    // does nothing.
    configuration_ = nullptr;
    if (!configuration || !configuration->Active()) {
        return;
    }
    // An edit the guard opened is cancelled whole, so the flag is not posted. If someone else has
    // already ended that edit, nothing is touched.
    if (startedEdit_) {
        if (configuration->State() == DataSetState::Edit) {
            configuration->Cancel();
        }
        return;
    }
    // In an edit that was open before, only this field goes back to its old value; cancelling
    // would lose the other pending changes.
    if (configuration->State() == DataSetState::Edit || configuration->State() == DataSetState::Insert) {
        if (Field* f = configuration->FindField(QStringLiteral("NoVistaPrevia"))) {
            f->SetValue(old_);
        }
    }
}

// Messages of the mail layer run over several lines: one line per document keeps the list readable.
QString FailureLine(const TBatchFailure& failure) {
    // simplified turns line breaks and runs of spaces into single spaces: "a\n  b" becomes "a b".
    return failure.sNumero + QStringLiteral(": ") + failure.sMensaje.simplified();
}

QString FailureSummary(const QString& sHead, const std::vector<TBatchFailure>& failures) {
    QString text = sHead;
    for (const TBatchFailure& f : failures) {
        text += QLatin1Char('\n') + FailureLine(f);
    }
    return text;
}

// Call it only inside a catch block: it throws the current exception again to learn its type, and
// without one the program would terminate. The database error comes first to use its own message.
QString CurrentExceptionText() {
    try {
        throw;
    } catch (const EDatabaseError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

TPrintResult ImprimirSeleccion(const TDocumentoTipo& kind, const TBatchStatement& statement, bool bPDF, int nCopias,
                               const TBatchProgress& progress) {
    TPrintResult result;
    if (!DataModuleMain) {
        return result;
    }
    Query query(&DataModuleMain->Connection);
    statement.ApplyTo(query);
    query.Open();
    result.nDocumentos = query.RecordCount();
    const QString key = kind.KeyField();
    // Zero or a negative number still prints one copy.
    const int copies = std::max(1, nCopias);

    // Holds the printing routine only: no table, key or kind, no list query.
    auto printer = std::make_unique<TVxDBFormListFacturacion>();
    // Set once for the whole run and undone when the function is left, also after a cancel.
    TNoPreviewGuard noPreview(DataModuleMain->QueryConfiguracion);

    int index = 0;
    for (query.First(); !query.Eof(); query.Next(), ++index) {
        const QString number = query.FieldByName(key)->AsString();
        // Asked before each document, with an index from 0. A refusal stops before the current
        // one, keeps the results so far, and lists the rest neither as done nor as failed.
        if (progress && !progress(index, result.nDocumentos, number)) {
            result.bCancelado = true;
            break;
        }
        QString file;
        if (bPDF) {
            file = vxDocumentPdfFile(DataModuleMain->sPath, number);
            if (file.isEmpty()) {
                result.Failures.push_back(
                    {number, DataModuleMain->vxLocalize(QStringLiteral("No se puede crear el archivo del documento ")) +
                                 number});
                // The loop header moves the query on, so skipping a document here cannot repeat
                // it.
                continue;
            }
        }
        try {
            bool ok = true;
            // The first copy that fails ends the copies of this document.
            for (int copy = 0; copy < copies && ok; ++copy) {
                // A template that is not stored writes nothing: an old file must not pass for the new one.
                if (bPDF && QFile::exists(file)) {
                    QFile::remove(file);
                }
                ok = printer->ImprimirDocumento(kind.sInformeBase, kind.sNombre, key, number, file,
                                                bPDF ? QStringLiteral("PDF") : QString());
            }
            if (!ok) {
                result.Failures.push_back(
                    {number, DataModuleMain->vxLocalize(QStringLiteral("No se ha podido imprimir"))});
            } else if (bPDF && !QFile::exists(file)) {
                result.Failures.push_back({number, DataModuleMain->vxLocalize(
                                                       QStringLiteral("No se ha podido crear el PDF con el informe ")) +
                                                       kind.sInformeBase});
            } else {
                // Counts documents, not copies: two documents in three copies give 2.
                ++result.nHechos;
            }
        } catch (...) {
            result.Failures.push_back({number, CurrentExceptionText()});
        }
    }
    return result;
}

}  // namespace vx
