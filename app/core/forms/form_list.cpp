/*
 * Builds a list window over two queries: QueryMaster fills the grid, while QMaster, through a
 * provider, feeds the one-record ClientDataSetMaster. The constructor creates widgets, actions,
 * timers and dataset listeners; FormCreate must follow once the SQL texts, table and key names are
 * set, because it derives the one-record query from them and opens the list. Searching and sorting
 * start again from the saved sSQLEdit, and refreshing restores sSQL. Dataset events and changes of
 * Tag, bEnabledActions or the stay-on-top flag meet in UpdateActions, which decides what the user
 * may do. The same window serves as a picker, handing back a row through TagObject or
 * OnCloseQuery.
 */
#include "app/core/forms/form_list.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_edit.h"
#include "app/core/forms/list_export.h"
#include "app/core/forms/list_sort.h"
#include "app/core/forms/window_placement.h"
#include "app/core/search_sql.h"
#include "platform/data/errors.h"
#include "platform/ui/components.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/field_binder.h"
#include "platform/ui/tab_order.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vx {

namespace {

// The search box's delay over one of the form's one-shot timers.
class OneShotITimer : public ITimer {
public:
    // Holds a reference, so the timer must outlive the adapter; in the form timerDelaySearch_ is
    // declared before delaySearchAdapter_ and is therefore destroyed after it. The callback
    // captures this, so the adapter must also stay at one address.
    explicit OneShotITimer(ui::OneShotTimer& timer) : timer_(timer) {
        timer_.SetTimeout([this] {
            // OnTimer is looked up when the timer fires, not when the adapter is built, so its
            // owner may set it later; while it is empty a timeout does nothing.
            if (OnTimer) {
                OnTimer();
            }
        });
    }
    void Start() override { timer_.Start(); }
    void Stop() override { timer_.Stop(); }
    bool IsActive() const override { return timer_.IsActive(); }

private:
    ui::OneShotTimer& timer_;
};

// Null when there is no data module, which lets the form be constructed without one; the other
// uses of DataModuleMain here test it in the same way.
Connection* ModuleConnection() { return DataModuleMain ? &DataModuleMain->Connection : nullptr; }

}  // namespace

// An empty factory falls back to the Qt timers. The factory is kept because the one-shot timers
// are made from it further down.
TVxDBFormList::TVxDBFormList(QWidget* parent, ui::TimerFactory timers)
    : QWidget(parent), timers_(timers ? std::move(timers) : ui::QtTimerFactory()) {
    setObjectName(QStringLiteral("FormList"));
    // As a picker window of its own it opens centred on the window that asked for it, inside the screen.
    vxPlaceOnShow(
        *this, [this]() -> const QWidget* { return parentWidget() ? parentWidget() : QApplication::activeWindow(); });
    QueryMaster.SetName(QStringLiteral("QueryMaster"));
    QueryMaster.SetConnection(ModuleConnection());
    QueryMaster.CachedUpdates = true;  // its own changes stay in memory
    QMaster.SetName(QStringLiteral("QMaster"));
    QMaster.SetConnection(ModuleConnection());
    DSMaster.SetName(QStringLiteral("DSMaster"));
    DataSetProvider.SetName(QStringLiteral("DataSetProvider"));
    ClientDataSetMaster.SetName(QStringLiteral("ClientDataSetMaster"));
    ClientDataSetMaster.SetProvider(&DataSetProvider);
    DataSourceMaster.SetName(QStringLiteral("DataSourceMaster"));
    // The key is the object name a binder carries in the edit form. SetDataSources looks it up
    // here, so renaming one side alone leaves that binder without this dataset.
    BindSources[QStringLiteral("BindSourceDBMaster")] = &ClientDataSetMaster;

    // Registered datasets are the ones SetPrimaryKeys and CompileScript walk through; a dataset
    // left out of the registry is not offered to scripts.
    auto* registry = ui::ComponentRegistry::For(this);
    registry->Register(QueryMaster.Name(), &QueryMaster);
    registry->Register(QMaster.Name(), &QMaster);
    registry->Register(ClientDataSetMaster.Name(), &ClientDataSetMaster);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PanelContainer = new QWidget(this);
    PanelContainer->setObjectName(QStringLiteral("PanelContainer"));
    outer->addWidget(PanelContainer);
    auto* layout = new QVBoxLayout(PanelContainer);
    // Header band: the gradient fills it, the logo sits on the left and the caption is placed freely
    // (the configuration gives its position), so the caption is left out of the band's layout.
    UniPanelLogo = new QWidget(PanelContainer);
    UniPanelLogo->setObjectName(QStringLiteral("UniPanelLogo"));
    UniPanelLogo->setFixedHeight(80);
    auto* band = new QVBoxLayout(UniPanelLogo);
    band->setContentsMargins(0, 0, 0, 0);
    ImageFondo = new QWidget(UniPanelLogo);
    ImageFondo->setObjectName(QStringLiteral("ImageFondo"));
    {
        QLinearGradient gradient(0, 0, 0, 1);
        // In bounding-box coordinates 0 to 1 spans the widget's whole height, so the gradient fits
        // whatever size the band gets.
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, QColor(0xE0, 0xE0, 0xE0));
        QPalette palette = ImageFondo->palette();
        palette.setBrush(QPalette::Window, QBrush(gradient));
        ImageFondo->setPalette(palette);
        // Without this the widget does not paint its palette's Window brush, and the gradient
        // would not show.
        ImageFondo->setAutoFillBackground(true);
    }
    band->addWidget(ImageFondo);
    auto* logoRow = new QHBoxLayout(ImageFondo);
    logoRow->setContentsMargins(0, 0, 0, 0);
    UniImageLogo = new QLabel(ImageFondo);
    UniImageLogo->setObjectName(QStringLiteral("UniImageLogo"));
    UniImageLogo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    logoRow->addWidget(UniImageLogo);
    logoRow->addStretch(1);
    LabelInfo = new QLabel(ImageFondo);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->move(20, 28);
    layout->addWidget(UniPanelLogo);
    ToolBarNav = new QToolBar(PanelContainer);
    ToolBarNav->setObjectName(QStringLiteral("ToolBarNav"));
    ui::ReachToolBarByTab(*ToolBarNav);
    layout->addWidget(ToolBarNav);
    DataSetInsert1 = NewAction(QStringLiteral("DataSetInsert1"), QStringLiteral("Crear"));
    DataSetEdit1 = NewAction(QStringLiteral("DataSetEdit1"), QStringLiteral("Modificar"));
    DataSetDelete1 = NewAction(QStringLiteral("DataSetDelete1"), QStringLiteral("Eliminar"));
    DataSetCopy = NewAction(QStringLiteral("DataSetCopy"), QStringLiteral("Copiar"));
    ActionRefrescar = NewAction(QStringLiteral("ActionRefrescar"), QStringLiteral("Refrescar"));
    ActionRefrescar->setToolTip(QStringLiteral("Ver todos"));
    ActionSeleccionar = NewAction(QStringLiteral("ActionSeleccionar"), QStringLiteral("Seleccionar"));
    // The four record actions share one entry point and differ only in the word they pass.
    connect(DataSetInsert1, &QAction::triggered, this, [this] { DataSetAction(QStringLiteral("INSERT")); });
    connect(DataSetEdit1, &QAction::triggered, this, [this] { DataSetAction(QStringLiteral("UPDATE")); });
    connect(DataSetDelete1, &QAction::triggered, this, [this] { DataSetAction(QStringLiteral("DELETE")); });
    connect(DataSetCopy, &QAction::triggered, this, [this] { DataSetAction(QStringLiteral("COPY")); });
    connect(ActionRefrescar, &QAction::triggered, this, [this] { ActionRefrescarExecute(); });
    connect(ActionSeleccionar, &QAction::triggered, this, [this] { ActionSeleccionarExecute(); });
    // Declared for the descendants; the tool bar carries only the two document actions, hidden here.
    ActionBuscar = NewAction(QStringLiteral("ActionBuscar"), QStringLiteral("Buscar"), false);
    ActionConsultarRegistros =
        NewAction(QStringLiteral("ActionConsultarRegistros"), QStringLiteral("Consultar número de registros"), false);
    ActionAjustarGrid =
        NewAction(QStringLiteral("ActionAjustarGrid"), QStringLiteral("Ajustar rejilla de datos"), false);
    ActionPrintGrid = NewAction(QStringLiteral("ActionPrintGrid"), QStringLiteral("Imprimir listado..."), false);
    ActionReminder = NewAction(QStringLiteral("ActionReminder"), QStringLiteral("Avisar"), false);
    ActionExcel = NewAction(QStringLiteral("ActionExcel"), QStringLiteral("Exportar"), false);
    ActionEnviar = NewAction(QStringLiteral("ActionEnviar"), QStringLiteral("Enviar"));
    ActionImprimir = NewAction(QStringLiteral("ActionImprimir"), QStringLiteral("Imprimir"));
    ActionEnviar->setVisible(false);
    ActionImprimir->setVisible(false);
    connect(ActionEnviar, &QAction::triggered, this, [this] { ActionEnviarExecute(); });
    connect(ActionImprimir, &QAction::triggered, this, [this] { ActionImprimirExecute(); });

    wwSearchBox = new QLineEdit(PanelContainer);
    wwSearchBox->setObjectName(QStringLiteral("wwSearchBox"));
    wwSearchBox->setPlaceholderText(QStringLiteral(" Buscar..."));
    layout->addWidget(wwSearchBox);
    // textEdited fires for the user's typing but not for setText, so filling the box from code
    // starts no search. EditSearch below uses textChanged, which reacts to both.
    connect(wwSearchBox, &QLineEdit::textEdited, this, [this] { wwSearchBoxTyping(); });
    EditSearch = new QLineEdit(PanelContainer);
    EditSearch->setObjectName(QStringLiteral("EditSearch"));
    EditSearch->setPlaceholderText(QStringLiteral("Buscar..."));
    EditSearch->hide();
    layout->addWidget(EditSearch);
    connect(EditSearch, &QLineEdit::textChanged, this, [this] { EditSearchChange(); });

    SpeedButtonExportar = new QToolButton(PanelContainer);
    SpeedButtonExportar->setObjectName(QStringLiteral("SpeedButtonExportar"));
    SpeedButtonExportar->setText(QStringLiteral("Exportar"));
    PopupMenuExport = new QMenu(SpeedButtonExportar);
    PopupMenuExport->setObjectName(QStringLiteral("PopupMenuExport"));
    const std::pair<const char*, const char*> items[] = {
        {"MenuItemHTML", "HTML"}, {"MenuItemXLS", "Excel"}, {"MenuItemTxt", "Texto"}, {"MenuItemXML", "XML"}};
    for (const auto& [name, caption] : items) {
        QAction* item = PopupMenuExport->addAction(QString::fromLatin1(caption));
        item->setObjectName(QString::fromLatin1(name));
        // The caption doubles as the format key: MenuItemHTMLClick turns it into an export format,
        // so changing a caption here also changes what is looked up there.
        connect(item, &QAction::triggered, this, [this, item] { MenuItemHTMLClick(item->text()); });
    }
    SpeedButtonExportar->setMenu(PopupMenuExport);
    SpeedButtonExportar->setPopupMode(QToolButton::InstantPopup);
    ToolBarNav->addWidget(SpeedButtonExportar);
    SpeedButtonConfigurar = new QToolButton(PanelContainer);
    SpeedButtonConfigurar->setObjectName(QStringLiteral("SpeedButtonConfigurar"));
    SpeedButtonConfigurar->setToolTip(QStringLiteral("Seleccionar"));
    SpeedButtonConfigurar->setText(QStringLiteral("Columnas"));
    connect(SpeedButtonConfigurar, &QToolButton::clicked, this, [this] { SpeedButtonConfigurarClick(); });
    ToolBarNav->addWidget(SpeedButtonConfigurar);

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);
    wwDataGrid = new QTableView(PanelContainer);
    wwDataGrid->setObjectName(QStringLiteral("wwDataGrid"));
    body->addWidget(wwDataGrid, 1);
    wwListBoxColumns = new QListWidget(PanelContainer);
    wwListBoxColumns->setObjectName(QStringLiteral("wwListBoxColumns"));
    wwListBoxColumns->setFixedWidth(140);
    wwListBoxColumns->hide();
    body->addWidget(wwListBoxColumns);
    // The model reads QueryMaster and also holds the column list that the chooser, AddUserColumns
    // and the export work on.
    BindSourceDB = new ui::DataSetTableModel(&QueryMaster, this);
    BindSourceDB->setObjectName(QStringLiteral("BindSourceDB"));
    ui::AttachGrid(*wwDataGrid, *BindSourceDB);
    ui::BindColumnChooser(*wwListBoxColumns, *BindSourceDB);
    connect(BindSourceDB, &ui::DataSetTableModel::SortRequested, this,
            [this](const QString& field, bool ascending) { SortByField(field, ascending); });
    connect(wwDataGrid, &QTableView::doubleClicked, this, [this] {
        // Choosing wins over editing: a double click in a picker with rows returns the row, and
        // elsewhere it opens the record for change if that is allowed.
        if (ActionSeleccionar->isEnabled()) {
            ActionSeleccionar->trigger();
        } else if (DataSetEdit1->isEnabled()) {
            DataSetEdit1->trigger();
        }
    });
    // Both objects need the filter, because key presses reach the view itself while wheel events
    // go to its viewport.
    wwDataGrid->installEventFilter(this);
    wwDataGrid->viewport()->installEventFilter(this);
    // The list is read, not edited: arrows move through it and Tab leaves it.
    wwDataGrid->setTabKeyNavigation(false);

    // Only prepared here; FormCreate starts it, so nothing fires for a form whose creation never
    // got that far.
    timerAfterCreate_ = timers_(10);
    timerAfterCreate_->SetTimeout([this] { TimerAfterCreateTimer(); });
    // As designed the list is a picker: it stays on top, and "Seleccionar" is offered. The main window
    // sets a list it puts into a tab to the normal style.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // Gives a new record its temporary keys as soon as it is created, before anything is saved.
    ClientDataSetMaster.OnNewRecord = [this](DataSet& dataSet) {
        SetAutoIncFields(dataSet);
    };

    timerFree_ = timers_(10);
    // deleteLater leaves the destruction to the event loop, so the form is not destroyed inside
    // its own timer's callback.
    timerFree_->SetTimeout([this] { deleteLater(); });
    timerDelaySearch_ = timers_(kDelaySearchInterval);
    delaySearchAdapter_ = std::make_unique<OneShotITimer>(*timerDelaySearch_);
    delaySearch_ = std::make_unique<TDelaySearch>(*delaySearchAdapter_, [this](const QString& text) { Search(text); });
    // Requests that come in quick succession collapse into the latest one, which RunDataChange
    // receives after 10 ms of quiet.
    dataChanged_ = std::make_unique<ui::Debouncer<DataChangeRequest>>(
        timers_(10), [this](const DataChangeRequest& request) { RunDataChange(request); });

    // A null request marks this as a field change, as opposed to a button request of the edit
    // form, which passes one. Other dataset events are ignored.
    masterListener_ = DataSourceMaster.AddListener([this](DataEvent event, Field* field) {
        if (event == DataEvent::FieldChanged && field) {
            DataSourceMasterDataChange(nullptr, field);
        }
    });
    // Opening, closing or moving can change which actions apply. A changed field value cannot, as
    // UpdateActions looks only at whether the query is open and has rows, so those events are
    // skipped.
    gridListener_ = QueryMaster.AddListener([this](DataEvent event, Field*) {
        if (event != DataEvent::FieldChanged) {
            UpdateActions();
        }
    });
    // The query can be opened without any action being triggered, so the wait cursor is asked for
    // here as well as in NewAction.
    QueryMaster.BeforeOpen = [](DataSet&) {
        if (DataModuleMain) {
            DataModuleMain->vxLoadMask(QString(), true);
        }
    };
    UpdateActions();
}

TVxDBFormList::~TVxDBFormList() {
    // The listeners go before anything else, so that what the teardown does to the datasets cannot
    // call back into a form that is being destroyed.
    QueryMaster.RemoveListener(gridListener_);
    DataSourceMaster.RemoveListener(masterListener_);
    // Drops a request still waiting for its 10 ms, which would otherwise run on this form.
    dataChanged_->Cancel();
    // The edit form's binder and the grid model watch our datasets: they go first.
    delete pFormEdit;
    pFormEdit = nullptr;
    // Must be explicit: C++ destroys the dataset members before the QWidget base deletes its
    // children, so the model, left to Qt, would outlive the query it reads.
    delete BindSourceDB;
    BindSourceDB = nullptr;
    // The script was given objects standing for the client datasets, so it is released while this
    // form's own datasets still exist.
    vxScript.reset();
}

// With toolBar true the action goes into ToolBarNav, which must already exist; otherwise it
// belongs to the form only and appears on no bar.
QAction* TVxDBFormList::NewAction(const QString& name, const QString& caption, bool toolBar) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // Any action turns the wait cursor on until the program is idle again; connected first, so it
    // runs before the action's own handler.
    connect(action, &QAction::triggered, this, [] {
        if (DataModuleMain) {
            DataModuleMain->vxLoadMask(QString(), true);
        }
    });
    if (toolBar) {
        ToolBarNav->addAction(action);
    } else {
        addAction(action);
    }
    return action;
}

QString TVxDBFormList::FormName() const {
    // metaObject is virtual, so a derived form reports its own class, provided it declares
    // Q_OBJECT; without that it would answer its base's name. For example "vx::TVxDBFormList"
    // becomes "TVxDBFormList" and then "VxDBFormList".
    QString name = QString::fromLatin1(metaObject()->className());
    if (const qsizetype at = name.lastIndexOf(QLatin1String("::")); at >= 0) {
        name = name.mid(at + 2);
    }
    if (name.startsWith(QLatin1Char('T'))) {
        name.remove(0, 1);
    }
    return name;
}

// Needs both queries' SQL, sTabla, sClave and, for a two-part key, sClave2 to be set beforehand.
// Call it once: a second run would take the already extended QMaster text as the base and append
// another WHERE.
void TVxDBFormList::FormCreate() {
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QString(), true);
    }
    // Saved before either text is changed below: sSQL is the full list that refreshing restores,
    // and sSQLEdit is the unfiltered base that searching and sorting build on.
    sSQL = QueryMaster.SQL();
    sSQLEdit = QMaster.SQL();
    bEnabledActions = true;
    // Narrows QMaster to one record by key. With sClave "ID" and sClave2 "Linea" the text ends in
    // " WHERE ID = :ID AND Linea = :Linea". The condition is simply appended, so the base text
    // must not have a WHERE or ORDER BY of its own.
    QString one = sSQLEdit + QStringLiteral(" WHERE ") + sClave + QStringLiteral(" = :") + sClave;
    if (!sClave2.isEmpty()) {
        one += QStringLiteral(" AND ") + sClave2 + QStringLiteral(" = :") + sClave2;
    }
    QMaster.SetSQL(one);

    // The grid is kept from following the dataset while it opens. The matching EnableControls must
    // run on failure too, hence the catch that restores it and rethrows.
    QueryMaster.DisableControls();
    // Stays false when the configuration is not open or lacks the field, so the list then starts
    // empty.
    bool verTodos = false;
    if (DataModuleMain && DataModuleMain->QueryConfiguracion.Active()) {
        if (Field* f = DataModuleMain->QueryConfiguracion.FindField(QStringLiteral("VerTodos"))) {
            verTodos = f->AsBoolean();
        }
    }
    if (!verTodos) {
        // In standard SQL a comparison with NULL is never true, so this opens with no rows but
        // with all its fields, and the grid has its columns without loading the table. A search or
        // a refresh brings the rows.
        QueryMaster.SetSQL(sSQLEdit + QStringLiteral(" WHERE ") + sClave + QStringLiteral(" = NULL "));
    }
    try {
        QueryMaster.Open();
    } catch (...) {
        QueryMaster.EnableControls();
        throw;
    }
    QueryMaster.EnableControls();

    AddUserColumns();
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    LabelInfo->setText(windowTitle());
    LabelInfo->adjustSize();  // placed freely, outside any layout
    // Delays the script until the event loop runs. The derived constructors have finished by then,
    // so the virtual CompileScript and FormName work on the final class.
    timerAfterCreate_->Start();
    resize(800, 400);
    UpdateActions();
    // An edit form takes part only if the derived constructor created it before calling
    // FormCreate.
    if (pFormEdit) {
        pFormEdit->CreateRelatedComponents(sTabla, pFormEdit->findChild<QTabWidget*>(QStringLiteral("TabControl")),
                                           &DataSourceMaster);
    }
}

void TVxDBFormList::AddUserColumns() {
    if (!DataModuleMain) {
        return;
    }
    // Reads the extra columns defined for sTabla; rows without a field name are skipped.
    Query q(&DataModuleMain->Connection);
    q.SetSQL(QStringLiteral("SELECT Campo, Etiqueta, Tipo, Propiedades FROM CAMPOS WHERE Tabla = :Tabla"));
    q.ParamByName(QStringLiteral("Tabla")).SetAsString(sTabla);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const QString campo = q.FieldByName(QStringLiteral("Campo"))->AsString();
        if (campo.isEmpty()) {
            continue;
        }
        BindSourceDB->AddColumn(campo, q.FieldByName(QStringLiteral("Etiqueta"))->AsString());
        // A signature field shows the captured picture.
        if (q.FieldByName(QStringLiteral("Tipo"))->AsString() == QLatin1String("Firma")) {
            BindSourceDB->SetColumnImage(campo, true);
        }
        // Key=value items; a CR LF pair separates items like a comma, a bare LF does not.
        QString props = q.FieldByName(QStringLiteral("Propiedades"))->AsString();
        // For example "Width=120", CR LF, "Index=2" becomes "Width=120,Index=2" and splits into
        // two items: the column gets width 120 and then moves to position 2.
        props.replace(QLatin1String("\r\n"), QLatin1String(","));
        for (const QString& item : props.split(QLatin1Char(','))) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            // Text without an equals sign is no setting and is passed over, which also covers an
            // empty property list.
            if (eq < 0) {
                continue;
            }
            const QString key = item.left(eq).trimmed();
            const QString value = item.mid(eq + 1).trimmed();
            // toInt gives 0 for text that is no number, so "Width=abc" is ignored just like zero
            // or a negative width. Index follows the same rule, so "Index=0" moves nothing.
            if (key.compare(QLatin1String("Width"), Qt::CaseInsensitive) == 0 && value.toInt() > 0) {
                BindSourceDB->SetColumnWidth(campo, value.toInt());
            } else if (key.compare(QLatin1String("Index"), Qt::CaseInsensitive) == 0 && value.toInt() > 0) {
                BindSourceDB->MoveColumn(campo, value.toInt());
            } else if (key.compare(QLatin1String("Tipo"), Qt::CaseInsensitive) == 0 &&
                       value == QLatin1String("Firma")) {
                BindSourceDB->SetColumnImage(campo, true);
            }
        }
    }
}

void TVxDBFormList::SpeedButtonConfigurarClick() {
    // The chooser follows the grid's columns by itself once bound.
    wwListBoxColumns->setVisible(wwListBoxColumns->isHidden());
}

void TVxDBFormList::MenuItemHTMLClick(const QString& sCaption) {
    const TExportFormat format = vxExportFormatOf(sCaption);
    const QString file =
        ui::Dialogs().SaveFileName(QString(), QString::fromLatin1(kExportFileName), vxExportFilter(format));
    // An empty name means the user cancelled the dialog.
    if (file.isEmpty()) {
        return;
    }
    // The export follows what the grid shows: columns hidden through the chooser are left out, and
    // a column without a title is headed by its field name.
    std::vector<TExportColumn> columns;
    for (const ui::GridColumn& c : BindSourceDB->Columns()) {
        if (c.Visible) {
            columns.push_back({c.FieldName, c.Title.isEmpty() ? c.FieldName : c.Title});
        }
    }
    try {
        vxExportGrid(QueryMaster, columns, format, file, windowTitle());
    } catch (const EExportError& error) {
        // A failed export is reported and ends here, so the file is opened only after it was
        // written.
        vxMessage(MsgKind::Error, error.Message());
        return;
    }
    if (DataModuleMain) {
        DataModuleMain->OpenShellFile(file);
    }
}

void TVxDBFormList::TimerAfterCreateTimer() {
    timerAfterCreate_->Stop();
    CompileScript();
}

// Loads the script stored under the form's name in lower case, for example "vxdbformlist.fs" for
// this class. Without a data module or a stored script it returns early and vxScript stays as it
// was.
void TVxDBFormList::CompileScript() {
    if (!DataModuleMain) {
        return;
    }
    Query q(&DataModuleMain->Connection);
    q.SetSQL(QStringLiteral("SELECT Script FROM SCRIPTS WHERE Nombre = :Nombre"));
    q.ParamByName(QStringLiteral("Nombre")).SetAsString(FormName().toLower() + QStringLiteral(".fs"));
    q.Open();
    if (q.IsEmpty()) {
        return;
    }
    const QString text = q.FieldByName(QStringLiteral("Script"))->AsString();
    // Releases the previous script before the next one is built, so two never exist side by side.
    vxScript.reset();
    vxScript = std::make_unique<script::TVxScript>();
    vxScript->ClearScript();
    auto addClientDataSets = [this](QObject* owner) {
        if (auto* registry = ui::ComponentRegistry::For(owner, false)) {
            for (DataSet* ds : registry->DataSets()) {
                // Only client datasets are offered to the script, under their own names;
                // registered queries such as QueryMaster are passed over.
                if (dynamic_cast<ClientDataSet*>(ds)) {
                    vxScript->AddObject(ds->Name(), HostDataSetValue(ds, QStringLiteral("TClientDataSet")));
                }
            }
        }
    };
    // The datasets are added before compiling, so the script text can refer to them by name.
    addClientDataSets(this);
    if (pFormEdit) {
        addClientDataSets(pFormEdit);
    }
    vxScript->CompileScript(text, FormName().toLower() + QStringLiteral(".fs"));
}

// Ties the edit form's binders to this form's datasets by object name. Binders whose name is not
// in BindSources keep what they have, and without an edit form nothing happens.
void TVxDBFormList::SetDataSources() {
    if (!pFormEdit) {
        return;
    }
    const QList<ui::FieldBinder*> binders = pFormEdit->findChildren<ui::FieldBinder*>();
    for (ui::FieldBinder* binder : binders) {
        auto it = BindSources.find(binder->objectName());
        if (it != BindSources.end()) {
            binder->SetDataSet(it->second);
        }
    }
}

// Takes field names separated by semicolons, such as "ID;Linea"; empty parts are dropped and
// blanks around a name are trimmed.
void TVxDBFormList::SetPrimaryKeys(const QString& sPrimaryKeys) {
    const QStringList names = sPrimaryKeys.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    std::vector<DataSet*> sets = {&QueryMaster, &QMaster, &ClientDataSetMaster};
    if (auto* registry = ui::ComponentRegistry::For(this, false)) {
        for (DataSet* ds : registry->DataSets()) {
            // The registry also holds the three datasets listed above, so duplicates are filtered
            // out.
            if (std::find(sets.begin(), sets.end(), ds) == sets.end()) {
                sets.push_back(ds);
            }
        }
    }
    for (const QString& name : names) {
        for (DataSet* ds : sets) {
            // Closed datasets are skipped, so a dataset opened after this call needs another call
            // to get its key fields marked.
            if (!ds->Active()) {
                continue;
            }
            if (Field* f = ds->FindField(name.trimmed())) {
                f->IsPrimaryKey = true;
            }
        }
    }
}

// Numbers the auto-increment fields of a record being inserted with temporary negative values; in
// any other state it changes nothing.
void TVxDBFormList::SetAutoIncFields(DataSet& dataSet) {
    if (dataSet.State() != DataSetState::Insert) {
        return;
    }
    // A dataset seen for the first time starts at 0, so its first value is -1, the next -2 and so
    // on. The counter is never reset, which keeps the values distinct for the life of the form.
    int& counter = autoIncCounters_[&dataSet];
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        Field* f = dataSet.Fields(i);
        if (f->DataType() == FieldType::AutoInc) {
            // The field may be read-only to the user, so the flag is lifted for this one
            // assignment and then put back as it was.
            const bool readOnly = f->ReadOnly;
            f->ReadOnly = false;
            f->SetAsInteger(--counter);
            f->ReadOnly = readOnly;
        }
    }
}

// Returns to the full list query, dropping the SQL left by a search or a sort. It also fills a
// list that FormCreate opened empty.
void TVxDBFormList::ActionRefrescarExecute() {
    QueryMaster.Close();
    QueryMaster.SetSQL(sSQL);
    QueryMaster.Open();
    UpdateActions();
}

void TVxDBFormList::ActionSeleccionarExecute() {
    if (!ActionSeleccionar->isEnabled()) {
        return;
    }
    // TagObject is a QPointer, so it is null if the caller set none or its edit has since been
    // destroyed. If the TagString field is not in the list, the edit is cleared.
    if (TagObject) {
        Field* f = QueryMaster.FindField(TagString);
        TagObject->setText(f ? f->AsString() : QString());
    }
    // Set before close, because closeEvent calls OnCloseQuery and the caller reads the result
    // there.
    ModalResult = mrOk;
    close();
}

void TVxDBFormList::Search(const QString& sText) {
    if (DataModuleMain) {
        // Starts from sSQLEdit rather than the query's current text, so a new search replaces the
        // previous one instead of narrowing it.
        DataModuleMain->vxSearchSQL(QueryMaster, sSQLEdit, sText, QString());
    } else {
        vxSearchSQL(QueryMaster, sSQLEdit, sText, QString());
    }
    UpdateActions();
}

void TVxDBFormList::wwSearchBoxTyping() { delaySearch_->Typing(wwSearchBox->text()); }

void TVxDBFormList::TimerDelaySearchTimer() { delaySearch_->TimerDelaySearchTimer(); }

void TVxDBFormList::EditSearchChange() { Search(EditSearch->text()); }

void TVxDBFormList::SortByField(const QString& fieldName, bool ascending) {
    vxSortQuery(QueryMaster, sSQLEdit, fieldName, ascending);
    UpdateActions();
}

void TVxDBFormList::UpdateActions() {
    // The actions are created part-way through the constructor, so a call that comes earlier has
    // nothing to update.
    if (!DataSetInsert1) {
        return;
    }
    const bool open = QueryMaster.Active();
    const bool rows = open && !QueryMaster.IsEmpty();
    // While a record action is in progress Tag is not raNone, and no second one can be started.
    const bool idle = Tag == raNone;
    // Inserting needs only an open query, so it works on an empty list; the other three need a
    // current row.
    DataSetInsert1->setEnabled(bEnabledActions && open && idle);
    DataSetEdit1->setEnabled(bEnabledActions && rows && idle);
    DataSetDelete1->setEnabled(bEnabledActions && rows && idle);
    DataSetCopy->setEnabled(bEnabledActions && rows && idle);
    // The flag is read afresh on each call, so after the window flags change this method must run
    // again for "Seleccionar" to follow.
    const bool picker = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    ActionSeleccionar->setEnabled(rows && picker);
    ActionSeleccionar->setVisible(rows && picker);
    // Export follows the edit action, so it is off for an empty list and while bEnabledActions is
    // false.
    SpeedButtonExportar->setEnabled(DataSetEdit1->isEnabled());
}

void TVxDBFormList::SetEnabledActions(bool enabled) {
    bEnabledActions = enabled;
    UpdateActions();
}

bool TVxDBFormList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == wwDataGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter edits the current row and is consumed, so the grid does not handle it as well.
        // When editing is disabled the key goes on to the base class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && DataSetEdit1->isEnabled()) {
            DataSetEdit1->trigger();
            return true;
        }
    }
    if (watched == wwDataGrid->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (Tag == raNone && QueryMaster.Active()) {
            if (wheel->angleDelta().y() > 0) {
                QueryMaster.Next();
            } else {
                QueryMaster.Prior();
            }
        }
        // Consumed even when no record was moved, so the wheel never scrolls the grid away from
        // the current row, not even during a record action.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TVxDBFormList::closeEvent(QCloseEvent* event) {
    // The caller may veto the close, for example when the chosen row does not suit it. ModalResult
    // is then reset to 0, so the earlier mrOk does not linger in a form that stays open.
    if (OnCloseQuery) {
        bool canClose = true;
        OnCloseQuery(*this, canClose);
        if (!canClose) {
            ModalResult = 0;
            event->ignore();
            return;
        }
    }
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) && !testAttribute(Qt::WA_DeleteOnClose)) {
        // A picker: hidden now, freed once the caller has read its choice.
        hide();
        // Only a picker without WA_DeleteOnClose is freed this way; with that attribute Qt deletes
        // the form itself when the close is accepted. The caller must not keep its pointer beyond
        // the short delay.
        timerFree_->Start();
    }
    event->accept();
}

void TVxDBFormList::keyPressEvent(QKeyEvent* event) {
    // A picker asks the user for a row: Escape answers none, as the window's close box does. A list in
    // a tab is no question.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isWindow() &&
        windowFlags().testFlag(Qt::WindowStaysOnTopHint) && Tag == raNone) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegisterFormListClasses() { RegisterListForm<TVxDBFormList>(QStringLiteral("TVxDBFormList")); }

}  // namespace vx
