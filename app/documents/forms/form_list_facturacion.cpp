/*
 * Runs the list window of a document table: it builds the master, line and instalment queries from
 * sTabla and sClave, and binds an edit form to client datasets nested under the master. Dataset
 * events wired in the constructor number the lines and pass field changes on to the script, which
 * calculates. FormCreate needs sTabla and sClave set beforehand and ends with the base creation,
 * because that opens the grid. Printing, mailing and transferring work on the current row of
 * QueryMaster through services that may be absent. They share the queries of DataModuleMain, so
 * each use closes and refills them.
 */
#include "app/documents/forms/form_list_facturacion.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/display_config.h"
#include "app/core/placeholders.h"
#include "app/core/script_host.h"
#include "app/documents/forms/document_script_host.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_facturacion.h"
#include "platform/ui/components.h"

#include <QAction>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace vx {

namespace {

// The position of the line being deleted, between its two delete notifications.
int gDeletedPosition = -1;

// Null while no data module exists; the constructor then builds its queries without a connection.
Connection* ModuleConnection() { return DataModuleMain ? &DataModuleMain->Connection : nullptr; }

// No data module, a closed configuration query and an unknown field all read as false. Callers
// must therefore accept false as the default: with NoVistaPrevia unreadable, for example, the
// preview is shown.
bool ConfigFlag(const char* name) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return false;
    }
    Field* f = DataModuleMain->QueryConfiguracion.FindField(QLatin1String(name));
    return f && f->AsBoolean();
}

// An empty result means either that the setting is empty or that it cannot be read.
// ActionEnviarExecute treats both alike and skips the signature.
QString ConfigText(const char* name) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return QString();
    }
    Field* f = DataModuleMain->QueryConfiguracion.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

}  // namespace

// --- grid columns ------------------------------------------------------------------------------------

void TGridColumns::Add(const QString& field, const QString& title, int width, bool visible, const QString& format) {
    ui::GridColumn c;
    c.FieldName = field;
    // Columns added without a title, such as the hidden ones of GridColumns, are headed by their
    // field name.
    c.Title = title.isEmpty() ? field : title;
    c.Width = width;
    c.Visible = visible;
    c.DisplayFormat = format;
    Items.push_back(c);
}

// Places a column behind the first one whose field matches, ignoring case, or at the end when none
// does. With columns A, B, C, inserting X after "b" gives A, B, X, C.
void TGridColumns::InsertAfter(const QString& after, const QString& field, const QString& title, int width,
                               bool visible, const QString& format) {
    Add(field, title, width, visible, format);
    // The column is built by Add to get the same title rule, then copied before pop_back destroys
    // it. Taking it off the end also keeps the search below from finding the new column itself.
    ui::GridColumn c = Items.back();
    Items.pop_back();
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i].FieldName.compare(after, Qt::CaseInsensitive) == 0) {
            Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(i) + 1, c);
            return;
        }
    }
    Items.push_back(c);
}

// The pointer leads into Items, so use it at once: adding, inserting or removing a column can
// invalidate it. Null means no such field.
ui::GridColumn* TGridColumns::Find(const QString& field) {
    for (ui::GridColumn& c : Items) {
        if (c.FieldName.compare(field, Qt::CaseInsensitive) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// An unknown field is ignored, so callers need not check first that the column exists.
void TGridColumns::SetVisible(const QString& field, bool visible) {
    if (ui::GridColumn* c = Find(field)) {
        c->Visible = visible;
    }
}

void TGridColumns::Remove(const QString& field) {
    for (auto it = Items.begin(); it != Items.end(); ++it) {
        if (it->FieldName.compare(field, Qt::CaseInsensitive) == 0) {
            // Erasing invalidates the iterator, so the loop has to end here; a second column of
            // the same field would stay.
            Items.erase(it);
            return;
        }
    }
}

// Keeps the order of Items, which is the order the columns were given to the grid.
QStringList TGridColumns::VisibleFields() const {
    QStringList fields;
    for (const ui::GridColumn& c : Items) {
        if (c.Visible) {
            fields << c.FieldName;
        }
    }
    return fields;
}

// Cells of the mapped fields show the name of their key; every other cell is drawn by the delegate
// the grid had (pictures of user-defined columns included).
class TVxDBFormListFacturacion::KeyNameDelegate : public QStyledItemDelegate {
public:
    // The previous delegate is only borrowed: it is not deleted here and must live as long as this
    // one paints.
    KeyNameDelegate(QAbstractItemDelegate* previous, QObject* parent)
        : QStyledItemDelegate(parent), previous_(previous) {}

    QHash<QString, QHash<QString, QString>> Names;  // upper-case field -> key -> name

    // For a mapped cell the base class paints and takes its text from initStyleOption. The
    // previous delegate would not know the name and would draw the raw key.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (Mapped(index) || !previous_) {
            QStyledItemDelegate::paint(painter, option, index);
        } else {
            previous_->paint(painter, option, index);
        }
    }
    // Makes the same choice as paint, so a mapped cell is measured by its name and not by its key.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return previous_ && !Mapped(index) ? previous_->sizeHint(option, index)
                                           : QStyledItemDelegate::sizeHint(option, index);
    }
    // The text a cell shows, for tests and exports that ask the grid.
    QString Text(const QModelIndex& index) const {
        const QString key = index.data(Qt::DisplayRole).toString();
        const auto it = Names.constFind(index.data(ui::DataSetTableModel::FieldNameRole).toString().toUpper());
        // A key without a name is shown as it is. If the map holds "2" with the name "Contado", a
        // cell with "2" reads "Contado", while one with "9" still reads "9".
        return it == Names.constEnd() ? key : it->value(key, key);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in the whole option, text included, so it must come before the name
        // is put in.
        QStyledItemDelegate::initStyleOption(option, index);
        if (Mapped(index)) {
            option->text = Text(index);
        }
    }

private:
    // Depends only on whether the field has an entry in Names; a field whose name map is empty
    // still counts as mapped and shows its keys. The lookup is in upper case, so entries must be
    // stored that way.
    bool Mapped(const QModelIndex& index) const {
        return Names.contains(index.data(ui::DataSetTableModel::FieldNameRole).toString().toUpper());
    }
    QAbstractItemDelegate* previous_;
};

// --- creation ----------------------------------------------------------------------------------------

TVxDBFormListFacturacion::TVxDBFormListFacturacion(QWidget* parent, ui::TimerFactory timers)
    : TVxDBFormList(parent, timers),
      Recalculation([this] { return vxScript && vxScript->FS().Running(); }),
      timers_(timers ? timers : ui::QtTimerFactory()) {
    setObjectName(QStringLiteral("FormListFacturacion"));
    QueryDetalles.SetName(QStringLiteral("QueryDetalles"));
    QueryDetalles.SetConnection(ModuleConnection());
    QueryPlazos.SetName(QStringLiteral("QueryPlazos"));
    QueryPlazos.SetConnection(ModuleConnection());
    ClientDataSetDetalles.SetName(QStringLiteral("ClientDataSetDetalles"));
    ClientDataSetPlazos.SetName(QStringLiteral("ClientDataSetPlazos"));
    DataSourceDetalles.SetName(QStringLiteral("DataSourceDetalles"));
    DataSourcePlazos.SetName(QStringLiteral("DataSourcePlazos"));
    BindSources[QStringLiteral("BindSourceDBDetalles")] = &ClientDataSetDetalles;
    BindSources[QStringLiteral("BindSourceDBPlazos")] = &ClientDataSetPlazos;
    // CompileScript walks this registry to offer the client datasets to the script under the names
    // set above, so the names have to be set before registering.
    auto* registry = ui::ComponentRegistry::For(this);
    registry->Register(QueryDetalles.Name(), &QueryDetalles);
    registry->Register(QueryPlazos.Name(), &QueryPlazos);
    registry->Register(ClientDataSetDetalles.Name(), &ClientDataSetDetalles);
    registry->Register(ClientDataSetPlazos.Name(), &ClientDataSetPlazos);

    // Field changes of the lines and instalments reach the script like those of the header.
    auto toScript = [this](DataEvent event, Field* field) {
        // Events without a field, such as a move to another row, are no edit of a value and are
        // not passed on.
        if (event == DataEvent::FieldChanged && field) {
            DataSourceMasterDataChange(nullptr, field);
        }
    };
    // The returned handles are kept because the destructor needs them to remove the listeners.
    detallesListener_ = DataSourceDetalles.AddListener(toScript);
    plazosListener_ = DataSourcePlazos.AddListener(toScript);

    // The nested datasets can be attached only once the master is open, as the fields that hold
    // them are looked up in it then.
    ClientDataSetMaster.AfterOpen = [this](DataSet&) {
        ClientDataSetMasterAfterOpen();
    };
    ClientDataSetMaster.OnNewRecord = [this](DataSet& d) {
        ClientDataSetMasterNewRecord(d);
    };
    // Lines and instalments share the header's handler, which tells them apart by their Posicion
    // field.
    ClientDataSetDetalles.OnNewRecord = [this](DataSet& d) {
        ClientDataSetMasterNewRecord(d);
    };
    ClientDataSetPlazos.OnNewRecord = [this](DataSet& d) {
        ClientDataSetMasterNewRecord(d);
    };
    ClientDataSetDetalles.AfterInsert = [this](DataSet&) {
        ClientDataSetDetallesAfterInsert();
    };
    // The comparison is made before the post, while the old values can still be told from the new
    // ones. ClientDataSetDetallesAfterPost reads the result from linePostChanges_.
    ClientDataSetDetalles.BeforePost = [this](DataSet& d) {
        // Whether this post changes what the amounts are made of: only such a post asks for a
        // recalculation. A user-defined field ("Peso") is no part of them, and a recalculation
        // would rewrite the amount of a line whose stored amount does not follow its price.
        static const QStringList kLineFields = {
            QStringLiteral("Posicion"),    QStringLiteral("ID_PRODUCTOS"), QStringLiteral("Lote"),
            QStringLiteral("Descripcion"), QStringLiteral("Cantidad"),     QStringLiteral("Precio"),
            QStringLiteral("Descuento"),   QStringLiteral("IVA"),          QStringLiteral("Importe")};
        // A new line always counts as changed; an edited one counts as soon as one listed field
        // differs, which also ends the loop.
        linePostChanges_ = d.State() == DataSetState::Insert;
        for (int i = 0; i < d.FieldCount() && !linePostChanges_; ++i) {
            Field* f = d.Fields(i);
            // The separate null test catches a field going from null to a value, or back, where
            // the two values might compare as equal, for instance null and 0.
            linePostChanges_ = !f->IsDataSetField() && kLineFields.contains(f->FieldName(), Qt::CaseInsensitive) &&
                               (f->Value() != f->OldValue() || f->IsNull() != f->OldValue().isNull());
        }
    };
    ClientDataSetDetalles.AfterPost = [this](DataSet&) {
        ClientDataSetDetallesAfterPost();
    };
    ClientDataSetDetalles.BeforeDelete = [this](DataSet&) {
        ClientDataSetDetallesBeforeDelete();
    };
    ClientDataSetDetalles.AfterDelete = [this](DataSet&) {
        ClientDataSetDetallesAfterDelete();
    };

    ActionTraspasar = new QAction(QStringLiteral("Traspasar"), this);
    ActionTraspasar->setObjectName(QStringLiteral("ActionTraspasar"));
    ToolBarNav->addAction(ActionTraspasar);
    connect(ActionTraspasar, &QAction::triggered, this, [this] {
        if (DataModuleMain) {
            DataModuleMain->vxLoadMask(QString(), true);
        }
        ActionTraspasarExecute();
    });
    // As a picker a document list selects by double click; the button itself is not offered.
    ToolBarNav->removeAction(ActionSeleccionar);
    ActionImprimir->setVisible(true);
    ActionEnviar->setVisible(true);
    // Printing, sending and exporting follow the enabled state of the edit action, whoever changes
    // it.
    connect(DataSetEdit1, &QAction::changed, this, [this] { UpdateDocumentActions(); });
    // Moves, openings and other dataset events can all change which row is current, so they
    // refresh the transfer button. Of the field changes only that of Traspasado matters to it.
    traspasarListener_ = QueryMaster.AddListener([this](DataEvent event, Field* field) {
        if (event != DataEvent::FieldChanged || (field && field->FieldName() == QLatin1String("Traspasado"))) {
            ActionTraspasarUpdate();
        }
    });
    QueryMaster.AfterOpen = [this](DataSet&) {
        QueryMasterAfterOpen();
    };
}

// Takes things down in dependency order: first the listeners, whose callbacks use this object,
// then the edit form, then the links between the nested datasets and the master.
TVxDBFormListFacturacion::~TVxDBFormListFacturacion() {
    QueryMaster.RemoveListener(traspasarListener_);
    DataSourceDetalles.RemoveListener(detallesListener_);
    DataSourcePlazos.RemoveListener(plazosListener_);
    // The edit form's grids and binders watch the nested datasets, which go before the base's members.
    delete pFormEdit;
    // Cleared so that nothing later in the destruction reaches the deleted form through the
    // pointer.
    pFormEdit = nullptr;
    ClientDataSetMaster.AfterOpen = nullptr;
    // The nested datasets hang on fields of the master, so they are detached before Close takes
    // the master's data away.
    ClientDataSetDetalles.SetDataSetField(nullptr);
    ClientDataSetPlazos.SetDataSetField(nullptr);
    ClientDataSetMaster.Close();
}

// Null both when there is no edit form yet and when it is of another class, so callers must test
// the result.
TVxDBFormFacturacion* TVxDBFormListFacturacion::FormEdit() const {
    return dynamic_cast<TVxDBFormFacturacion*>(pFormEdit);
}

// Newest documents first; the key settles the order within one date. For ID_INGRESOS the result is
// "Fecha DESC, ID_INGRESOS DESC", which FormCreate puts straight behind ORDER BY.
QString TVxDBFormListFacturacion::GridOrder() const {
    return QStringLiteral("Fecha DESC, ") + sClave + QStringLiteral(" DESC");
}

void TVxDBFormListFacturacion::GridColumns(TGridColumns& c) const {
    // These are names of formats, not patterns; FormCreate resolves them against the configured
    // formats before the grid gets the columns.
    const QString money = QStringLiteral("vxMoneyTotal");
    const QString percent = QStringLiteral("vxPercent2d");
    c.Add(sClave, QStringLiteral("Número"), 107);
    c.Add(QStringLiteral("Fecha"), QStringLiteral("Fecha"), 100);
    c.Add(QStringLiteral("ID_CLIENTES"), QStringLiteral("Id."), 80);
    c.Add(QStringLiteral("Nombre"), QStringLiteral("Nombre fiscal"), 250);
    c.Add(QStringLiteral("NombreComercial"), QStringLiteral("Nombre comercial"), 176);
    c.Add(QStringLiteral("NIF"), QStringLiteral("NIF"), 130);
    c.Add(QStringLiteral("TOTAL"), QStringLiteral("TOTAL"), 91, true, money);
    c.Add(QStringLiteral("Pagado"), QStringLiteral("Pagado"), 50);
    c.Add(QStringLiteral("Observaciones"), QStringLiteral("Observaciones"), 92);
    // The hidden columns start with width 0, and FormCreate widens only visible ones to their
    // title.
    for (const char* f : {"Direccion", "CodigoPostal", "Ciudad", "Provincia", "ConRE", "ConIRPF", "SinIVA"}) {
        c.Add(QLatin1String(f), QString(), 0, false);
    }
    c.Add(QStringLiteral("Descuento"), QString(), 0, false, percent);
    c.Add(QStringLiteral("IRPF"), QString(), 0, false, percent);
    for (const char* f : {"BaseImponible1", "BaseImponible2", "BaseImponible3", "TotalIVA1", "TotalIVA2", "TotalIVA3",
                          "TotalRE1", "TotalRE2", "TotalRE3", "TotalIRPF", "TotalDescuento", "TotalPendiente"}) {
        c.Add(QLatin1String(f), QString(), 0, false, money);
    }
    for (const char* f : {"IVA1", "IVA2", "IVA3", "RE1", "RE2", "RE3"}) {
        c.Add(QLatin1String(f), QString(), 0, false, percent);
    }
    c.Add(QStringLiteral("NumeroCuenta"), QString(), 0, false);
    c.Add(QStringLiteral("BIC"), QString(), 0, false);
    c.Add(QStringLiteral("ID_FORMAS_PAGO"), QStringLiteral("Forma de pago"), 0, false);
    c.Add(QStringLiteral("IdUsuario"), QString(), 0, false);
}

void TVxDBFormListFacturacion::FormCreate() {
    // Both names are spliced into the SQL below, so anything outside the known tables stops the
    // creation here. For the table INGRESOS the one accepted key is ID_INGRESOS.
    if (!IsDocumentTable(sTabla) || sClave != QStringLiteral("ID_") + sTabla) {
        throw std::invalid_argument("document list without a document table");
    }
    // 1. The first number of every table.
    sFirstID = QStringLiteral("1");
    QueryMaster.SetSQL(QStringLiteral("SELECT * FROM ") + sTabla + QStringLiteral(" ORDER BY ") + GridOrder());
    QMaster.SetSQL(QStringLiteral("SELECT * FROM ") + sTabla);
    // The parameter bears the name of the key field so that the master source can supply its value
    // from the current document, as in "WHERE ID_INGRESOS = :ID_INGRESOS".
    const QString where = QStringLiteral(" WHERE ") + sClave + QStringLiteral(" = :") + sClave;
    QueryDetalles.SetSQL(QStringLiteral("SELECT * FROM ") + sTabla + QStringLiteral("_DATOS") + where);
    QueryDetalles.SetMasterSource(&DSMaster);
    // As a detail of the provider the query reaches the client side as a field named QueryDetalles
    // inside the master, where ClientDataSetMasterAfterOpen looks for it.
    DataSetProvider.AddDetail(&QueryDetalles);
    // Kinds without instalments have no _PLAZOS table to select from, so the query stays without
    // SQL and is not handed to the provider.
    if (HasInstalments()) {
        QueryPlazos.SetSQL(QStringLiteral("SELECT * FROM ") + sTabla + QStringLiteral("_PLAZOS") + where);
        QueryPlazos.SetMasterSource(&DSMaster);
        DataSetProvider.AddDetail(&QueryPlazos);
    }

    // 2. The edit form, bound by name to this form's datasets.
    auto* edit = new TVxDBFormFacturacion(this, timers_);
    pFormEdit = edit;
    SetDataSources();
    // The form takes its datasets only after SetDataSources has run.
    edit->TakeDataSets();

    // 3. Series and base report of the document type.
    sSerie.clear();
    sInformeBase.clear();
    if (DataModuleMain && !sDocID.isEmpty()) {
        vx::Query& q = DataModuleMain->Query;
        q.Close();
        q.SetSQL(QStringLiteral("SELECT * FROM DOCUMENTOS_TIPOS WHERE ID_DOCUMENTOS_TIPOS = :ID_DOCUMENTOS_TIPOS"));
        q.ParamByName(QStringLiteral("ID_DOCUMENTOS_TIPOS")).SetAsString(sDocID);
        q.Open();
        // An unknown document type leaves series and base report empty instead of failing.
        if (!q.IsEmpty()) {
            sSerie = q.FieldByName(QStringLiteral("Serie"))->AsString();
            sInformeBase = q.FieldByName(QStringLiteral("InformeBase"))->AsString();
        }
        q.Close();
    }
    edit->sSerie = sSerie;

    // The grid as the kind designs it, with the configured formats.
    TGridColumns columns;
    GridColumns(columns);
    if (DataModuleMain) {
        for (ui::GridColumn& c : columns.Items) {
            c.DisplayFormat = vxResolveDisplayFormat(c.DisplayFormat, DataModuleMain->Formats());
        }
    }
    for (ui::GridColumn& c : columns.Items) {
        if (c.Visible) {
            c.Width = FitTitle(*wwDataGrid, c.Title, c.Width);
        }
    }
    BindSourceDB->SetColumns(columns.Items);
    // Wraps the delegate the grid has at this point. It has to be in place before the base
    // creation opens the grid, because QueryMasterAfterOpen loads the names only if keyNames_
    // exists.
    keyNames_ = new KeyNameDelegate(wwDataGrid->itemDelegate(), wwDataGrid);
    wwDataGrid->setItemDelegate(keyNames_);

    // 4. The base creation opens the grid and starts the after-creation timer.
    TVxDBFormList::FormCreate();
    // Repeated after the base creation, since only then are the query open and the base actions in
    // their first state.
    UpdateDocumentActions();
    ActionTraspasarUpdate();
}

void TVxDBFormListFacturacion::CompileScript() {
    RegisterPickerMembers();  // the pickers f.fs opens
    TVxDBFormList::CompileScript();
    // An existing script is kept and not compiled again. Without a data module there is no
    // database to read the script from.
    if (vxScript || !DataModuleMain) {
        return;
    }
    vxScript = std::make_unique<script::TVxScript>();
    vxScript->ClearScript();
    // A query of its own leaves the shared Query of the data module and its current row untouched.
    vx::Query q(&DataModuleMain->Connection);
    q.SetSQL(QStringLiteral("SELECT Script FROM SCRIPTS WHERE Nombre = :Nombre"));
    q.ParamByName(QStringLiteral("Nombre")).SetAsString(QStringLiteral("f.fs"));
    q.Open();
    const QString text = q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("Script"))->AsString();
    // The datasets of both forms are added before compiling, so the script can refer to them by
    // name. The edit form may be missing, hence the null test.
    for (QObject* owner : {static_cast<QObject*>(this), static_cast<QObject*>(pFormEdit)}) {
        if (auto* registry = owner ? ui::ComponentRegistry::For(owner, false) : nullptr) {
            for (DataSet* ds : registry->DataSets()) {
                if (dynamic_cast<ClientDataSet*>(ds)) {
                    vxScript->AddObject(ds->Name(), HostDataSetValue(ds, QStringLiteral("TClientDataSet")));
                }
            }
        }
    }
    try {
        vxScript->CompileScript(text, QStringLiteral("f.fs"));
    } catch (const std::exception& error) {
        // A script that does not compile leaves the documents without calculation, not the program.
        vxMessage(MsgKind::Error, ScriptErrorText(error, QStringLiteral("f.fs")));
    }
}

// --- datasets ----------------------------------------------------------------------------------------

void TVxDBFormListFacturacion::ClientDataSetMasterAfterOpen() {
    // The event comes with every opening of the master, but the link is made only the first time.
    if (!ClientDataSetDetalles.Master()) {
        ClientDataSetDetalles.SetDataSetField(ClientDataSetMaster.FindField(QStringLiteral("QueryDetalles")));
    }
    if (HasInstalments() && !ClientDataSetPlazos.Master()) {
        ClientDataSetPlazos.SetDataSetField(ClientDataSetMaster.FindField(QStringLiteral("QueryPlazos")));
    }
    // Lists the keys of header, lines and instalments in one string, for example
    // "ID_INGRESOS;ID_INGRESOS_DATOS;ID_INGRESOS_PLAZOS". The last one is included even for kinds
    // without instalments.
    SetPrimaryKeys(sClave + QLatin1Char(';') + sClave + QStringLiteral("_DATOS;") + sClave + QStringLiteral("_PLAZOS"));
}

void TVxDBFormListFacturacion::ClientDataSetMasterNewRecord(DataSet& dataSet) {
    SetAutoIncFields(dataSet);
    // A header has no Posicion and is finished once its key is set. With Tag 4 on the edit form
    // the lines are neither numbered nor posted here.
    if ((pFormEdit && pFormEdit->Tag == 4) || !dataSet.FindField(QStringLiteral("Posicion"))) {
        return;
    }
    dataSet.FieldByName(QStringLiteral("Posicion"))->SetAsInteger(dataSet.RecordCount());
    // Posting stores the new row with its key and position at once, and Edit lets the input go on
    // in the same row. The post happens in insert state, so BeforePost marks the line as changed.
    dataSet.Post();
    dataSet.Edit();
}

void TVxDBFormListFacturacion::ClientDataSetDetallesAfterInsert() {
    // A true flag also proves that the data module exists and its configuration query is open, so
    // the code below uses both without testing. With the flag off neither tax rate nor quantity is
    // preset.
    if (!ConfigFlag("IVAPorDefecto")) {
        return;
    }
    if (Field* f = ClientDataSetDetalles.FindField(QStringLiteral("IVA"))) {
        f->SetAsFloat(DataModuleMain->QueryConfiguracion.FieldByName(QStringLiteral("IVAGeneral"))->AsFloat());
    }
    if (Field* f = ClientDataSetDetalles.FindField(QStringLiteral("Cantidad"))) {
        f->SetAsFloat(1);
    }
}

void TVxDBFormListFacturacion::ClientDataSetDetallesAfterPost() {
    // A script that posts the lines it recalculates would otherwise ask again after every run: the
    // run that finds nothing left to change ends the sequence.
    if (!linePostChanges_) {
        return;
    }
    // Lines posted inside a recalculation ask for nothing more: the run already ends with price,
    // amount and totals in agreement.
    if (Recalculation.Active()) {
        return;
    }
    // Reports the quantity as changed although any of the listed fields may have been: one
    // notification is enough to make the script recalculate the line.
    if (Field* f = ClientDataSetDetalles.FindField(QStringLiteral("Cantidad"))) {
        DataSourceMasterDataChange(nullptr, f);
    }
}

// The position has to be read now, because after the delete the current row is another one.
// Without the field, -1 tells the second handler to do nothing.
void TVxDBFormListFacturacion::ClientDataSetDetallesBeforeDelete() {
    Field* f = ClientDataSetDetalles.FindField(QStringLiteral("Posicion"));
    gDeletedPosition = f ? static_cast<int>(f->AsInteger()) : -1;
}

void TVxDBFormListFacturacion::ClientDataSetDetallesAfterDelete() {
    Field* position = ClientDataSetDetalles.FindField(QStringLiteral("Posicion"));
    const QString keyName = QStringLiteral("ID_") + sTabla + QStringLiteral("_DATOS");
    Field* key = ClientDataSetDetalles.FindField(keyName);
    if (!position || gDeletedPosition < 0 || ClientDataSetDetalles.IsEmpty()) {
        return;
    }
    // Remembers the row the cursor stands on after the delete, since the loop moves through all
    // lines.
    const QVariant current = key ? key->Value() : QVariant();
    // Keeps bound controls from following each step of the loop; it must be paired with
    // EnableControls at the end.
    ClientDataSetDetalles.DisableControls();
    for (ClientDataSetDetalles.First(); !ClientDataSetDetalles.Eof(); ClientDataSetDetalles.Next()) {
        if (position->AsInteger() > gDeletedPosition) {
            ClientDataSetDetalles.Edit();
            position->SetAsInteger(position->AsInteger() - 1);
            // Each of these posts runs the normal post events, and as Posicion is one of the
            // watched fields, it counts as a change of the line.
            ClientDataSetDetalles.Post();
        }
    }
    if (key) {
        ClientDataSetDetalles.Locate(keyName, current);
    }
    ClientDataSetDetalles.EnableControls();
}

// Reads the name tables once per opening, so painting a cell needs no query. A name changed in the
// database shows up the next time the list is opened.
void TVxDBFormListFacturacion::QueryMasterAfterOpen() {
    if (!keyNames_ || !DataModuleMain) {
        return;
    }
    keyNames_->Names.clear();
    auto names = [](const QString& table, const QString& key) {
        QHash<QString, QString> map;
        vx::Query q(&DataModuleMain->Connection);
        q.SetSQL(QStringLiteral("SELECT ") + key + QStringLiteral(", Nombre FROM ") + table);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            // Keys are stored as text because the delegate looks them up by the text of the cell.
            map.insert(q.Fields(0)->AsString(), q.Fields(1)->AsString());
        }
        return map;
    };
    // Not every document table has these columns; the names are read only for those present.
    if (QueryMaster.FindField(QStringLiteral("ID_FORMAS_PAGO"))) {
        keyNames_->Names.insert(QStringLiteral("ID_FORMAS_PAGO"),
                                names(QStringLiteral("FORMAS_PAGO"), QStringLiteral("ID_FORMAS_PAGO")));
    }
    if (QueryMaster.FindField(QStringLiteral("ID_COMERCIALES"))) {
        keyNames_->Names.insert(QStringLiteral("ID_COMERCIALES"),
                                names(QStringLiteral("COMERCIALES"), QStringLiteral("ID_COMERCIALES")));
    }
}

// Gives the same text as the painted cell, or the plain cell text while no delegate has been set.
QString TVxDBFormListFacturacion::GridDisplayText(const QModelIndex& index) const {
    return keyNames_ ? keyNames_->Text(index) : index.data(Qt::DisplayRole).toString();
}

// --- actions -----------------------------------------------------------------------------------------

void TVxDBFormListFacturacion::SetEnabledActions(bool enabled) {
    // The base must go first, as UpdateDocumentActions copies the state it gives to DataSetEdit1.
    TVxDBFormList::SetEnabledActions(enabled);
    UpdateDocumentActions();
}

void TVxDBFormListFacturacion::UpdateDocumentActions() {
    const bool on = DataSetEdit1->isEnabled();
    ActionImprimir->setEnabled(on);
    ActionEnviar->setEnabled(on);
    SpeedButtonExportar->setEnabled(on);
}

void TVxDBFormListFacturacion::ActionTraspasarUpdate() {
    if (!ActionTraspasar) {
        return;
    }
    Field* f = QueryMaster.Active() ? QueryMaster.FindField(QStringLiteral("Traspasado")) : nullptr;
    // Visibility is decided only while the query is open; a closed one cannot tell whether the
    // table has the field, so the button stays as it was and is merely disabled.
    if (QueryMaster.Active()) {
        ActionTraspasar->setVisible(f != nullptr);
    }
    ActionTraspasar->setEnabled(f && !QueryMaster.IsEmpty() && !f->AsBoolean());
}

// Fills the report queries for one document and hands them to the preview service. The parameters
// hide the members sTabla and sClave, so a document of another table can be printed too. True
// means that the request reached the service; each refusal returns false before any query is
// changed.
bool TVxDBFormListFacturacion::ImprimirDocumento(const QString& sInforme, const QString& sTabla, const QString& sClave,
                                                 const QString& sClaveValor, const QString& sExportarNombre,
                                                 const QString& sFiltro) {
    if (!DataModuleMain) {
        return false;
    }
    // Table and key only from the kinds' list: they are spliced as identifiers.
    if (!IsDocumentTable(sTabla) || sClave != QStringLiteral("ID_") + sTabla) {
        vxMessage(MsgKind::Error, DataModuleMain->vxLocalize(QStringLiteral("Documento desconocido: ")) + sTabla);
        return false;
    }
    const auto& services = DocumentFormServices();
    if (!services.vxPreview) {
        vxMessage(MsgKind::Information, NotAvailableText(QStringLiteral("Imprimir")));
        return false;
    }
    const bool purchase = IsPurchaseTable(sTabla);
    const QString partner = purchase ? QStringLiteral("PROVEEDORES") : QStringLiteral("CLIENTES");
    const QString partnerKey = purchase ? QStringLiteral("ID_PROVEEDORES") : QStringLiteral("ID_CLIENTES");
    // Sales documents also bring the columns of COMERCIALES as C; purchases have no such join, so
    // naming C there would make the SQL fail.
    QString sql = QStringLiteral("SELECT D.*, P.*, F.*");
    if (!purchase) {
        sql += QStringLiteral(", C.*");
    }
    // Left joins keep the document in the result when its partner or payment method is missing.
    // The alias Numero gives reports one name for the number, whatever the table's key is called.
    sql += QStringLiteral(
               ", D.%1 AS Numero, '' AS Tipo FROM %2 D LEFT JOIN %3 P ON P.%4 = D.%4 "
               "LEFT JOIN FORMAS_PAGO F ON F.ID_FORMAS_PAGO = D.ID_FORMAS_PAGO")
               .arg(sClave, sTabla, partner, partnerKey);
    if (!purchase) {
        sql += QStringLiteral(" LEFT JOIN COMERCIALES C ON C.ID_COMERCIALES = D.ID_COMERCIALES");
    }
    sql += QStringLiteral(" WHERE D.%1 = :Clave").arg(sClave);
    DataModuleMain->QR1.Close();
    DataModuleMain->QR1.SetSQL(sql);
    DataModuleMain->QR1.ParamByName(QStringLiteral("Clave")).SetAsString(sClaveValor);
    DataModuleMain->QR1.Open();
    // The queries for lines and instalments differ only in the table suffix. The identifiers were
    // checked above, and the key value goes in as a parameter.
    auto details = [&](vx::Query& q, const QString& suffix) {
        q.Close();
        q.SetSQL(QStringLiteral("SELECT * FROM %1%2 WHERE %3 = :Clave ORDER BY Posicion").arg(sTabla, suffix, sClave));
        q.ParamByName(QStringLiteral("Clave")).SetAsString(sClaveValor);
        q.Open();
    };
    details(DataModuleMain->QR2, QStringLiteral("_DATOS"));
    if (sTabla == QLatin1String("INGRESOS_PROGRAMADOS")) {
        // Scheduled invoices have no instalment table: an empty report dataset stands for it.
        DataModuleMain->QR3.Close();
        // The condition is never true, so there are no rows, yet the dataset still has a Posicion
        // column.
        DataModuleMain->QR3.SetSQL(QStringLiteral("SELECT NULL AS Posicion WHERE 0"));
        DataModuleMain->QR3.Open();
    } else {
        details(DataModuleMain->QR3, QStringLiteral("_PLAZOS"));
    }

    TReportRequest request;
    request.sInforme = sInforme;
    if (sTabla == QLatin1String("INGRESOS") && !DataModuleMain->QR1.IsEmpty()) {
        // A sales invoice marked Rectificativa is printed with its own report, whatever report the
        // caller asked for.
        if (Field* f = DataModuleMain->QR1.FindField(QStringLiteral("Rectificativa")); f && f->AsBoolean()) {
            request.sInforme = QStringLiteral("3.fr3");
        }
    }
    request.bExportar = false;
    request.sExportarNombre = sExportarNombre;
    request.sFiltro = sFiltro;
    // Preview and print dialog are switched together: unless NoVistaPrevia is set, both are on.
    const bool preview = !ConfigFlag("NoVistaPrevia");
    request.bVistaPrevia = preview;
    request.bDialogoImprimir = preview;
    // The request holds pointers to the shared queries, which are left open when this method
    // returns.
    request.DataSets = {&DataModuleMain->QueryConfiguracion, &DataModuleMain->QR1, &DataModuleMain->QR2,
                        &DataModuleMain->QR3};
    services.vxPreview(request);
    return true;
}

void TVxDBFormListFacturacion::ActionImprimirExecute() {
    if (!ActionImprimir->isEnabled()) {
        return;
    }
    Field* key = QueryMaster.FindField(sClave);
    // The empty file name and filter make this a plain print; ActionEnviarExecute passes both to
    // get a PDF.
    ImprimirDocumento(sInformeBase, sTabla, sClave, key ? key->AsString() : QString(), QString(), QString());
}

void TVxDBFormListFacturacion::ActionEnviarExecute() {
    if (!ActionEnviar->isEnabled() || !DataModuleMain) {
        return;
    }
    const auto& services = DocumentFormServices();
    // Either of two mail services will do. Their absence is checked before anything is queried or
    // written.
    const bool composer = services.SendEmail || ScriptServices().SendEmail;
    if (!services.vxPreview || !composer) {
        vxMessage(MsgKind::Information, NotAvailableText(QStringLiteral("Enviar")));
        return;
    }
    Field* keyField = QueryMaster.FindField(sClave);
    const QString number = keyField ? keyField->AsString() : QString();

    // 1. Subject, body and kind of the document type.
    vx::Query type(&DataModuleMain->Connection);
    type.SetSQL(
        QStringLiteral("SELECT EmailAsunto, EmailCuerpo, Tipo FROM DOCUMENTOS_TIPOS WHERE ID_DOCUMENTOS_TIPOS = :ID"));
    type.ParamByName(QStringLiteral("ID")).SetAsString(sDocID);
    type.Open();
    const QString asunto = type.IsEmpty() ? QString() : type.FieldByName(QStringLiteral("EmailAsunto"))->AsString();
    const QString cuerpo = type.IsEmpty() ? QString() : type.FieldByName(QStringLiteral("EmailCuerpo"))->AsString();
    QString tipo = type.IsEmpty() ? QString() : type.FieldByName(QStringLiteral("Tipo"))->AsString();
    // Without a stored type the table decides: DC for purchases, DV for the rest. Below, any value
    // other than DV makes the partner a supplier.
    if (tipo.isEmpty()) {
        tipo = IsPurchaseTable(sTabla) ? QStringLiteral("DC") : QStringLiteral("DV");
    }

    // 2. The document with its partner.
    const bool sales = tipo == QLatin1String("DV");
    const QString partner = sales ? QStringLiteral("CLIENTES") : QStringLiteral("PROVEEDORES");
    const QString partnerKey = sales ? QStringLiteral("ID_CLIENTES") : QStringLiteral("ID_PROVEEDORES");
    // This row is needed until subject and body are filled in. Printing in between is no problem,
    // because ImprimirDocumento uses QR1 to QR3 and not Query.
    vx::Query& q = DataModuleMain->Query;
    q.Close();
    // The inner join gives no row for a document without a partner; the address is then empty and
    // sending ends with the message below.
    q.SetSQL(QStringLiteral("SELECT * FROM %1 D INNER JOIN %2 P ON P.%3 = D.%3 WHERE D.%4 = :Clave")
                 .arg(sTabla, partner, partnerKey, sClave));
    q.ParamByName(QStringLiteral("Clave")).SetAsString(number);
    q.Open();

    // 3. Without an address nothing is sent.
    const QString email = q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("Email"))->AsString();
    if (email.trimmed().isEmpty()) {
        QString name;
        if (!q.IsEmpty()) {
            // Document and partner may both have a Nombre column, and the partner's, being the
            // second, is then looked for as Nombre_1. If that is absent, plain Nombre is used.
            Field* partnerName = q.FindField(QStringLiteral("Nombre_1"));
            name = (partnerName ? partnerName : q.FieldByName(QStringLiteral("Nombre")))->AsString();
        }
        vxMessage(MsgKind::Information,
                  name + DataModuleMain->vxLocalize(QStringLiteral(" no dispone de dirección de correo electrónico.")));
        return;
    }

    // 4. The PDF, named after the number inside the data folder.
    const QString file = vxDocumentPdfFile(DataModuleMain->sPath, number);
    if (file.isEmpty()) {
        vxMessage(MsgKind::Error,
                  DataModuleMain->vxLocalize(QStringLiteral("No se puede crear el archivo del documento ")) + number);
        return;
    }
    // On false the user has already been told why, so no further message is needed.
    if (!ImprimirDocumento(sInformeBase, sTabla, sClave, number, file, QStringLiteral("PDF"))) {
        return;
    }
    // 5. Only sales invoices are signed, and only with a configured certificate.
    if (sTabla == QLatin1String("INGRESOS") && !ConfigText("FirmaCertificado").isEmpty() &&
        !ConfigText("FirmaCertificadoPassword").isEmpty() && services.PDFSignature &&
        !services.PDFSignature(file, file)) {
        return;  // not signed, and the user chose not to send it unsigned
    }
    // 6-7. Subject and body from the templates, then the composer.
    const QString subject = DataModuleMain->FillVars(q, asunto);
    const QString body = FillVarsForBody(q, cuerpo);
    // The document service goes first. The two services take the file at different places, and as
    // all arguments are strings, the compiler would not notice a swap.
    if (services.SendEmail) {
        services.SendEmail(email, subject, body, file);
    } else {
        ScriptServices().SendEmail(email, file, subject, body);
    }
}

void TVxDBFormListFacturacion::ActionTraspasarExecute() {
    if (!ActionTraspasar->isEnabled()) {
        return;
    }
    const auto& services = DocumentFormServices();
    if (!services.Traspasar) {
        vxMessage(MsgKind::Information, NotAvailableText(QStringLiteral("Traspasar")));
        return;
    }
    // False means that no transfer took place, so the row must stay unmarked and can be tried
    // again.
    if (!services.Traspasar(*this)) {
        return;
    }
    // The mark in the grid; the conversion itself records it in the database.
    if (Field* f = QueryMaster.FindField(QStringLiteral("Traspasado"))) {
        // Setting the mark in the current row is what disables the button, since
        // ActionTraspasarUpdate reads this field.
        QueryMaster.Edit();
        f->SetAsBoolean(true);
        QueryMaster.Post();
    }
    ActionTraspasarUpdate();
}

}  // namespace vx
