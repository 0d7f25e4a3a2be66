/*
 * Turns the window's filters into one statement, lists its rows in the grid and sends that same
 * selection by e-mail. A change in a control calls RefreshDocuments, which rebuilds sSQL_ and
 * reopens Query on it. ButtonAceptarClick hands the stored statement to a run, whose callbacks
 * move the grid and the progress bar and finish in RunEnded. During a run the filters are locked
 * and refreshing does nothing, so list and run keep to one selection. Stopping and closing both go
 * through bStop, which the run reads.
 */
#include "app/documents/batch/form_enviar.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/documents/batch/batch_widgets.h"
#include "app/documents/forms/document_services.h"
#include "app/core/forms/window_placement.h"
#include "platform/ui/dataset_model.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace vx {

namespace {

// Without the data module the texts stay as written, so the window can still be built.
QString Localize(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

}  // namespace

// Controls are built first, then connected, and FormCreate comes last because it fills them and
// starts the first listing. An empty timer factory is replaced by Qt's timers.
TFormEnviar::TFormEnviar(QWidget* parent, ui::TimerFactory timers)
    : QWidget(parent), timers_(timers ? std::move(timers) : ui::QtTimerFactory()) {
    setObjectName(QStringLiteral("FormEnviar"));
    setWindowFlag(Qt::Window, true);
    // An accepted close destroys the window, and the run with it; closeEvent therefore refuses to
    // close while a run is on.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(Localize(QStringLiteral("Envío de documentos por email")));
    // No Escape: closing stops a run of e-mails, which only "Detener" should do.
    vxPlaceToolWindow(*this, false);
    Query.SetName(QStringLiteral("Query"));
    if (DataModuleMain) {
        Query.SetConnection(&DataModuleMain->Connection);
    }

    auto* layout = new QVBoxLayout(this);
    auto* filters = new QGridLayout;

    auto* groupDestinatario = new QGroupBox(Localize(QStringLiteral("Destinatario")));
    auto* formDestinatario = new QFormLayout(groupDestinatario);
    EditNombre = NamedEdit(QStringLiteral("EditNombre"));
    formDestinatario->addRow(Localize(QStringLiteral("Nombre:")), EditNombre);
    filters->addWidget(groupDestinatario, 0, 0);

    auto* groupDocumentos = new QGroupBox(Localize(QStringLiteral("Documentos")));
    auto* formDocumentos = new QFormLayout(groupDocumentos);
    cxDBLookupComboBoxTipo = new QComboBox;
    cxDBLookupComboBoxTipo->setObjectName(QStringLiteral("cxDBLookupComboBoxTipo"));
    formDocumentos->addRow(Localize(QStringLiteral("Tipo:")), cxDBLookupComboBoxTipo);
    auto* mostrar = new QWidget;
    auto* mostrarLayout = new QHBoxLayout(mostrar);
    mostrarLayout->setContentsMargins(0, 0, 0, 0);
    cxRadioButtonTodas = new QRadioButton(Localize(QStringLiteral("Todos")));
    cxRadioButtonTodas->setObjectName(QStringLiteral("cxRadioButtonTodas"));
    cxRadioButtonPagadas = new QRadioButton(Localize(QStringLiteral("Pagados")));
    cxRadioButtonPagadas->setObjectName(QStringLiteral("cxRadioButtonPagadas"));
    cxRadioButtonPendientes = new QRadioButton(Localize(QStringLiteral("Pendientes")));
    cxRadioButtonPendientes->setObjectName(QStringLiteral("cxRadioButtonPendientes"));
    // Checked before the signals are connected, so this default starts no listing.
    cxRadioButtonPendientes->setChecked(true);
    mostrarLayout->addWidget(cxRadioButtonTodas);
    mostrarLayout->addWidget(cxRadioButtonPagadas);
    mostrarLayout->addWidget(cxRadioButtonPendientes);
    mostrarLayout->addStretch(1);
    formDocumentos->addRow(Localize(QStringLiteral("Mostrar:")), mostrar);
    filters->addWidget(groupDocumentos, 0, 1);

    auto* groupFechas = new QGroupBox(Localize(QStringLiteral("Fechas")));
    auto* formFechas = new QFormLayout(groupFechas);
    EditFechaInicial = DateEdit(QStringLiteral("EditFechaInicial"));
    EditFechaFinal = DateEdit(QStringLiteral("EditFechaFinal"));
    formFechas->addRow(Localize(QStringLiteral("Inicial:")), EditFechaInicial);
    formFechas->addRow(Localize(QStringLiteral("Final:")), EditFechaFinal);
    filters->addWidget(groupFechas, 1, 0);

    auto* groupRango = new QGroupBox(Localize(QStringLiteral("Rango numérico")));
    auto* formRango = new QFormLayout(groupRango);
    EditDesde = NamedEdit(QStringLiteral("EditDesde"));
    EditHasta = NamedEdit(QStringLiteral("EditHasta"));
    formRango->addRow(Localize(QStringLiteral("Desde:")), EditDesde);
    formRango->addRow(Localize(QStringLiteral("Hasta:")), EditHasta);
    filters->addWidget(groupRango, 1, 1);
    layout->addLayout(filters);

    auto* groupLista = new QGroupBox(Localize(QStringLiteral("Lista de documentos")));
    auto* listLayout = new QVBoxLayout(groupLista);
    cxGridDocs = new QTableView;
    cxGridDocs->setObjectName(QStringLiteral("cxGridDocs"));
    // The model reads the Query member but is a child of the window, which matters for the order
    // of destruction (see the destructor).
    model_ = new ui::DataSetTableModel(&Query, this);
    ui::AttachGrid(*cxGridDocs, *model_);
    cxGridDocs->verticalHeader()->hide();
    // The list is always in number order, the order it is sent in.
    cxGridDocs->horizontalHeader()->setSortIndicatorShown(false);
    cxGridDocs->horizontalHeader()->setSectionsClickable(false);
    cxGridDocs->horizontalHeader()->setStretchLastSection(true);
    listLayout->addWidget(cxGridDocs);
    layout->addWidget(groupLista, 1);

    auto* bottom = new QHBoxLayout;
    LabelEstado = new QLabel;
    LabelEstado->setObjectName(QStringLiteral("LabelEstado"));
    ProgressBarEnvio = new QProgressBar;
    ProgressBarEnvio->setObjectName(QStringLiteral("ProgressBarEnvio"));
    ProgressBarEnvio->setVisible(false);
    ButtonAceptar = new QPushButton(Localize(QStringLiteral("Enviar")));
    ButtonAceptar->setObjectName(QStringLiteral("ButtonAceptar"));
    ButtonCancelar = new QPushButton(Localize(QStringLiteral("Detener")));
    ButtonCancelar->setObjectName(QStringLiteral("ButtonCancelar"));
    ButtonCancelar->setEnabled(false);
    bottom->addWidget(LabelEstado, 1);
    bottom->addWidget(ProgressBarEnvio);
    bottom->addWidget(ButtonAceptar);
    bottom->addWidget(ButtonCancelar);
    layout->addLayout(bottom);

    for (QLineEdit* e : {EditNombre, EditFechaInicial, EditFechaFinal, EditDesde, EditHasta}) {
        connect(e, &QLineEdit::textChanged, this, [this] { RefreshDocuments(); });
    }
    connect(cxDBLookupComboBoxTipo, &QComboBox::currentIndexChanged, this, [this] { RefreshDocuments(); });
    for (QRadioButton* r : {cxRadioButtonTodas, cxRadioButtonPagadas, cxRadioButtonPendientes}) {
        // A change of choice toggles two buttons, one off and one on; reacting only to the one
        // switched on lists the documents once.
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                RefreshDocuments();
            }
        });
    }
    connect(ButtonAceptar, &QPushButton::clicked, this, [this] { ButtonAceptarClick(); });
    connect(ButtonCancelar, &QPushButton::clicked, this, [this] { ButtonCancelarClick(); });

    resize(720, 520);
    FormCreate();
}

TFormEnviar::~TFormEnviar() {
    // The run goes first, as its callbacks use this window's controls and Query.
    run_.reset();
    // Members are destroyed before the base class deletes child objects, so the model outlives
    // Query and must let go of it here.
    model_->SetDataSet(nullptr);
}

void TFormEnviar::FormCreate() {
    // bLoaded_ is still false, so the textChanged signals of these two edits list nothing yet.
    SetCurrentMonth(*EditFechaInicial, *EditFechaFinal);
    if (!DataModuleMain) {
        return;
    }
    DataModuleMain->SetMainConfig(this);
    {
        // Adding the first item would emit currentIndexChanged while kinds_ is still empty, since
        // it is assigned only when LoadKinds returns.
        const QSignalBlocker block(cxDBLookupComboBoxTipo);
        kinds_ = LoadKinds(*cxDBLookupComboBoxTipo, true);
    }
    bLoaded_ = true;
    // SelectKind does the first listing itself. Only when "FV1" is not among the kinds is the
    // current one listed instead.
    if (!SelectKind(QStringLiteral("FV1"))) {
        RefreshDocuments();
    }
}

std::optional<TDocumentoTipo> TFormEnviar::SelectedKind() const { return KindAt(*cxDBLookupComboBoxTipo, kinds_); }

bool TFormEnviar::SelectKind(const QString& sID) {
    const int i = cxDBLookupComboBoxTipo->findData(sID);
    if (i < 0) {
        return false;
    }
    // Setting the index it already has emits no signal, so the refresh is called directly, for
    // example when "FV1" is the first item after loading.
    if (i == cxDBLookupComboBoxTipo->currentIndex()) {
        RefreshDocuments();
    } else {
        cxDBLookupComboBoxTipo->setCurrentIndex(i);
    }
    return true;
}

TBatchFilter TFormEnviar::Filter() const {
    TBatchFilter f = FilterOf(*EditNombre, *EditFechaInicial, *EditFechaFinal, *EditDesde, *EditHasta);
    f.Pagado = cxRadioButtonTodas->isChecked()     ? TPaidFilter::Todos
               : cxRadioButtonPagadas->isChecked() ? TPaidFilter::Pagados
                                                   : TPaidFilter::Pendientes;
    return f;
}

void TFormEnviar::RefreshDocuments() {
    // During a run the grid follows the documents being sent, so Query must not be reopened under
    // it.
    if (!bLoaded_ || Running() || !DataModuleMain) {
        return;
    }
    const std::optional<TDocumentoTipo> kind = SelectedKind();
    if (!kind) {
        return;
    }
    QString error;
    // The statement is stored because ButtonAceptarClick sends from it, not from a fresh reading
    // of the controls.
    sSQL_ = SendStatement(*kind, Filter(), &error);
    // Closed before the error check: ApplyTo needs a closed query, and unreadable filters must not
    // leave the old rows listed.
    Query.Close();
    if (!sSQL_) {
        // A date being typed: nothing is listed until it reads as a date.
        LabelEstado->setText(error);
        ButtonAceptar->setEnabled(false);
        return;
    }
    sSQL_->ApplyTo(Query);
    Query.Open();
    const QString money = DataModuleMain->sMoneyTotalFormat;
    // Built again at each refresh because the key column's name depends on the kind, such as
    // "ID_INGRESOS".
    std::vector<ui::GridColumn> columns;
    columns.push_back({kind->KeyField(), Localize(QStringLiteral("Número")), true, 100, {}, false});
    columns.push_back({QStringLiteral("Fecha"), Localize(QStringLiteral("Fecha")), true, 90, {}, false});
    columns.push_back({QStringLiteral("Nombre"), Localize(QStringLiteral("Nombre")), true, 240, {}, false});
    columns.push_back({QStringLiteral("NIF"), Localize(QStringLiteral("NIF")), true, 100, {}, false});
    columns.push_back({QStringLiteral("TOTAL"), Localize(QStringLiteral("Total")), true, 100, money, false});
    model_->SetColumns(std::move(columns));
    for (int c = 0; c < model_->columnCount(); ++c) {
        if (const ui::GridColumn* col = model_->VisibleColumn(c); col && col->Width > 0) {
            cxGridDocs->setColumnWidth(c, col->Width);
        }
    }
    LabelEstado->setText(Localize(QStringLiteral("Documentos: %1")).arg(Query.RecordCount()));
    ButtonAceptar->setEnabled(true);
}

// False before the first run as well, when run_ is null.
bool TFormEnviar::Running() const { return run_ && run_->Running(); }

// Swaps the window between choosing and sending. The send button can be enabled again without a
// check at the end, since a run starts only with a readable statement and the filters stay locked
// until then.
void TFormEnviar::SetRunning(bool running) {
    ButtonCancelar->setEnabled(running);
    for (QWidget* w : std::initializer_list<QWidget*>{
             cxDBLookupComboBoxTipo, EditFechaInicial, EditFechaFinal, ButtonAceptar, EditDesde, EditHasta, EditNombre,
             cxRadioButtonTodas, cxRadioButtonPagadas, cxRadioButtonPendientes}) {
        w->setEnabled(!running);
    }
    ProgressBarEnvio->setVisible(running);
}

void TFormEnviar::ButtonAceptarClick() {
    const std::optional<TDocumentoTipo> kind = SelectedKind();
    // The method is public, so it checks for itself what the button's enabled state normally
    // ensures.
    if (Running() || !kind || !sSQL_ || !DataModuleMain) {
        return;
    }
    if (!DocumentFormServices().vxPreview) {
        vxMessage(MsgKind::Information, NotAvailableText(QStringLiteral("Enviar")));
        return;
    }
    // Focus moves to the grid before SetRunning disables the button that was clicked.
    cxGridDocs->setFocus();
    // A stop left over from the last run would otherwise be read by the new one.
    bStop = false;
    // Destroys the previous run before the next is built; assignment alone would do it afterwards.
    run_.reset();
    run_ = std::make_unique<enviar::TVxGenerateAndSend>(*sSQL_, kind->sID, timers_);
    run_->ReadStop = [this] {
        return bStop;
    };
    run_->OnDocument = [this](int recNo, int total, const QString& number) {
        // The run has its own count, so the grid moves only to a row it really has.
        if (Query.Active() && recNo <= Query.RecordCount()) {
            Query.SetRecNo(recNo);
        }
        // A maximum of 0 would turn the bar into Qt's busy indicator, hence at least 1. The value
        // counts the documents already dealt with: at 3 of 10 the bar stands at 2.
        ProgressBarEnvio->setRange(0, std::max(1, total));
        ProgressBarEnvio->setValue(recNo - 1);
        LabelEstado->setText(Localize(QStringLiteral("Enviando %1 (%2 de %3)")).arg(number).arg(recNo).arg(total));
    };
    run_->OnEnd = [this] {
        RunEnded();
    };
    // Comes before Start, so that a run ending inside Start would still leave the controls
    // unlocked by RunEnded.
    SetRunning(true);
    run_->Start();
}

// Called from the run's own OnEnd, so run_ must not be reset here: that would destroy the callback
// being executed. It stays readable through Run() until the next send.
void TFormEnviar::RunEnded() {
    SetRunning(false);
    const enviar::TVxGenerateAndSend& run = *run_;
    LabelEstado->setText(Localize(QStringLiteral("Enviados %1 de %2")).arg(run.Sent()).arg(run.Total()));
    if (!run.Failures().empty()) {
        vxMessage(
            MsgKind::Warning,
            FailureSummary(Localize(QStringLiteral("No se han podido enviar estos documentos:")), run.Failures()));
    }
    // Completes a close that closeEvent put off. The zero timer lets the run's callback return
    // first, and with this window as its context it is dropped if the window goes away earlier.
    if (closeAfterRun_) {
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Only raises the flag and says so; the controls are unlocked when the run reports its end.
void TFormEnviar::ButtonCancelarClick() {
    if (Running()) {
        bStop = true;
        LabelEstado->setText(Localize(QStringLiteral("Deteniendo...")));
    }
}

void TFormEnviar::closeEvent(QCloseEvent* event) {
    // The run reads this window at every step: it stops first, and the window closes after it.
    if (Running()) {
        // The rest follows from these flags: the run ends, RunEnded shows the result and calls
        // close(), and this event then comes again with no run on.
        bStop = true;
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace vx
