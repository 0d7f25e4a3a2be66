/*
 * Builds the receipts window, which searches invoice instalments and prints the ticked ones,
 * prints a single receipt typed by hand, and writes the ticked ones to a bank file in a SEPA XML
 * scheme or Norma 58. A search fills query_, and the ticks live in its Imprimir field; printing
 * and the bank file both walk query_ and read each ticked instalment again with vxReceiptRowSQL.
 * The typed receipt sits in ClientDataSetLibre, whose fields carry the same names as that query's,
 * so one report serves both. The constructor builds the tabs before SetupFreeReceipt, because the
 * binder needs the editors to exist. The SEPA page is built once and joins the tabs when its
 * button is pressed; ButtonAceptarClick then gathers input, checks it and writes the file.
 */
#include "app/documents/receipts/form_recibos.h"
#include "platform/ui/date_edit.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/documents/forms/document_services.h"
#include "app/core/forms/window_placement.h"
#include "platform/rtl/safe_file.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/field_binder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

namespace {

// Reads the literal as UTF-8, so captions with accents, "«" or "…" come out right.
QString S(const char* s) { return QString::fromUtf8(s); }

// A date box that can be left empty: its lowest date stands for "no date" and shows blank.
QDateEdit* NewDateEdit(QWidget* parent, const QString& name) {
    auto* e = new ui::DateEdit(parent);
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The minimum has to be set before the date below: it doubles as the "no date" mark that
    // DateOf looks for.
    e->setMinimumDate(QDate(1899, 12, 30));
    // Qt shows the special text in place of the minimum date only when that text is not empty,
    // hence a single space.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(e->minimumDate());
    return e;
}

// Turns the blank state back into an invalid QDate, so callers can test isValid() and need not
// know the marker date. 30/12/1899 itself therefore cannot be entered as a real date.
QDate DateOf(const QDateEdit* e) { return e->date() == e->minimumDate() ? QDate() : e->date(); }

// With a field name the editor carries the property by which the FieldBinder ties it to a dataset
// field, as on the free receipt tab. Without one the window's own code fills and reads it, as with
// EditQuien and the SEPA editors.
QLineEdit* NewEdit(QWidget* parent, const QString& name, const QString& field = {}) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (!field.isEmpty()) {
        e->setProperty(ui::kDataFieldProperty, field);
    }
    return e;
}

QPushButton* NewButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// The buttons of a tab's foot, to the right.
void AddButtonRow(QBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes the buttons to the right.
    row->addStretch(1);
    for (QPushButton* b : buttons) {
        row->addWidget(b);
    }
    layout->addLayout(row);
}

QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    return b;
}

// A field the dataset lacks gives empty text instead of a failure, so a caller cannot tell a
// missing column from an empty value. Use FieldByName where the column has to exist.
QString Text(const DataSet& d, const char* field) {
    const Field* f = d.FindField(QLatin1String(field));
    return f ? f->AsString() : QString();
}

// Drops the time of day. A missing or null field gives an invalid QDate, the same "no date" that
// DateOf returns.
QDate DateField(const DataSet& d, const char* field) {
    const Field* f = d.FindField(QLatin1String(field));
    return f && !f->IsNull() ? f->AsDateTime().date() : QDate();
}

// The layout of ClientDataSetLibre: the receipt row as "16.fr3" reads it.
std::vector<FieldDef> FreeReceiptFields() {
    using T = FieldType;
    // The order follows the join in vxReceiptRowSQL: invoice, customer, instalment, then Numero
    // and Tipo. A name that occurs a second time takes the ending "_1", so Nombre is the invoice's
    // and Nombre_1 the customer's, while Fecha is the invoice's and Fecha_1 the instalment's due
    // date. The editors of the free tab and cxTextEditClienteChange use these names as text, so a
    // renamed field must be changed there too.
    const struct {
        const char* name;
        T type;
        int size;
    } defs[] = {
        {"ID_INGRESOS", T::String, 12},
        {"Fecha", T::DateTime, 0},
        {"ID_CLIENTES", T::String, 6},
        {"Nombre", T::String, 50},
        {"Direccion", T::String, 100},
        {"CodigoPostal", T::String, 10},
        {"Ciudad", T::String, 100},
        {"Provincia", T::String, 60},
        {"NIF", T::String, 18},
        {"ConRE", T::Boolean, 0},
        {"ConIRPF", T::Boolean, 0},
        {"SinIVA", T::Boolean, 0},
        {"Pagado", T::Boolean, 0},
        {"Descuento", T::Float, 0},
        {"IRPF", T::Float, 0},
        {"BaseImponible1", T::Float, 0},
        {"IVA1", T::Float, 0},
        {"RE1", T::Float, 0},
        {"BaseImponible2", T::Float, 0},
        {"IVA2", T::Float, 0},
        {"RE2", T::Float, 0},
        {"BaseImponible3", T::Float, 0},
        {"IVA3", T::Float, 0},
        {"RE3", T::Float, 0},
        {"ID_FORMAS_PAGO", T::String, 2},
        {"NumeroCuenta", T::String, 50},
        {"TOTAL", T::Float, 0},
        {"Rectificativa", T::Boolean, 0},
        {"MotivoRectificacion", T::String, 255},
        {"ID_INGRESOSRectificacion", T::String, 12},
        {"Observaciones", T::Memo, 0},
        {"Tarifa", T::Integer, 0},
        {"ID_COMERCIALES", T::String, 3},
        {"Comision", T::Float, 0},
        {"BIC", T::String, 11},
        {"TotalIVA1", T::Float, 0},
        {"TotalIVA2", T::Float, 0},
        {"TotalIVA3", T::Float, 0},
        {"TotalRE1", T::Float, 0},
        {"TotalRE2", T::Float, 0},
        {"TotalRE3", T::Float, 0},
        {"TotalIRPF", T::Float, 0},
        {"TotalDescuento", T::Float, 0},
        {"TotalPendiente", T::Float, 0},
        {"IdUsuario", T::String, 6},
        // the customer
        {"ID_CLIENTES_1", T::String, 6},
        {"NombreComercial", T::String, 50},
        {"Nombre_1", T::String, 50},
        {"Direccion_1", T::String, 100},
        {"CodigoPostal_1", T::String, 10},
        {"Ciudad_1", T::String, 100},
        {"Provincia_1", T::String, 60},
        {"NIF_1", T::String, 18},
        {"Descuento_1", T::Float, 0},
        {"ConRE_1", T::Boolean, 0},
        {"SinIVA_1", T::Boolean, 0},
        {"Telefono", T::String, 25},
        {"Movil", T::String, 25},
        {"Fax", T::String, 25},
        {"Email", T::String, 60},
        {"Web", T::String, 60},
        {"NumeroCuenta_1", T::String, 50},
        {"Observaciones_1", T::Memo, 0},
        {"Contacto", T::String, 50},
        {"ID_FORMAS_PAGO_1", T::String, 2},
        {"Entidad", T::String, 50},
        {"Pais", T::String, 40},
        {"Tarifa_1", T::Integer, 0},
        {"ID_COMERCIALES_1", T::String, 3},
        {"Comision_1", T::Float, 0},
        {"DiaPago", T::Integer, 0},
        {"BIC_1", T::String, 11},
        {"SEPAMndId", T::String, 35},
        {"SEPAMndDate", T::DateTime, 0},
        {"OrganoGestor", T::String, 10},
        {"UnidadTramitadora", T::String, 10},
        {"OficinaContable", T::String, 10},
        {"OrganoProponente", T::String, 10},
        {"IdUsuario_1", T::String, 6},
        // the instalment
        {"ID_INGRESOS_PLAZOS", T::Integer, 0},
        {"ID_INGRESOS_1", T::String, 12},
        {"Posicion", T::Integer, 0},
        {"Fecha_1", T::DateTime, 0},
        {"Concepto", T::String, 50},
        {"Importe", T::Float, 0},
        {"Pagado_1", T::Boolean, 0},
        {"Devuelto", T::Boolean, 0},
        {"Cancelado", T::Boolean, 0},
        {"Emitido", T::Boolean, 0},
        {"Numero", T::Integer, 0},
        {"Tipo", T::String, 1},
    };
    std::vector<FieldDef> out;
    for (const auto& d : defs) {
        FieldDef f;
        f.Name = QLatin1String(d.name);
        f.DataType = d.type;
        f.Size = d.size;
        out.push_back(f);
    }
    return out;
}

}  // namespace

// Reads one instalment with its invoice and customer. The customer is a left join, so an invoice
// without a customer record still gives a row, with nulls in the customer columns; the condition
// on INGRESOS_PLAZOS drops invoices that have no such instalment. Numero is the invoice's own
// ID_INGRESOS, not the instalment's.
QString vxReceiptRowSQL() {
    return QStringLiteral(
        "SELECT *, INGRESOS.ID_INGRESOS AS Numero, '' AS Tipo FROM INGRESOS "
        "LEFT JOIN CLIENTES ON INGRESOS.ID_CLIENTES = CLIENTES.ID_CLIENTES "
        "LEFT JOIN INGRESOS_PLAZOS ON INGRESOS.ID_INGRESOS = INGRESOS_PLAZOS.ID_INGRESOS "
        "WHERE INGRESOS_PLAZOS.ID_INGRESOS_PLAZOS = :ID_INGRESOS_PLAZOS");
}

// Builds the search text from the filters that are filled in. The customer and the payment form go
// in as parameters, which the caller must set under the same "not empty" conditions used here.
// Dates are formatted from QDate, so they can be written straight into the text: a start of 1
// March 2024 adds "Fecha >= '2024-03-01'".
QString vxReceiptSearchSQL(const TReceiptSearch& search) {
    // Emitido is returned a second time under the name Imprimir, which gives the grid a column to
    // tick apart from Emitido itself. "WHERE 1=1" lets each filter below begin with AND, whichever
    // of them comes first.
    QString sql = QStringLiteral(
        "SELECT Emitido AS Imprimir, * FROM INGRESOS_PLAZOS INNER JOIN INGRESOS ON "
        "INGRESOS_PLAZOS.ID_INGRESOS=INGRESOS.ID_INGRESOS WHERE 1=1 ");
    // The name is compared whole, so part of a name finds nothing unless the database's own
    // comparison rules say otherwise.
    if (!search.sQuien.isEmpty()) {
        sql += QStringLiteral(" AND INGRESOS.Nombre = :Nombre ");
    }
    if (search.dInicial.isValid()) {
        sql += QStringLiteral(" AND INGRESOS_PLAZOS.Fecha >= '%1' ")
                   .arg(search.dInicial.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (search.dFinal.isValid()) {
        sql += QStringLiteral(" AND INGRESOS_PLAZOS.Fecha <= '%1' ")
                   .arg(search.dFinal.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (search.eEstado == TReceiptSearch::Pagados) {
        sql += QStringLiteral(" AND INGRESOS_PLAZOS.Pagado=1 ");
    } else if (search.eEstado == TReceiptSearch::Pendientes) {
        sql += QStringLiteral(" AND INGRESOS_PLAZOS.Pagado=0 ");
    }
    if (!search.sFormaPago.isEmpty()) {
        sql += QStringLiteral(" AND INGRESOS.ID_FORMAS_PAGO = :FormaPago ");
    }
    return sql + QStringLiteral(" ORDER BY INGRESOS_PLAZOS.Fecha, INGRESOS_PLAZOS.ID_INGRESOS ");
}

// Sets up the window in a fixed order: tabs, signal, default dates, then the free receipt's
// dataset and its binding.
TFormRecibos::TFormRecibos(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormRecibos"));
    setWindowFlag(Qt::Window, true);
    // Closing the window destroys it, so the cancel buttons that call close also end the object,
    // and a pointer kept elsewhere is dead afterwards.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QStringLiteral("Recibos"));
    vxPlaceToolWindow(*this, true);
    auto* layout = new QVBoxLayout(this);
    TabControl = new QTabWidget(this);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    layout->addWidget(TabControl);
    BuildListTab();
    BuildFreeTab();
    BuildSEPATab();
    // Connected after the tabs are built: adding the first tab already changes the current index,
    // and the handler uses TabItemSEPA, which BuildSEPATab creates last.
    connect(TabControl, &QTabWidget::currentChanged, this, [this] { TabControlChange(); });

    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    const QDate today = QDate::currentDate();
    // The search starts on the whole current month: opened on 15/02/2024 it proposes 01/02/2024 to
    // 29/02/2024.
    EditFechaInicial->setDate(QDate(today.year(), today.month(), 1));
    EditFechaFinal->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    SetupFreeReceipt();
    resize(760, 560);
}

// model_ is a child object and is destroyed by the base class, after the member query_ has gone.
// Taking the dataset away here keeps the model from holding a pointer to a destroyed query in
// between.
TFormRecibos::~TFormRecibos() {
    if (model_) {
        model_->SetDataSet(nullptr);
    }
}

void TFormRecibos::BuildListTab() {
    TabItemLista = new QWidget;
    TabItemLista->setObjectName(QStringLiteral("TabItemLista"));
    TabControl->addTab(TabItemLista, S("Recibos en facturas"));
    auto* v = new QVBoxLayout(TabItemLista);

    auto* filters = new QHBoxLayout;
    auto* cliente = new QGroupBox(S("Cliente:"), TabItemLista);
    auto* hc = new QHBoxLayout(cliente);
    EditQuien = NewEdit(cliente, QStringLiteral("EditQuien"));
    EditButtonClientes = NewToolButton(cliente, QStringLiteral("EditButtonClientes"), S("…"));
    hc->addWidget(EditQuien, 1);
    hc->addWidget(EditButtonClientes);
    filters->addWidget(cliente, 2);

    auto* fechas = new QGroupBox(S("Fechas"), TabItemLista);
    auto* fc = new QFormLayout(fechas);
    EditFechaInicial = NewDateEdit(fechas, QStringLiteral("EditFechaInicial"));
    EditFechaFinal = NewDateEdit(fechas, QStringLiteral("EditFechaFinal"));
    fc->addRow(S("Inicial:"), EditFechaInicial);
    fc->addRow(S("Final:"), EditFechaFinal);
    filters->addWidget(fechas, 1);

    auto* forma = new QGroupBox(S("Forma de pago"), TabItemLista);
    auto* gf = new QVBoxLayout(forma);
    EditFormaPago = new QComboBox(forma);
    EditFormaPago->setObjectName(QStringLiteral("EditFormaPago"));
    // The first entry has empty data, which BitBtnBuscarClick passes on as "no payment form
    // filter".
    EditFormaPago->addItem(QString(), QString());
    if (DataModuleMain && DataModuleMain->QueryFormasPago.Active()) {
        DataSet& d = DataModuleMain->QueryFormasPago;
        // The walk moves the current record of a dataset that belongs to DataModuleMain, so its
        // position is kept here and put back after the loop.
        const int rec = d.RecNo();
        for (d.First(); !d.Eof(); d.Next()) {
            // The name is what the user sees, and the code travels as item data because the search
            // compares ID_FORMAS_PAGO.
            EditFormaPago->addItem(Text(d, "Nombre"), Text(d, "ID_FORMAS_PAGO"));
        }
        d.SetRecNo(rec);
    }
    gf->addWidget(EditFormaPago);
    auto* radios = new QHBoxLayout;
    RadioButtonPendientes = new QRadioButton(S("Pendientes"), forma);
    RadioButtonPendientes->setObjectName(QStringLiteral("RadioButtonPendientes"));
    RadioButtonPagados = new QRadioButton(S("Pagados"), forma);
    RadioButtonPagados->setObjectName(QStringLiteral("RadioButtonPagados"));
    RadioButtonTodos = new QRadioButton(S("Todos"), forma);
    RadioButtonTodos->setObjectName(QStringLiteral("RadioButtonTodos"));
    // The three buttons share one parent, so Qt keeps them exclusive, and this choice makes
    // pending instalments the default.
    RadioButtonPendientes->setChecked(true);
    radios->addWidget(RadioButtonPendientes);
    radios->addWidget(RadioButtonPagados);
    radios->addWidget(RadioButtonTodos);
    gf->addLayout(radios);
    BitBtnBuscar = NewButton(forma, QStringLiteral("BitBtnBuscar"), S("Buscar vencimientos"));
    gf->addWidget(BitBtnBuscar);
    filters->addWidget(forma, 2);
    v->addLayout(filters);

    auto* bar = new QHBoxLayout;
    auto* label = new QLabel(S("Lista de vencimientos"), TabItemLista);
    label->setObjectName(QStringLiteral("LabelLista"));
    bar->addWidget(label);
    bar->addStretch(1);
    dxBarButtonCheckAll = NewToolButton(TabItemLista, QStringLiteral("dxBarButtonCheckAll"), S("Marcar todos"));
    dxBarButtonUncheckAll = NewToolButton(TabItemLista, QStringLiteral("dxBarButtonUncheckAll"), S("Desmarcar todos"));
    bar->addWidget(dxBarButtonCheckAll);
    bar->addWidget(dxBarButtonUncheckAll);
    v->addLayout(bar);

    cxGridDocsDBTableView1 = new QTableView(TabItemLista);
    cxGridDocsDBTableView1->setObjectName(QStringLiteral("cxGridDocsDBTableView1"));
    cxGridDocsDBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridDocsDBTableView1->verticalHeader()->hide();
    // The model starts without a dataset and gets one in BitBtnBuscarClick, once a query is open.
    model_ = new ui::DataSetTableModel(nullptr, this);
    // Editing is allowed for the whole model so that rows can be ticked; the other columns are
    // protected by the ReadOnly flags set after each search.
    model_->SetEditable(true);
    cxGridDocsDBTableView1->setModel(model_);
    v->addWidget(cxGridDocsDBTableView1, 1);

    cxButtonSEPA19 = NewButton(TabItemLista, QStringLiteral("cxButtonSEPA19"), S("SEPA"));
    cxButtonLista = NewButton(TabItemLista, QStringLiteral("cxButtonLista"), S("Imprimir"));
    Button2 = NewButton(TabItemLista, QStringLiteral("Button2"), S("Cancelar"));
    // Both stay disabled until a search finds at least one row, since they work on the rows of
    // query_.
    cxButtonSEPA19->setEnabled(false);
    cxButtonLista->setEnabled(false);
    AddButtonRow(v, {cxButtonSEPA19, cxButtonLista, Button2});

    connect(EditButtonClientes, &QToolButton::clicked, this, [this] { EditButtonClientesClick(); });
    connect(BitBtnBuscar, &QPushButton::clicked, this, [this] { BitBtnBuscarClick(); });
    connect(dxBarButtonCheckAll, &QToolButton::clicked, this, [this] { dxBarButtonCheckAllClick(true); });
    connect(dxBarButtonUncheckAll, &QToolButton::clicked, this, [this] { dxBarButtonCheckAllClick(false); });
    connect(cxButtonLista, &QPushButton::clicked, this, [this] { cxButtonListaClick(); });
    connect(cxButtonSEPA19, &QPushButton::clicked, this, [this] { cxButtonSEPA19Click(); });
    connect(Button2, &QPushButton::clicked, this, &QWidget::close);
}

// Builds the typed receipt's form. Apart from the customer box, each editor names its dataset
// field here and is tied to it later by SetupFreeReceipt, so this method must run first.
void TFormRecibos::BuildFreeTab() {
    TabItemLibre = new QWidget;
    TabItemLibre->setObjectName(QStringLiteral("TabItemLibre"));
    TabControl->addTab(TabItemLibre, S("Imprimir recibo libre"));
    auto* v = new QVBoxLayout(TabItemLibre);
    auto* form = new QFormLayout;
    form->addRow(S("Número:"), NewEdit(TabItemLibre, QStringLiteral("EditNumero"), QStringLiteral("Numero")));
    form->addRow(S("Concepto:"), NewEdit(TabItemLibre, QStringLiteral("EditConcepto"), QStringLiteral("Concepto")));
    form->addRow(S("Importe:"), NewEdit(TabItemLibre, QStringLiteral("EditImporte"), QStringLiteral("Importe")));
    QDateEdit* fecha = NewDateEdit(TabItemLibre, QStringLiteral("EditFechaLibre"));
    // NewDateEdit takes no field name, so the property is set by hand. Fecha is the date of the
    // receipt, while the due date below goes to Fecha_1, the instalment's field.
    fecha->setProperty(ui::kDataFieldProperty, QStringLiteral("Fecha"));
    fecha->setMaximumWidth(160);
    form->addRow(S("Fecha:"), fecha);
    QDateEdit* vencimiento = NewDateEdit(TabItemLibre, QStringLiteral("EditVencimiento"));
    vencimiento->setProperty(ui::kDataFieldProperty, QStringLiteral("Fecha_1"));
    vencimiento->setMaximumWidth(160);
    form->addRow(S("Vencimiento:"), vencimiento);
    auto* cliente = new QHBoxLayout;
    cxTextEditCliente = new QComboBox(TabItemLibre);
    cxTextEditCliente->setObjectName(QStringLiteral("cxTextEditCliente"));
    cxTextEditCliente->setEditable(true);
    // A name that is not in the list may be typed for a one-off receipt; NoInsert keeps Enter from
    // adding it to the list.
    cxTextEditCliente->setInsertPolicy(QComboBox::NoInsert);
    if (DataModuleMain && DataModuleMain->QueryClientes.Active()) {
        DataSet& d = DataModuleMain->QueryClientes;
        const int rec = d.RecNo();
        for (d.First(); !d.Eof(); d.Next()) {
            cxTextEditCliente->addItem(Text(d, "Nombre"));
        }
        d.SetRecNo(rec);
    }
    // Adding items to an empty combo box selects the first one, so the selection and the text are
    // cleared to start without a customer. The signal is connected further down, after this,
    // because its handler writes to ClientDataSetLibre, which has no fields until SetupFreeReceipt
    // runs.
    cxTextEditCliente->setCurrentIndex(-1);
    cxTextEditCliente->setEditText(QString());
    SearchEditButtonLibre = NewToolButton(TabItemLibre, QStringLiteral("SearchEditButtonLibre"), S("…"));
    cliente->addWidget(cxTextEditCliente, 1);
    cliente->addWidget(SearchEditButtonLibre);
    form->addRow(S("Cliente:"), cliente);
    form->addRow(S("Dirección:"),
                 NewEdit(TabItemLibre, QStringLiteral("EditDireccion"), QStringLiteral("Direccion_1")));
    auto* cp = new QHBoxLayout;
    QLineEdit* codigo = NewEdit(TabItemLibre, QStringLiteral("EditCodigoPostal"), QStringLiteral("CodigoPostal_1"));
    codigo->setMaximumWidth(90);
    cp->addWidget(codigo);
    cp->addWidget(NewEdit(TabItemLibre, QStringLiteral("EditCiudad"), QStringLiteral("Ciudad_1")), 1);
    form->addRow(S("CP/Ciudad:"), cp);
    form->addRow(S("Provincia:"),
                 NewEdit(TabItemLibre, QStringLiteral("EditProvincia"), QStringLiteral("Provincia_1")));
    form->addRow(S("NIF:"), NewEdit(TabItemLibre, QStringLiteral("EditNIF"), QStringLiteral("NIF_1")));
    form->addRow(S("Entidad:"), NewEdit(TabItemLibre, QStringLiteral("EditEntidad"), QStringLiteral("Entidad")));
    form->addRow(S("IBAN:"), NewEdit(TabItemLibre, QStringLiteral("EditIBAN"), QStringLiteral("NumeroCuenta_1")));
    v->addLayout(form);
    v->addStretch(1);
    cxButtonLibre = NewButton(TabItemLibre, QStringLiteral("cxButtonLibre"), S("Imprimir"));
    ButtonCancelarLibre = NewButton(TabItemLibre, QStringLiteral("ButtonCancelarLibre"), S("Cancelar"));
    AddButtonRow(v, {cxButtonLibre, ButtonCancelarLibre});

    connect(SearchEditButtonLibre, &QToolButton::clicked, this, [this] { SearchEditButtonLibreClick(); });
    // The text signal covers typing, choosing from the list and a name put into the line edit by
    // the picker, so the three ways share one handler.
    connect(cxTextEditCliente, &QComboBox::editTextChanged, this, [this] { cxTextEditClienteChange(); });
    connect(cxButtonLibre, &QPushButton::clicked, this, [this] { cxButtonLibreClick(); });
    connect(ButtonCancelarLibre, &QPushButton::clicked, this, &QWidget::close);
}

void TFormRecibos::BuildSEPATab() {
    TabItemSEPA = new QWidget(this);  // shown as a tab only between "SEPA" and leaving it
    // A child widget that is in no layout would appear over the window's corner when the window is
    // shown, so it stays hidden until it becomes a tab.
    TabItemSEPA->hide();
    TabItemSEPA->setObjectName(QStringLiteral("TabItemSEPA"));
    auto* v = new QVBoxLayout(TabItemSEPA);
    auto* form = new QFormLayout;
    // Adds the name, NIF and suffix editors of one party and hands them back through the pointer
    // references. Object names grow from the prefix: "Ordenante" gives EditOrdenante,
    // EditOrdenanteNIF and EditOrdenanteSufijo.
    auto party = [this, form](const QString& caption, const QString& prefix, QLineEdit*& name, QLineEdit*& nif,
                              QLineEdit*& suffix) {
        name = NewEdit(TabItemSEPA, QStringLiteral("Edit") + prefix);
        form->addRow(caption, name);
        auto* h = new QHBoxLayout;
        nif = NewEdit(TabItemSEPA, QStringLiteral("Edit") + prefix + QStringLiteral("NIF"));
        suffix = NewEdit(TabItemSEPA, QStringLiteral("Edit") + prefix + QStringLiteral("Sufijo"));
        // This value lasts only while no configuration is open: cxButtonSEPA19Click replaces it
        // with the configured Sufijo, even an empty one.
        suffix->setText(QStringLiteral("000"));
        suffix->setMaximumWidth(60);
        h->addWidget(nif, 1);
        h->addWidget(suffix);
        form->addRow(S("NIF/Sufijo:"), h);
    };
    party(S("Presentador:"), QStringLiteral("Presentador"), EditPresentador, EditPresentadorNIF, EditPresentadorSufijo);
    party(S("Ordenante:"), QStringLiteral("Ordenante"), EditOrdenante, EditOrdenanteNIF, EditOrdenanteSufijo);
    EditCCC = NewEdit(TabItemSEPA, QStringLiteral("EditCCC"));
    form->addRow(S("IBAN:"), EditCCC);
    EditFecha = NewDateEdit(TabItemSEPA, QStringLiteral("EditFecha"));
    EditFecha->setMaximumWidth(160);
    form->addRow(S("Fecha Pres.:"), EditFecha);
    cxComboBoxTipo = new QComboBox(TabItemSEPA);
    cxComboBoxTipo->setObjectName(QStringLiteral("cxComboBoxTipo"));
    cxComboBoxTipo->addItems({S("FNAL"), S("FRST"), S("OOFF"), S("RCUR")});
    // Index 2 is OOFF. SEPAInput passes the shown text on, so the entries are values for the file
    // and must not be translated.
    cxComboBoxTipo->setCurrentIndex(2);
    form->addRow(S("Adeudo:"), cxComboBoxTipo);
    cxComboBoxSchema = new QComboBox(TabItemSEPA);
    cxComboBoxSchema->setObjectName(QStringLiteral("cxComboBoxSchema"));
    // The order must match the filters of the save dialog in ButtonAceptarClick, because index + 1
    // is used as the filter number: CORE 1, COR1 2, B2B 3, Norma 58 4.
    cxComboBoxSchema->addItems({S("CORE"), S("COR1"), S("B2B"), S("Norma 58")});
    cxComboBoxSchema->setCurrentIndex(1);  // shows COR1; no choice made yet (SchemaFilterIndex 0)
    form->addRow(S("Esquema:"), cxComboBoxSchema);
    v->addLayout(form);
    v->addStretch(1);
    ButtonAceptar = NewButton(TabItemSEPA, QStringLiteral("ButtonAceptar"), S("Continuar"));
    ButtonCancelar = NewButton(TabItemSEPA, QStringLiteral("ButtonCancelar"), S("Cancelar"));
    AddButtonRow(v, {ButtonAceptar, ButtonCancelar});

    // The activated signal comes from the user and not from setCurrentIndex, so the preset above
    // does not count as a choice. Picking COR1 again does count.
    connect(cxComboBoxSchema, &QComboBox::activated, this, [this] { schemaChosen_ = true; });
    connect(ButtonAceptar, &QPushButton::clicked, this, [this] { ButtonAceptarClick(); });
    connect(ButtonCancelar, &QPushButton::clicked, this, [this] { ButtonCancelarClick(); });
}

// Prepares the dataset that holds the one typed receipt. The fields must be defined before
// CreateDataSet, and Append must come before the binding so that the editors have a record to work
// on; it stays in Insert until the first print.
void TFormRecibos::SetupFreeReceipt() {
    ClientDataSetLibre.SetName(QStringLiteral("ClientDataSetLibre"));
    ClientDataSetLibre.FieldDefs = FreeReceiptFields();
    ClientDataSetLibre.CreateDataSet();
    ClientDataSetLibre.Append();
    binderLibre_ = new ui::FieldBinder(&ClientDataSetLibre, this);
    binderLibre_->BindChildren(TabItemLibre);
    // The customer box has no field property for BindChildren to find, so it is bound by name.
    binderLibre_->Bind(cxTextEditCliente, QStringLiteral("Nombre_1"));
}

// Gives the save dialog's filter number for the chosen scheme, 1 to 4, or 0 as long as the user
// has not chosen one.
int TFormRecibos::SchemaFilterIndex() const { return schemaChosen_ ? cxComboBoxSchema->currentIndex() + 1 : 0; }

// Takes the SEPA tab away as soon as another tab becomes current. removeTab does not delete the
// page, so its widgets and the chosen scheme are still there when the tab is added again. With the
// page not among the tabs indexOf gives -1 and nothing happens.
void TFormRecibos::TabControlChange() {
    const int sepa = TabControl->indexOf(TabItemSEPA);
    if (sepa >= 0 && TabControl->currentIndex() != sepa) {
        TabControl->removeTab(sepa);
    }
}

// The customer list as a picker of its "Nombre" into target (made hidden, sized, then shown).
void TFormRecibos::OpenCustomerPicker(QLineEdit* target) {
    auto* picker = dynamic_cast<TVxDBFormList*>(CreateListFormByName(QStringLiteral("TVxDBFormListClientes")));
    if (!picker) {
        return;
    }
    picker->hide();
    // Giving the picker this window as parent ties its life to it, and the Window flag keeps it a
    // window of its own rather than a child drawn inside this one.
    picker->setParent(this, Qt::Window | Qt::WindowStaysOnTopHint);
    picker->setAttribute(Qt::WA_DeleteOnClose, true);
    picker->resize(696, 480);
    picker->TagString = QStringLiteral("Nombre");
    picker->TagObject = target;
    picker->UpdateActions();
    picker->show();
}

void TFormRecibos::EditButtonClientesClick() { OpenCustomerPicker(EditQuien); }

// The target is the combo box's inner line edit, so a picked name arrives as an edit of the text
// and runs cxTextEditClienteChange, which fills in the address and account.
void TFormRecibos::SearchEditButtonLibreClick() { OpenCustomerPicker(cxTextEditCliente->lineEdit()); }

// Runs a new search and replaces the list, including the ticks of the previous one. Filters that
// are blank stay out of the SQL.
void TFormRecibos::BitBtnBuscarClick() {
    if (!DataModuleMain) {
        return;
    }
    TReceiptSearch search;
    search.sQuien = EditQuien->text();
    search.dInicial = DateOf(EditFechaInicial);
    search.dFinal = DateOf(EditFechaFinal);
    search.eEstado = RadioButtonPagados->isChecked()      ? TReceiptSearch::Pagados
                     : RadioButtonPendientes->isChecked() ? TReceiptSearch::Pendientes
                                                          : TReceiptSearch::Todos;
    search.sFormaPago = EditFormaPago->currentData().toString();

    // The model must let go of the old query first: the assignment on the next line destroys it.
    model_->SetDataSet(nullptr);
    query_ = std::make_unique<Query>(&DataModuleMain->Connection);
    query_->SetName(QStringLiteral("Query"));
    query_->CachedUpdates = true;  // the marks never reach the database
    query_->SetSQL(vxReceiptSearchSQL(search));
    // The parameter exists in the SQL only when the filter is filled in, so this test has to stay
    // the same as the one in vxReceiptSearchSQL; the payment form below follows the same rule.
    if (!search.sQuien.isEmpty()) {
        query_->ParamByName(QStringLiteral("Nombre")).SetAsString(search.sQuien);
    }
    if (!search.sFormaPago.isEmpty()) {
        query_->ParamByName(QStringLiteral("FormaPago")).SetAsString(search.sFormaPago);
    }
    query_->Open();
    // Locks the fields of the result and then reopens Imprimir, which leaves the tick as the one
    // thing the user can change in the grid.
    for (int i = 0; i < query_->FieldCount(); ++i) {
        query_->Fields(i)->ReadOnly = true;
    }
    query_->FieldByName(QStringLiteral("Imprimir"))->ReadOnly = false;
    // Rows start ticked whatever Emitido holds. This needs Imprimir to be writable already, and it
    // runs before the model gets the query, so the grid shows the finished state.
    dxBarButtonCheckAllClick(true);
    SetMainConfig(*query_, DataModuleMain->Formats());

    model_->SetDataSet(query_.get());
    auto column = [](const char* field, const char* title, bool visible, int width, const QString& format = {}) {
        ui::GridColumn c;
        c.FieldName = QLatin1String(field);
        c.Title = S(title);
        c.Visible = visible;
        c.Width = width;
        c.DisplayFormat = format;
        return c;
    };
    model_->SetColumns({column("ID_INGRESOS_PLAZOS", "Número", false, 0), column("Imprimir", "Imprimir", true, 70),
                        column("Fecha", "Fecha", true, 90), column("Nombre", "Nombre", true, 240),
                        column("Concepto", "Concepto", true, 200),
                        column("Importe", "Total", true, 100, DataModuleMain->sMoneyTotalFormat)});
    for (int c = 0; c < model_->columnCount(); ++c) {
        // Columns without a width of their own, or for which the model returns none, keep the
        // grid's default.
        if (const ui::GridColumn* col = model_->VisibleColumn(c); col && col->Width > 0) {
            cxGridDocsDBTableView1->setColumnWidth(c, col->Width);
        }
    }
    const bool found = !query_->IsEmpty();
    cxButtonSEPA19->setEnabled(found);
    cxButtonLista->setEnabled(found);
}

// Sets the tick of each row in query_ and ends on the first row. It also serves the two tool
// buttons, which can be pressed before any search, hence the test for an open query. Cached
// updates keep the posted changes in memory.
void TFormRecibos::dxBarButtonCheckAllClick(bool bMarcar) {
    if (!query_ || !query_->Active()) {
        return;
    }
    Field* mark = query_->FieldByName(QStringLiteral("Imprimir"));
    // Keeps the grid from following the cursor and redrawing for every row of the loop.
    query_->DisableControls();
    for (query_->First(); !query_->Eof(); query_->Next()) {
        query_->Edit();
        mark->SetAsBoolean(bMarcar);
        query_->Post();
    }
    query_->First();
    query_->EnableControls();
}

// Collects the ticked instalments as plain values for the bank file, in the order of the list.
// Each is read afresh from the database, because the search result lacks the customer's fields,
// such as the mandate and the account. The list's current row is kept and restored, so the user's
// place does not move.
std::vector<TReceiptRow> TFormRecibos::MarkedReceipts() {
    std::vector<TReceiptRow> out;
    if (!query_ || !query_->Active() || !DataModuleMain) {
        return out;
    }
    query_->DisableControls();
    const int rec = query_->RecNo();
    for (query_->First(); !query_->Eof(); query_->Next()) {
        if (!query_->FieldByName(QStringLiteral("Imprimir"))->AsBoolean()) {
            continue;
        }
        Query row(&DataModuleMain->Connection);
        row.SetSQL(vxReceiptRowSQL());
        row.ParamByName(QStringLiteral("ID_INGRESOS_PLAZOS"))
            .SetValue(query_->FieldByName(QStringLiteral("ID_INGRESOS_PLAZOS"))->Value());
        row.Open();
        if (row.IsEmpty()) {
            continue;  // deleted since the search
        }
        TReceiptRow r;
        // From here on the plain names hold the invoice's values and the "_1" names the customer's
        // or the instalment's. Name and account are taken in both forms, so the bank file code
        // receives the invoice's and the customer's versions.
        r.Numero = Text(row, "Numero");
        r.ID_CLIENTES = Text(row, "ID_CLIENTES");
        r.Nombre = Text(row, "Nombre");
        r.NumeroCuenta = Text(row, "NumeroCuenta");
        r.BIC = Text(row, "BIC");
        r.Nombre_1 = Text(row, "Nombre_1");
        r.NumeroCuenta_1 = Text(row, "NumeroCuenta_1");
        // Costs one more query for each ticked row that names a country; an empty one becomes "ES"
        // without a lookup.
        r.PaisCodigo = CountryCode(Text(row, "Pais"));
        r.SEPAMndId = Text(row, "SEPAMndId");
        // A customer without a mandate date gets an invalid date here, not a substitute.
        r.SEPAMndDate = DateField(row, "SEPAMndDate");
        r.Fecha_1 = DateField(row, "Fecha_1");
        r.Concepto = Text(row, "Concepto");
        r.Importe = row.FieldByName(QStringLiteral("Importe"))->AsFloat();
        out.push_back(r);
    }
    // The position goes back before the controls are enabled, so the grid wakes up on the row the
    // user left.
    query_->SetRecNo(rec);
    query_->EnableControls();
    return out;
}

// Prints the ticked instalments as separate jobs of the same report, without a preview. If no
// search is open or no preview service is set, nothing is printed.
void TFormRecibos::cxButtonListaClick() {
    if (query_ && query_->Active() && DataModuleMain && DocumentFormServices().vxPreview) {
        bool first = true;
        query_->DisableControls();
        const int rec = query_->RecNo();
        for (query_->First(); !query_->Eof(); query_->Next()) {
            if (!query_->FieldByName(QStringLiteral("Imprimir"))->AsBoolean()) {
                continue;
            }
            Query row(&DataModuleMain->Connection);
            row.SetName(QStringLiteral("QueryRecibo"));
            row.SetSQL(vxReceiptRowSQL());
            row.ParamByName(QStringLiteral("ID_INGRESOS_PLAZOS"))
                .SetValue(query_->FieldByName(QStringLiteral("ID_INGRESOS_PLAZOS"))->Value());
            row.Open();
            TReportRequest request;
            request.sInforme = QStringLiteral("16.fr3");
            request.bVistaPrevia = false;
            // The printer dialog opens for the first receipt only: three ticked rows give true,
            // false, false.
            request.bDialogoImprimir = first;
            // The request points to row, which lives for this pass of the loop, so the report has
            // to be finished with it when vxPreview returns.
            request.DataSets = {&DataModuleMain->QueryConfiguracion, &row};
            DocumentFormServices().vxPreview(request);
            first = false;
        }
        query_->SetRecNo(rec);
        query_->EnableControls();
    }
    ButtonAceptar->setEnabled(true);
}

// Runs at every change of the text, so most keystrokes find no customer and leave the form alone.
// Once the text matches a name, QueryClientes stands on that customer and the details are copied
// from there, over whatever was typed in those boxes.
void TFormRecibos::cxTextEditClienteChange() {
    if (!DataModuleMain || !DataModuleMain->QueryClientes.Active()) {
        return;
    }
    DataSet& c = DataModuleMain->QueryClientes;
    if (!c.Locate(QStringLiteral("Nombre"), cxTextEditCliente->currentText())) {
        return;
    }
    // A record in Browse cannot be written to. In Insert or Edit it already can, and it is left in
    // that state.
    if (ClientDataSetLibre.State() == DataSetState::Browse) {
        ClientDataSetLibre.Edit();
    }
    // Most targets have the "_1" ending because the customer's columns come second in the join.
    // Entidad occurs once in the layout and has no ending, and ID_CLIENTES goes to the invoice's
    // field.
    const std::pair<const char*, const char*> copies[] = {
        {"ID_CLIENTES", "ID_CLIENTES"},
        {"Nombre", "Nombre_1"},
        {"Direccion", "Direccion_1"},
        {"CodigoPostal", "CodigoPostal_1"},
        {"Ciudad", "Ciudad_1"},
        {"Provincia", "Provincia_1"},
        {"NIF", "NIF_1"},
        {"NumeroCuenta", "NumeroCuenta_1"},
        {"Entidad", "Entidad"},
    };
    for (const auto& [from, to] : copies) {
        // Empty values are copied too: going from a customer with a NIF to one without clears
        // NIF_1 instead of leaving the earlier number on the receipt.
        ClientDataSetLibre.FieldByName(QLatin1String(to))->SetAsString(Text(c, from));
    }
}

void TFormRecibos::cxButtonLibreClick() {
    if (!DataModuleMain || !DocumentFormServices().vxPreview) {
        return;
    }
    // Brings what the editors still hold into the record. It must come before Post, or the last
    // change could miss the print.
    binderLibre_->UpdateRecord();
    // A report reads stored records only, and the one record is still being inserted: it is posted
    // for the print (else every value prints blank) and put back into editing afterwards.
    if (ClientDataSetLibre.State() == DataSetState::Insert || ClientDataSetLibre.State() == DataSetState::Edit) {
        ClientDataSetLibre.Post();
    }
    TReportRequest request;
    request.sInforme = QStringLiteral("16.fr3");
    // The preview is shown unless the configuration turns it off; without a NoVistaPrevia field it
    // is shown.
    const Field* noPreview = DataModuleMain->QueryConfiguracion.FindField(QStringLiteral("NoVistaPrevia"));
    request.bVistaPrevia = !(noPreview && noPreview->AsBoolean());
    request.bDialogoImprimir = false;
    request.DataSets = {&DataModuleMain->QueryConfiguracion, &ClientDataSetLibre};
    // Puts the record back into editing when the method ends, also when vxPreview throws. From
    // then on it is in Edit and not in Insert, so a second print changes the same record and does
    // not add another.
    struct EditAgain {
        DataSet& d;
        ~EditAgain() {
            if (d.State() == DataSetState::Browse) {
                d.Edit();
            }
        }
    } editAgain{ClientDataSetLibre};
    DocumentFormServices().vxPreview(request);
}

// Fills the SEPA tab from the company's configuration and opens it. Presenter and orderer both
// start as the company itself; pressing the button again overwrites what was typed there, while
// the two combo boxes keep their choice.
void TFormRecibos::cxButtonSEPA19Click() {
    if (DataModuleMain && DataModuleMain->QueryConfiguracion.Active()) {
        const DataSet& c = DataModuleMain->QueryConfiguracion;
        EditPresentador->setText(Text(c, "Nombre"));
        EditOrdenante->setText(Text(c, "Nombre"));
        EditPresentadorNIF->setText(Text(c, "NIF"));
        EditOrdenanteNIF->setText(Text(c, "NIF"));
        EditCCC->setText(Text(c, "NumeroCuenta"));
        EditPresentadorSufijo->setText(Text(c, "Sufijo"));
        EditOrdenanteSufijo->setText(Text(c, "Sufijo"));
    }
    EditFecha->setDate(QDate::currentDate());
    // The page may already be a tab, and it is added only when it is not.
    if (TabControl->indexOf(TabItemSEPA) < 0) {
        TabControl->addTab(TabItemSEPA, S("SEPA"));
    }
    TabControl->setCurrentWidget(TabItemSEPA);
}

// Changing the tab is enough: the signal runs TabControlChange, which removes the SEPA tab.
void TFormRecibos::ButtonCancelarClick() { TabControl->setCurrentWidget(TabItemLista); }

// The country's code by its name; a country that is not known (or none) is taken as Spain, the
// program's own.
QString TFormRecibos::CountryCode(const QString& sNombre) const {
    if (!DataModuleMain || sNombre.trimmed().isEmpty()) {
        return QStringLiteral("ES");
    }
    Query q(&DataModuleMain->Connection);
    q.SetSQL(QStringLiteral("SELECT ID_PAISES FROM PAISES WHERE Nombre = :Nombre"));
    q.ParamByName(QStringLiteral("Nombre")).SetAsString(sNombre);
    q.Open();
    // Both an unknown name and a country stored with a blank code end up as empty text here, and
    // so as "ES" on the next line.
    const QString code = q.IsEmpty() ? QString() : Text(q, "ID_PAISES").trimmed();
    return code.isEmpty() ? QStringLiteral("ES") : code;
}

// Gathers the values for a SEPA file as they stand on the tab. The orderer's editors are not used
// here; they serve Norma 58. The BIC has no editor and comes straight from the configuration.
TSEPAInput TFormRecibos::SEPAInput(const QString& companyCountry) const {
    TSEPAInput in;
    in.sPresentador = EditPresentador->text();
    in.sPresentadorNIF = EditPresentadorNIF->text();
    in.sPresentadorSufijo = EditPresentadorSufijo->text();
    in.sCCC = EditCCC->text();
    // A date box left blank gives an invalid date, which is passed on as it is; the same holds in
    // Norma58Input.
    in.dFecha = DateOf(EditFecha);
    in.sSeqTp = cxComboBoxTipo->currentText();
    // This can be "Norma 58" when the tab shows that entry. ButtonAceptarClick then replaces it,
    // because a SEPA filter chosen in the dialog differs from the preselected 4.
    in.sSchema = cxComboBoxSchema->currentText();
    in.sPaisCodigo = companyCountry;
    in.sBIC = DataModuleMain ? Text(DataModuleMain->QueryConfiguracion, "BIC") : QString();
    in.dtNow = QDateTime::currentDateTime();
    return in;
}

// Unlike SEPAInput this takes both parties, each with its NIF and suffix, and adds the company's
// postal code from the configuration.
TNorma58Input TFormRecibos::Norma58Input() const {
    TNorma58Input in;
    in.sPresentador = EditPresentador->text();
    in.sPresentadorNIF = EditPresentadorNIF->text();
    in.sPresentadorSufijo = EditPresentadorSufijo->text();
    in.sOrdenante = EditOrdenante->text();
    in.sOrdenanteNIF = EditOrdenanteNIF->text();
    in.sOrdenanteSufijo = EditOrdenanteSufijo->text();
    in.sCCC = EditCCC->text();
    in.dFecha = DateOf(EditFecha);
    in.sCodigoPostal = DataModuleMain ? Text(DataModuleMain->QueryConfiguracion, "CodigoPostal") : QString();
    return in;
}

// Returns whether the file was written. A file error is shown to the user here, so a caller that
// gets false has nothing more to report; exceptions of other types pass through.
bool TFormRecibos::WriteFile(const QString& path, const QByteArray& bytes) {
    try {
        vxWriteFileAtomic(path, bytes);
        return true;
    } catch (const EFileError& e) {
        vxMessage(MsgKind::Error, S("No se ha podido escribir el archivo «%1»: %2")
                                      .arg(QDir::toNativeSeparators(path), vxFileErrorText(e.Error())));
    }
    return false;
}

void TFormRecibos::ButtonAceptarClick() {
    // With no scheme chosen yet the dialog still opens on the scheme the tab shows (COR1), so leaving
    // its filter as it is keeps that scheme instead of the first filter's.
    const int preselected = SchemaFilterIndex() != 0 ? SchemaFilterIndex() : cxComboBoxSchema->currentIndex() + 1;
    // Goes into the dialog as the filter to open with and comes back as the one the user left
    // selected. preselected keeps the starting number for the comparison further down. Example: an
    // untouched tab has combo index 1, so both begin as 2, the COR1 filter.
    int filterIndex = preselected;
    const QString proposed = filterIndex == 4 ? QStringLiteral("AEB58.txt") : QStringLiteral("SEPA19.xml");
    QString path = ui::Dialogs().SaveFileName(
        S("Guardar recibos en archivo"), proposed,
        QStringLiteral("SEPA CORE xml|*.xml|SEPA COR1 xml|*.xml|SEPA B2B xml|*.xml|Norma 58|*.txt"), filterIndex);
    // An empty path means the dialog was cancelled. The rows are read after this point, so
    // cancelling runs no queries.
    if (path.isEmpty()) {
        return;
    }
    // The filter chosen in the dialog decides the kind, whatever the name ends with; a name without an
    // ending gets the kind's.
    const bool norma58 = filterIndex == 4;
    // The name "recibos" becomes "recibos.txt" for Norma 58 and "recibos.xml" otherwise, while
    // "recibos.dat" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += norma58 ? QStringLiteral(".txt") : QStringLiteral(".xml");
    }

    const std::vector<TReceiptRow> marked = MarkedReceipts();
    TBankFileReceipts receipts;
    QStringList problems;
    QByteArray bytes;
    try {
        if (norma58) {
            const TNorma58Input in = Norma58Input();
            // The marked rows are first split into those that can be written and the reasons for
            // those left out. The checks and the file then work on the Written part.
            receipts = vxNorma58Receipts(marked);
            problems = vxNorma58Problems(in, marked.empty() ? marked : receipts.Written);
            // The bytes are made only when the checks found nothing, so an empty bytes goes
            // together with a filled problems and is not written to disk.
            if (problems.isEmpty()) {
                bytes = vxNorma58File(in, receipts.Written);
            }
        } else {
            const QString country =
                CountryCode(DataModuleMain ? Text(DataModuleMain->QueryConfiguracion, "Pais") : QString());
            TSEPAInput in = SEPAInput(country);
            // A SEPA filter other than the one the tab preselected names the scheme the user wants.
            if (filterIndex >= 1 && filterIndex <= 3 && filterIndex != preselected) {
                in.sSchema = QStringList{QStringLiteral("CORE"), QStringLiteral("COR1"), QStringLiteral("B2B")}.at(
                    filterIndex - 1);
            }
            receipts = vxSEPAReceipts(in, marked);
            problems = vxSEPAProblems(in, marked.empty() ? marked : receipts.Written);
            if (problems.isEmpty()) {
                bytes = vxSEPAFile(in, receipts.Written);
            }
        }
    } catch (const std::exception& e) {
        // An exception from the file builders counts as one more problem, so it is shown with the
        // others and no file is written.
        problems << QString::fromUtf8(e.what());
    }
    // When rows were marked but none can be written, the checks saw an empty list and may say that
    // nothing is marked. That message is taken out and the real reason put first. The removal
    // compares the whole text, so it must stay identical to the one the checks produce.
    if (!marked.empty() && receipts.Written.empty()) {
        problems.removeAll(QStringLiteral("No hay ningún recibo marcado."));
        problems.prepend(S("Ninguno de los recibos marcados se puede incluir en el archivo."));
    }
    if (!problems.isEmpty()) {
        // The reasons for the rows left out follow the problems, since they often explain them.
        vxMessage(MsgKind::Warning,
                  S("No se ha generado el archivo:\n") + (problems + receipts.LeftOut).join(QLatin1Char('\n')));
        return;
    }
    // The file is written first, and the note about missing receipts appears only if that worked;
    // with 5 marked and 3 written it says 3 of 5. A failed write has already shown its own
    // message.
    if (WriteFile(path, bytes) && !receipts.LeftOut.isEmpty()) {
        vxMessage(MsgKind::Warning,
                  S("Se ha generado el archivo con %1 de los %2 recibos marcados. No se han incluido:\n")
                          .arg(receipts.Written.size())
                          .arg(marked.size()) +
                      receipts.LeftOut.join(QLatin1Char('\n')));
    }
}

void RegisterReceiptsWindow() {
    // Makes the window available by its class name, so this must run before anything asks for it
    // by that name. The factory returns the window already shown, and since it deletes itself on
    // closing, the caller must not delete it after that.
    RegisterWindowClass(QStringLiteral("TFormRecibos"), [](QWidget* parent) -> QWidget* {
        auto* w = new TFormRecibos(parent);
        vxStayAboveWindowsOnTop(*w);
        w->show();
        return w;
    });
}

}  // namespace vx
