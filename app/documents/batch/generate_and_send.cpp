/*
 * E-mails the documents of a query, one row per timer expiry. Start() rewinds the query and arms
 * the timer, and each Tick() makes one SyncIsStop() step and arms it again while running_ holds. A
 * step passes the row's number to ProcessDocument(), whose answer goes into failures_ or raises
 * sent_. Once the rows are used up or bStop is set, the step calls EndStep() instead. That drops
 * the form made in the constructor, so one object serves one run.
 */
#include "app/documents/batch/generate_and_send.h"

#include "app/core/data_module_main.h"
#include "app/core/placeholders.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_list_facturacion.h"
#include "platform/data/field.h"
#include "platform/data/query.h"

#include <QFile>

namespace vx::enviar {

namespace {

// The pause after each document, in which the window handles the user's input.
constexpr int kPauseMs = 50;

// No data module, a closed configuration query and a missing field all read as empty text.
QString ConfigText(const char* name) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return QString();
    }
    const Field* f = DataModuleMain->QueryConfiguracion.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

bool ConfigBool(const char* name) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return false;
    }
    const Field* f = DataModuleMain->QueryConfiguracion.FindField(QLatin1String(name));
    return f && f->AsBoolean();
}

QString Localize(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

}  // namespace

// The timer is made before the module check, so Timer() has an object to return in either case.
// Without a module Query and pDoc stay empty, and the first step goes straight to the end step.
TVxGenerateAndSend::TVxGenerateAndSend(const TBatchStatement& sSQL, const QString& sDocID, ui::TimerFactory timers)
    : timer_((timers ? timers : ui::QtTimerFactory())(kPauseMs)) {
    timer_->SetInterval(kPauseMs);
    timer_->SetTimeout([this] { Tick(); });
    if (!DataModuleMain) {
        return;
    }
    // The member named Query hides the class inside this scope, hence the vx:: prefix.
    Query = std::make_unique<vx::Query>(&DataModuleMain->Connection);
    sSQL.ApplyTo(*Query);
    Query->Open();
    total_ = Query->RecordCount();
    pDoc = ReadDocumentKind(DataModuleMain->Connection, sDocID, DataModuleMain->sID_IDIOMAS);
    pFormFacturacion = std::make_unique<TVxDBFormListFacturacion>();
    sSMTPEmailCC = ConfigText("SMTPEmailCC");
    sSMTPEmailBCC = ConfigText("SMTPEmailBCC");
    sFromName = ConfigText("SMTPNombre");
    sFrom = ConfigText("SMTPEmail");
    bSMTPPrioridadAlta = ConfigBool("SMTPPrioridadAlta");
    bSMTPConfirmacion = ConfigBool("SMTPConfirmacion");
}

TVxGenerateAndSend::~TVxGenerateAndSend() = default;

void TVxGenerateAndSend::Start() {
    if (running_) {
        return;
    }
    running_ = true;
    bStop = false;
    if (DataModuleMain) {
        // Held in a member because the run lasts over many expiries; a local guard would end with
        // Start().
        noPreview_ = std::make_unique<TNoPreviewGuard>(DataModuleMain->QueryConfiguracion);
    }
    if (Query) {
        Query->First();
    }
    timer_->Start();
}

void TVxGenerateAndSend::Tick() {
    // The timer fires once per start and is armed again after the step, so the pause counts from
    // the end of a document and slow documents never overlap. running_ is read after OnEnd may
    // have run, so that handler must not destroy this object.
    SyncIsStop();
    if (running_) {
        timer_->Start();
    }
}

bool TVxGenerateAndSend::SyncIsStop() {
    if (!running_) {
        return bStop;
    }
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QString(), true);
    }
    // The document after the one that saw the stop request is not taken.
    if (!Query || !pDoc || bStop || Query->Eof()) {
        EndStep();
        return bStop;
    }
    // The request is copied after the check above. If it is first seen in the step of document 4,
    // document 4 is still processed and the following step ends the run.
    if (ReadStop) {
        bStop = ReadStop();
    }
    const QString number = Query->FieldByName(pDoc->KeyField())->AsString();
    if (OnDocument) {
        OnDocument(Query->RecNo(), total_, number);
    }
    std::optional<QString> failure;
    try {
        // One failing document must not end the batch. An exception leaving here would also skip
        // the restart in Tick() and leave running_ set with no timer armed.
        failure = ProcessDocument(number);
    } catch (...) {
        failure = CurrentExceptionText();
    }
    if (failure) {
        failures_.push_back({number, *failure});
    } else {
        ++sent_;
    }
    // Moves on after a failure too, otherwise the same document would be tried again at every
    // expiry.
    Query->Next();
    return bStop;
}

// The file must exist and, where required, be signed before the message is sent, so each step
// returns early with its own text. The data module is used unchecked because Query and pDoc are
// filled only when there is one.
std::optional<QString> TVxGenerateAndSend::ProcessDocument(const QString& sNumero) {
    const QString file = vxDocumentPdfFile(DataModuleMain->sPath, sNumero);
    if (file.isEmpty()) {
        return Localize(QStringLiteral("No se puede crear el archivo del documento ")) + sNumero;
    }
    QString report = pDoc->sInformeBase;
    const Field* rect = Query->FindField(QStringLiteral("Rectificativa"));
    if (rect && rect->AsBoolean()) {
        report = QStringLiteral("3.fr3");
    }
    // A template that is not stored writes nothing: an old file must not go out as this document.
    if (QFile::exists(file)) {
        QFile::remove(file);
    }
    if (!pFormFacturacion->ImprimirDocumento(report, pDoc->sNombre, pDoc->KeyField(), sNumero, file,
                                             QStringLiteral("PDF"))) {
        return Localize(QStringLiteral("No se ha podido crear el PDF con el informe ")) + report;
    }
    if (!QFile::exists(file)) {
        return Localize(QStringLiteral("No se ha podido crear el PDF con el informe ")) + report;
    }
    const auto& services = DocumentFormServices();
    // The presence of the Rectificativa column counts here, not its value, so ordinary invoices
    // are signed as well. The PDF is signed in place, and a failed signature returns before any
    // mail goes out.
    if (rect && !ConfigText("FirmaCertificado").isEmpty() && !ConfigText("FirmaCertificadoPassword").isEmpty() &&
        services.PDFSignature && !services.PDFSignature(file, file)) {
        return Localize(QStringLiteral("No se ha enviado el documento sin firmar ")) + sNumero;
    }
    const Field* email = Query->FindField(QStringLiteral("Email"));
    const QString address = email ? email->AsString().trimmed() : QString();
    if (address.isEmpty()) {
        const Field* name = Query->FindField(QStringLiteral("Nombre"));
        return (name ? name->AsString() : sNumero) +
               Localize(QStringLiteral(" no dispone de dirección de correo electrónico."));
    }
    // An exception from here is turned into this document's failure by SyncIsStop().
    DataModuleMain->SendEmailIndy(address, DataModuleMain->FillVars(*Query, pDoc->sEmailAsunto),
                                  FillVarsForBody(*Query, pDoc->sEmailCuerpo), file, sSMTPEmailCC, sSMTPEmailBCC);
    return std::nullopt;
}

void TVxGenerateAndSend::EndStep() {
    // Cleared first, so Tick() does not arm the timer again and OnEnd already sees Running() as
    // false.
    running_ = false;
    timer_->Stop();
    if (noPreview_) {
        noPreview_->Release();
        noPreview_.reset();
    }
    pFormFacturacion.reset();
    if (OnEnd) {
        OnEnd();
    }
}

}  // namespace vx::enviar
