// The document edit form's creation, showing, closing and event handlers.
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/iban.h"
#include "app/core/forms/form_registry.h"
#include "app/core/utilities.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_facturacion.h"
#include "app/documents/forms/form_list_facturacion.h"
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include <optional>
#include <QTableView>
#include <QToolButton>

namespace vx {

namespace {

// These are column names of the scheduled documents table, looked up by text, so the spelling must
// match the columns exactly. A new scheduled document sets all twelve to false, and cxButton1Click
// sets them to true.
const char* const kMonthFields[12] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                      "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

// Null when there is no data module, the configuration query is closed or the column does not
// exist. ConfigText and ConfigFlag turn that null into empty text and false, so a missing setting
// reads as one that is off.
Field* ConfigField(const char* name) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return nullptr;
    }
    return DataModuleMain->QueryConfiguracion.FindField(QLatin1String(name));
}
QString ConfigText(const char* name) {
    Field* f = ConfigField(name);
    return f ? f->AsString() : QString();
}
bool ConfigFlag(const char* name) {
    Field* f = ConfigField(name);
    return f && f->AsBoolean();
}
// All line break styles become a plain newline before the split; blank lines are dropped and the
// others trimmed. The setting "A\r\n\r\n B " gives A and B. An unset setting gives an empty list,
// which FormShowDocument uses to hide the series combo.
QStringList ConfigLines(const char* name) {
    QString text = ConfigText(name);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            lines << line.trimmed();
        }
    }
    return lines;
}

// Only a dataset in browse state is switched to editing. One already inserting or editing is left
// alone, so a pending record is not disturbed, and a closed one is ignored.
void EnsureEditing(DataSet& d) {
    if (d.Active() && d.State() == DataSetState::Browse) {
        d.Edit();
    }
}

// Tables differ in their columns, so a field the table lacks is skipped without an error. The
// caller must have put the dataset in an editing state first.
void SetIfPresent(DataSet& d, const QString& name, const QVariant& value) {
    if (Field* f = d.FindField(name)) {
        f->SetValue(value);
    }
}

// The binding of a widget (and of those below it) is switched off: its field is not the table's.
void Unbound(QWidget* w) {
    w->setProperty(ui::kDataFieldProperty, QString());
    // findChildren searches the whole tree below the widget, so one call on a group box covers
    // nested panels too.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        child->setProperty(ui::kDataFieldProperty, QString());
    }
}

// The description column edits through a product type-ahead combo unless plain text is asked for.
// Every other cell is drawn and edited by the delegate the grid had.
class DescripcionDelegate : public QStyledItemDelegate {
public:
    // The parent owns this delegate, while the previous one is only borrowed.
    DescripcionDelegate(QAbstractItemDelegate* previous, QObject* parent)
        : QStyledItemDelegate(parent), previous_(previous) {}
    // Set from NoListaProductos whenever FormShowDocument runs; editors opened after that follow
    // it.
    bool PlainText = false;
    // Handed to every product combo as its vxHint property. It holds the search SQL and the name
    // of its parameter source.
    QString Hint;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        previous_ ? previous_->paint(painter, option, index) : QStyledItemDelegate::paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return previous_ ? previous_->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The column is recognised by its field name, not its index, so columns added or hidden
        // later do not break the test.
        if (PlainText || index.data(ui::DataSetTableModel::FieldNameRole).toString() != QLatin1String("Descripcion")) {
            return previous_ ? previous_->createEditor(parent, option, index)
                             : QStyledItemDelegate::createEditor(parent, option, index);
        }
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("ComboEditProductos"));
        combo->setEditable(true);
        // Without this, pressing Enter would add the typed text to the drop-down as if it were a
        // product.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setProperty("vxHint", Hint);
        // textEdited fires for the user's typing only, so the text put in by setEditorData starts
        // no product search. The combo is the context object, so the connection ends with the
        // editor.
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [combo] {
            if (DataModuleMain) {
                DataModuleMain->ComboEditTyping(combo);
            }
        });
        // A product chosen from the drop-down ends the cell's edit, so the line takes it now.
        auto* self = const_cast<DescripcionDelegate*>(this);
        QObject::connect(combo, &QComboBox::activated, self, [self, combo] {
            // The commit must come first: closing lets the view dispose of the editor, and
            // setModelData reads its text from there.
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // Only the edit text is set. The cell's description need not be among the combo's
            // items.
            combo->setEditText(index.data(Qt::EditRole).toString());
            return;
        }
        previous_ ? previous_->setEditorData(editor, index) : QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // The text is saved, not the selected item, so a free description that matches no
            // product is kept as typed.
            model->setData(index, combo->currentText());
            return;
        }
        previous_ ? previous_->setModelData(editor, model, index)
                  : QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // Setting a new delegate on a view does not delete the old one, so this pointer stays valid as
    // long as the old delegate's own parent lives. It may be null, in which case the standard
    // delegate behaviour is used.
    QAbstractItemDelegate* previous_;
};

}  // namespace

// Widens a column until its bold title fits. A title 60 pixels wide with a requested width of 70
// gives 84, while a request of 100 stays 100. Zero or less comes back unchanged, which keeps the
// hidden key columns at width 0.
int FitTitle(const QTableView& grid, const QString& title, int width) {
    if (width <= 0) {
        return width;
    }
    QFont font = grid.horizontalHeader()->font();
    font.setBold(true);
    // Room for the sort mark beside the title.
    return std::max(width, QFontMetrics(font).horizontalAdvance(title) + 24);
}

// The master dataset belongs to the owning list, so this form edits the list's own record. It is
// null without a list, so callers check it before use; a non-null result also means that list_ is
// set.
DataSet* TVxDBFormFacturacion::Master() const { return list_ ? &list_->ClientDataSetMaster : nullptr; }
DataSet* TVxDBFormFacturacion::Lines() const { return BindSourceDBDetalles->DataSet(); }
// Null for scheduled invoices once TakeDataSets has detached the source, so the instalment
// handlers must test it.
DataSet* TVxDBFormFacturacion::Instalments() const { return BindSourceDBPlazos->DataSet(); }

// --- creation ----------------------------------------------------------------------------------------

void TVxDBFormFacturacion::FormCreate() {
    // 1. Table and key of the owning list.
    sTabla = list_ ? list_->sTabla : QString();
    sClave = list_ ? list_->sClave : QString();
    // 2. What this table shows.
    ApplyTableRules();
    // 3. The number edit.
    EditNumero->setProperty(ui::kDataFieldProperty, sClave);
    // 4. Type-ahead hints; purchase documents name a supplier.
    const bool purchase = IsPurchaseTable(sTabla);
    DBEditNombre->setProperty("vxHint",
                              QStringLiteral("SQL=SELECT Nombre FROM %1 WHERE Nombre LIKE :KeyFrom OR "
                                             "NombreComercial LIKE :KeyFrom LIMIT 8,KeyFrom=Nombre")
                                  .arg(purchase ? QStringLiteral("PROVEEDORES") : QStringLiteral("CLIENTES")));
    // The same edit holds a supplier or a customer code. Its field is chosen here because
    // BindChildren below needs the final name.
    EditTercero->setProperty(ui::kDataFieldProperty,
                             purchase ? QStringLiteral("ID_PROVEEDORES") : QStringLiteral("ID_CLIENTES"));
    // 5. The company's accounts and the IBAN image.
    ComboEditIBAN->addItems(ConfigLines("NumeroCuenta"));
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    // Binding comes after ApplyTableRules and the field names above, so that the cleared bindings
    // and the table's own key field are already in place.
    BindSourceDBMaster->BindChildren(this);
    RefreshIBANImage(ComboEditIBAN->currentText());
}

// Decides from the table name which controls are shown. A control switched off also loses its
// field binding, and switching it on again does not restore the name, so this runs once, before
// BindChildren. For ALBARANES, for example, the commercial group and the Traspasado box stay,
// while the TPV, rectifying and periodicity controls go.
void TVxDBFormFacturacion::ApplyTableRules() {
    const bool ingresos = sTabla == QLatin1String("INGRESOS");
    const bool quote = sTabla == QLatin1String("PRESUPUESTOS") || sTabla == QLatin1String("ALBARANES");
    const bool tpv = sTabla == QLatin1String("TPV");
    const bool scheduled = sTabla == QLatin1String("INGRESOS_PROGRAMADOS");
    const bool purchase = IsPurchaseTable(sTabla);

    auto show = [](QWidget* w, bool on) {
        w->setVisible(on);
        if (!on) {
            Unbound(w);
        }
    };
    show(LabelDoc, purchase);
    show(EditDocumentoExterno, purchase);
    show(LabelTarifa, !purchase);
    show(ComboBoxTarifa, !purchase);
    show(GroupBoxComercial, ingresos || quote || scheduled);
    show(CheckBoxRectificativa, ingresos);
    // Purchase tables show this box too, except GASTOS.
    show(CheckBoxTraspasado, quote || tpv || (purchase && sTabla != QLatin1String("GASTOS")));
    show(GroupBoxTPV, tpv);
    show(CheckBoxProximaVenta, tpv);
    show(GroupBoxPeriodicidad, scheduled);
    // The group keeps its bindings for INGRESOS only, but starts hidden for every table.
    // FormShowDocument and the rectifying box handlers reveal it later.
    if (!ingresos) {
        Unbound(GroupBoxRectificativa);
    }
    GroupBoxRectificativa->hide();
    if (tpv) {
        show(CheckBoxIRPF, false);
        show(CheckBoxRE, false);
        // Hidden directly and not through show, so the fields inside the panel keep their
        // bindings.
        PanelTercero->hide();
    }
    // Scheduled documents carry no date of their own: FormShowDocument clears Fecha on creation,
    // and TakeDataSets detaches the instalments.
    if (scheduled) {
        show(LabelFecha, false);
        show(DateEditFecha, false);
        GroupBoxPlazos->hide();
    }
    // Ticked by default, so accepting a new ticket leads on to the next one unless the user clears
    // the box.
    CheckBoxProximaVenta->setChecked(true);
}

// Connects both grids to their datasets and describes their columns. The key columns are built
// from sClave, so FormCreate must have set it: ID_INGRESOS gives ID_INGRESOS_DATOS for the lines
// and ID_INGRESOS_PLAZOS for the instalments.
void TVxDBFormFacturacion::TakeDataSets() {
    const QString money = QStringLiteral("vxMoney");
    const QString percent = QStringLiteral("vxPercent2d");
    auto format = [](const QString& f) {
        // Without a data module the format name itself is used, unresolved.
        return DataModuleMain ? vxResolveDisplayFormat(f, DataModuleMain->Formats()) : f;
    };
    auto column = [&](const QString& field, const QString& title, int width, bool visible = true,
                      const QString& fmt = {}) {
        ui::GridColumn c;
        c.FieldName = field;
        c.Title = title;
        c.Width = width;
        c.Visible = visible;
        c.DisplayFormat = format(fmt);
        c.Width = FitTitle(*GridDetalles, title, width);
        return c;
    };
    // The user's own label titles the batch column. The column is created hidden, and
    // FormShowDocument shows it when a label is configured.
    const QString lote = ConfigText("EtiquetaLote");
    ModelDetalles->SetDataSet(BindSourceDBDetalles->DataSet());
    ModelDetalles->SetColumns({
        column(sClave, sClave, 0, false),
        column(sClave + QStringLiteral("_DATOS"), sClave + QStringLiteral("_DATOS"), 0, false),
        column(QStringLiteral("Posicion"), QStringLiteral("Posicion"), 0, false),
        column(QStringLiteral("ID_PRODUCTOS"), QStringLiteral("Código"), 100),
        column(QStringLiteral("Lote"), lote.isEmpty() ? QStringLiteral("Lote") : lote, 90, false),
        column(QStringLiteral("Descripcion"), QStringLiteral("Descripción"), 200),
        column(QStringLiteral("Cantidad"), QStringLiteral("Cantidad"), 70),
        column(QStringLiteral("Precio"), QStringLiteral("Precio"), 91, true, money),
        column(QStringLiteral("Descuento"), QStringLiteral("Descuento"), 70, true, percent),
        column(QStringLiteral("IVA"), QStringLiteral("IVA"), 60, true, percent),
        column(QStringLiteral("Importe"), QStringLiteral("Importe"), 91, true, money),
    });
    ui::AttachGrid(*GridDetalles, *ModelDetalles);
    GridDetalles->horizontalHeader()->setSectionsMovable(false);
    // 4. (of the creation) The product type-ahead of the description column.
    auto* descripcion = new DescripcionDelegate(GridDetalles->itemDelegate(), GridDetalles);
    descripcion->Hint =
        QStringLiteral("SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :KeyFrom LIMIT 8,KeyFrom=Nombre");
    GridDetalles->setItemDelegate(descripcion);
    if (sTabla != QLatin1String("INGRESOS_PROGRAMADOS")) {
        ModelPlazos->SetDataSet(BindSourceDBPlazos->DataSet());
        ModelPlazos->SetColumns({
            column(sClave, sClave, 0, false),
            column(sClave + QStringLiteral("_PLAZOS"), sClave + QStringLiteral("_PLAZOS"), 0, false),
            column(QStringLiteral("Posicion"), QStringLiteral("Posicion"), 0, false),
            column(QStringLiteral("Fecha"), QStringLiteral("Fecha"), 100),
            column(QStringLiteral("Concepto"), QStringLiteral("Concepto"), 300),
            column(QStringLiteral("Importe"), QStringLiteral("Importe"), 100, true, QStringLiteral("vxMoneyTotal")),
            column(QStringLiteral("Pagado"), QStringLiteral("Pagado"), 60),
        });
        ui::AttachGrid(*GridPlazos, *ModelPlazos);
    } else {
        BindSourceDBPlazos->SetDataSet(nullptr);  // scheduled invoices have no instalments
    }
}

// --- showing and closing -------------------------------------------------------------------------------

void TVxDBFormFacturacion::showEvent(QShowEvent* event) {
    TVxDBForm::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Acting on them would run the creation steps again and give an open document a new
    // number.
    if (!event->spontaneous()) {
        FormShowDocument();
    }
}

// Prepares the controls for the current record whenever the program shows the form. Tag decides
// the path: raCreate fills in defaults and draws a number, anything else only displays what is
// stored. Without an open master nothing is touched.
void TVxDBFormFacturacion::FormShowDocument() {
    DataSet* master = Master();
    if (!master || !master->Active()) {
        return;
    }
    // 1. RE and IRPF displays follow their boxes.
    CheckBoxREChange();
    CheckBoxIRPFChange();
    // 2. Lines in position order.
    if (auto* lines = dynamic_cast<ClientDataSet*>(Lines()); lines && lines->Active()) {
        // MoveLine depends on this order, because it treats the row before or after the current
        // one as the neighbour in position.
        lines->SetIndexFieldNames(QStringLiteral("Posicion"));
    }
    // 3. The configured series.
    const QStringList series = ConfigLines("Series");
    // Emptying and refilling the combo changes its selection. The signals are held back so that
    // this cannot reach cxComboBoxSerieChange, which would renumber the document.
    cxComboBoxSerie->blockSignals(true);
    cxComboBoxSerie->clear();
    cxComboBoxSerie->addItems(series);
    cxComboBoxSerie->setVisible(!series.isEmpty());
    cxComboBoxSerie->blockSignals(false);
    CheckBoxRectificativa->setEnabled(false);

    if (Tag == raCreate) {
        // 4. A new (or copied) document.
        cxComboBoxSerie->setCurrentIndex(series.isEmpty() ? -1 : 0);
        EnsureEditing(*master);
        Renumber(sSerie);
        if (Field* f = master->FindField(QStringLiteral("Fecha"))) {
            // A copied document also gets today's date in place of the one it was copied with.
            f->SetAsDate(QDate::currentDate());
        }
        SetIfPresent(*master, QStringLiteral("Traspasado"), false);
        // The party column tells sales from purchases: a table with ID_CLIENTES takes the IRPF
        // defaults, one with ID_PROVEEDORES the RE flag.
        if (master->FindField(QStringLiteral("ID_CLIENTES"))) {
            const bool irpf = ConfigFlag("ConIRPF");
            SetIfPresent(*master, QStringLiteral("ConIRPF"), irpf);
            if (irpf) {
                SetIfPresent(*master, QStringLiteral("IRPF"), ConfigField("IRPF")->Value());
            }
        } else if (master->FindField(QStringLiteral("ID_PROVEEDORES"))) {
            SetIfPresent(*master, QStringLiteral("ConRE"), ConfigFlag("ConRE"));
        }
        if (sTabla == QLatin1String("TPV")) {
            // closeEvent stored these two values from the last accepted ticket. An empty one is
            // written as null, not as empty text.
            SetIfPresent(*master, QStringLiteral("ID_COMERCIALES"),
                         sComercial.isEmpty() ? QVariant() : QVariant(sComercial));
            SetIfPresent(*master, QStringLiteral("ID_FORMAS_PAGO"),
                         sFormaPago.isEmpty() ? QVariant() : QVariant(sFormaPago));
        }
        if (sTabla == QLatin1String("INGRESOS")) {
            // The box was disabled above, so a document can be made rectifying only while it is
            // being created.
            CheckBoxRectificativa->setEnabled(true);
            GroupBoxRectificativa->setVisible(CheckBoxRectificativa->isChecked());
        }
        if (sTabla == QLatin1String("INGRESOS_PROGRAMADOS")) {
            // The schedule starts with no date, day 1 and no month chosen. FieldByName is used
            // because these columns are required here, unlike the optional ones above.
            master->FieldByName(QStringLiteral("Fecha"))->Clear();
            master->FieldByName(QStringLiteral("DiaEmision"))->SetAsInteger(1);
            for (const char* month : kMonthFields) {
                master->FieldByName(QLatin1String(month))->SetAsBoolean(false);
            }
        }
    } else {
        // 5. An existing document shows the series its number has.
        Field* key = master->FindField(sClave);
        const QString found = DataModuleMain && key ? DataModuleMain->GetSerie(key->AsString()) : QString();
        cxComboBoxSerie->blockSignals(true);
        // A series that is no longer configured is not found and gives -1, which leaves the combo
        // blank. The signals are blocked because merely showing a document must not change its
        // number.
        cxComboBoxSerie->setCurrentIndex(found.isEmpty() ? -1 : series.lastIndexOf(found));
        cxComboBoxSerie->blockSignals(false);
    }
    // 6. Product list and batch column.
    if (auto* d = dynamic_cast<DescripcionDelegate*>(GridDetalles->itemDelegate())) {
        d->PlainText = ConfigFlag("NoListaProductos");
    }
    ModelDetalles->SetColumnVisible(QStringLiteral("Lote"), !ConfigText("EtiquetaLote").isEmpty());
    // 7. The number as shown.
    if (Field* key = master->FindField(sClave)) {
        // Read after the creation branch, so a new document records the number just drawn for it.
        sOldKeyValue = key->AsString();
    }
    // 8. User-defined columns, once.
    if (!bShow) {
        bShow = true;
        // Without a registered service the grids keep just the standard columns.
        if (const auto& add = DocumentFormServices().AddFieldsToGrid) {
            add(*this, *GridDetalles, *ModelDetalles, sTabla + QStringLiteral("_DATOS"));
            if (sTabla != QLatin1String("INGRESOS_PROGRAMADOS")) {
                add(*this, *GridPlazos, *ModelPlazos, sTabla + QStringLiteral("_PLAZOS"));
            }
        }
    }
    // 9. The IBAN image.
    RefreshIBANImage(ComboEditIBAN->currentText());
    // Comes last, since showing the batch column or adding user columns changes the width left for
    // the description.
    FormResize();
}

// The base class does the real closing and may refuse it by ignoring the event. Around that call
// this handler opens a transaction for an OK close and commits it when the close is accepted. For
// tickets it then remembers the agent and payment method and may start the next one.
void TVxDBFormFacturacion::closeEvent(QCloseEvent* event) {
    const bool tpv = sTabla == QLatin1String("TPV");
    // Creation mode alone is not enough: the list's old key must also be the literal text NULL.
    // This and the modal result are read up front, so the tests below use the state in which the
    // close began.
    const bool newTicket = tpv && Tag == raCreate && list_ && list_->sOldKeyValue == QLatin1String("NULL");
    const int result = ModalResult();
    {
        // Stock, purchase prices and the document are one change: the script's stock movements
        // and the apply share this transaction, so a declined question, a script error or a
        // refused apply leaves the database as it was.
        std::optional<Transaction> tx;
        if (result == mrOk && DataModuleMain && DataModuleMain->Connection.Connected()) {
            tx.emplace(DataModuleMain->Connection);
        }
        TVxDBForm::closeEvent(event);
        // If the base class refused the close, the transaction leaves this block without a commit.
        if (tx && event->isAccepted()) {
            try {
                tx->Commit();
            } catch (const std::exception& error) {
                vxMessage(MsgKind::Error, QString::fromUtf8(error.what()));
                // A failed commit keeps the form open, and returning here skips the ticket steps
                // below.
                event->ignore();
                return;
            }
        }
    }
    // Reached after the block has ended, so the transaction is over before another ticket can be
    // started.
    if (!event->isAccepted() || !tpv || result != mrOk) {
        return;
    }
    DataSet* master = Master();
    if (master && master->Active()) {
        Field* agent = master->FindField(QStringLiteral("ID_COMERCIALES"));
        Field* payment = master->FindField(QStringLiteral("ID_FORMAS_PAGO"));
        // Kept for FormShowDocument, which writes them into the next new ticket.
        sComercial = agent ? agent->AsString() : QString();
        sFormaPago = payment ? payment->AsString() : QString();
    }
    if (newTicket && CheckBoxProximaVenta->isChecked() && OnNextTicket) {
        OnNextTicket();
    }
}

void TVxDBFormFacturacion::resizeEvent(QResizeEvent* event) {
    TVxDBForm::resizeEvent(event);
    FormResize();
}

bool TVxDBFormFacturacion::eventFilter(QObject* watched, QEvent* event) {
    // The viewport can change size while the form does not, for example when a scroll bar appears.
    // The event is still passed on to the base class.
    if (watched == GridDetalles->viewport() && event->type() == QEvent::Resize) {
        FormResize();
    }
    return TVxDBForm::eventFilter(watched, event);
}

// Gives the description column whatever the other columns leave free, but at least 100 pixels.
// With a viewport of 800 and 500 taken it gets 298; with a viewport of 500 it gets 100 and the
// grid scrolls. Before the columns exist there is nothing to size.
void TVxDBFormFacturacion::FormResize() {
    const int column = ModelDetalles->ColumnOfField(QStringLiteral("Descripcion"));
    if (column < 0) {
        return;
    }
    int others = 0;
    // Hidden columns report a width of 0, so they need no special case.
    for (int c = 0; c < ModelDetalles->columnCount(); ++c) {
        if (c != column) {
            others += GridDetalles->columnWidth(c);
        }
    }
    // The visible area, without the grid's frame and row header.
    GridDetalles->setColumnWidth(column, std::max(100, GridDetalles->viewport()->width() - others - 2));
}

// --- requests ------------------------------------------------------------------------------------------

void TVxDBFormFacturacion::RequestField(DataSet& dataSet, const QString& field) {
    if (Field* f = dataSet.Active() ? dataSet.FindField(field) : nullptr; f && list_) {
        list_->DataSourceMasterDataChange(nullptr, f);
    }
}

void TVxDBFormFacturacion::RequestCall(const QString& function, const QString& argument) {
    if (list_) {
        // The list is passed by address and lives only until this call returns, so the handler
        // must not keep the pointer.
        const QStringList request{function, argument};
        list_->DataSourceMasterDataChange(&request, nullptr);
    }
}

// Builds text such as "Tabla=INGRESOS, Clave=A1". The key is the list's old key value, not the
// number currently in the edit.
QString TVxDBFormFacturacion::KeyArgument() const {
    return QStringLiteral("Tabla=") + sTabla + QStringLiteral(", Clave=") + (list_ ? list_->sOldKeyValue : QString());
}

void TVxDBFormFacturacion::ButtonStockClick() { RequestCall(QStringLiteral("VerificarStock"), KeyArgument()); }

void TVxDBFormFacturacion::ButtonGenerarClick() {
    if (Master()) {
        // Presents the payment method as changed, although the user only pressed the button.
        RequestField(*Master(), QStringLiteral("ID_FORMAS_PAGO"));
    }
}

void TVxDBFormFacturacion::EditButtonClientesClick() {
    RequestCall(QStringLiteral("SeleccionarTercero"),
                IsPurchaseTable(sTabla) ? QStringLiteral("ID_PROVEEDORES") : QStringLiteral("ID_CLIENTES"));
}

void TVxDBFormFacturacion::EditButtonProductosClick() {
    RequestCall(QStringLiteral("SeleccionarProducto"), KeyArgument());
}

// --- numbering -----------------------------------------------------------------------------------------

void TVxDBFormFacturacion::Renumber(const QString& prefix) {
    DataSet* master = Master();
    Field* key = master && master->Active() ? master->FindField(sClave) : nullptr;
    // While a recalculation is running the number is left alone, which also stops this method from
    // re-entering itself. list_ needs no test, as a non-null master implies it.
    if (!key || !DataModuleMain || list_->Recalculation.Active()) {
        return;
    }
    // Held until the method returns, so the change to the key below happens with the recalculation
    // marked as active.
    const TRecalculationGuard::Hold hold(list_->Recalculation);
    EnsureEditing(*master);
    key->SetAsString(DataModuleMain->GetInvoicingID(sTabla, sClave, prefix + cxComboBoxSerie->currentText()));
}

void TVxDBFormFacturacion::cxComboBoxSerieChange() {
    // A rectifying invoice keeps its own series letter.
    const bool rect = CheckBoxRectificativa->isVisible() && CheckBoxRectificativa->isChecked();
    Renumber(rect ? QStringLiteral("R") : sSerie);
}

void TVxDBFormFacturacion::CheckBoxRectificativaClick() {
    const bool on = CheckBoxRectificativa->isChecked();
    GroupBoxRectificativa->setVisible(on);
    Renumber(on ? QStringLiteral("R") : sSerie);
}

// Here only the group follows the box. Drawing a new number is left to the click handler, so a box
// changed by loading a record does not renumber it.
void TVxDBFormFacturacion::CheckBoxRectificativaChange() {
    if (sTabla == QLatin1String("INGRESOS")) {
        GroupBoxRectificativa->setVisible(CheckBoxRectificativa->isChecked());
    }
}

void TVxDBFormFacturacion::SearchEditButtonRectificativaClick() {
    // Through the registry, as every picker: this form knows no document kind.
    QWidget* made = CreateListFormByName(QStringLiteral("TVxDBFormListIngresos"));
    auto* picker = dynamic_cast<TVxDBFormList*>(made);
    if (!picker) {
        // Covers both failures: a form of another type is destroyed, and deleting a null pointer
        // does nothing.
        delete made;
        return;
    }
    // The form owns the picker, while the window flag keeps it a separate window. setParent hides
    // a widget, so show must come afterwards.
    picker->setParent(this, Qt::Window | Qt::WindowStaysOnTopHint);
    picker->TagString = QStringLiteral("ID_INGRESOS");
    // A number arriving in this edit is handled by cxDBTextEditRectificativaChange, which copies
    // the chosen invoice.
    picker->TagObject = cxDBTextEditRectificativa;
    picker->UpdateActions();
    picker->show();
}

// Turns a new document into the rectification of the invoice whose number was entered. The header
// is copied first, then the existing lines are replaced by that invoice's lines with their
// quantities negated. It acts only during creation, so browsing existing records copies nothing.
void TVxDBFormFacturacion::cxDBTextEditRectificativaChange() {
    DataSet* master = Master();
    const QString number = cxDBTextEditRectificativa->text();
    if (Tag != raCreate || number.isEmpty() || !master || !master->Active() || !DataModuleMain) {
        return;
    }
    Field* link = master->FindField(QStringLiteral("ID_INGRESOSRectificacion"));
    // This also ends a repeated call for the same number once the link has been written.
    if (!link || link->AsString() == number) {
        return;  // the record shown, not a new choice
    }
    vx::Query corrected(&DataModuleMain->Connection);
    corrected.SetSQL(QStringLiteral("SELECT * FROM INGRESOS WHERE ID_INGRESOS = :ID_INGRESOS"));
    corrected.ParamByName(QStringLiteral("ID_INGRESOS")).SetAsString(number);
    corrected.Open();
    EnsureEditing(*master);
    if (!corrected.IsEmpty()) {
        master->DisableControls();
        // Comes before the assignments below, so the new number, today's date, the link and the
        // flag stand over anything it fills in.
        FillInDataSet(corrected, *master, QString());
        // The series comes from the corrected invoice, not from the combo: an invoice of series A
        // asks for a number with the prefix RA.
        master->FieldByName(sClave)->SetAsString(
            DataModuleMain->GetInvoicingID(sTabla, sClave, QStringLiteral("R") + DataModuleMain->GetSerie(number)));
        master->FieldByName(QStringLiteral("Fecha"))->SetAsDate(QDate::currentDate());
        link->SetAsString(number);
        master->FieldByName(QStringLiteral("Rectificativa"))->SetAsBoolean(true);
        for (const char* name : {"ID_CLIENTES", "Nombre", "Direccion", "CodigoPostal", "Ciudad", "Provincia", "NIF",
                                 "ID_FORMAS_PAGO", "NumeroCuenta", "SinIVA", "ConRE", "Descuento"}) {
            master->FieldByName(QLatin1String(name))->SetValue(corrected.FieldByName(QLatin1String(name))->Value());
        }
        master->EnableControls();
    } else {
        // An unknown number is still kept as the link, but the header stays as it was.
        link->SetAsString(number);
    }
    DataSet* lines = Lines();
    if (!lines || !lines->Active()) {
        return;
    }
    // Settles any line still being edited before the deletions start.
    lines->CheckBrowseMode();
    // Each deletion brings the next line to the front, so removing the first one until none is
    // left needs no step forward.
    while (!lines->IsEmpty()) {
        lines->First();
        lines->Delete();
    }
    vx::Query source(&DataModuleMain->Connection);
    source.SetSQL(
        QStringLiteral("SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = :ID_INGRESOS ORDER BY ID_INGRESOS_DATOS"));
    source.ParamByName(QStringLiteral("ID_INGRESOS")).SetAsString(number);
    source.Open();
    for (source.First(); !source.Eof(); source.Next()) {
        lines->DisableControls();
        lines->Append();
        FillInDataSet(source, *lines, sClave);
        for (const char* name : {"ID_PRODUCTOS", "Descripcion", "Precio", "Descuento", "IVA"}) {
            SetIfPresent(*lines, QLatin1String(name), source.FieldByName(QLatin1String(name))->Value());
        }
        if (Field* q = lines->FindField(QStringLiteral("Cantidad"))) {
            // Only the quantity changes sign and the price stays as it was: 3 units at 10 become
            // -3 units at 10.
            q->SetAsFloat(source.FieldByName(QStringLiteral("Cantidad"))->AsFloat() * -1);
        }
        lines->Post();
        lines->EnableControls();
    }
    lines->First();
}

// --- lines and instalments -------------------------------------------------------------------------------

void TVxDBFormFacturacion::MoveLine(bool up) {
    DataSet* lines = Lines();
    if (!lines || !lines->Active() || lines->IsEmpty() || Tag == raDelete) {
        return;
    }
    lines->CheckBrowseMode();
    const QString keyName = QStringLiteral("ID_") + sTabla + QStringLiteral("_DATOS");
    Field* key = lines->FindField(keyName);
    Field* position = lines->FindField(QStringLiteral("Posicion"));
    if (!key || !position) {
        return;
    }
    // Key and position are saved before the cursor moves, because the field objects show whichever
    // row is current.
    const QVariant current = key->Value();
    const qint64 p = position->AsInteger();
    const int recNo = lines->RecNo();
    // The first line cannot go up nor the last one down.
    if ((up && recNo <= 1) || (!up && recNo >= lines->RecordCount())) {
        return;
    }
    lines->DisableControls();
    up ? lines->Prior() : lines->Next();
    lines->Edit();
    position->SetAsInteger(p);
    lines->Post();
    // Returns by key and not by stepping back, as the two lines hold the same position at this
    // moment.
    lines->Locate(keyName, current);
    lines->Edit();
    position->SetAsInteger(up ? p - 1 : p + 1);
    lines->Post();
    // A post does not move a row of an ordered client dataset: the view is ordered again.
    if (auto* ordered = dynamic_cast<ClientDataSet*>(lines)) {
        ordered->RefreshView();
    }
    // Reordering the view may leave the cursor elsewhere, so the moved line is selected again. The
    // user can then press the button repeatedly.
    lines->Locate(keyName, current);
    lines->EnableControls();
}

void TVxDBFormFacturacion::SpeedButtonUpClick() { MoveLine(true); }
void TVxDBFormFacturacion::SpeedButtonDownClick() { MoveLine(false); }

void TVxDBFormFacturacion::LiveBindingsBindNavigateInsert1Execute() {
    DataSet* lines = Lines();
    if (!lines || !lines->Active() || Tag == raDelete) {
        return;
    }
    lines->DisableControls();
    lines->Append();
    // Posted at once, so the new line is a stored row and not a pending insert that a cancel would
    // drop.
    lines->Post();
    lines->EnableControls();
}

void TVxDBFormFacturacion::LiveBindingsBindNavigateDelete1Execute() {
    DataSet* lines = Lines();
    if (!lines || !lines->Active() || lines->IsEmpty() || Tag == raDelete) {
        return;
    }
    lines->Delete();
    // The totals depend on the lines that remain, so the list is told through Cantidad, although
    // no quantity was typed.
    RequestField(*lines, QStringLiteral("Cantidad"));
}

void TVxDBFormFacturacion::BindNavigateInsert1Execute() {
    DataSet* plazos = Instalments();
    if (!plazos || !plazos->Active() || Tag == raDelete) {
        return;
    }
    plazos->DisableControls();
    plazos->Append();
    plazos->Post();
    plazos->EnableControls();
}

void TVxDBFormFacturacion::BindNavigateDelete1Execute() {
    DataSet* plazos = Instalments();
    if (!plazos || !plazos->Active() || plazos->IsEmpty() || Tag == raDelete) {
        return;
    }
    plazos->Delete();
    // Pagado plays the part here that Cantidad plays for the lines: it tells the list that the
    // instalments have changed.
    RequestField(*plazos, QStringLiteral("Pagado"));
}

// --- other handlers --------------------------------------------------------------------------------------

void TVxDBFormFacturacion::CheckBoxIRPFChange() {
    const bool on = CheckBoxIRPF->isChecked();
    LabelIRPF->setVisible(on);
    EditIRPF->setVisible(on);
    EditTotalIRPF->setVisible(on);
}

void TVxDBFormFacturacion::CheckBoxREChange() {
    const bool on = CheckBoxRE->isChecked();
    LabelPorcentajeRE->setVisible(on);
    LabelRE->setVisible(on);
    // There are three pairs of rate and total edits, and they appear or vanish together.
    for (size_t i = 0; i < 3; ++i) {
        EditRE[i]->setVisible(on);
        EditTotalRE[i]->setVisible(on);
    }
}

void TVxDBFormFacturacion::cxButton1Click() {
    DataSet* master = Master();
    if (!master || !master->Active() || Tag == raDelete) {
        return;
    }
    EnsureEditing(*master);
    for (const char* month : kMonthFields) {
        // A table without the month columns passes through unchanged, since absent fields are
        // skipped.
        SetIfPresent(*master, QLatin1String(month), true);
    }
}

void TVxDBFormFacturacion::RefreshIBANImage(const QString& text) { ImageIBAN->setVisible(vxValidateIBAN(text)); }

// Keeps a copy of the text and leaves the bank lookup to the timer, so the lookup uses what was
// entered even if the combo changes before it fires. The image is updated immediately.
void TVxDBFormFacturacion::ComboEditIBANExit() {
    ibanText_ = ComboEditIBAN->currentText();
    RefreshIBANImage(ibanText_);
    timerIBAN_->Start();
}

void TVxDBFormFacturacion::TimerIBANTimer() {
    DataSet* master = Master();
    // Checked again here because the record or the mode may have changed since the timer was
    // started.
    if (!master || !master->Active() || !DataModuleMain || Tag == raDelete || ibanText_.isEmpty()) {
        return;
    }
    // The bank query is opened the first time it is needed and then stays open for later lookups.
    if (!DataModuleMain->QueryBancos.Active()) {
        DataModuleMain->QueryBancos.Open();
    }
    EnsureEditing(*master);
    // The qualifier is required: inside the class the plain name means this method, which takes no
    // arguments.
    vx::TimerIBANTimer(DataModuleMain->QueryBancos, *master, ibanText_);
}

void TVxDBFormFacturacion::DBEditNombreTyping(QComboBox* combo) {
    if (DataModuleMain) {
        DataModuleMain->ComboEditTyping(combo);
    }
}

void TVxDBFormFacturacion::ComboEditFormaPagoClosePopup() { DBEditNombreClosePopup(ComboEditFormaPago); }

void TVxDBFormFacturacion::DBEditNombreClosePopup(QWidget* control) {
    // Ends the combo's edit, so its choice is written now.
    control->setEnabled(false);
    control->setEnabled(true);
}

}  // namespace vx
