/*
 * Builds the window in which one document is edited, with the same controls for the different
 * kinds. The constructor creates three tabs, has BuildGeneral and BuildAdditional fill the first
 * two, fills the notes tab itself and runs FormCreate last; BuildGeneral ends by calling
 * BuildTotals. Controls do not point at a dataset: they carry the name of their field as a
 * property, and the binders and grid models start without a dataset. User actions are wired to
 * handlers of the form, while the toolbars of lines and instalments act on Lines() and
 * Instalments(), which may be null or closed.
 */
#include "app/documents/forms/form_facturacion.h"
#include "platform/ui/date_edit.h"

#include "app/core/data_module_main.h"
#include "app/core/iban.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_list_facturacion.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"
#include "platform/ui/tab_order.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vx {

// Gives a sample text for measuring, not a real amount. True with 2 decimals gives
// "-999.999.999,99 €"; false with 0 gives "-99.999.999 €", as the comma goes together with the
// decimals.
QString vxLargestAmountText(bool total, int decimals) {
    return QStringLiteral("-") + (total ? QStringLiteral("999.999.999") : QStringLiteral("99.999.999")) +
           (decimals > 0 ? QStringLiteral(",") + QString(decimals, QLatin1Char('9')) : QString()) + QStringLiteral(" €");
}

namespace {

// In calendar order, index 0 being January. The names serve as field names too, so translating or
// respelling them here would break the binding of the month boxes.
const char* const kMeses[12] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Ties a box to a field by name only; the property is what links it to the data. Passing a format
// marks the content as a figure, which is also why it is right-aligned; without one the box keeps
// the default alignment.
QLineEdit* BoundEdit(const QString& name, const QString& field, QWidget* parent, const QString& format = {}) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setProperty(ui::kDataFieldProperty, field);
    if (!format.isEmpty()) {
        edit->setProperty(ui::kDisplayFormatProperty, format);
        edit->setAlignment(Qt::AlignRight);
    }
    return edit;
}

// An amount box shows every digit of the largest amount a document of a small business reaches:
// 999.999.999,99 € in the TOTAL box, 99.999.999,99 € in the boxes of its parts (negative too, in
// the configured decimals), so that the form still fits a 1024-pixel screen.
void WideEnoughForLargestAmount(QLineEdit* edit, bool total) {
    // Two decimals apply when there is no data module, the configuration is not open, or its field
    // is missing or null.
    int decimals = 2;
    if (DataModuleMain && DataModuleMain->QueryConfiguracion.Active()) {
        const Field* f = DataModuleMain->QueryConfiguracion.FindField(total ? QStringLiteral("DecimalesTotalMoneda")
                                                                              : QStringLiteral("DecimalesMoneda"));
        if (f && !f->IsNull()) {
            // Keeps the sample text within bounds whatever the configuration holds: 9 counts as 6,
            // and -1 as 0.
            decimals = int(std::clamp<qint64>(f->AsInteger(), 0, 6));
        }
    }
    // Two separate choices meet here. The flag has picked which decimals apply, but the length of
    // the whole part depends on the object name. EditBaseImponible1 uses the decimals of totals
    // and yet is measured with "-99.999.999,99 €"; only EditTOTAL gets the nine-digit sample. The
    // object name must therefore be set before this call, as BoundEdit does.
    const QString largest = vxLargestAmountText(edit->objectName() == QLatin1String("EditTOTAL"), decimals);
    QFont bold = edit->font();
    // Bold is measured for all boxes, because EditTOTAL gets its bold font only after Figure has
    // returned. The plain boxes merely gain a little room.
    bold.setBold(true);  // the TOTAL box is bold
    const int text = QFontMetrics(bold).horizontalAdvance(largest);
    QStyleOptionFrame option;
    // The frame width depends on the style and on the widget's state, so it is asked for this
    // edit. It counts on both sides, with the text margins and 8 spare pixels on top.
    option.initFrom(edit);
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QMargins margins = edit->textMargins();
    edit->setMinimumWidth(text + 2 * frame + margins.left() + margins.right() + 8);
}

// A figure the script computes: shown, never typed.
QLineEdit* Figure(const QString& name, const QString& field, QWidget* parent, const QString& format) {
    QLineEdit* edit = BoundEdit(name, field, parent, format);
    // Only money formats are widened; a percentage such as "vxPercent2d" keeps the default width.
    // "vxMoneyTotal" also selects the decimals of totals.
    if (format.startsWith(QLatin1String("vxMoney"))) {
        WideEnoughForLargestAmount(edit, format == QLatin1String("vxMoneyTotal"));
    }
    // The box is marked by a property here and not with setEnabled. Removing the focus policy also
    // keeps Tab and mouse clicks from landing on a box that takes no input.
    edit->setProperty(kDeshabilitadoProperty, true);
    edit->setFocusPolicy(Qt::NoFocus);
    // Disabled so nobody types over it, but as readable as any figure.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    edit->setPalette(palette);
    return edit;
}

QCheckBox* BoundCheck(const QString& name, const QString& caption, const QString& field, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setProperty(ui::kDataFieldProperty, field);
    return box;
}

// The field name does two jobs: it is the document's field and the key column of the looked-up
// table, so both must be called the same. Field and table are pasted into the SQL text and have to
// be names fixed in the code, as in the calls below.
QComboBox* LookupCombo(const QString& name, const QString& field, const QString& table, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setProperty(ui::kDataFieldProperty, field);
    // The blank first entry lets a document go without a value. It is also the only entry when
    // there is no data module.
    combo->addItem(QString(), QString());
    if (DataModuleMain) {
        vx::Query q(&DataModuleMain->Connection);
        q.SetSQL(QStringLiteral("SELECT %1, Nombre FROM %2 ORDER BY Nombre").arg(field, table));
        q.Open();
        // Reads the table once, while the window is being built; this loop does not pick up
        // records created afterwards.
        for (q.First(); !q.Eof(); q.Next()) {
            // The name is what the user sees and the key goes into the item data, so code must
            // read the item data to get the stored value.
            combo->addItem(q.Fields(1)->AsString(), q.Fields(0)->AsString());
        }
    }
    return combo;
}

QDateEdit* BoundDate(const QString& name, const QString& field, QWidget* parent) {
    auto* date = new ui::DateEdit(parent);
    date->setObjectName(name);
    date->setProperty(ui::kDataFieldProperty, field);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // A date edit cannot be empty, so the minimum date stands for "no date": 01/01/1900 is
    // displayed as the special text. That text is a space because Qt ignores an empty one and
    // would show the date itself. The two settings have to stay together.
    date->setMinimumDate(QDate(1900, 1, 1));
    date->setSpecialValueText(QStringLiteral(" "));
    return date;
}

QAction* NavAction(QToolBar* bar, const QString& name, const QString& caption) {
    QAction* a = bar->addAction(caption);
    a->setObjectName(name);
    return a;
}

}  // namespace

// The factory is passed to the base class by copy, not moved, because it is used again a few lines
// below. list_ points back at the list that opened the form.
TVxDBFormFacturacion::TVxDBFormFacturacion(TVxDBFormListFacturacion* owner, ui::TimerFactory timers)
    : TVxDBForm(owner, timers), list_(owner) {
    setObjectName(QStringLiteral("FormFacturacion"));
    setWindowTitle(QStringLiteral("Facturación"));
    resize(900, 600);
    // An empty factory is accepted and replaced by Qt's own timers.
    timerIBAN_ = (timers ? timers : ui::QtTimerFactory())(50);
    timerIBAN_->SetTimeout([this] { TimerIBANTimer(); });
    // Both binders start without a dataset and belong to the form, which frees them.
    BindSourceDBDetalles = new ui::FieldBinder(nullptr, this);
    BindSourceDBDetalles->setObjectName(QStringLiteral("BindSourceDBDetalles"));
    BindSourceDBPlazos = new ui::FieldBinder(nullptr, this);
    BindSourceDBPlazos->setObjectName(QStringLiteral("BindSourceDBPlazos"));

    auto* layout = new QVBoxLayout(this);
    TabControl = new QTabWidget(this);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    layout->addWidget(TabControl, 1);
    // The pages are created without a parent; addTab hands them to the tab widget, which then owns
    // them.
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("TabItemDatosGenerales"));
    auto* additional = new QWidget;
    additional->setObjectName(QStringLiteral("TabItemDatosAdicionales"));
    auto* notes = new QWidget;
    notes->setObjectName(QStringLiteral("TabItemObservaciones"));
    TabControl->addTab(general, QStringLiteral("Datos generales"));
    TabControl->addTab(additional, QStringLiteral("Datos adicionales"));
    TabControl->addTab(notes, QStringLiteral("Observaciones"));
    BuildGeneral(general);
    BuildAdditional(additional);
    auto* notesLayout = new QVBoxLayout(notes);
    MemoObservaciones = new QPlainTextEdit(notes);
    MemoObservaciones->setObjectName(QStringLiteral("MemoObservaciones"));
    MemoObservaciones->setProperty(ui::kDataFieldProperty, QStringLiteral("Observaciones"));
    notesLayout->addWidget(MemoObservaciones);

    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    CheckBoxProximaVenta = new QCheckBox(QStringLiteral("Preparar próxima venta"), this);
    CheckBoxProximaVenta->setObjectName(QStringLiteral("CheckBoxProximaVenta"));
    // Ticked from the start, so a run of ticket sales goes on until the user clears it.
    CheckBoxProximaVenta->setChecked(true);
    bottom->addWidget(CheckBoxProximaVenta);
    bottom->addStretch(1);
    ButtonStock = new QPushButton(QStringLiteral("Verificar stock"), this);
    ButtonStock->setObjectName(QStringLiteral("ButtonStock"));
    connect(ButtonStock, &QPushButton::clicked, this, [this] { ButtonStockClick(); });
    bottom->addWidget(ButtonStock);
    ButtonAceptar = AddModalButton(QStringLiteral("ButtonAceptar"), QStringLiteral("Aceptar"), 1, this);
    ButtonCancelar = AddModalButton(QStringLiteral("ButtonCancelar"), QStringLiteral("Cancelar"), 2, this);
    bottom->addWidget(ButtonAceptar);
    bottom->addWidget(ButtonCancelar);

    // Stays last, so that the set-up finds the controls of all three tabs already created.
    FormCreate();
}

TVxDBFormFacturacion::~TVxDBFormFacturacion() = default;

// Lays out the first tab from top to bottom: the number and partner beside the conditions, then
// the lines, then the totals. The boxes of tickets, rectifying invoices and scheduled invoices are
// all created, whatever the kind of document.
void TVxDBFormFacturacion::BuildGeneral(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    // Number, series, date, external number and the partner.
    auto* left = new QGridLayout;
    top->addLayout(left, 1);
    // Counts the rows of the left column and advances with the last widget of each row: number 0,
    // external document 1, partner 2, ticket box 3.
    int row = 0;
    left->addWidget(Caption(QStringLiteral("Número:"), page), row, 0);
    auto* numberRow = new QHBoxLayout;
    // No field is given, because the key differs by kind (ID_INGRESOS, ID_TPV and so on) and
    // cannot be fixed while the control is built.
    EditNumero = BoundEdit(QStringLiteral("EditNumero"), QString(), page);
    numberRow->addWidget(EditNumero, 2);
    cxComboBoxSerie = new QComboBox(page);
    cxComboBoxSerie->setObjectName(QStringLiteral("cxComboBoxSerie"));
    cxComboBoxSerie->setToolTip(QStringLiteral("Serie"));
    // The activated signal comes only from a choice by the user, so setting the series from code
    // does not run the handler.
    connect(cxComboBoxSerie, &QComboBox::activated, this, [this] { cxComboBoxSerieChange(); });
    numberRow->addWidget(cxComboBoxSerie, 1);
    LabelFecha = new QLabel(QStringLiteral("Fecha:"), page);
    LabelFecha->setObjectName(QStringLiteral("LabelFecha"));
    numberRow->addWidget(LabelFecha);
    DateEditFecha = BoundDate(QStringLiteral("DateEditFecha"), QStringLiteral("Fecha"), page);
    numberRow->addWidget(DateEditFecha, 2);
    left->addLayout(numberRow, row++, 1);
    LabelDoc = Caption(QStringLiteral("Doc.:"), page);
    LabelDoc->setObjectName(QStringLiteral("LabelDoc"));
    left->addWidget(LabelDoc, row, 0);
    EditDocumentoExterno = BoundEdit(QStringLiteral("EditDocumentoExterno"), QStringLiteral("DocumentoExterno"), page);
    left->addWidget(EditDocumentoExterno, row++, 1);

    // The partner's controls share one parent widget, so they can be shown, hidden or disabled in
    // one step.
    PanelTercero = new QWidget(page);
    PanelTercero->setObjectName(QStringLiteral("PanelTercero"));
    auto* partner = new QGridLayout(PanelTercero);
    partner->setContentsMargins(0, 0, 0, 0);
    partner->addWidget(Caption(QStringLiteral("Nombre fiscal:"), PanelTercero), 0, 0);
    auto* nameRow = new QHBoxLayout;
    DBEditNombre = new QComboBox(PanelTercero);
    DBEditNombre->setObjectName(QStringLiteral("DBEditNombre"));
    DBEditNombre->setEditable(true);
    // Without this, pressing Enter would add the typed name to the drop-down list as if it were a
    // stored partner.
    DBEditNombre->setInsertPolicy(QComboBox::NoInsert);
    DBEditNombre->setProperty(ui::kDataFieldProperty, QStringLiteral("Nombre"));
    // Reacts to typing only: textEdited is not sent when code fills the box, so showing a record
    // does not run this handler. Picking an entry from the list goes to the second handler.
    connect(DBEditNombre->lineEdit(), &QLineEdit::textEdited, this, [this] { DBEditNombreTyping(DBEditNombre); });
    connect(DBEditNombre, &QComboBox::activated, this, [this] { DBEditNombreClosePopup(DBEditNombre); });
    nameRow->addWidget(DBEditNombre, 1);
    EditButtonClientes = new QToolButton(PanelTercero);
    EditButtonClientes->setObjectName(QStringLiteral("EditButtonClientes"));
    EditButtonClientes->setText(QStringLiteral("..."));
    EditButtonClientes->setToolTip(QStringLiteral("Buscar"));
    connect(EditButtonClientes, &QToolButton::clicked, this, [this] { EditButtonClientesClick(); });
    nameRow->addWidget(EditButtonClientes);
    // Carries the partner's key in a hidden box, so that it is bound like the visible fields. The
    // field set here is the customer's.
    EditTercero = BoundEdit(QStringLiteral("EditTercero"), QStringLiteral("ID_CLIENTES"), PanelTercero);
    EditTercero->hide();
    nameRow->addWidget(EditTercero);
    partner->addLayout(nameRow, 0, 1, 1, 3);
    partner->addWidget(Caption(QStringLiteral("Nombre comercial:"), PanelTercero), 1, 0);
    EditNombreComercial = BoundEdit(QStringLiteral("EditNombreComercial"), QStringLiteral("NombreComercial"), PanelTercero);
    partner->addWidget(EditNombreComercial, 1, 1, 1, 3);
    partner->addWidget(Caption(QStringLiteral("Dirección:"), PanelTercero), 2, 0);
    EditDireccion = BoundEdit(QStringLiteral("EditDireccion"), QStringLiteral("Direccion"), PanelTercero);
    partner->addWidget(EditDireccion, 2, 1, 1, 3);
    partner->addWidget(Caption(QStringLiteral("CP y Ciudad:"), PanelTercero), 3, 0);
    EditCodigoPostal = BoundEdit(QStringLiteral("EditCodigoPostal"), QStringLiteral("CodigoPostal"), PanelTercero);
    EditCodigoPostal->setMaximumWidth(90);
    partner->addWidget(EditCodigoPostal, 3, 1);
    EditCiudad = BoundEdit(QStringLiteral("EditCiudad"), QStringLiteral("Ciudad"), PanelTercero);
    partner->addWidget(EditCiudad, 3, 2, 1, 2);
    partner->addWidget(Caption(QStringLiteral("NIF:"), PanelTercero), 4, 0);
    EditNIF = BoundEdit(QStringLiteral("EditNIF"), QStringLiteral("NIF"), PanelTercero);
    partner->addWidget(EditNIF, 4, 1, 1, 2);
    partner->setColumnStretch(2, 1);
    left->addWidget(PanelTercero, row++, 0, 1, 2);
    left->setColumnStretch(1, 1);
    left->setVerticalSpacing(4);
    partner->setVerticalSpacing(4);

    // Conditions, ticket controls, rectification and period, side by side with the partner.
    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    GroupBoxCondiciones = new QGroupBox(QStringLiteral("Condiciones"), page);
    GroupBoxCondiciones->setObjectName(QStringLiteral("GroupBoxCondiciones"));
    auto* conditions = new QGridLayout(GroupBoxCondiciones);
    LabelTarifa = new QLabel(QStringLiteral("Tarifa"), GroupBoxCondiciones);
    LabelTarifa->setObjectName(QStringLiteral("LabelTarifa"));
    ComboBoxTarifa = new QComboBox(GroupBoxCondiciones);
    ComboBoxTarifa->setObjectName(QStringLiteral("ComboBoxTarifa"));
    // These entries have no item data, unlike those of LookupCombo, so the text itself is the
    // value.
    ComboBoxTarifa->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    ComboBoxTarifa->setProperty(ui::kDataFieldProperty, QStringLiteral("Tarifa"));
    ComboBoxTarifa->setFixedWidth(56);
    CheckBoxSinIVA = BoundCheck(QStringLiteral("CheckBoxSinIVA"), QStringLiteral("Sin IVA"), QStringLiteral("SinIVA"), GroupBoxCondiciones);
    CheckBoxPagado = BoundCheck(QStringLiteral("CheckBoxPagado"), QStringLiteral("Pagado"), QStringLiteral("Pagado"), GroupBoxCondiciones);
    // The box is bound to ConIRPF, the yes-or-no field; the field called IRPF is the percentage
    // typed in the totals. In the same way ConRE is the switch, and RE1 to RE3 are percentages.
    CheckBoxIRPF = BoundCheck(QStringLiteral("CheckBoxIRPF"), QStringLiteral("IRPF"), QStringLiteral("ConIRPF"), GroupBoxCondiciones);
    CheckBoxRE = BoundCheck(QStringLiteral("CheckBoxRE"), QStringLiteral("RE"), QStringLiteral("ConRE"), GroupBoxCondiciones);
    CheckBoxRectificativa = BoundCheck(QStringLiteral("CheckBoxRectificativa"), QStringLiteral("Rectificativa"),
                                       QStringLiteral("Rectificativa"), GroupBoxCondiciones);
    CheckBoxTraspasado = BoundCheck(QStringLiteral("CheckBoxTraspasado"), QStringLiteral("Traspasado"),
                                    QStringLiteral("Traspasado"), GroupBoxCondiciones);
    conditions->addWidget(LabelTarifa, 0, 0);
    conditions->addWidget(ComboBoxTarifa, 0, 1);
    conditions->addWidget(CheckBoxSinIVA, 0, 2);
    conditions->addWidget(CheckBoxPagado, 0, 3);
    conditions->addWidget(CheckBoxIRPF, 0, 4);
    conditions->addWidget(CheckBoxRE, 0, 5);
    conditions->addWidget(CheckBoxRectificativa, 1, 0, 1, 3);
    conditions->addWidget(CheckBoxTraspasado, 1, 3, 1, 3);
    conditions->setVerticalSpacing(4);
    // The toggled signal also comes when code changes the box, for instance while a record is
    // shown, so these two handlers must cope with changes the user did not make.
    connect(CheckBoxIRPF, &QCheckBox::toggled, this, [this] { CheckBoxIRPFChange(); });
    connect(CheckBoxRE, &QCheckBox::toggled, this, [this] { CheckBoxREChange(); });
    // Wired twice on purpose of meaning: clicked reports only the user's action, toggled any
    // change of state. On a click Qt sends toggled first, so the Change handler runs before the
    // Click handler.
    connect(CheckBoxRectificativa, &QCheckBox::clicked, this, [this] { CheckBoxRectificativaClick(); });
    connect(CheckBoxRectificativa, &QCheckBox::toggled, this, [this] { CheckBoxRectificativaChange(); });
    right->addWidget(GroupBoxCondiciones);

    GroupBoxTPV = new QGroupBox(page);
    GroupBoxTPV->setObjectName(QStringLiteral("GroupBoxTPV"));
    auto* tpv = new QGridLayout(GroupBoxTPV);
    // Bound to the same field as ComboBoxComercial on the second tab, just as ComboBoxFPago shares
    // its field with ComboEditFormaPago. A change in one has to reach the other through the
    // dataset.
    ComboBoxVendedor = LookupCombo(QStringLiteral("ComboBoxVendedor"), QStringLiteral("ID_COMERCIALES"),
                                   QStringLiteral("COMERCIALES"), GroupBoxTPV);
    ComboBoxFPago = LookupCombo(QStringLiteral("ComboBoxFPago"), QStringLiteral("ID_FORMAS_PAGO"),
                                QStringLiteral("FORMAS_PAGO"), GroupBoxTPV);
    // The amount handed over is typed, so it is a plain bound box; the change is a computed figure
    // and takes no input.
    EditTotalEntrega = BoundEdit(QStringLiteral("EditTotalEntrega"), QStringLiteral("TotalEntrega"), GroupBoxTPV,
                                 QStringLiteral("vxMoneyTotal"));
    EditTotalCambio = Figure(QStringLiteral("EditTotalCambio"), QStringLiteral("TotalCambio"), GroupBoxTPV,
                             QStringLiteral("vxMoneyTotal"));
    tpv->addWidget(Caption(QStringLiteral("Vendedor:"), GroupBoxTPV), 0, 0);
    tpv->addWidget(ComboBoxVendedor, 0, 1);
    tpv->addWidget(Caption(QStringLiteral("F. Pago:"), GroupBoxTPV), 1, 0);
    tpv->addWidget(ComboBoxFPago, 1, 1);
    tpv->addWidget(Caption(QStringLiteral("Total entrega:"), GroupBoxTPV), 2, 0);
    tpv->addWidget(EditTotalEntrega, 2, 1);
    tpv->addWidget(Caption(QStringLiteral("Cambio:"), GroupBoxTPV), 3, 0);
    tpv->addWidget(EditTotalCambio, 3, 1);
    left->addWidget(GroupBoxTPV, row++, 0, 1, 2);
    // By now row is 4, an empty row below the ticket box. It takes the spare height, which keeps
    // the rows above together at the top.
    left->setRowStretch(row, 1);

    GroupBoxRectificativa = new QGroupBox(QStringLiteral("Factura rectificativa"), page);
    GroupBoxRectificativa->setObjectName(QStringLiteral("GroupBoxRectificativa"));
    auto* rect = new QGridLayout(GroupBoxRectificativa);
    rect->addWidget(Caption(QStringLiteral("Número a rectificar:"), GroupBoxRectificativa), 0, 0);
    auto* rectRow = new QHBoxLayout;
    cxDBTextEditRectificativa = BoundEdit(QStringLiteral("cxDBTextEditRectificativa"),
                                          QStringLiteral("ID_INGRESOSRectificacion"), GroupBoxRectificativa);
    // The number of the invoice to rectify is meant to come from the search button beside it, not
    // from the keyboard. The textChanged signal is used because it is also sent when code sets the
    // text, which textEdited is not.
    cxDBTextEditRectificativa->setProperty(kDeshabilitadoProperty, true);
    connect(cxDBTextEditRectificativa, &QLineEdit::textChanged, this, [this] { cxDBTextEditRectificativaChange(); });
    rectRow->addWidget(cxDBTextEditRectificativa, 1);
    SearchEditButtonRectificativa = new QToolButton(GroupBoxRectificativa);
    SearchEditButtonRectificativa->setObjectName(QStringLiteral("SearchEditButtonRectificativa"));
    SearchEditButtonRectificativa->setText(QStringLiteral("..."));
    SearchEditButtonRectificativa->setToolTip(QStringLiteral("Buscar"));
    connect(SearchEditButtonRectificativa, &QToolButton::clicked, this, [this] { SearchEditButtonRectificativaClick(); });
    rectRow->addWidget(SearchEditButtonRectificativa);
    rect->addLayout(rectRow, 0, 1);
    rect->addWidget(Caption(QStringLiteral("Motivo de la rectificación:"), GroupBoxRectificativa), 1, 0);
    EditMotivoRectificacion = BoundEdit(QStringLiteral("EditMotivoRectificacion"), QStringLiteral("MotivoRectificacion"),
                                        GroupBoxRectificativa);
    rect->addWidget(EditMotivoRectificacion, 1, 1);
    right->addWidget(GroupBoxRectificativa);

    GroupBoxPeriodicidad = new QGroupBox(QStringLiteral("Periodicidad"), page);
    GroupBoxPeriodicidad->setObjectName(QStringLiteral("GroupBoxPeriodicidad"));
    auto* period = new QGridLayout(GroupBoxPeriodicidad);
    period->setVerticalSpacing(2);
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(new QLabel(QStringLiteral("Facturar el dia:"), GroupBoxPeriodicidad));
    SpinEditDiaEmision = new QSpinBox(GroupBoxPeriodicidad);
    SpinEditDiaEmision->setObjectName(QStringLiteral("SpinEditDiaEmision"));
    // The spin box cannot show a day outside this range: a stored 0 would appear as 1. Day 31 is
    // accepted here although some months are shorter.
    SpinEditDiaEmision->setRange(1, 31);
    SpinEditDiaEmision->setProperty(ui::kDataFieldProperty, QStringLiteral("DiaEmision"));
    dayRow->addWidget(SpinEditDiaEmision);
    dayRow->addWidget(new QLabel(QStringLiteral("de cada mes"), GroupBoxPeriodicidad));
    dayRow->addStretch(1);
    period->addLayout(dayRow, 0, 0, 1, 5);
    for (int i = 0; i < 12; ++i) {
        const QString month = QString::fromLatin1(kMeses[i]);
        // One name serves three times. For "Enero" the object is called CheckBoxEnero, the caption
        // reads "Enero" and the field is Enero.
        CheckBoxMeses[static_cast<size_t>(i)] = BoundCheck(QStringLiteral("CheckBox") + month, month, month, GroupBoxPeriodicidad);
        period->addWidget(CheckBoxMeses[static_cast<size_t>(i)], 1 + i / 4, i % 4);
    }
    cxButton1 = new QPushButton(QStringLiteral("Todos"), GroupBoxPeriodicidad);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setToolTip(QStringLiteral("Marcar los doce meses"));
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    period->addWidget(cxButton1, 1, 4);
    // Added to the day row after its stretch, so the next invoice date sits at the right-hand end.
    dayRow->addWidget(new QLabel(QStringLiteral("Próxima factura:"), GroupBoxPeriodicidad));
    // Bound to Fecha like DateEditFecha: a scheduled invoice keeps its next issue date in the
    // ordinary document date, the field its list is sorted by.
    DateEditProxima = BoundDate(QStringLiteral("DateEditProxima"), QStringLiteral("Fecha"), GroupBoxPeriodicidad);
    dayRow->addWidget(DateEditProxima);
    right->addWidget(GroupBoxPeriodicidad);
    right->addStretch(1);

    // The lines.
    GroupBoxDetalles = new QGroupBox(QStringLiteral("Lista de conceptos"), page);
    GroupBoxDetalles->setObjectName(QStringLiteral("GroupBoxDetalles"));
    auto* lines = new QVBoxLayout(GroupBoxDetalles);
    auto* bar = new QHBoxLayout;
    NavigatorDetalles = new QToolBar(GroupBoxDetalles);
    NavigatorDetalles->setObjectName(QStringLiteral("NavigatorDetalles"));
    ui::ReachToolBarByTab(*NavigatorDetalles);  // lines are added by keyboard too
    LiveBindingsBindNavigateInsert1 = NavAction(NavigatorDetalles, QStringLiteral("LiveBindingsBindNavigateInsert1"), QStringLiteral("Crear"));
    LiveBindingsBindNavigateEdit1 = NavAction(NavigatorDetalles, QStringLiteral("LiveBindingsBindNavigateEdit1"), QStringLiteral("Modificar"));
    LiveBindingsBindNavigateDelete1 = NavAction(NavigatorDetalles, QStringLiteral("LiveBindingsBindNavigateDelete1"), QStringLiteral("Eliminar"));
    LiveBindingsBindNavigatePost1 = NavAction(NavigatorDetalles, QStringLiteral("LiveBindingsBindNavigatePost1"), QStringLiteral("Aceptar"));
    LiveBindingsBindNavigateCancel1 = NavAction(NavigatorDetalles, QStringLiteral("LiveBindingsBindNavigateCancel1"), QStringLiteral("Cancelar"));
    // Creating and deleting a line go through handlers of the form. The other three actions work
    // directly on the dataset and first check that it exists and is open.
    connect(LiveBindingsBindNavigateInsert1, &QAction::triggered, this, [this] { LiveBindingsBindNavigateInsert1Execute(); });
    connect(LiveBindingsBindNavigateDelete1, &QAction::triggered, this, [this] { LiveBindingsBindNavigateDelete1Execute(); });
    // Editing also needs a current row, hence the extra test for an empty list.
    connect(LiveBindingsBindNavigateEdit1, &QAction::triggered, this, [this] { if (Lines() && Lines()->Active() && !Lines()->IsEmpty()) Lines()->Edit(); });
    connect(LiveBindingsBindNavigatePost1, &QAction::triggered, this, [this] {
        ui::CommitGridEditors(*GridDetalles);  // a value picked in a cell and confirmed at once
        if (Lines() && Lines()->Active()) Lines()->Post();
    });
    connect(LiveBindingsBindNavigateCancel1, &QAction::triggered, this, [this] { if (Lines() && Lines()->Active()) Lines()->Cancel(); });
    bar->addWidget(NavigatorDetalles);
    EditButtonProductos = new QToolButton(GroupBoxDetalles);
    EditButtonProductos->setObjectName(QStringLiteral("EditButtonProductos"));
    EditButtonProductos->setText(QStringLiteral("Buscar producto..."));
    connect(EditButtonProductos, &QToolButton::clicked, this, [this] { EditButtonProductosClick(); });
    bar->addWidget(EditButtonProductos);
    bar->addStretch(1);
    SpeedButtonUp = new QPushButton(QStringLiteral("Subir"), GroupBoxDetalles);
    SpeedButtonUp->setObjectName(QStringLiteral("SpeedButtonUp"));
    SpeedButtonDown = new QPushButton(QStringLiteral("Bajar"), GroupBoxDetalles);
    SpeedButtonDown->setObjectName(QStringLiteral("SpeedButtonDown"));
    connect(SpeedButtonUp, &QPushButton::clicked, this, [this] { SpeedButtonUpClick(); });
    connect(SpeedButtonDown, &QPushButton::clicked, this, [this] { SpeedButtonDownClick(); });
    bar->addWidget(SpeedButtonUp);
    bar->addWidget(SpeedButtonDown);
    lines->addLayout(bar);
    GridDetalles = new QTableView(GroupBoxDetalles);
    GridDetalles->setObjectName(QStringLiteral("GridDetalles"));
    // The model has no dataset yet, so there are no lines to show until one is attached. Making it
    // editable lets the user change values in the cells themselves.
    ModelDetalles = new ui::DataSetTableModel(nullptr, this);
    ModelDetalles->setObjectName(QStringLiteral("ModelDetalles"));
    ModelDetalles->SetEditable(true);
    // Keeps a few lines in sight when the window is low, as the boxes above and below compete for
    // the same height.
    GridDetalles->setMinimumHeight(96);
    ui::LeaveGridWithTab(*GridDetalles);
    GridDetalles->viewport()->installEventFilter(this);  // the description column takes the width left
    lines->addWidget(GridDetalles, 1);
    layout->addWidget(GroupBoxDetalles, 1);

    // Called last because BuildTotals appends its box to the layout of the page, which puts the
    // totals under the lines.
    BuildTotals(page);
}

// Uses one grid: columns 0 and 1 for the discount and IRPF, columns 2 to 6 for the tax table,
// column 7 for the total. The page must already have its layout, since the box is added to it at
// the end.
void TVxDBFormFacturacion::BuildTotals(QWidget* page) {
    GroupBoxTotales = new QGroupBox(page);
    GroupBoxTotales->setObjectName(QStringLiteral("GroupBoxTotales"));
    auto* totals = new QGridLayout(GroupBoxTotales);
    totals->setContentsMargins(6, 4, 6, 4);
    totals->setVerticalSpacing(2);
    const QString money = QStringLiteral("vxMoneyTotal");
    const QString percent = QStringLiteral("vxPercent2d");
    totals->addWidget(Caption(QStringLiteral("Descuento:"), GroupBoxTotales), 0, 0);
    // No member keeps this box; other code can reach it only by its object name or its field.
    totals->addWidget(BoundEdit(QStringLiteral("EditDescuento"), QStringLiteral("Descuento"), GroupBoxTotales, percent), 0, 1);
    LabelIRPF = Caption(QStringLiteral("IRPF:"), GroupBoxTotales);
    LabelIRPF->setObjectName(QStringLiteral("LabelIRPF"));
    totals->addWidget(LabelIRPF, 1, 0);
    EditIRPF = BoundEdit(QStringLiteral("EditIRPF"), QStringLiteral("IRPF"), GroupBoxTotales, percent);
    totals->addWidget(EditIRPF, 1, 1);
    // The percentage above is typed by the user, while the amount it gives is a computed figure.
    EditTotalIRPF = Figure(QStringLiteral("EditTotalIRPF"), QStringLiteral("TotalIRPF"), GroupBoxTotales, money);
    totals->addWidget(EditTotalIRPF, 2, 1);
    const char* titles[] = {"Base imponible", "% IVA", "IVA", "% RE", "RE"};
    // Titles go to columns 2 to 6. The last two are kept in members because they belong to the RE
    // columns and can then be shown or hidden along with EditRE and EditTotalRE.
    for (int c = 0; c < 5; ++c) {
        auto* title = new QLabel(QString::fromUtf8(titles[c]), GroupBoxTotales);
        title->setAlignment(Qt::AlignCenter);
        totals->addWidget(title, 0, 2 + c);
        if (c == 3) {
            LabelPorcentajeRE = title;
            title->setObjectName(QStringLiteral("LabelPorcentajeRE"));
        } else if (c == 4) {
            LabelRE = title;
            title->setObjectName(QStringLiteral("LabelRE"));
        }
    }
    // The document has three numbered sets of tax fields, one for each grid row. With g = 0 the
    // suffix is "1" and the boxes read BaseImponible1, IVA1, TotalIVA1, RE1 and TotalRE1 on row 1;
    // g = 2 gives suffix "3" on row 3. The RE boxes are also stored by g, so index 0 holds RE1.
    for (int g = 0; g < 3; ++g) {
        const QString n = QString::number(g + 1);
        totals->addWidget(Figure(QStringLiteral("EditBaseImponible") + n, QStringLiteral("BaseImponible") + n, GroupBoxTotales, money), 1 + g, 2);
        totals->addWidget(Figure(QStringLiteral("EditIVA") + n, QStringLiteral("IVA") + n, GroupBoxTotales, percent), 1 + g, 3);
        totals->addWidget(Figure(QStringLiteral("EditTotalIVA") + n, QStringLiteral("TotalIVA") + n, GroupBoxTotales, money), 1 + g, 4);
        EditRE[static_cast<size_t>(g)] = Figure(QStringLiteral("EditRE") + n, QStringLiteral("RE") + n, GroupBoxTotales, percent);
        EditTotalRE[static_cast<size_t>(g)] = Figure(QStringLiteral("EditTotalRE") + n, QStringLiteral("TotalRE") + n, GroupBoxTotales, money);
        totals->addWidget(EditRE[static_cast<size_t>(g)], 1 + g, 5);
        totals->addWidget(EditTotalRE[static_cast<size_t>(g)], 1 + g, 6);
    }
    auto* total = new QLabel(QStringLiteral("TOTAL"), GroupBoxTotales);
    total->setAlignment(Qt::AlignCenter);
    QFont bold = total->font();
    bold.setBold(true);
    total->setFont(bold);
    totals->addWidget(total, 0, 7);
    // The object name matters: WideEnoughForLargestAmount recognises this box by it, and under
    // another name the box would be measured for a shorter amount. The width already allows for
    // the bold font set next.
    QLineEdit* sum = Figure(QStringLiteral("EditTOTAL"), QStringLiteral("TOTAL"), GroupBoxTotales, money);
    sum->setFont(bold);
    totals->addWidget(sum, 1, 7);
    page->layout()->addWidget(GroupBoxTotales);
}

// Fills the second tab: the agent and the payment details side by side, and below them the
// instalments, which take the remaining height.
void TVxDBFormFacturacion::BuildAdditional(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);
    GroupBoxComercial = new QGroupBox(QStringLiteral("Comercial"), page);
    GroupBoxComercial->setObjectName(QStringLiteral("GroupBoxComercial"));
    auto* agent = new QGridLayout(GroupBoxComercial);
    ComboBoxComercial = LookupCombo(QStringLiteral("ComboBoxComercial"), QStringLiteral("ID_COMERCIALES"),
                                    QStringLiteral("COMERCIALES"), GroupBoxComercial);
    agent->addWidget(Caption(QStringLiteral("Comercial:"), GroupBoxComercial), 0, 0);
    agent->addWidget(ComboBoxComercial, 0, 1);
    agent->addWidget(Caption(QStringLiteral("Comisión:"), GroupBoxComercial), 1, 0);
    // The commission is typed, not computed, so the box is a plain bound one with a percentage
    // format.
    EditComision = BoundEdit(QStringLiteral("EditComision"), QStringLiteral("Comision"), GroupBoxComercial,
                             QStringLiteral("vxPercent2d"));
    agent->addWidget(EditComision, 1, 1);
    agent->setColumnStretch(1, 1);
    top->addWidget(GroupBoxComercial, 1);

    GroupBoxFormaPago = new QGroupBox(QStringLiteral("Forma de pago"), page);
    GroupBoxFormaPago->setObjectName(QStringLiteral("GroupBoxFormaPago"));
    auto* payment = new QGridLayout(GroupBoxFormaPago);
    ComboEditFormaPago = LookupCombo(QStringLiteral("ComboEditFormaPago"), QStringLiteral("ID_FORMAS_PAGO"),
                                     QStringLiteral("FORMAS_PAGO"), GroupBoxFormaPago);
    // Runs only when the user picks a payment method, so showing a stored document does not
    // trigger the handler.
    connect(ComboEditFormaPago, &QComboBox::activated, this, [this] { ComboEditFormaPagoClosePopup(); });
    payment->addWidget(Caption(QStringLiteral("Forma de pago:"), GroupBoxFormaPago), 0, 0);
    payment->addWidget(ComboEditFormaPago, 0, 1, 1, 3);
    payment->addWidget(Caption(QStringLiteral("IBAN / BIC:"), GroupBoxFormaPago), 1, 0);
    ComboEditIBAN = new QComboBox(GroupBoxFormaPago);
    ComboEditIBAN->setObjectName(QStringLiteral("ComboEditIBAN"));
    // Editable, so an account can be typed as well as picked from the list, and NoInsert keeps
    // typed accounts out of that list. The value is stored in NumeroCuenta.
    ComboEditIBAN->setEditable(true);
    ComboEditIBAN->setInsertPolicy(QComboBox::NoInsert);
    ComboEditIBAN->setProperty(ui::kDataFieldProperty, QStringLiteral("NumeroCuenta"));
    ComboEditIBAN->setMinimumWidth(260);
    // A typed account is handled on Enter or when the box loses the focus, a picked one at once.
    // Both signals can arrive for the same entry, so ComboEditIBANExit must give the same result
    // when it runs twice.
    connect(ComboEditIBAN->lineEdit(), &QLineEdit::editingFinished, this, [this] { ComboEditIBANExit(); });
    connect(ComboEditIBAN, &QComboBox::activated, this, [this] { ComboEditIBANExit(); });
    payment->addWidget(ComboEditIBAN, 1, 1);
    EditBIC = BoundEdit(QStringLiteral("EditBIC"), QStringLiteral("BIC"), GroupBoxFormaPago);
    EditBIC->setMaximumWidth(120);
    payment->addWidget(EditBIC, 1, 2);
    ImageIBAN = new QLabel(GroupBoxFormaPago);
    ImageIBAN->setObjectName(QStringLiteral("ImageIBAN"));
    ImageIBAN->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
    ImageIBAN->setToolTip(QStringLiteral("IBAN correcto"));
    ImageIBAN->setFixedWidth(20);
    // Starts hidden, so that no account is marked as correct before it has been checked.
    ImageIBAN->hide();
    payment->addWidget(ImageIBAN, 1, 3);
    payment->setColumnStretch(1, 1);
    top->addWidget(GroupBoxFormaPago, 2);

    GroupBoxPlazos = new QGroupBox(QStringLiteral("Lista de vencimientos"), page);
    GroupBoxPlazos->setObjectName(QStringLiteral("GroupBoxPlazos"));
    auto* instalments = new QVBoxLayout(GroupBoxPlazos);
    NavigatorPlazos = new QToolBar(GroupBoxPlazos);
    NavigatorPlazos->setObjectName(QStringLiteral("NavigatorPlazos"));
    ui::ReachToolBarByTab(*NavigatorPlazos);
    BindNavigateInsert1 = NavAction(NavigatorPlazos, QStringLiteral("BindNavigateInsert1"), QStringLiteral("Crear"));
    BindNavigateEdit1 = NavAction(NavigatorPlazos, QStringLiteral("BindNavigateEdit1"), QStringLiteral("Modificar"));
    BindNavigateDelete1 = NavAction(NavigatorPlazos, QStringLiteral("BindNavigateDelete1"), QStringLiteral("Eliminar"));
    BindNavigatePost1 = NavAction(NavigatorPlazos, QStringLiteral("BindNavigatePost1"), QStringLiteral("Aceptar"));
    BindNavigateCancel1 = NavAction(NavigatorPlazos, QStringLiteral("BindNavigateCancel1"), QStringLiteral("Cancelar"));
    // Same pattern as the toolbar of the lines: creating and deleting use handlers of the form,
    // and the rest acts on the instalments if they exist and are open.
    connect(BindNavigateInsert1, &QAction::triggered, this, [this] { BindNavigateInsert1Execute(); });
    connect(BindNavigateDelete1, &QAction::triggered, this, [this] { BindNavigateDelete1Execute(); });
    connect(BindNavigateEdit1, &QAction::triggered, this, [this] { if (Instalments() && Instalments()->Active() && !Instalments()->IsEmpty()) Instalments()->Edit(); });
    connect(BindNavigatePost1, &QAction::triggered, this, [this] {
        // The open cell editor has to hand over its value before Post; otherwise the instalment
        // would be saved without the last change.
        ui::CommitGridEditors(*GridPlazos);
        if (Instalments() && Instalments()->Active()) Instalments()->Post();
    });
    connect(BindNavigateCancel1, &QAction::triggered, this, [this] { if (Instalments() && Instalments()->Active()) Instalments()->Cancel(); });
    instalments->addWidget(NavigatorPlazos);
    GridPlazos = new QTableView(GroupBoxPlazos);
    ui::LeaveGridWithTab(*GridPlazos);
    GridPlazos->setObjectName(QStringLiteral("GridPlazos"));
    // Like the model of the lines, it starts without a dataset and is owned by the form, not by
    // the grid.
    ModelPlazos = new ui::DataSetTableModel(nullptr, this);
    ModelPlazos->setObjectName(QStringLiteral("ModelPlazos"));
    ModelPlazos->SetEditable(true);
    instalments->addWidget(GridPlazos, 1);
    auto* sums = new QHBoxLayout;
    sums->addWidget(new QLabel(QStringLiteral("Total a pagar:"), GroupBoxPlazos));
    // Shows the same TOTAL field as the first tab. Because its object name is not EditTOTAL, the
    // box is measured with the shorter sample, "-99.999.999,99 €" with two decimals.
    sums->addWidget(Figure(QStringLiteral("EditTotalPagar"), QStringLiteral("TOTAL"), GroupBoxPlazos, QStringLiteral("vxMoneyTotal")));
    sums->addWidget(new QLabel(QStringLiteral("Total pendiente:"), GroupBoxPlazos));
    sums->addWidget(Figure(QStringLiteral("EditTotalPendiente"), QStringLiteral("TotalPendiente"), GroupBoxPlazos,
                           QStringLiteral("vxMoneyTotal")));
    sums->addStretch(1);
    ButtonGenerar = new QPushButton(QStringLiteral("Regenerar"), GroupBoxPlazos);
    ButtonGenerar->setObjectName(QStringLiteral("ButtonGenerar"));
    // Lets the user ask for the instalments to be generated again, apart from the handler that
    // follows a change of payment method.
    connect(ButtonGenerar, &QPushButton::clicked, this, [this] { ButtonGenerarClick(); });
    sums->addWidget(ButtonGenerar);
    instalments->addLayout(sums);
    layout->addWidget(GroupBoxPlazos, 1);
}

}  // namespace vx
