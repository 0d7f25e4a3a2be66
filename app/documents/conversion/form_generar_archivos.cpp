/*
 * A dialog that finds documents of one type not yet converted, lets the user mark some and runs a
 * stored script to convert them. The origin chosen fixes the table name in sTablaOrigen_, which
 * the destinations, the search, the name picker and the final check depend on. The search fills
 * ADOQueryFromMaster in the data module, and the marks live in that query's cached rows, not in
 * the window. QueryOrigen and QueryDestino are shared in the same way: their current rows stand
 * for the two types chosen, so the handlers move those cursors to match the combos. After
 * construction, SetOrigen must come before FormShow, which derives the rest.
 */
#include "app/documents/conversion/form_generar_archivos.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/core/forms/window_placement.h"
#include "app/core/script_host.h"
#include "app/documents/forms/document_services.h"
#include "platform/data/query.h"
#include "platform/script/vx_script.h"
#include "platform/ui/date_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

namespace {

// Stands for "no date", because a QDateEdit cannot hold a null one. A box showing this date adds
// no condition to the search.
const QDate kEmptyDate(1900, 1, 1);

// Typed as every date box of the program takes it; a blank one opens its calendar at today's month.
QDateEdit* NewDateEdit(QWidget* parent, const char* name) {
    auto* edit = new ui::DateEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Qt shows the special value text only while the date equals the minimum, so the minimum and
    // the blank date must stay the same. The text is one space because an empty string would
    // switch the feature off and show 01/01/1900.
    edit->setMinimumDate(kEmptyDate);
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDate(kEmptyDate);
    return edit;
}

// Returns the widget under its own type, so it can be created, named and stored in its member in
// one expression.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

// Builds the widgets, connects them and only then loads data. No origin is selected on the
// caller's behalf here; SetOrigen and FormShow do that afterwards.
TFormGenerarArchivos::TFormGenerarArchivos(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormGenerarArchivos"));
    setWindowTitle(QStringLiteral("Traspaso de documentos"));
    // Centred on the window it was opened from, which takes the keyboard back when it closes.
    vxPlaceOnShow(
        *this, [this]() -> const QWidget* { return parentWidget() ? parentWidget() : QApplication::activeWindow(); });

    GroupBoxTraspasar = Named(new QGroupBox(QStringLiteral("Traspasar documentos"), this), "GroupBoxTraspasar");
    cxDBLookupComboBoxOrigen = Named(new QComboBox(GroupBoxTraspasar), "cxDBLookupComboBoxOrigen");
    cxDBLookupComboBoxDestino = Named(new QComboBox(GroupBoxTraspasar), "cxDBLookupComboBoxDestino");
    cxDBLookupComboBoxOrigen->setMinimumWidth(220);
    cxDBLookupComboBoxDestino->setMinimumWidth(220);
    auto* kinds = new QHBoxLayout(GroupBoxTraspasar);
    kinds->addWidget(new QLabel(QStringLiteral("De:"), GroupBoxTraspasar));
    kinds->addWidget(cxDBLookupComboBoxOrigen, 1);
    kinds->addSpacing(12);
    kinds->addWidget(new QLabel(QStringLiteral("a:"), GroupBoxTraspasar));
    kinds->addWidget(cxDBLookupComboBoxDestino, 1);

    GroupBoxNombre = Named(new QGroupBox(QStringLiteral("Razón social"), this), "GroupBoxNombre");
    EditNombre = Named(new QLineEdit(GroupBoxNombre), "EditNombre");
    ButtonBuscar = Named(new QToolButton(GroupBoxNombre), "ButtonBuscar");
    ButtonBuscar->setText(QStringLiteral("..."));
    ButtonBuscar->setToolTip(QStringLiteral("Buscar"));
    auto* name = new QHBoxLayout(GroupBoxNombre);
    name->addWidget(new QLabel(QStringLiteral("Nombre:"), GroupBoxNombre));
    name->addWidget(EditNombre, 1);
    name->addWidget(ButtonBuscar);

    GroupBoxFechas = Named(new QGroupBox(QStringLiteral("Fechas"), this), "GroupBoxFechas");
    DateEditInicial = NewDateEdit(GroupBoxFechas, "DateEditInicial");
    DateEditFinal = NewDateEdit(GroupBoxFechas, "DateEditFinal");
    auto* dates = new QFormLayout(GroupBoxFechas);
    dates->addRow(QStringLiteral("Inicial:"), DateEditInicial);
    dates->addRow(QStringLiteral("Final:"), DateEditFinal);

    GroupBoxRango = Named(new QGroupBox(QStringLiteral("Rango numérico"), this), "GroupBoxRango");
    EditDesde = Named(new QLineEdit(GroupBoxRango), "EditDesde");
    EditHasta = Named(new QLineEdit(GroupBoxRango), "EditHasta");
    auto* range = new QFormLayout(GroupBoxRango);
    range->addRow(QStringLiteral("Desde:"), EditDesde);
    range->addRow(QStringLiteral("Hasta:"), EditHasta);

    // The three radio buttons share the dialog as parent, which is what makes Qt treat them as
    // mutually exclusive. Putting one in a container of its own would let two be checked at once.
    RadioButtonPagados = Named(new QRadioButton(QStringLiteral("Pagados"), this), "RadioButtonPagados");
    RadioButtonPendientes = Named(new QRadioButton(QStringLiteral("Pendientes"), this), "RadioButtonPendientes");
    RadioButtonTodos = Named(new QRadioButton(QStringLiteral("Todos"), this), "RadioButtonTodos");
    RadioButtonTodos->setChecked(true);
    BitBtnBuscar = Named(new QPushButton(QStringLiteral("Buscar documentos"), this), "BitBtnBuscar");

    LabelLista = Named(new QLabel(QStringLiteral("Lista de documentos a traspasar"), this), "LabelLista");
    cxGrid = Named(new QTableView(this), "cxGrid");
    ModelLista = new ui::DataSetTableModel(nullptr, this);
    // The whole model is editable; the ReadOnly flags the search sets on the fields are what limit
    // changes to the mark column.
    ModelLista->SetEditable(true);
    cxGrid->setModel(ModelLista);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->verticalHeader()->hide();
    cxGrid->horizontalHeader()->setStretchLastSection(true);
    dxBarButtonCheckAll = Named(new QPushButton(QStringLiteral("Marcar todos"), this), "dxBarButtonCheckAll");
    dxBarButtonUncheckAll = Named(new QPushButton(QStringLiteral("Desmarcar todos"), this), "dxBarButtonUncheckAll");

    CheckBoxIncluirOrigen =
        Named(new QCheckBox(QStringLiteral("Incluir docs. de origen"), this), "CheckBoxIncluirOrigen");
    ButtonAceptar = Named(new QPushButton(QStringLiteral("Traspasar"), this), "ButtonAceptar");
    ButtonCancelar = Named(new QPushButton(QStringLiteral("Cancelar"), this), "ButtonCancelar");
    // Push buttons in a QDialog are auto-default, so Enter in a text box could press one.
    // Switching it off here and on the search button keeps Enter from starting a conversion or a
    // search.
    ButtonAceptar->setAutoDefault(false);
    BitBtnBuscar->setAutoDefault(false);

    auto* filters = new QHBoxLayout;
    filters->addWidget(GroupBoxNombre, 2);
    filters->addWidget(GroupBoxFechas, 1);
    filters->addWidget(GroupBoxRango, 1);
    auto* search = new QHBoxLayout;
    search->addWidget(RadioButtonPagados);
    search->addWidget(RadioButtonPendientes);
    search->addWidget(RadioButtonTodos);
    search->addStretch(1);
    search->addWidget(BitBtnBuscar);
    auto* marks = new QHBoxLayout;
    marks->addWidget(LabelLista);
    marks->addStretch(1);
    marks->addWidget(dxBarButtonCheckAll);
    marks->addWidget(dxBarButtonUncheckAll);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CheckBoxIncluirOrigen);
    bottom->addStretch(1);
    bottom->addWidget(ButtonAceptar);
    bottom->addWidget(ButtonCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBoxTraspasar);
    layout->addLayout(filters);
    layout->addLayout(search);
    layout->addLayout(marks);
    layout->addWidget(cxGrid, 1);
    layout->addLayout(bottom);
    resize(760, 560);

    // The activated signal comes only from a choice by the user, not from setCurrentIndex or from
    // filling a combo. Code that changes a combo itself must therefore bring the dependent state
    // up to date, as FormShow and FillDestinations do.
    connect(cxDBLookupComboBoxOrigen, &QComboBox::activated, this, [this] { cxDBLookupComboBoxOrigenClosePopup(); });
    connect(cxDBLookupComboBoxDestino, &QComboBox::activated, this, [this] { DestinationChanged(); });
    connect(BitBtnBuscar, &QPushButton::clicked, this, [this] { BitBtnBuscarClick(); });
    connect(dxBarButtonCheckAll, &QPushButton::clicked, this, [this] { dxBarButtonCheckAllClick(); });
    connect(dxBarButtonUncheckAll, &QPushButton::clicked, this, [this] { dxBarButtonUncheckAllClick(); });
    connect(ButtonBuscar, &QToolButton::clicked, this, [this] { ButtonBuscarClick(); });
    connect(ButtonAceptar, &QPushButton::clicked, this, [this] { ButtonAceptarClick(); });
    connect(ButtonCancelar, &QPushButton::clicked, this, [this] { ButtonCancelarClick(); });
    // Last, because it writes to the date boxes, the origin combo and the check box created above.
    FormCreate();
}

TFormGenerarArchivos::~TFormGenerarArchivos() {
    // The search list lives in the data module: what this window left in it goes with the window.
    ModelLista->SetDataSet(nullptr);
    if (DataModuleMain) {
        DataModuleMain->ADOQueryFromMaster.Close();
    }
}

// The minimum doubles as the blank value, so a user who really enters 01/01/1900 is taken to have
// left the box empty.
bool TFormGenerarArchivos::IsEmptyDate(const QDateEdit* edit) { return edit->date() == edit->minimumDate(); }

void TFormGenerarArchivos::ClearDate(QDateEdit* edit) { edit->setDate(edit->minimumDate()); }

// Puts the window in its starting state: blank dates, the origin combo filled from QueryOrigen and
// the check box set from the configuration. Without a data module only the dates are cleared and
// the combos stay empty.
void TFormGenerarArchivos::FormCreate() {
    ClearDate(DateEditInicial);
    ClearDate(DateEditFinal);
    if (!DataModuleMain) {
        return;
    }
    DataModuleMain->vxLoadMask(QString(), true);
    TDataModuleMain& dm = *DataModuleMain;
    // Closed and opened again so that the types are read afresh, while QueryDestino is opened only
    // when it is not active yet.
    dm.QueryOrigen.Close();
    dm.QueryOrigen.Open();
    if (!dm.QueryDestino.Active()) {
        dm.QueryDestino.Open();
    }
    cxDBLookupComboBoxOrigen->clear();
    // The walk below moves the cursor of a shared query, so the row it stood on is kept and
    // restored afterwards.
    const int rec = dm.QueryOrigen.RecNo();
    for (dm.QueryOrigen.First(); !dm.QueryOrigen.Eof(); dm.QueryOrigen.Next()) {
        // The description is what the user sees; the type code travels as item data, which
        // Origen() reads and SetOrigen searches.
        cxDBLookupComboBoxOrigen->addItem(
            dm.QueryOrigen.FieldByName(QStringLiteral("DescripcionLoc"))->AsString(),
            dm.QueryOrigen.FieldByName(QStringLiteral("ID_DOCUMENTOS_TIPOS"))->AsString());
    }
    dm.QueryOrigen.SetRecNo(rec);
    // The configured default is applied only if the configuration is open and has this column;
    // otherwise the check box stays unchecked.
    if (dm.QueryConfiguracion.Active()) {
        if (Field* f = dm.QueryConfiguracion.FindField(QStringLiteral("DocumentosOrigen"))) {
            CheckBoxIncluirOrigen->setChecked(f->AsBoolean());
        }
    }
    dm.SetMainConfig(this);
}

// An unknown code makes findData return -1, which leaves nothing selected and Origen() empty. The
// table name and the destinations do not follow until FormShow runs.
void TFormGenerarArchivos::SetOrigen(const QString& sDocID) {
    cxDBLookupComboBoxOrigen->setCurrentIndex(cxDBLookupComboBoxOrigen->findData(sDocID));
}

QString TFormGenerarArchivos::Origen() const { return cxDBLookupComboBoxOrigen->currentData().toString(); }

QString TFormGenerarArchivos::Destino() const { return cxDBLookupComboBoxDestino->currentData().toString(); }

void TFormGenerarArchivos::FormShow() { cxDBLookupComboBoxOrigenClosePopup(); }

// Turns the selected type into its table name. The name is cleared first, so a type that cannot be
// located leaves it empty, which the other handlers read as "no origin". Locate has a second
// effect they rely on: it leaves QueryOrigen on the chosen type, where ButtonBuscarClick reads
// Tipo and the conversion reads the origin type.
void TFormGenerarArchivos::cxDBLookupComboBoxOrigenClosePopup() {
    sTablaOrigen_.clear();
    if (DataModuleMain && DataModuleMain->QueryOrigen.Active() &&
        DataModuleMain->QueryOrigen.Locate(QStringLiteral("ID_DOCUMENTOS_TIPOS"), Origen())) {
        sTablaOrigen_ = DataModuleMain->QueryOrigen.FieldByName(QStringLiteral("Nombre"))->AsString();
    }
    FillDestinations();
}

// Adds every row QueryDestino holds, with no filter of its own, so any narrowing to the current
// origin has to come from the query. It must therefore run after QueryOrigen has been moved.
void TFormGenerarArchivos::FillDestinations() {
    cxDBLookupComboBoxDestino->clear();
    if (!DataModuleMain || sTablaOrigen_.isEmpty()) {
        return;  // an origin without allowed destinations leaves the destination empty
    }
    Query& d = DataModuleMain->QueryDestino;
    if (!d.Active()) {
        d.Open();
    }
    for (d.First(); !d.Eof(); d.Next()) {
        cxDBLookupComboBoxDestino->addItem(d.FieldByName(QStringLiteral("DescripcionLoc"))->AsString(),
                                           d.FieldByName(QStringLiteral("ID_DOCUMENTOS_TIPOS_1"))->AsString());
    }
    // The loop ends past the last row. Going back to the first matches index 0 selected below,
    // since that selection does not trigger DestinationChanged.
    d.First();
    cxDBLookupComboBoxDestino->setCurrentIndex(cxDBLookupComboBoxDestino->count() > 0 ? 0 : -1);
}

// Moves QueryDestino to the chosen type, because the conversion takes the destination from the row
// the query is on, not from the combo.
void TFormGenerarArchivos::DestinationChanged() {
    if (DataModuleMain && DataModuleMain->QueryDestino.Active()) {
        DataModuleMain->QueryDestino.Locate(QStringLiteral("ID_DOCUMENTOS_TIPOS_1"), Destino());
    }
}

// Builds the search from the filters that are filled in and shows the result in the grid. Each
// value is bound as a parameter and stored together with the condition that names it, so the later
// loop sets exactly the parameters the statement contains.
void TFormGenerarArchivos::BitBtnBuscarClick() {
    if (!DataModuleMain || sTablaOrigen_.isEmpty()) {
        return;
    }
    // The table name comes from the document types; only a document table is spliced in.
    if (!IsDocumentTable(sTablaOrigen_)) {
        vxMessage(MsgKind::Error,
                  DataModuleMain->vxLocalize(QStringLiteral("Documento desconocido: ")) + sTablaOrigen_);
        return;
    }
    // Table and column names cannot be bound as parameters, so they are spliced into the text; the
    // table check above has to stay ahead of this.
    const QString key = QStringLiteral("ID_") + sTablaOrigen_;
    // A null Traspasado counts as not converted. The same column then serves as the mark in the
    // grid, and since no row with a 1 is fetched, every list starts unmarked.
    QString sql = QStringLiteral("SELECT * FROM %1 WHERE COALESCE(Traspasado, 0) = 0").arg(sTablaOrigen_);
    QVariantMap values;
    if (!EditNombre->text().isEmpty()) {
        // The name must match exactly, not just in part; the picker behind ButtonBuscar helps to
        // get it right.
        sql += QStringLiteral(" AND Nombre = :Nombre");
        values.insert(QStringLiteral("Nombre"), EditNombre->text());
    }
    // Date-time columns (tickets) compare by their date part, so "Final:" keeps that whole day.
    if (!IsEmptyDate(DateEditInicial)) {
        sql += QStringLiteral(" AND SUBSTR(Fecha, 1, 10) >= :Inicial");
        values.insert(QStringLiteral("Inicial"), DateEditInicial->date().toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (!IsEmptyDate(DateEditFinal)) {
        // With a final date of 04/03/2019, a ticket stored as "2019-03-04 18:30:00" is cut to
        // "2019-03-04" and kept. Compared whole, the longer text would sort after the bound and be
        // lost. Year-first text sorts in date order, which the comparison needs.
        sql += QStringLiteral(" AND SUBSTR(Fecha, 1, 10) <= :Final");
        values.insert(QStringLiteral("Final"), DateEditFinal->date().toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (!EditDesde->text().isEmpty()) {
        // Numbers such as 19AV00003 compare as text: from 19AV00003 to 19AV00010 keeps 19AV00007
        // because the digits are padded to one width. Either bound can be used alone.
        sql += QStringLiteral(" AND %1 >= :Desde").arg(key);
        values.insert(QStringLiteral("Desde"), EditDesde->text());
    }
    if (!EditHasta->text().isEmpty()) {
        sql += QStringLiteral(" AND %1 <= :Hasta").arg(key);
        values.insert(QStringLiteral("Hasta"), EditHasta->text());
    }
    if (RadioButtonPagados->isChecked()) {
        sql += QStringLiteral(" AND Pagado = 1");
    } else if (RadioButtonPendientes->isChecked()) {
        sql += QStringLiteral(" AND COALESCE(Pagado, 0) = 0");
    }
    sql += QStringLiteral(" ORDER BY %1").arg(key);

    Query& list = DataModuleMain->ADOQueryFromMaster;
    // The model lets go of the query before it is closed and given new SQL. If opening fails it
    // stays detached, so the grid is left empty.
    ModelLista->SetDataSet(nullptr);
    list.Close();
    // Marking a row writes to Traspasado, the very column that records a conversion. Cached
    // updates keep those writes in memory; without them a mark alone would flag the document as
    // converted in the database.
    list.CachedUpdates = true;
    list.SetSQL(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        list.ParamByName(it.key()).SetValue(it.value());
    }
    try {
        list.Open();
    } catch (const std::exception& error) {
        vxShowException(error);
        return;
    }
    // Only the mark can be changed, and only in the cache.
    for (int i = 0; i < list.FieldCount(); ++i) {
        list.Fields(i)->ReadOnly = list.Fields(i)->FieldName() != QLatin1String("Traspasado");
    }
    ModelLista->SetDataSet(&list);
    ModelLista->SetColumns(
        {{QStringLiteral("Traspasado"), QStringLiteral("Traspasar"), true, 70, {}},
         {key, QStringLiteral("Número"), true, 120, {}},
         {QStringLiteral("Fecha"), QStringLiteral("Fecha"), true, 100, {}},
         {QStringLiteral("Nombre"), QStringLiteral("Nombre"), true, 250, {}},
         {QStringLiteral("TOTAL"), QStringLiteral("Total"), true, 91, DataModuleMain->sMoneyTotalFormat}});
    for (int c = 0; c < ModelLista->columnCount(); ++c) {
        if (const ui::GridColumn* column = ModelLista->VisibleColumn(c)) {
            cxGrid->setColumnWidth(c, column->Width);
        }
    }
}

// Sets or clears the mark on every row of the list, one cached edit at a time. It does nothing
// before a search, when the query is closed. The callers check that the data module exists.
void TFormGenerarArchivos::SetAllMarks(bool bMark) {
    Query& list = DataModuleMain->ADOQueryFromMaster;
    Field* mark = list.Active() ? list.FindField(QStringLiteral("Traspasado")) : nullptr;
    if (!mark) {
        return;
    }
    const int rec = list.RecNo();
    // Keeps the attached views from following the cursor through every row; the row is restored
    // before they are switched on again.
    list.DisableControls();
    for (list.First(); !list.Eof(); list.Next()) {
        list.Edit();
        mark->ReadOnly = false;
        mark->SetAsBoolean(bMark);
        list.Post();
    }
    list.SetRecNo(rec);
    list.EnableControls();
}

void TFormGenerarArchivos::dxBarButtonCheckAllClick() {
    if (DataModuleMain) {
        SetAllMarks(true);
    }
}

void TFormGenerarArchivos::dxBarButtonUncheckAllClick() {
    if (DataModuleMain) {
        SetAllMarks(false);
    }
}

// Opens a list of customers or suppliers to choose the name from. The current QueryOrigen row
// decides: Tipo "DV" brings customers and anything else suppliers.
void TFormGenerarArchivos::ButtonBuscarClick() {
    if (!DataModuleMain || !DataModuleMain->QueryOrigen.Active() || sTablaOrigen_.isEmpty()) {
        return;
    }
    const bool sales =
        DataModuleMain->QueryOrigen.FieldByName(QStringLiteral("Tipo"))->AsString() == QLatin1String("DV");
    QWidget* widget = CreateListFormByName(sales ? QStringLiteral("TVxDBFormListClientes")
                                                 : QStringLiteral("TVxDBFormListProveedores"));
    // The factory returns a plain QWidget, so a result that is not a list form is deleted and the
    // click has no effect. Deleting a null pointer is harmless.
    auto* picker = dynamic_cast<TVxDBFormList*>(widget);
    if (!picker) {
        delete widget;
        return;
    }
    // The window flags keep the picker a separate window although the dialog owns it. Changing the
    // parent hides a widget, so this comes before show().
    picker->setParent(this, Qt::Window | Qt::WindowStaysOnTopHint);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->resize(696, 480);
    // The picker receives the column name and the edit box up front, because show() returns at
    // once and nothing is read back here.
    picker->TagString = QStringLiteral("Nombre");
    picker->TagObject = EditNombre;
    picker->UpdateActions();
    picker->show();
}

// Collects the marked document numbers in list order, leaving the cursor where it was. The result
// is empty when no list is open or when the list lacks the key column of the current origin table.
QStringList TFormGenerarArchivos::MarkedNumbers() {
    QStringList numbers;
    Query& list = DataModuleMain->ADOQueryFromMaster;
    Field* mark = list.Active() ? list.FindField(QStringLiteral("Traspasado")) : nullptr;
    Field* number = list.Active() ? list.FindField(QStringLiteral("ID_") + sTablaOrigen_) : nullptr;
    if (!mark || !number) {
        return numbers;
    }
    // A check box just clicked may still be an open edit; posting it makes that last mark count.
    if (list.State() != DataSetState::Browse) {
        list.Post();
    }
    const int rec = list.RecNo();
    for (list.First(); !list.Eof(); list.Next()) {
        if (mark->AsBoolean()) {
            numbers << number->AsString();
        }
    }
    list.SetRecNo(rec);
    return numbers;
}

// Runs the conversion script over the marked rows, empties the list and, when Tag is 1, closes
// with a result taken from the database. The script's own answer is not used for that result.
void TFormGenerarArchivos::ButtonAceptarClick() {
    if (!DataModuleMain) {
        return;
    }
    TDataModuleMain& dm = *DataModuleMain;
    dm.vxLoadMask(QString(), true);
    // Blocks a second click while the script is running.
    ButtonAceptar->setEnabled(false);
    // QueryDestino is shared and may have moved since the choice, so it is put back on the
    // selected destination before the script reads it.
    DestinationChanged();
    // Taken before the script runs, since the list is closed afterwards and the final check needs
    // the numbers. The call also posts a pending mark, so the script sees it.
    const QStringList marked = MarkedNumbers();
    {
        script::TVxScript engine;
        Query q(&dm.Connection);
        q.SetSQL(QStringLiteral("SELECT Script FROM SCRIPTS WHERE Nombre = :Nombre"));
        q.ParamByName(QStringLiteral("Nombre")).SetAsString(QStringLiteral("g.fs"));
        q.Open();
        const QString text = q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("Script"))->AsString();
        q.Close();
        // A text that does not compile is not run; the code below still empties the list and, with
        // Tag at 1, finds the documents unconverted.
        if (engine.CompileScript(text, QStringLiteral("g.fs"))) {
            // The option is passed as the text "1" or "0" because the script's host function takes
            // a String.
            RunScript(engine, QStringLiteral("GenerarArchivos"),
                      CheckBoxIncluirOrigen->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    ButtonAceptar->setEnabled(true);
    ModelLista->SetDataSet(nullptr);
    dm.ADOQueryFromMaster.Close();
    // Any Tag other than 1 leaves the window open with an empty list, ready for another search.
    if (Tag != 1) {
        return;
    }
    // The list marks its document converted on OK: only say so when the database records it.
    bool converted = !marked.isEmpty() && IsDocumentTable(sTablaOrigen_);
    // Every number must be recorded as converted, and the first that is not ends the loop: if the
    // second of three still has 0, the third is not queried and the dialog is rejected. No marks
    // at all also means rejection.
    for (const QString& number : marked) {
        if (!converted) {
            break;
        }
        // arg() replaces both %1 with the table name and leaves ?1 alone, which is bound to the
        // number. A null flag reads as 0, not converted.
        converted =
            dm.Connection
                .ExecSQLScalar(
                    QStringLiteral("SELECT COALESCE(Traspasado, 0) FROM %1 WHERE ID_%1 = ?1").arg(sTablaOrigen_),
                    {number})
                .toInt() == 1;
    }
    if (converted) {
        accept();
    } else {
        reject();
    }
}

void TFormGenerarArchivos::ButtonCancelarClick() {
    Tag = 0;
    reject();
}

// Shrinks the dialog to converting one document already in the list. What stays usable is the
// destination, the option to include the origin and the two bottom buttons. The origin remains
// visible but locked, because the list belongs to its table.
void TFormGenerarArchivos::ReduceToOneDocument() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxDBLookupComboBoxOrigen, EditNombre, ButtonBuscar, EditDesde, EditHasta,
                                         DateEditInicial, DateEditFinal, RadioButtonPagados, RadioButtonPendientes,
                                         RadioButtonTodos, BitBtnBuscar, dxBarButtonCheckAll, dxBarButtonUncheckAll}) {
        w->setEnabled(false);
    }
    // Hiding the grid does not affect the conversion, since the marks are read from the query and
    // not from the view.
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBoxNombre, GroupBoxRango, GroupBoxFechas, RadioButtonPagados,
                                                      RadioButtonPendientes, RadioButtonTodos, BitBtnBuscar, LabelLista,
                                                      cxGrid, dxBarButtonCheckAll, dxBarButtonUncheckAll}) {
        w->hide();
    }
    const QSize group = GroupBoxTraspasar->sizeHint();
    // Drops any minimum set earlier so that it cannot hold the window at its old size. A group
    // asking for 500 by 60 then gives a window of 550 by 160, the extra height leaving room for
    // the bottom row.
    setMinimumSize(0, 0);
    resize(group.width() + 50, group.height() + 100);
}

// Opens the dialog without blocking and returns it at once. It deletes itself on closing, so the
// pointer must not be used after that, and its destructor also closes the shared search list.
TFormGenerarArchivos* vxShowFormGenerarArchivos(QWidget* parent, const QString& sDocID) {
    auto* form = new TFormGenerarArchivos(parent);
    form->setWindowFlags(form->windowFlags() | Qt::Window);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->SetOrigen(sDocID);
    form->FormShow();
    vxStayAboveWindowsOnTop(*form);
    form->show();
    return form;
}

}  // namespace vx
