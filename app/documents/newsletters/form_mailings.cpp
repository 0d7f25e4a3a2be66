/*
 * Edits newsletter campaigns stored in MAILINGS and mails them row by row on the main thread, so
 * the window stays usable between messages. The list form opens its one edit form either normally
 * or in send mode. In send mode, the accept button creates a run whose one-shot timer drives each
 * step: the run moves the recipient cursor and calls back into the form, which refreshes the
 * preview, sends that row and records its position. That position is saved on closing and decides
 * where the next send starts. The run and the preview share one dataset cursor, so nothing else
 * may move it meanwhile.
 */
#include "app/documents/newsletters/form_mailings.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/mail/form_html.h"
#include "app/core/mail/mail_text.h"
#include "platform/data/field.h"
#include "platform/data/query.h"
#include "platform/ui/dataset_model.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {
namespace {

// Set as soon as a form is shown in send mode, before any message goes, and cleared when that
// form's close is accepted or the form is destroyed.
TVxDBFormMailings* gCurrentForm = nullptr;

// Falls back to the untranslated text without a data module. Button captions are later compared
// with Localize of the same literal, so setting and testing must both go through here.
QString Localize(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

// Answers an empty string when there is no data module, the configuration query is closed or the
// column does not exist, so callers need no checks of their own.
QString ConfigText(const char* field) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return {};
    }
    Field* f = DataModuleMain->QueryConfiguracion.FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

bool ConfigFlag(const char* field) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return false;
    }
    Field* f = DataModuleMain->QueryConfiguracion.FindField(QString::fromLatin1(field));
    return f && !f->IsNull() && f->AsBoolean();
}

void SetText(DataSet& record, const char* field, const QString& value) {
    record.FieldByName(QString::fromLatin1(field))->SetAsString(value);
}

}  // namespace

// --- the run -------------------------------------------------------------------------------------------

TVxGenerateAndSend::TVxGenerateAndSend(TVxDBFormMailings& form, std::unique_ptr<ui::OneShotTimer> timer)
    : form_(form), timer_(std::move(timer)) {
    sSMTPEmailCC = ConfigText("SMTPEmailCC");
    sSMTPEmailBCC = ConfigText("SMTPEmailBCC");
    sFromName = ConfigText("SMTPNombre");
    sFrom = ConfigText("SMTPEmail");
    bSMTPPrioridadAlta = ConfigFlag("SMTPPrioridadAlta");
    bSMTPConfirmacion = ConfigFlag("SMTPConfirmacion");
    timer_->SetTimeout([this] { Tick(); });
    // The first row goes as soon as the button's click has returned; the pause comes between rows.
    timer_->SetInterval(0);
    timer_->Start();
}

// The timer's callback holds this object's address, so the timer has to be stopped before the run
// goes away.
TVxGenerateAndSend::~TVxGenerateAndSend() { timer_->Stop(); }

bool TVxGenerateAndSend::IsStop() {
    form_.SyncIsStop(*this);
    return bStop;
}

// The first tick works on the row where the form left the cursor; later ticks advance first.
// Moving here rather than after sending keeps the cursor on the row just done during the pause.
// With 5 rows and 3 already done, the ticks handle row 4, then row 5, and the third moves past the
// end and finishes.
void TVxGenerateAndSend::Tick() {
    if (started_) {
        if (DataSet* rows = form_.Recipients()) {
            rows->Next();
        }
    }
    started_ = true;
    Loop();
}

void TVxGenerateAndSend::Loop() {
    DataSet* rows = form_.Recipients();
    if (!rows || rows->Eof()) {
        Finish();
        return;
    }
    if (IsStop()) {
        stopped_ = true;
        // Moves past the end so that the step Finish runs takes its end-of-rows branch. With the
        // cursor left on the current row, that call would send the same message a second time. The
        // rows are fetched again because the step just run may have changed what the form answers.
        if ((rows = form_.Recipients())) {
            rows->Last();
            rows->Next();
        }
        Finish();
        return;
    }
    // The timer fires once per start, so each step has to arm the next one. Finishing simply
    // leaves it unarmed.
    timer_->SetInterval(kPauseMs);
    timer_->Start();
}

void TVxGenerateAndSend::Finish() {
    // With the cursor past the end, or no rows open, this step sends nothing and enables the
    // accept button again, which also lets the form close.
    IsStop();
    running_ = false;
    const DataSet* rows = form_.Recipients();
    // A stopped run is not a completed one, even though its rows were moved past the end.
    form_.RunEnded(!stopped_ && rows && rows->RecNo() == rows->RecordCount());
}

// --- the edit form -------------------------------------------------------------------------------------

TVxDBFormMailings::TVxDBFormMailings(TVxDBFormList* owner, ui::TimerFactory timers)
    : TVxDBForm(owner, timers), timers_(timers ? timers : ui::QtTimerFactory()) {
    setObjectName(QStringLiteral("FormMailings"));
    setWindowTitle(QStringLiteral("Envío de noticias"));
    resize(1040, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    PanelContainer = new QWidget(this);
    PanelContainer->setObjectName(QStringLiteral("PanelContainer"));
    auto* content = new QVBoxLayout(PanelContainer);
    content->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelContainer, 1);

    // The composer stays the parent of its content, so what it shows (the field menu) finds it visible.
    Composer = new TFormHTML(PanelContainer);
    Composer->setObjectName(QStringLiteral("FormHTMLMailings"));
    content->addWidget(Composer);
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(Composer);
    }
    Composer->SetMassiveMode();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Their clicks run handlers of this form: "Aceptar" becomes "Enviar" in send mode, and "Cancelar"
    // also asks a run to stop.
    auto button = [this, buttons](const char* name, const QString& caption, int result,
                                  void (TVxDBFormMailings::*click)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty(kModalResultProperty, result);
        b->setMinimumWidth(100);
        connect(b, &QPushButton::clicked, this, click);
        buttons->addWidget(b);
        return b;
    };
    ButtonAceptar = button("ButtonAceptar", QStringLiteral("Aceptar"), mrOk, &TVxDBFormMailings::ButtonAceptarClick);
    ButtonCancelar =
        button("ButtonCancelar", QStringLiteral("Cancelar"), mrCancel, &TVxDBFormMailings::ButtonCancelarClick);
    layout->addLayout(buttons);

    // Takes over the handler of the form's modal-result timer; the replacement still has to call
    // TimerModalResultTimer itself.
    TimerModalResult().SetTimeout([this] { TimerModalResultTick(); });
}

TVxDBFormMailings::~TVxDBFormMailings() {
    // The run refers to this form and its timer calls back into it, so it goes first, while the
    // members it uses still exist.
    run_.reset();
    if (gCurrentForm == this) {
        gCurrentForm = nullptr;
    }
}

TVxDBFormMailings* TVxDBFormMailings::Current() { return gCurrentForm; }

DataSet* TVxDBFormMailings::Recipients() const {
    Query* rows = Composer->pDSPreview;
    // Rows without an address column never reach a step: opening the preview reported them.
    if (!rows || !rows->Active() || !rows->FindField(QStringLiteral("Email"))) {
        return nullptr;
    }
    return rows;
}

QWidget* TVxDBFormMailings::EditingTab() const {
    // A plain-text campaign is edited in the memo's tab, which is then the one captioned "Inicio".
    return Composer->bPlainText ? Composer->dxRibbon1TabHTML : Composer->dxRibbonEditor;
}

void TVxDBFormMailings::SetPreviewControlsEnabled(bool enabled) {
    for (const char* name : {"ButtonFirst", "ButtonPrior", "ButtonNext", "ButtonLast", "ButtonTest"}) {
        if (auto* b = Composer->findChild<QToolButton*>(QString::fromLatin1(name))) {
            b->setEnabled(enabled);
        }
    }
    Composer->dxBarEditPos->setEnabled(enabled);
    Composer->cxBarEditItemEmailTest->setEnabled(enabled);
}

void TVxDBFormMailings::showEvent(QShowEvent* event) {
    TVxDBForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Reloading then would overwrite unsaved edits and destroy a run in progress.
    if (!event->spontaneous()) {
        FormShowMailings();
    }
}

void TVxDBFormMailings::FormShowMailings() {
    QTabWidget* ribbon = Composer->Ribbon;
    ribbon->setCurrentIndex(0);
    Composer->cxBarEditItemEmailTest->setText(ConfigText("Email"));
    // The same form object is shown again for each campaign, so the run, failures and completion
    // flag of the previous showing are dropped here.
    run_.reset();
    failures_.clear();
    bEnd = false;

    DataSet& record = OwnerList()->ClientDataSetMaster;
    if (record.Active()) {
        if (Tag != raDelete) {
            // An empty message becomes an empty paragraph, whose closing tag makes the test
            // further down choose the HTML editor instead of the plain-text memo.
            if (record.FieldByName(QStringLiteral("Mensaje"))->AsString().isEmpty()) {
                SetText(record, "Mensaje", QStringLiteral("<p></p>"));
            }
            if (Tag == raCreate) {
                record.FieldByName(QStringLiteral("Fecha"))->SetAsDate(QDate::currentDate());
                record.FieldByName(QStringLiteral("Enviados"))->SetAsInteger(0);
                record.FieldByName(QStringLiteral("Finalizado"))->SetAsInteger(0);
            }
        }
        Composer->EditNombre->setText(record.FieldByName(QStringLiteral("Nombre"))->AsString());
        Field* fecha = record.FieldByName(QStringLiteral("Fecha"));
        Composer->EditFecha->setDate(fecha->IsNull() ? QDate::currentDate() : fecha->AsDate());
        Composer->EditNumero->setText(QString::number(record.FieldByName(QStringLiteral("Enviados"))->AsInteger()));
        Composer->EditPara->setText(record.FieldByName(QStringLiteral("Destinatarios"))->AsString());
        Composer->EditAsunto->setText(record.FieldByName(QStringLiteral("Asunto"))->AsString());
        Composer->EditAdjunto->clear();
        const QStringList files =
            record.FieldByName(QStringLiteral("Adjuntos"))->AsString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& file : files) {
            Composer->AddAttachment(file, false);
        }
        const QString message = record.FieldByName(QStringLiteral("Mensaje"))->AsString();
        // A closing tag anywhere marks the message as HTML: "<p>Hola</p>" goes to the editor,
        // while "Hola" or a lone "<br>" goes to the memo as plain text.
        if (message.contains(QLatin1String("</"))) {
            Composer->SetEditorMode(true);
            Composer->SetHTML(message);
        } else {
            Composer->SetEditorMode(false);
            Composer->MemoHTML->setPlainText(message);
        }
    }
    // Massive mode shows one editing tab: the editor's, or the memo's for a plain-text campaign.
    ribbon->setTabVisible(ribbon->indexOf(Composer->dxRibbonEditor), !Composer->bPlainText);
    ribbon->setTabVisible(ribbon->indexOf(Composer->dxRibbon1TabHTML), Composer->bPlainText);
    ribbon->setCurrentWidget(EditingTab());
    // Undoes what an earlier showing in send mode may have left: disabled navigation, the renamed
    // preview tab and the changed accept button.
    SetPreviewControlsEnabled(true);
    ribbon->setTabText(ribbon->indexOf(Composer->TabItemPreview), Localize(QStringLiteral("Vista previa")));
    ButtonAceptar->setText(Localize(QStringLiteral("Aceptar")));
    ButtonAceptar->setProperty(kModalResultProperty, mrOk);
    ButtonAceptar->setEnabled(true);

    // Keeps its own copy because the list clears bSend once its action returns.
    sendMode_ = bSend;
    if (!bSend) {
        return;
    }
    gCurrentForm = this;
    // The run walks the same rows as the preview, so navigating by hand would make it skip or
    // repeat recipients.
    SetPreviewControlsEnabled(false);
    bStop = false;
    const int previewTab = ribbon->indexOf(Composer->TabItemPreview);
    if (!Composer->RecipientsQueryText().isEmpty()) {
        ribbon->setTabVisible(previewTab, true);
        ribbon->setCurrentIndex(previewTab);  // opens the recipient rows, or reports why it cannot
    }
    // The editing tab is hidden once the preview is showing, so the content cannot be changed
    // there while sending. The warning covers a campaign with no recipient query; a query that
    // failed to open has already been reported.
    if (ribbon->currentIndex() == previewTab) {
        ribbon->setTabVisible(ribbon->indexOf(EditingTab()), false);
    } else if (Composer->RecipientsQueryText().isEmpty()) {
        vxMessage(MsgKind::Warning, Localize(QStringLiteral("La campaña no tiene destinatarios.")));
    }
    ribbon->setTabText(previewTab, Localize(QStringLiteral("Envío")));
    if (DataSet* rows = Recipients()) {
        // Enviados holds the last row done, so sending resumes one further: 3 gives row 4. When
        // that exceeds the row count, the cursor goes past the end and a run finishes without
        // sending anything.
        const int first = Composer->EditNumero->text().toInt() + 1;
        if (first <= rows->RecordCount()) {
            rows->SetRecNo(first);
        } else {
            rows->Last();
            rows->Next();
        }
        Composer->dxBarEditPos->setText(QString::number(first));
        Composer->DataSetOpExecute();
    }
    // This caption doubles as the send-mode flag read by the click handler and closeEvent. The
    // modal result is cleared because the click now starts a run instead of accepting the form.
    ButtonAceptar->setText(Localize(QStringLiteral("Enviar")));
    ButtonAceptar->setProperty(kModalResultProperty, mrNone);
}

void TVxDBFormMailings::ButtonAceptarClick() {
    if (ButtonAceptar->text() != Localize(QStringLiteral("Enviar"))) {
        SetModalResult(mrOk);
        return;
    }
    if ((run_ && run_->Running()) || !Recipients()) {
        return;  // nothing to walk: opening the rows already told the user why
    }
    // The disabled button also marks a run in progress: closeEvent refuses to close until the
    // run's last step enables it again.
    ButtonAceptar->setEnabled(false);
    failures_.clear();
    bEnd = false;
    run_.reset();
    run_ = std::make_unique<TVxGenerateAndSend>(*this, timers_(TVxGenerateAndSend::kPauseMs));
}

// Only raises the request; the run notices it at its next step. The modal result alone cannot
// close the form during a run, because closeEvent ignores the attempt.
void TVxDBFormMailings::ButtonCancelarClick() {
    bStop = true;
    SetModalResult(mrCancel);
}

void TVxDBFormMailings::SyncIsStop(TVxGenerateAndSend& run) {
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QString(), true);
    }
    DataSet* rows = Recipients();
    if (!rows || rows->Eof()) {
        ButtonAceptar->setEnabled(true);
        return;
    }
    // The request is copied before sending and does not skip the row. If Cancelar is pressed in
    // the pause after row 5, row 6 is still sent and counted, and then the run stops.
    run.bStop = bStop;
    const int row = rows->RecNo();
    QString address;
    try {
        // Refreshes the preview for this row before its subject, body and attachments are read
        // from the preview widgets. It sits inside the try so that an error here counts as this
        // row's failure; the address is then still empty in the report.
        Composer->DataSetOpExecute();
        address = rows->FieldByName(QStringLiteral("Email"))->AsString().trimmed();
        // A row with a blank address gets no message and is no failure, yet it still counts as
        // done.
        if (!address.isEmpty()) {
            if (!DataModuleMain) {
                throw std::runtime_error("El envío de correo no está disponible.");
            }
            // One message per row, to that row's address alone: no copy, no blind copy.
            const QString body =
                Composer->bPlainText ? Composer->MemoView->toPlainText() : InnerBodyHtml(Composer->HTMLView->toHtml());
            DataModuleMain->SendEmailIndy(address, Composer->LabelAsunto->text(), body,
                                          Composer->LabelAdjunto->toolTip(), QString(), QString());
        }
    } catch (const std::exception& e) {
        // The row is done all the same: the others still go, and the user learns which failed.
        failures_.push_back({row, address, vxExceptionMessage(e)});
    }
    // Stores the row's position, not the number of messages sent. Failed rows and rows without an
    // address advance it too, so resuming does not try them again.
    Composer->EditNumero->setText(QString::number(row));
}

// Called from inside the run's own Finish, so run_ must not be reset here. The finished run stays
// until the next send, the next showing or the form's destruction. The completion message is left
// to the modal-result timer through bEnd.
void TVxDBFormMailings::RunEnded(bool reached) {
    if (reached) {
        bEnd = true;
    }
    if (failures_.isEmpty()) {
        return;
    }
    QStringList lines;
    for (const Failure& f : failures_) {
        // Address and reason are filled in by one call, so a "%3" inside an address is not taken
        // for a placeholder.
        lines << Localize(QStringLiteral("Fila %1 (%2): %3")).arg(f.Row).arg(f.Address, f.Reason);
    }
    vxMessage(MsgKind::Error,
              Localize(QStringLiteral("No se ha podido enviar el correo a los destinatarios siguientes; a los demás "
                                      "se les ha enviado:")) +
                  QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')));
}

void TVxDBFormMailings::TimerModalResultTick() {
    TimerModalResultTimer();
    if (bEnd) {
        // Cleared before the message is shown, so that another tick arriving meanwhile does not
        // announce completion twice.
        bEnd = false;
        vxMessage(MsgKind::Information, Localize(QStringLiteral("Envío completado")));
    }
}

void TVxDBFormMailings::closeEvent(QCloseEvent* event) {
    if (!ButtonAceptar->isEnabled()) {
        event->ignore();  // a run is in progress
        return;
    }
    if (ButtonAceptar->text() == Localize(QStringLiteral("Enviar"))) {
        SetModalResult(mrOk);  // a send-mode form always keeps its counters
    }
    if (Tag != raDelete) {
        // Copies the widgets into the record before the base class handles the close. When
        // deleting, the record is left untouched.
        FormCloseMailings();
    }
    TVxDBForm::closeEvent(event);
    if (event->isAccepted()) {
        sendMode_ = false;
        if (gCurrentForm == this) {
            gCurrentForm = nullptr;
        }
    }
}

void TVxDBFormMailings::FormCloseMailings() {
    DataSet& record = OwnerList()->ClientDataSetMaster;
    if (!record.Active()) {
        return;
    }
    // Fields can be assigned only while the record is being edited or inserted; a record already
    // in such a state is left in it.
    if (record.State() == DataSetState::Browse) {
        record.Edit();
    }
    SetText(record, "Nombre", Composer->EditNombre->text());
    record.FieldByName(QStringLiteral("Fecha"))->SetAsDate(Composer->EditFecha->date());
    const int sent = Composer->EditNumero->text().toInt();
    record.FieldByName(QStringLiteral("Enviados"))->SetAsInteger(sent);
    // Testing zero first keeps a campaign with no rows from counting as finished through 0 == 0.
    // With 120 rows, a count of 120 marks it finished, while 45 leaves the flag as it was, as does
    // any count above zero when the rows are not open.
    if (sent == 0) {
        record.FieldByName(QStringLiteral("Finalizado"))->SetAsInteger(0);
    } else if (const DataSet* rows = Recipients(); rows && sent == rows->RecordCount()) {
        record.FieldByName(QStringLiteral("Finalizado"))->SetAsInteger(1);
    }
    SetText(record, "Destinatarios", Composer->EditPara->text());
    SetText(record, "Asunto", Composer->EditAsunto->text());
    SetText(record, "Adjuntos", Composer->AttachmentPaths().join(QLatin1Char(';')));
    // A plain-text campaign lives in the memo; the hidden editor holds nothing of it.
    SetText(record, "Mensaje", Composer->bPlainText ? Composer->MemoHTML->toPlainText() : Composer->GetHTML());
}

// --- the list form -------------------------------------------------------------------------------------

TVxDBFormListMailings::TVxDBFormListMailings(QWidget* parent, ui::TimerFactory timers) : TVxDBFormList(parent, timers) {
    setWindowTitle(QStringLiteral("Envío de noticias"));
    sTabla = QStringLiteral("MAILINGS");
    sClave = QStringLiteral("ID_MAILINGS");
    sFirstID = QStringLiteral("0001");
    QueryMaster.SetSQL(QStringLiteral("SELECT * FROM MAILINGS ORDER BY ID_MAILINGS DESC"));
    QMaster.SetSQL(QStringLiteral("SELECT * FROM MAILINGS"));
    std::vector<ui::GridColumn> columns;
    // An empty title falls back to the field name. The returned pointer is valid just until the
    // next column is added, since the vector may reallocate, so use it within the same statement.
    auto column = [&columns](const char* field, const QString& title, bool visible = true) {
        ui::GridColumn c;
        c.FieldName = QString::fromLatin1(field);
        c.Title = title.isEmpty() ? c.FieldName : title;
        c.Visible = visible;
        columns.push_back(c);
        return &columns.back();
    };
    column("ID_MAILINGS", QStringLiteral("Código"));
    column("Fecha", {})->DisplayFormat = QStringLiteral("dd/mm/yyyy");
    column("Nombre", {});
    column("Asunto", {});
    column("Destinatarios", {});
    column("Enviados", {});
    column("Finalizado", {})->CheckBox = true;
    for (const char* hidden :
         {"Prioridad", "ConfirmarLectura", "PlaninficarEnvio", "Adjuntos", "Mensaje", "MensajeTxt"}) {
        column(hidden, {}, false);
    }
    BindSourceDB->SetColumns(std::move(columns));
    pFormEdit = new TVxDBFormMailings(this, timers);
    pFormEdit->TagString = QStringLiteral("FormMailings");
    pFormEdit->sTabla = sTabla;
    pFormEdit->sClave = sClave;
    ActionEnviar->setVisible(true);
    // Moving to another campaign can change whether sending is offered, so every event of the
    // query re-evaluates the action.
    listener_ = QueryMaster.AddListener([this](DataEvent, Field*) { UpdateEnviar(); });
    SetDataSources();
    FormCreate();
    UpdateEnviar();
}

// QueryMaster belongs to the base class and outlives this part of the object; a listener left
// behind could call into a form already half destroyed.
TVxDBFormListMailings::~TVxDBFormListMailings() { QueryMaster.RemoveListener(listener_); }

void TVxDBFormListMailings::closeEvent(QCloseEvent* event) {
    // A finished run stays reachable through Run(), so its mere existence must not block closing.
    if (FormMailings()->Run() && FormMailings()->Run()->Running()) {
        event->ignore();
        return;
    }
    TVxDBFormList::closeEvent(event);
}

void TVxDBFormListMailings::UpdateEnviar() {
    if (!ActionEnviar) {
        return;
    }
    const bool rows = QueryMaster.Active() && !QueryMaster.IsEmpty();
    Field* finalizado = rows ? QueryMaster.FindField(QStringLiteral("Finalizado")) : nullptr;
    // Needs a current row whose Finalizado is not 1; if the query lacks that column, sending stays
    // available.
    ActionEnviar->setEnabled(rows && !(finalizado && finalizado->AsInteger() == 1));
}

void TVxDBFormListMailings::ActionEnviarExecute() {
    UpdateEnviar();
    if (!ActionEnviar->isEnabled()) {
        return;
    }
    TVxDBFormMailings* form = FormMailings();
    // Has to be set before the action, because the edit form reads it while being shown. It is
    // cleared on both the normal and the exception path; otherwise the next ordinary edit would
    // open in send mode.
    form->bSend = true;
    try {
        DataSetAction(QStringLiteral("UPDATE"));
    } catch (...) {
        form->bSend = false;
        throw;
    }
    form->bSend = false;
}

void RegisterNewsletterClasses() { RegisterListForm<TVxDBFormListMailings>(QStringLiteral("TVxDBFormListMailings")); }

}  // namespace vx
