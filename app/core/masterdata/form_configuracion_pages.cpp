// The configuration window's e-mail templates and user-defined field definitions.
#include "app/core/masterdata/form_configuracion.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/masterdata/field_definitions.h"
#include "platform/data/errors.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace vx {

namespace {

// Builds and runs two pages of the configuration window: e-mail bodies and user-defined field
// definitions. One HTML editor, FormHTML, is shared by the two e-mail tabs and takes the place of
// whichever memo is in front; FollowBody picks memo or editor from the stored body. Choosing a
// document kind starts a timer, and TimerChangedTimer then moves QueryEmails and reloads the body.
// Definitions go from the toolbar through DefinitionAction to QueryCampos, whose Before events
// write the field definition before the dataset completes the operation. BuildCorreo needs
// TabControl and both e-mail binders to exist, BuildCampos needs TabControl and BindSourceCampos.
class RichTextTemplateEditor : public ITemplateHtmlEditor {
public:
    explicit RichTextTemplateEditor(QWidget* owner) : edit_(new QTextEdit(owner)) {
        edit_->setObjectName(QStringLiteral("FormHTML"));
    }
    QWidget* Panel() override { return edit_; }
    QString GetHTML() const override { return edit_->toHtml(); }
    void SetHTML(const QString& html) override { edit_->setHtml(html); }

private:
    // Belongs to its Qt parent, not to this wrapper. The parent is the window at first, then the
    // tab page whose layout receives the panel.
    QTextEdit* edit_;
};

// Editing of a definition's key columns only while it is being entered.
class DefinitionDelegate : public QStyledItemDelegate {
public:
    // An empty choices list means free text; otherwise the cell is edited with a combo box of
    // those choices. campos is borrowed and must outlive the delegate.
    DefinitionDelegate(QObject* parent, vx::DataSet* campos, QStringList choices)
        : QStyledItemDelegate(parent), campos_(campos), choices_(std::move(choices)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Returning no editor keeps the cell closed even while SetCellEditing has all edit
        // triggers on. So in Edit state Tabla, Campo and Tipo stay fixed, while columns without
        // this delegate can still be changed.
        if (campos_->State() != DataSetState::Insert) {
            return nullptr;
        }
        if (choices_.isEmpty()) {
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
        auto* c = new QComboBox(parent);
        c->addItems(choices_);
        return c;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            // A value outside the list gives index -1, which leaves the combo box blank. A new row
            // with an empty Tipo therefore starts with nothing chosen instead of with "Texto".
            c->setCurrentIndex(c->findText(index.data(Qt::EditRole).toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            // A combo box left blank writes an empty string, which QueryCamposBeforePost refuses
            // for Tabla and Tipo.
            model->setData(index, c->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    vx::DataSet* campos_;
    QStringList choices_;
};

// Null while there is no main data module, so callers test the pointer and then Active() before
// touching fields.
DataSet* Configuracion() { return DataModuleMain ? &DataModuleMain->QueryConfiguracion : nullptr; }

// Only a closing tag counts: "<b>Hola</b>" is HTML, but "Hola<br>" or "a < b" is opened as plain
// text. Saved QTextEdit output contains closing tags, so it is recognised again the next time.
bool LooksHTML(const QString& body) { return body.toUpper().contains(QLatin1String("</")); }

}  // namespace

// An empty factory is a normal state: cxRadioButtonHTMLClick then makes a RichTextTemplateEditor.
TemplateHtmlEditorFactory& TemplateEditorFactoryRef();

// --- e-mail templates -----------------------------------------------------------------------------------

void TFormConfiguracion::BuildCorreo() {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItemCorreo"));
    TabControl->addTab(page, QStringLiteral("Comercio electrónico"));
    auto* v = new QVBoxLayout(page);
    auto* mode = new QHBoxLayout;
    cxRadioButtonHTML = new QRadioButton(QStringLiteral("HTML"), page);
    cxRadioButtonHTML->setObjectName(QStringLiteral("cxRadioButtonHTML"));
    cxRadioButtonText = new QRadioButton(QStringLiteral("Texto"), page);
    cxRadioButtonText->setObjectName(QStringLiteral("cxRadioButtonText"));
    cxRadioButtonText->setChecked(true);
    mode->addWidget(cxRadioButtonHTML);
    mode->addWidget(cxRadioButtonText);
    mode->addStretch(1);
    v->addLayout(mode);
    // clicked is emitted for the user's clicks but not by setChecked, so the handlers can set the
    // buttons themselves without calling each other again.
    connect(cxRadioButtonHTML, &QRadioButton::clicked, this, [this] { cxRadioButtonHTMLClick(); });
    connect(cxRadioButtonText, &QRadioButton::clicked, this, [this] { cxRadioButtonTextClick(); });
    PageControlEmail = new QTabWidget(page);
    PageControlEmail->setObjectName(QStringLiteral("PageControlEmail"));
    v->addWidget(PageControlEmail, 1);

    auto* docs = new QWidget(PageControlEmail);
    docs->setObjectName(QStringLiteral("TabItemDocumentos"));
    auto* dv = new QVBoxLayout(docs);
    auto* df = new QFormLayout;
    cxDBLookupComboBoxDocs = new QComboBox(docs);
    cxDBLookupComboBoxDocs->setObjectName(QStringLiteral("cxDBLookupComboBoxDocs"));
    // The visible text is the kind's description and the item data its key, which
    // TimerChangedTimer uses for Locate. An inactive query leaves the list empty.
    if (QueryEmails.Active()) {
        for (QueryEmails.First(); !QueryEmails.Eof(); QueryEmails.Next()) {
            cxDBLookupComboBoxDocs->addItem(QueryEmails.FieldByName(QStringLiteral("DescripcionLoc"))->AsString(),
                                            QueryEmails.FieldByName(QStringLiteral("ID_DOCUMENTOS_TIPOS"))->AsString());
        }
        // The loop ends at Eof. Going back to the first record makes the query agree with the
        // combo box, which selects its first item when it is added.
        QueryEmails.First();
    }
    cxDBLookupComboBoxDocs->installEventFilter(this);
    // Connected after filling, so that the index change caused by the first addItem does not start
    // the timer.
    connect(cxDBLookupComboBoxDocs, &QComboBox::currentIndexChanged, this, [this] { cxDBLookupComboBoxDocsChange(); });
    df->addRow(QStringLiteral("Documento:"), cxDBLookupComboBoxDocs);
    auto* asunto = new QLineEdit(docs);
    asunto->setObjectName(QStringLiteral("EditAsuntoDocumentos"));
    BindSourceEmails->Bind(asunto, QStringLiteral("EmailAsunto"));
    df->addRow(QStringLiteral("Asunto:"), asunto);
    dv->addLayout(df);
    MemoDocumentos = new QPlainTextEdit(docs);
    MemoDocumentos->setObjectName(QStringLiteral("MemoDocumentos"));
    BindSourceEmails->Bind(MemoDocumentos, QStringLiteral("EmailCuerpo"));
    dv->addWidget(MemoDocumentos, 1);
    PageControlEmail->addTab(docs, QStringLiteral("Documentos"));

    auto* std = new QWidget(PageControlEmail);
    std->setObjectName(QStringLiteral("TabItemEstandar"));
    auto* sv = new QVBoxLayout(std);
    auto* sf = new QFormLayout;
    auto* asuntoStd = new QLineEdit(std);
    asuntoStd->setObjectName(QStringLiteral("EditAsuntoEstandar"));
    // The configuration record has fields with the same names as the document kinds, EmailAsunto
    // and EmailCuerpo. The binder alone decides which record a control edits, so the two must not
    // be swapped.
    BindSourceConfiguracion->Bind(asuntoStd, QStringLiteral("EmailAsunto"));
    sf->addRow(QStringLiteral("Asunto:"), asuntoStd);
    sv->addLayout(sf);
    MemoEstandar = new QPlainTextEdit(std);
    MemoEstandar->setObjectName(QStringLiteral("MemoEstandar"));
    BindSourceConfiguracion->Bind(MemoEstandar, QStringLiteral("EmailCuerpo"));
    sv->addWidget(MemoEstandar, 1);
    PageControlEmail->addTab(std, QStringLiteral("Estándar"));
    // Must stay after both addTab calls. The first tab added becomes current and emits
    // currentChanged, and the handler uses MemoEstandar, which is still null at that moment.
    connect(PageControlEmail, &QTabWidget::currentChanged, this, [this](int i) { PageControlEmailChange(i); });
}

bool TFormConfiguracion::OnEstandar() const { return PageControlEmail->currentIndex() == 1; }

// Puts the HTML editor in place of the current tab's memo and loads it with the memo's text.
// Called by the radio button and by FollowBody, so it also reloads an editor that is already
// showing.
void TFormConfiguracion::cxRadioButtonHTMLClick() {
    QPlainTextEdit* memo = OnEstandar() ? MemoEstandar : MemoDocumentos;
    memo->hide();
    BindSourceConfiguracion->UpdateRecord();
    BindSourceEmails->UpdateRecord();
    const QString body = memo->toPlainText();
    // Made on first use and then kept, so the factory and SetMainConfig run once. A factory set
    // later has no effect on a window that already has its editor.
    if (!FormHTML) {
        FormHTML = TemplateEditorFactoryRef() ? TemplateEditorFactoryRef()(this)
                                              : std::make_unique<RichTextTemplateEditor>(this);
        if (DataModuleMain) {
            DataModuleMain->SetMainConfig(FormHTML->Panel());
        }
    }
    // Adding the panel to this layout also takes it out of the other tab's page and changes its
    // parent, which is how one editor serves both tabs.
    memo->parentWidget()->layout()->addWidget(FormHTML->Panel());
    // Qt hides a widget when its parent changes, so it has to be shown explicitly after the move.
    FormHTML->Panel()->show();
    if (!body.isEmpty() || FormHTML) {
        FormHTML->SetHTML(body);
    }
    cxRadioButtonHTML->setChecked(true);
}

void TFormConfiguracion::cxRadioButtonTextClick() {
    // The editor is only hidden, not destroyed; the next switch to HTML reuses it.
    if (FormHTML) {
        FormHTML->Panel()->hide();
    }
    (OnEstandar() ? MemoEstandar : MemoDocumentos)->show();
    cxRadioButtonText->setChecked(true);
}

// The HTML editor's text into the body of page (0 the chosen kind's, posted at once; 1 the
// configuration's, left in edit state).
void TFormConfiguracion::StoreHtmlInto(int page) {
    // A hidden editor may still hold the text of a kind or tab shown earlier. Storing it would
    // overwrite the body with that old text, so only a visible panel is written.
    if (!FormHTML || !FormHTML->Panel()->isVisible()) {
        return;
    }
    const QString html = FormHTML->GetHTML();
    if (page == 1) {
        DataSet* c = Configuracion();
        if (c && c->Active()) {
            // Edit is called from Browse alone; a record already in Edit or Insert is written as
            // it stands.
            if (c->State() == DataSetState::Browse) {
                c->Edit();
            }
            c->FieldByName(QStringLiteral("EmailCuerpo"))->SetAsString(html);
        }
    } else if (QueryEmails.Active() && !QueryEmails.IsEmpty()) {
        if (QueryEmails.State() == DataSetState::Browse) {
            QueryEmails.Edit();
        }
        QueryEmails.FieldByName(QStringLiteral("EmailCuerpo"))->SetAsString(html);
        QueryEmails.Post();
    }
}

// Reads the body from the record, not from the memo, and switches to the matching editor. With no
// active or no current record the body stays empty and the text memo is shown.
void TFormConfiguracion::FollowBody() {
    QString body;
    if (OnEstandar()) {
        DataSet* c = Configuracion();
        body = c && c->Active() ? c->FieldByName(QStringLiteral("EmailCuerpo"))->AsString() : QString();
    } else if (QueryEmails.Active() && !QueryEmails.IsEmpty()) {
        body = QueryEmails.FieldByName(QStringLiteral("EmailCuerpo"))->AsString();
    }
    if (LooksHTML(body)) {
        cxRadioButtonHTMLClick();
    } else {
        cxRadioButtonTextClick();
    }
}

void TFormConfiguracion::PageControlEmailChange(int index) {
    StoreHtmlInto(emailPage_);
    // The signal brings only the new index, so the tab being left has to be remembered here for
    // the next change.
    emailPage_ = index;
    // Both memos are set to their plain state first; FollowBody afterwards hides the current one
    // again if its body is HTML.
    MemoDocumentos->setVisible(index == 0);
    MemoEstandar->setVisible(index == 1);
    if (FormHTML) {
        FormHTML->Panel()->hide();
    }
    FollowBody();
}

// Neither the record nor the body changes yet; both wait for TimerChangedTimer.
void TFormConfiguracion::cxDBLookupComboBoxDocsChange() { timerChanged_->Start(); }

// Runs before another kind is chosen, while QueryEmails is still on the old one, so the HTML on
// screen is saved to the kind it belongs to.
void TFormConfiguracion::cxDBLookupComboBoxDocsEnter() { StoreHtmlInto(0); }

void TFormConfiguracion::TimerChangedTimer() {
    const QString id = cxDBLookupComboBoxDocs->currentData().toString();
    // A combo box without a current item gives an empty key, and the query then stays where it is.
    if (!QueryEmails.Active() || id.isEmpty()) {
        return;
    }
    // An edit still open on the old kind is settled before Locate moves to another record.
    QueryEmails.CheckBrowseMode();
    QueryEmails.Locate(QStringLiteral("ID_DOCUMENTOS_TIPOS"), id);
    // On the standard tab the visible body is the configuration's, which does not depend on the
    // chosen kind.
    if (!OnEstandar()) {
        FollowBody();
    }
}

// --- user-defined field definitions ---------------------------------------------------------------------

void TFormConfiguracion::BuildCampos() {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItemCampos"));
    TabControl->addTab(page, QStringLiteral("Campos adicionales"));
    auto* h = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* bar = new QToolBar(page);
    bar->setObjectName(QStringLiteral("ToolBarCampos"));
    // Caption and code. The code is passed to DefinitionAction and also ends the object name, as
    // in "ActionCamposINSERT"; a code changed here must be changed there too.
    const std::pair<const char*, const char*> actions[] = {{"Crear", "INSERT"},
                                                           {"Modificar", "EDIT"},
                                                           {"Eliminar", "DELETE"},
                                                           {"Aceptar", "POST"},
                                                           {"Cancelar", "CANCEL"}};
    for (const auto& [caption, code] : actions) {
        QAction* a = bar->addAction(QString::fromUtf8(caption));
        a->setObjectName(QStringLiteral("ActionCampos") + QString::fromLatin1(code));
        const QString action = QString::fromLatin1(code);
        connect(a, &QAction::triggered, this, [this, action] { DefinitionAction(action); });
    }
    left->addWidget(bar);
    GridCampos = new QTableView(page);
    GridCampos->setObjectName(QStringLiteral("GridCampos"));
    ModelCampos = new ui::DataSetTableModel(&QueryCampos, nullptr);
    ModelCampos->SetEditable(true);
    std::vector<ui::GridColumn> columns;
    // Field and whether its column is visible. Valores and Propiedades are hidden because the
    // memos on the right edit them.
    const std::pair<const char*, bool> shown[] = {{"ID_CAMPOS", false},   {"Tabla", true},    {"Campo", true},
                                                  {"Tipo", true},         {"Etiqueta", true}, {"Clase", false},
                                                  {"Componente", false},  {"Valores", false}, {"Propiedades", false},
                                                  {"Deshabilitado", true}};
    for (const auto& [field, visible] : shown) {
        ui::GridColumn c;
        c.FieldName = QString::fromLatin1(field);
        c.Title = c.FieldName;
        c.Visible = visible;
        columns.push_back(c);
    }
    ModelCampos->SetColumns(columns);
    ui::AttachGrid(*GridCampos, *ModelCampos);
    GridCampos->horizontalHeader()->setStretchLastSection(true);
    // Without a data module the list is empty, and the delegate then offers a plain text editor
    // for Tabla.
    const QStringList tables = DataModuleMain ? DataModuleMain->Connection.TableNames(true) : QStringList();
    const QStringList kinds = {QStringLiteral("Texto"),  QStringLiteral("Sí/No"),  QStringLiteral("Fecha"),
                               QStringLiteral("Número"), QStringLiteral("Imagen"), QStringLiteral("Enlace"),
                               QStringLiteral("Memo"),   QStringLiteral("Firma")};
    // ColumnOfField needs the columns set above. The view does not take ownership of a delegate,
    // so the grid is passed as its parent.
    GridCampos->setItemDelegateForColumn(ModelCampos->ColumnOfField(QStringLiteral("Tabla")),
                                         new DefinitionDelegate(GridCampos, &QueryCampos, tables));
    GridCampos->setItemDelegateForColumn(ModelCampos->ColumnOfField(QStringLiteral("Campo")),
                                         new DefinitionDelegate(GridCampos, &QueryCampos, {}));
    GridCampos->setItemDelegateForColumn(ModelCampos->ColumnOfField(QStringLiteral("Tipo")),
                                         new DefinitionDelegate(GridCampos, &QueryCampos, kinds));
    left->addWidget(GridCampos, 1);
    h->addLayout(left, 3);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Valores"), page));
    MemoValores = new QPlainTextEdit(page);
    MemoValores->setObjectName(QStringLiteral("MemoValores"));
    BindSourceCampos->Bind(MemoValores, QStringLiteral("Valores"));
    right->addWidget(MemoValores, 1);
    right->addWidget(new QLabel(QStringLiteral("Propiedades"), page));
    MemoPropiedades = new QPlainTextEdit(page);
    MemoPropiedades->setObjectName(QStringLiteral("MemoPropiedades"));
    BindSourceCampos->Bind(MemoPropiedades, QStringLiteral("Propiedades"));
    right->addWidget(MemoPropiedades, 1);
    h->addLayout(right, 2);
    // The grid starts read-only with whole rows selected; the events below open it for Insert or
    // Edit and close it again after a post or cancel.
    SetCellEditing(false);
    QueryCampos.BeforeInsert = [this](DataSet&) {
        SetCellEditing(true);
        inserting_ = true;
    };
    QueryCampos.BeforeEdit = [this](DataSet&) {
        SetCellEditing(true);
    };
    QueryCampos.BeforePost = [this](DataSet&) {
        QueryCamposBeforePost();
    };
    QueryCampos.AfterCancel = [this](DataSet&) {
        SetCellEditing(false);
        inserting_ = false;
    };
    QueryCampos.BeforeDelete = [this](DataSet&) {
        QueryCamposBeforeDelete();
    };
}

// On, single cells are selected and every edit trigger opens an editor. Off, rows are selected and
// no trigger does. DefinitionDelegate still restricts the key columns separately.
void TFormConfiguracion::SetCellEditing(bool on) {
    GridCampos->setSelectionBehavior(on ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    GridCampos->setEditTriggers(on ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
}

// The definition is written here, before the dataset keeps it: a new one with its column in one
// transaction, a changed one by its key. A refusal aborts the post and the row stays being edited.
void TFormConfiguracion::QueryCamposBeforePost() {
    if (!DataModuleMain) {
        return;
    }
    // Brings the text of the Valores and Propiedades memos into the record before the fields are
    // read below.
    BindSourceCampos->UpdateRecord();
    // A column the query does not have counts as empty text, which matters for the four mandatory
    // values checked below.
    auto v = [this](const char* f) {
        Field* field = QueryCampos.FindField(QLatin1String(f));
        return field ? field->AsString() : QString();
    };
    FieldDefinition d{v("Tabla"),   v("Campo"),      v("Tipo"),  v("Etiqueta"),
                      v("Valores"), v("Componente"), v("Clase"), v("Propiedades")};
    if (Field* dis = QueryCampos.FindField(QStringLiteral("Deshabilitado"))) {
        d.Deshabilitado = dis->AsBoolean();
    }
    // Only these four are required; Valores, Componente, Clase and Propiedades may be empty. With
    // Tabla, Campo and Tipo filled but Etiqueta empty the post stops here, before anything is
    // written to the database.
    if (d.Tabla.isEmpty() || d.Campo.isEmpty() || d.Tipo.isEmpty() || d.Etiqueta.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Todos los campos son obligatorios."));
    }
    if (QueryCampos.State() == DataSetState::Insert) {
        const qint64 id = vxAddFieldDefinition(DataModuleMain->Connection, d);
        Field* key = QueryCampos.FieldByName(QStringLiteral("ID_CAMPOS"));
        // The key may be read-only to users, so the flag is lifted just for this assignment and
        // then put back. Later changes and deletions find the definition by this ID_CAMPOS.
        const bool readOnly = key->ReadOnly;
        key->ReadOnly = false;
        key->SetAsInteger(id);
        key->ReadOnly = readOnly;
    } else {
        vxUpdateFieldDefinition(DataModuleMain->Connection,
                                QueryCampos.FieldByName(QStringLiteral("ID_CAMPOS"))->AsInteger(), d);
    }
    // Kept last: when a check or a write above throws, these lines are skipped and the cells stay
    // open for correction.
    SetCellEditing(false);
    inserting_ = false;
}

// Runs before the dataset drops the row, while ID_CAMPOS can still be read from it. An exception
// here keeps the deletion from going on.
void TFormConfiguracion::QueryCamposBeforeDelete() {
    if (DataModuleMain) {
        vxDeleteFieldDefinition(DataModuleMain->Connection,
                                QueryCampos.FieldByName(QStringLiteral("ID_CAMPOS"))->AsInteger());
    }
}

// An action that does not fit the current state does nothing, for example CANCEL in Browse or EDIT
// on an empty list.
void TFormConfiguracion::DefinitionAction(const QString& action) {
    if (!QueryCampos.Active()) {
        return;
    }
    // The bar's buttons take no focus, so a cell still being edited has not written its value yet.
    if (action == QLatin1String("POST") && QueryCampos.State() != DataSetState::Browse) {
        ui::CommitGridEditors(*GridCampos);
    }
    try {
        if (action == QLatin1String("INSERT")) {
            // A row still being entered or changed is settled first. If that raises an error,
            // Append is not reached and the message is shown.
            QueryCampos.CheckBrowseMode();
            QueryCampos.Append();
        } else if (action == QLatin1String("EDIT") && !QueryCampos.IsEmpty()) {
            QueryCampos.Edit();
        } else if (action == QLatin1String("DELETE") && !QueryCampos.IsEmpty() &&
                   QueryCampos.State() == DataSetState::Browse) {
            // Asked only in Browse state, so a row being edited must be posted or cancelled before
            // it can be deleted.
            if (vxMessage(MsgKind::Confirmation, QStringLiteral("¿Eliminar el registro?")) == mrYes) {
                QueryCampos.Delete();
            }
        } else if (action == QLatin1String("POST") && QueryCampos.State() != DataSetState::Browse) {
            QueryCampos.Post();
        } else if (action == QLatin1String("CANCEL") && QueryCampos.State() != DataSetState::Browse) {
            QueryCampos.Cancel();
        }
    } catch (const EDatabaseError& e) {
        // Receives refusals thrown inside the dataset events as well, such as the mandatory field
        // check. Exceptions of types not derived from EDatabaseError pass on to the caller.
        vxMessage(MsgKind::Error, DataModuleMain ? DataModuleMain->vxLocalize(e.Message()) : e.Message());
    }
}

}  // namespace vx
