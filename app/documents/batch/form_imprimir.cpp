/*
 * Builds the window for printing a batch of documents and runs the batch. The constructor makes
 * the widgets, connects the buttons and ends with FormCreate(), which fills the kinds list that
 * the other methods read through SelectedKind(). The picker buttons open list forms that write the
 * chosen value back into a line edit. ButtonAceptarClick() turns the kind and Filter() into a
 * statement, hands it to ImprimirSeleccion() under a progress dialog and keeps the outcome in
 * last_.
 */
#include "app/documents/batch/form_imprimir.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/documents/batch/batch_widgets.h"
#include "app/documents/forms/document_services.h"
#include "app/core/forms/window_placement.h"
#include "platform/data/query.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

namespace {

// Without a data module the text comes back as it is, so the window can still be built and shown.
QString Localize(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

// A line edit with its picker button beside it.
QWidget* WithButton(QLineEdit* edit, QToolButton* button) {
    auto* row = new QWidget;
    // The row is the layout's parent, so both widgets become its children and go away with it.
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    h->addWidget(button);
    return row;
}

QToolButton* PickerButton(const QString& name) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(QStringLiteral("..."));
    return b;
}

}  // namespace

// The comparison is exact and case-sensitive: "PEDIDOS_COMPRA" gives "TVxDBFormListPedidosCompra",
// while "pedidos_compra" gives an empty string. An empty answer makes ButtonBuscarDesdeClick() do
// nothing.
QString PickerClassOfTable(const QString& sTabla) {
    static const std::pair<const char*, const char*> kPickers[] = {
        {"GASTOS", "TVxDBFormListGastos"},
        {"INGRESOS", "TVxDBFormListIngresos"},
        {"PRESUPUESTOS", "TVxDBFormListPresupuestos"},
        {"ALBARANES", "TVxDBFormListAlbaranes"},
        {"ALBARANES_COMPRA", "TVxDBFormListAlbaranesCompra"},
        {"PEDIDOS_COMPRA", "TVxDBFormListPedidosCompra"},
    };
    for (const auto& [table, cls] : kPickers) {
        if (sTabla == QLatin1String(table)) {
            return QString::fromLatin1(cls);
        }
    }
    return QString();
}

// Opens the list form registered as className as a picker that writes field sKey into target.
void OpenPicker(QWidget* owner, const QString& className, const QString& sKey, QLineEdit* target) {
    QWidget* w = CreateListFormByName(className);
    auto* list = qobject_cast<TVxDBFormList*>(w);
    // The cast gives null both when no form was created and when the widget is of another class.
    // In the second case nobody owns the widget yet, so it is deleted here; deleting null does
    // nothing.
    if (!list) {
        delete w;
        return;
    }
    // Qt::Window has to be passed again because a plain setParent() would embed the list inside
    // the owner. As a child it cannot outlive the owner, which also holds the target edit.
    list->setParent(owner, Qt::Window);
    list->setAttribute(Qt::WA_DeleteOnClose, true);
    // Both tags are set before UpdateActions() and show(), so the list is already marked as a
    // picker when those run.
    list->TagString = sKey;
    list->TagObject = target;
    list->UpdateActions();
    list->resize(696, 480);
    list->show();
}

// Widgets are created without a parent and get one when their layout adds them, which makes this
// window their owner. The fields are therefore plain pointers that nothing here deletes.
TFormImprimir::TFormImprimir(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormImprimir"));
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(Localize(QStringLiteral("Impresión múltiple")));
    // The form deletes itself when closed, so it must live on the heap and callers must not keep a
    // pointer past close().
    vxPlaceToolWindow(*this, true);

    auto* layout = new QVBoxLayout(this);

    auto* groupTipo = new QGroupBox(Localize(QStringLiteral("Imprimir documentos")));
    auto* formTipo = new QFormLayout(groupTipo);
    cxDBLookupComboBoxTipo = new QComboBox;
    cxDBLookupComboBoxTipo->setObjectName(QStringLiteral("cxDBLookupComboBoxTipo"));
    formTipo->addRow(Localize(QStringLiteral("Tipo:")), cxDBLookupComboBoxTipo);
    layout->addWidget(groupTipo);

    auto* groupNombre = new QGroupBox(Localize(QStringLiteral("Filtrar nombre:")));
    auto* formNombre = new QFormLayout(groupNombre);
    cxTextEditNombre = NamedEdit(QStringLiteral("cxTextEditNombre"));
    EditButtonClientes = PickerButton(QStringLiteral("EditButtonClientes"));
    formNombre->addRow(Localize(QStringLiteral("Nombre:")), WithButton(cxTextEditNombre, EditButtonClientes));
    layout->addWidget(groupNombre);

    auto* groupRango = new QGroupBox(Localize(QStringLiteral("Rango numérico")));
    auto* formRango = new QFormLayout(groupRango);
    EditDesde = NamedEdit(QStringLiteral("EditDesde"));
    EditHasta = NamedEdit(QStringLiteral("EditHasta"));
    ButtonBuscarDesde = PickerButton(QStringLiteral("ButtonBuscarDesde"));
    ButtonBuscarHasta = PickerButton(QStringLiteral("ButtonBuscarHasta"));
    formRango->addRow(Localize(QStringLiteral("Desde:")), WithButton(EditDesde, ButtonBuscarDesde));
    formRango->addRow(Localize(QStringLiteral("Hasta:")), WithButton(EditHasta, ButtonBuscarHasta));
    layout->addWidget(groupRango);

    auto* groupFechas = new QGroupBox(Localize(QStringLiteral("Fechas")));
    auto* formFechas = new QFormLayout(groupFechas);
    EditFechaInicial = DateEdit(QStringLiteral("EditFechaInicial"));
    EditFechaFinal = DateEdit(QStringLiteral("EditFechaFinal"));
    formFechas->addRow(Localize(QStringLiteral("Inicial:")), EditFechaInicial);
    formFechas->addRow(Localize(QStringLiteral("Final:")), EditFechaFinal);
    layout->addWidget(groupFechas);

    auto* copias = new QWidget;
    copias->setObjectName(QStringLiteral("PanelCopias"));
    auto* copiasLayout = new QFormLayout(copias);
    copiasLayout->setContentsMargins(0, 0, 0, 0);
    EditCopias = new QSpinBox;
    EditCopias->setObjectName(QStringLiteral("EditCopias"));
    EditCopias->setRange(1, 99);
    EditCopias->setValue(1);
    copiasLayout->addRow(Localize(QStringLiteral("Copias:")), EditCopias);
    // The panel stays out of sight, yet its spin box is still read when printing, so the value 1
    // set above is what a run gets unless code changes it.
    copias->hide();
    layout->addWidget(copias);

    CheckBoxPDF = new QCheckBox(Localize(QStringLiteral("Guardar en PDF")));
    CheckBoxPDF->setObjectName(QStringLiteral("CheckBoxPDF"));
    layout->addWidget(CheckBoxPDF);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonAceptar = new QPushButton(Localize(QStringLiteral("Imprimir")));
    ButtonAceptar->setObjectName(QStringLiteral("ButtonAceptar"));
    ButtonAceptar->setDefault(true);
    ButtonCancel = new QPushButton(Localize(QStringLiteral("Cancelar")));
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(ButtonAceptar);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(EditButtonClientes, &QToolButton::clicked, this, [this] { EditButtonClientesClick(); });
    // Both buttons share one handler. The lambdas drop the checked flag that clicked() carries and
    // pass a fixed one, false for the lower end and true for the upper.
    connect(ButtonBuscarDesde, &QToolButton::clicked, this, [this] { ButtonBuscarDesdeClick(false); });
    connect(ButtonBuscarHasta, &QToolButton::clicked, this, [this] { ButtonBuscarDesdeClick(true); });
    connect(ButtonAceptar, &QPushButton::clicked, this, [this] { ButtonAceptarClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // The width is fixed, while the height follows what the finished layout asks for, so this
    // comes after the last widget.
    resize(380, sizeHint().height());
    // FormCreate() dereferences the date edits and the combo box, so it can run only once they
    // exist.
    FormCreate();
}

TFormImprimir::~TFormImprimir() = default;

void TFormImprimir::FormCreate() {
    // This comes before the module check because the date fields need no data module.
    SetCurrentMonth(*EditFechaInicial, *EditFechaFinal);
    if (!DataModuleMain) {
        return;
    }
    DataModuleMain->SetMainConfig(this);
    // kinds_ and the combo box are filled by the same call, and KindAt() later reads them
    // together. Change one without the other and the selected entry may stand for a different
    // kind.
    kinds_ = LoadKinds(*cxDBLookupComboBoxTipo, false);
    // The answer is ignored: if the list has no "FV1", the combo box keeps the selection it had.
    SelectKind(QStringLiteral("FV1"));
}

std::optional<TDocumentoTipo> TFormImprimir::SelectedKind() const { return KindAt(*cxDBLookupComboBoxTipo, kinds_); }

// Looks the ID up in the data of the combo entries, not in their visible text. An unknown ID gives
// index -1, which leaves the selection alone and answers false.
bool TFormImprimir::SelectKind(const QString& sID) {
    const int i = cxDBLookupComboBoxTipo->findData(sID);
    if (i < 0) {
        return false;
    }
    cxDBLookupComboBoxTipo->setCurrentIndex(i);
    return true;
}

TBatchFilter TFormImprimir::Filter() const {
    // The dates go before the number range here, the reverse of their order in the window.
    return FilterOf(*cxTextEditNombre, *EditFechaInicial, *EditFechaFinal, *EditDesde, *EditHasta);
}

void TFormImprimir::EditButtonClientesClick() {
    const std::optional<TDocumentoTipo> kind = SelectedKind();
    // With no kind selected this is false, so the customer list opens.
    const bool supplier = kind && kind->Purchase();
    OpenPicker(this, supplier ? QStringLiteral("TVxDBFormListProveedores") : QStringLiteral("TVxDBFormListClientes"),
               QStringLiteral("Nombre"), cxTextEditNombre);
}

void TFormImprimir::ButtonBuscarDesdeClick(bool bHasta) {
    const std::optional<TDocumentoTipo> kind = SelectedKind();
    if (!kind) {
        return;
    }
    // sNombre is the header table of the kind, and the field copied back is that table's key. Both
    // ends of the range use the same list and differ only in the edit that receives the number.
    const QString cls = PickerClassOfTable(kind->sNombre);
    if (cls.isEmpty()) {
        return;
    }
    OpenPicker(this, cls, kind->KeyField(), bHasta ? EditHasta : EditDesde);
}

// Every check that can end the run comes before the progress dialog is made, so a refusal shows at
// most one message.
void TFormImprimir::ButtonAceptarClick() {
    const std::optional<TDocumentoTipo> kind = SelectedKind();
    if (!kind || !DataModuleMain) {
        return;
    }
    if (!DocumentFormServices().vxPreview) {
        vxMessage(MsgKind::Information, NotAvailableText(QStringLiteral("Imprimir")));
        return;
    }
    QString error;
    // The error text is filled for the case without a statement, the only one in which it is read.
    const std::optional<TBatchStatement> statement = PrintStatement(*kind, Filter(), &error);
    if (!statement) {
        vxMessage(MsgKind::Error, error);
        return;
    }
    // Read once, so the dialog's label and the run agree on the output.
    const bool pdf = CheckBoxPDF->isChecked();
    // Long batches show how far they are and can be cancelled between documents.
    QProgressDialog progress(
        Localize(pdf ? QStringLiteral("Guardando documentos en PDF...") : QStringLiteral("Imprimiendo documentos...")),
        Localize(QStringLiteral("Cancelar")), 0, 1, this);
    progress.setObjectName(QStringLiteral("ProgressImprimir"));
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // The modal progress dialog handles events inside setValue(), so the button is disabled to
    // keep a second run from starting within this one.
    ButtonAceptar->setEnabled(false);
    last_ = ImprimirSeleccion(
        *kind, *statement, pdf, EditCopias->value(), [&](int index, int total, const QString& number) {
            // The maximum is kept at 1 or more because a range of 0 to 0 would turn the bar into a
            // busy indicator.
            progress.setMaximum(std::max(1, total));
            progress.setLabelText(
                Localize(QStringLiteral("Documento %1 (%2 de %3)")).arg(number).arg(index + 1).arg(total));
            // setValue() lets the dialog process a click on its cancel button, so wasCanceled() is
            // asked after it. index counts from 0: the third of ten documents sets the value 2 and
            // is labelled "3 de 10".
            progress.setValue(index);
            return !progress.wasCanceled();
        });
    // Closes the dialog also after a cancelled run or one whose bar never reached its maximum.
    progress.reset();
    ButtonAceptar->setEnabled(true);
    if (!last_.Failures.empty()) {
        vxMessage(
            MsgKind::Warning,
            FailureSummary(Localize(QStringLiteral("No se han podido imprimir estos documentos:")), last_.Failures));
    }
}

void TFormImprimir::ButtonCancelClick() { close(); }

}  // namespace vx
