/*
 * Builds input widgets and grid columns at run time from the field definitions stored in the
 * CAMPOS table. For a form, each usable row passes through name checks, page choice, a
 * type-specific editor and finally placement; for a grid, it becomes a column with optional
 * format, width, position and delegate. Look-up SQL from those rows is checked first and runs on
 * the connection's reader. Queries, datasets and listener ids go into one store per form, which
 * must outlive the callbacks that hold raw pointers into it. TVxDBForm reaches the two entry
 * points once InstallUserFieldBuilder has run.
 */
#include "app/core/masterdata/user_fields.h"
#include "platform/ui/date_edit.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/display_config.h"
#include "app/core/forms/form_edit.h"
#include "app/core/forms/form_list.h"
#include "app/core/masterdata/image_preview.h"
#include "app/core/masterdata/user_field_columns.h"
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"
#include "platform/ui/components.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace vx {

// Splits a property text into trimmed key/value pairs, treating line ends as commas. Double quotes
// protect commas and are dropped from the result: Width=120,Anchors="akLeft,akTop" gives Width →
// 120 and Anchors → akLeft,akTop. Keys keep their case, so look-ups must spell them exactly.
std::map<QString, QString> vxPropertyItems(const QString& propiedades, bool forGrid) {
    QString text = propiedades;
    if (forGrid) {
        // In grid mode only a full CR LF separates items; a lone line feed stays inside the item,
        // where it is trimmed only at the edges.
        text.replace(QLatin1String("\r\n"), QLatin1String(","));
    } else {
        // A carriage return left behind by this replacement is dropped in the character loop, so
        // both line-end styles give the same items here.
        text.replace(QLatin1Char('\n'), QLatin1Char(','));
    }
    std::map<QString, QString> items;
    QString item;
    bool quoted = false;
    // Stores the collected item and empties the buffer. Text without "=" or with nothing before it
    // is dropped, only the first "=" splits, and a repeated key overwrites the earlier value.
    auto flush = [&] {
        const QString t = item.trimmed();
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0) {
            items[t.left(eq).trimmed()] = t.mid(eq + 1).trimmed();
        }
        item.clear();
    };
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            // The state simply toggles, so a quote left open makes the rest of the text part of
            // one item.
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            flush();
        } else if (c != QLatin1Char('\r')) {
            item += c;
        }
    }
    // The last item has no comma after it and would be lost without this call.
    flush();
    return items;
}

// Classifies by plain text search, not by parsing. The keywords must be upper case with the spaces
// shown: "SELECT A, B FROM T" is a Lookup, the same with " AS XML" a PacketLookup, and "select a
// from t" falls through to ValueList.
TextKind vxTextKind(const QString& valores) {
    if (valores.isEmpty()) {
        return TextKind::Plain;
    }
    if (valores.contains(QLatin1String("SELECT ")) && valores.contains(QLatin1String(" FROM "))) {
        return valores.contains(QLatin1String(" AS XML")) ? TextKind::PacketLookup : TextKind::Lookup;
    }
    return TextKind::ValueList;
}

// Returns the reason a look-up is refused, in the user's language, or an empty string when it is
// accepted. LookupQuery turns a non-empty result into an exception.
QString vxCheckLookupSQL(Connection& connection, const QString& sql) {
    if (!connection.Handle()) {
        return QStringLiteral("La base de datos no está abierta.");
    }
    // Compiled on the reader only: never on the program's connection.
    const StatementShape shape = connection.Reader().DescribeStatement(sql);
    // Tested first because this is the branch that reports the compiler's own error text; the
    // later tests look only at the shape of a statement that compiled.
    if (!shape.valid) {
        return QStringLiteral("La consulta de valores no es válida: ") + shape.error;
    }
    // A statement without result columns has nothing to fill a list with, so it is refused
    // together with those that write.
    if (!shape.readOnly || shape.columns == 0) {
        return QStringLiteral("La consulta de valores sólo puede leer datos.");
    }
    if (!shape.single) {
        return QStringLiteral("La consulta de valores debe ser una sola sentencia.");
    }
    return {};
}

// Removes each option tag from its opening up to the next ">", whatever the letter case, and
// leaves the rest of the packet as it was. The memo grid uses the result as its working template.
QString vxStripPacketOptions(const QString& valores) {
    // Static, so the pattern is built once and reused for each call.
    static const QRegularExpression options(QStringLiteral("<PARAM Name=\"orvane[^>]+>"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString s = valores;
    s.remove(options);
    return s;
}

namespace {

// The fields a look-up answer offers: with three or more, the second is the key stored and the third
// the text shown; with two, the second is both; otherwise the user field's own name stands for both.
void LookupKeyAndShown(const Query& q, const QString& campo, QString& key, QString& shown) {
    // This default remains for an answer of one field or none; the branches below override it.
    key = shown = campo;
    if (q.FieldCount() >= 3) {
        key = q.Fields(1)->FieldName();
        shown = q.Fields(2)->FieldName();
    } else if (q.FieldCount() == 2) {
        key = shown = q.Fields(1)->FieldName();
    }
}

// What the editors of one form own beyond widgets: look-up queries, packet datasets and the data
// sources that tie them to the record. Freed with the form, before its widgets' bindings go.
class UserFieldStore : public QObject {
public:
    explicit UserFieldStore(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("vxUserFieldStore")); }
    ~UserFieldStore() override {
        // Listeners go first: the entries hold plain pointers, some to queries and datasets owned
        // here, and the callbacks capture widgets. The form's record can be among them too, so
        // that dataset must still exist at this point.
        for (auto& [ds, id] : listeners) {
            ds->RemoveListener(id);
        }
        for (auto& c : datasets) {
            c->Close();
        }
        queries.clear();
    }
    // Finds the store by the object name set in the constructor, or creates it as the form's
    // child. Building editors and then grid columns on one form therefore shares a single store.
    static UserFieldStore* For(QObject* form) {
        auto* s = form->findChild<UserFieldStore*>(QStringLiteral("vxUserFieldStore"), Qt::FindDirectChildrenOnly);
        return s ? s : new UserFieldStore(form);
    }
    // Owns the look-up queries; combos, delegates and the component registry hold only raw
    // pointers to them.
    std::vector<std::unique_ptr<Query>> queries;
    std::vector<std::unique_ptr<ClientDataSet>> datasets;
    std::vector<std::unique_ptr<DataSource>> sources;
    // Dataset and the id its AddListener returned. Whoever adds a listener here must record it, or
    // the callback would outlive the widgets it captures.
    std::vector<std::pair<DataSet*, int>> listeners;
};

// A combo that asks before its list drops down (packet look-ups re-read their packet then).
class TVxPopupCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Runs before the list opens, so it may still replace the items; may be left empty.
    std::function<void()> BeforePopup;
    void showPopup() override {
        if (BeforePopup) {
            BeforePopup();
        }
        QComboBox::showPopup();
    }
};

// Rebuilds the list from the query: field 0 becomes the stored item data and field 1 the text, or
// field 0 for both when it is the only one. The query's cursor is left at the end.
void FillLookup(QComboBox* combo, Query& q) {
    // Read before clear(), which would discard it. It is searched again at the end, and if the key
    // is gone findData gives -1 and nothing is selected.
    const QString keep = combo->currentData().toString();
    combo->clear();
    if (!q.Active() || q.FieldCount() == 0) {
        return;
    }
    const int shown = q.FieldCount() > 1 ? 1 : 0;
    for (q.First(); !q.Eof(); q.Next()) {
        combo->addItem(q.Fields(shown)->AsString(), q.Fields(0)->AsString());
    }
    combo->setCurrentIndex(combo->findData(keep));
}

// Refills the combo from a packet dataset. It does not keep the selection, so the caller must save
// and restore it around the call.
void FillFromPacket(QComboBox* combo, ClientDataSet& cds, const QString& key, const QString& shown) {
    combo->clear();
    if (!cds.Active()) {
        return;
    }
    Field* k = cds.FindField(key);
    Field* s = cds.FindField(shown);
    // Without the key field there is nothing to store, so the list stays empty; a missing text
    // field is milder, and the key is then shown in its place.
    if (!k) {
        return;
    }
    for (cds.First(); !cds.Eof(); cds.Next()) {
        combo->addItem((s ? s : k)->AsString(), k->AsString());
    }
}

// Valores' look-up query, checked to be one read-only statement first.
Query* LookupQuery(TVxDBForm& form, UserFieldStore& store, const QString& name, const QString& sql,
                   DataSource* master) {
    if (!DataModuleMain) {
        return nullptr;
    }
    const QString reason = vxCheckLookupSQL(DataModuleMain->Connection, sql);
    if (!reason.isEmpty()) {
        throw EDatabaseError(reason);
    }
    // Valores is a stored text: its look-up reads on the reader only.
    auto q = std::make_unique<Query>(&DataModuleMain->Connection.Reader());
    q->SetName(name);
    q->SetSQL(sql);
    q->ReadOnly = true;
    // Form editors pass the record's source here, so the look-up can depend on the current record;
    // grid columns pass null.
    if (master) {
        q->SetMasterSource(master);
    }
    // Opened before it is registered and stored, so if opening throws, the unique_ptr frees the
    // query and no dangling name is left in the registry.
    q->Open();
    Query* raw = q.get();
    ui::ComponentRegistry::For(&form)->Register(name, raw);
    store.queries.push_back(std::move(q));
    return raw;
}

// vxLookupInitPopup: the query read again for the current record, its packet into the dataset.
void LookupInitPopup(Query& q, ClientDataSet& cds) {
    // Closing first forces the statement to run again instead of reusing the rows of an earlier
    // record.
    q.Close();
    q.Open();
    // The packet is the first field of the first row; no row, no field or an empty text all count
    // as no packet.
    const QString packet = q.FieldCount() > 0 && !q.IsEmpty() ? q.Fields(0)->AsString() : QString();
    if (!packet.isEmpty()) {
        cds.SetXMLData(packet);
    } else if (cds.Active()) {
        // Old rows are emptied so that the list does not offer values belonging to the previous
        // record.
        cds.EmptyDataSet();
    }
}

// A missing key and a text that is not a number both give 0. Where 0 is a meaningful value, as
// with Top and Index, the caller asks items.count as well.
int IntItem(const std::map<QString, QString>& items, const char* key) {
    auto it = items.find(QLatin1String(key));
    return it == items.end() ? 0 : it->second.toInt();
}

// An empty or non-numeric text gives black; a number goes through vxStoredColor.
QColor PenColor(const QString& stored) {
    bool ok = false;
    const qint64 v = stored.toLongLong(&ok);
    return ok ? vxStoredColor(v) : QColor(Qt::black);
}

// One row of CAMPOS held as plain values, so it stays usable after the query that read it is gone.
struct Definition {
    QString Tabla, Campo, Tipo, Etiqueta, Valores, Propiedades;
    bool Deshabilitado = false;
};

// Reads the definitions of one table in ID_CAMPOS order, which is also the order in which editors
// flow down a page and columns are added. The result is empty when there is no data module.
std::vector<Definition> Definitions(const QString& table) {
    std::vector<Definition> list;
    if (!DataModuleMain) {
        return list;
    }
    Query q(&DataModuleMain->Connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CAMPOS WHERE Tabla = :Tabla ORDER BY ID_CAMPOS"));
    q.ParamByName(QStringLiteral("Tabla")).SetAsString(table);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        // A column absent from the table reads as an empty text rather than an error, so the code
        // after it sees an unset property.
        auto v = [&q](const char* f) {
            Field* field = q.FindField(QLatin1String(f));
            return field ? field->AsString() : QString();
        };
        Definition d{v("Tabla"), v("Campo"), v("Tipo"), v("Etiqueta"), v("Valores"), v("Propiedades")};
        Field* dis = q.FindField(QStringLiteral("Deshabilitado"));
        d.Deshabilitado = dis && dis->AsBoolean();
        list.push_back(d);
    }
    return list;
}

// A component name: a letter or "_" first, then letters, digits and "_".
bool ValidName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Creates the editor for one definition and returns the widget to be placed: the bound editor
// itself, or a panel around it for Imagen, Firma and memos with a packet. An unknown Tipo gives
// null and the caller skips the field. Look-up failures leave as EDatabaseError.
QWidget* BuildEditor(TVxDBForm& form, UserFieldStore& store, const Definition& d, QWidget* page, DataSource* pDSM,
                     const std::map<QString, QString>& items) {
    // Table plus field name, used for the editor and as the stem of its helpers: table T and field
    // Color give TColor, with TColorQ for the query and TColorLabel for the label.
    const QString name = d.Tabla + d.Campo;
    ui::FieldBinder* binder = form.BindSourceDBMaster;
    // Signatures listen to this dataset directly; it may be null, which the signature code checks.
    DataSet* record = pDSM ? pDSM->DataSet() : binder->DataSet();
    // Name and field property are set before Bind, so the widget is already identified when the
    // binder receives it.
    auto bind = [&](QWidget* w) {
        w->setObjectName(name);
        w->setProperty(ui::kDataFieldProperty, d.Campo);
        binder->Bind(w, d.Campo);
        return w;
    };
    const QString tipo = d.Tipo;
    if (tipo == QStringLiteral("Texto")) {
        switch (vxTextKind(d.Valores)) {
        case TextKind::Plain: return bind(new QLineEdit(page));
        case TextKind::ValueList: {
            auto* c = new QComboBox(page);
            // Editable, so a value outside the stored list can still be typed and shown.
            c->setEditable(true);
            c->addItems(d.Valores.split(QLatin1Char('\n')).replaceInStrings(QStringLiteral("\r"), QString()));
            return bind(c);
        }
        case TextKind::Lookup: {
            Query* q = LookupQuery(form, store, name + QStringLiteral("Q"), d.Valores, pDSM);
            auto* c = new QComboBox(page);
            FillLookup(c, *q);
            // When the look-up reopens or its rows change, the list is filled again, keeping the
            // selected key if it still exists. Both captures are raw pointers, hence the entry in
            // the store.
            const int id = q->AddListener([c, q](DataEvent e, Field*) {
                if (e == DataEvent::ActiveChanged || e == DataEvent::DataSetChanged) {
                    FillLookup(c, *q);
                }
            });
            store.listeners.emplace_back(q, id);
            const int width = IntItem(items, "Width");
            // Widens only the drop-down list, 400 when no positive Width is given; the combo
            // itself is sized later by the caller.
            c->view()->setMinimumWidth(width > 0 ? width : 400);
            return bind(c);
        }
        case TextKind::PacketLookup: {
            Query* q = LookupQuery(form, store, name + QStringLiteral("Q"), d.Valores, pDSM);
            auto* c = new TVxPopupCombo(page);
            auto cds = std::make_unique<ClientDataSet>();
            cds->SetName(q->Name() + QStringLiteral("CDS"));
            ClientDataSet* raw = cds.get();
            ui::ComponentRegistry::For(&form)->Register(raw->Name(), raw);
            store.datasets.push_back(std::move(cds));
            QString key, shown;
            // The names are settled now, from the query's own fields, and captured by the popup
            // callback below.
            LookupKeyAndShown(*q, d.Campo, key, shown);
            c->setProperty("vxLookupQuery", q->Name());
            // The combo is filled only here, when the list is about to open: query and packet are
            // read again, then the items are replaced. The selected key is saved before
            // FillFromPacket clears the list and looked up afterwards.
            c->BeforePopup = [c, q, raw, key, shown] {
                LookupInitPopup(*q, *raw);
                const QVariant keep = c->currentData();
                FillFromPacket(c, *raw, key, shown);
                c->setCurrentIndex(c->findData(keep));
            };
            const int width = IntItem(items, "Width");
            c->view()->setMinimumWidth(width > 0 ? width : 400);
            return bind(c);
        }
        }
    }
    if (tipo == QStringLiteral("Número") || tipo == QStringLiteral("Enlace")) {
        return bind(new QLineEdit(page));
    }
    if (tipo == QStringLiteral("Fecha")) {
        auto* date = new ui::DateEdit(page);
        date->setCalendarPopup(true);
        // Qt shows this text when the date equals the minimum, so 01/01/1900 appears as a blank
        // field.
        date->setSpecialValueText(QStringLiteral(" "));
        date->setMinimumDate(QDate(1900, 1, 1));
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return bind(date);
    }
    if (tipo == QStringLiteral("Sí/No")) {
        return bind(new QCheckBox(page));
    }
    if (tipo == QStringLiteral("Imagen")) {
        auto* box = new QWidget(page);
        box->setObjectName(name + QStringLiteral("Panel"));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(box);
        edit->setPlaceholderText(d.Etiqueta);
        bind(edit);
        auto* browser = new TVxImagePreview(box);
        browser->setObjectName(name + QStringLiteral("Browser"));
        // Editor and preview point at each other through QPointer, which turns null by itself if
        // the other widget is destroyed first.
        browser->setProperty(kTagObjectProperty, QVariant::fromValue(QPointer<QWidget>(edit)));
        edit->setProperty(kTagObjectProperty, QVariant::fromValue(QPointer<QWidget>(browser)));
        v->addWidget(edit);
        v->addWidget(browser, 1);
        // An empty field shows the blank page from the program's path; other text is read as user
        // input, so it can be a local path or a URL.
        auto navigate = [edit, browser] {
            const QString blank = (DataModuleMain ? DataModuleMain->sPath : QString()) + QStringLiteral("blank.html");
            browser->setSource(edit->text().isEmpty() ? QUrl::fromLocalFile(blank) : QUrl::fromUserInput(edit->text()));
        };
        QObject::connect(edit, &QLineEdit::textChanged, browser, navigate);  // UniDBEditImagenChange
        // Binding came before the connection, so a text set by then sent no signal here; this call
        // brings the preview in step.
        navigate();
        box->resize(300, 200);
        return box;
    }
    if (tipo == QStringLiteral("Memo")) {
        // A packet in Valores turns the memo into an editable grid whose columns come from that
        // packet; otherwise it is plain text.
        if (!d.Valores.contains(QLatin1String("<?xml"))) {
            auto* memo = new QPlainTextEdit(page);
            memo->resize(300, 100);
            return bind(memo);
        }
        auto* box = new QWidget(page);
        box->setObjectName(name + QStringLiteral("Panel"));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        auto cds = std::make_unique<ClientDataSet>();
        cds->SetName(name + QStringLiteral("CDS"));
        cds->SetMasterSource(pDSM);
        // Loaded with its options still inside, because the column set-up below reads them through
        // PacketParams. The stripped form replaces it at the end.
        cds->SetXMLData(d.Valores);
        ClientDataSet* raw = cds.get();
        ui::ComponentRegistry::For(&form)->Register(raw->Name(), raw);
        store.datasets.push_back(std::move(cds));
        // Edits inside the grid reach the list form like edits of the record.
        if (TVxDBFormList* list = form.OwnerList()) {
            // Only changes that name a field are passed on; openings, scrolls and the like inside
            // the grid are not edits of the record.
            const int id = raw->AddListener([list](DataEvent e, Field* f) {
                if (e == DataEvent::FieldChanged && f) {
                    list->DataSourceMasterDataChange(nullptr, f);
                }
            });
            store.listeners.emplace_back(raw, id);
        }
        auto* bar = new TVxFormHelpers(box);
        bar->SetDataSet(raw);
        v->addWidget(bar);
        auto* grid = new QTableView(box);
        grid->setObjectName(name);
        auto* model = new ui::DataSetTableModel(raw, grid);
        model->SetEditable(true);
        ui::AttachGrid(*grid, *model);
        grid->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid->setWordWrap(true);
        grid->horizontalHeader()->setSectionsMovable(true);
        v->addWidget(grid, 1);
        // Options of the template's columns.
        std::map<QString, QString> options;
        // Keys are lowered here and the field names below too, so case does not matter. Field
        // Importe finds its width under orvaneimportewidth.
        for (const auto& [k, value] : raw->PacketParams()) {
            options[k.toLower()] = value;
        }
        std::vector<ui::GridColumn> columns;
        for (int i = 0; i < raw->FieldCount(); ++i) {
            Field* f = raw->Fields(i);
            const QString base = QStringLiteral("orvane") + f->FieldName().toLower();
            if (auto it = options.find(base + QStringLiteral("visible")); it != options.end()) {
                // Only the exact text TRUE shows the column; with no such option the field keeps
                // its own setting.
                f->Visible = it->second == QLatin1String("TRUE");
            }
            if (auto it = options.find(base + QStringLiteral("label")); it != options.end()) {
                f->DisplayLabel = it->second;
            }
            if (auto it = options.find(base + QStringLiteral("width")); it != options.end()) {
                f->DisplayWidth = it->second.toInt();
            }
            ui::GridColumn c;
            c.FieldName = f->FieldName();
            c.Title = f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel;
            c.Visible = f->Visible;
            c.Width = f->DisplayWidth;
            columns.push_back(c);
        }
        // The options now live in the model's columns, so the packet can be reloaded without them
        // further down.
        model->SetColumns(columns);
        for (int i = 0; i < model->columnCount(); ++i) {
            // Only columns without a width of their own are fitted to their contents.
            if (const ui::GridColumn* c = model->VisibleColumn(i); c && c->Width <= 0) {
                grid->resizeColumnToContents(i);
            }
        }
        const QString hint = vxStripPacketOptions(d.Valores);
        grid->setProperty(kHelpKeywordProperty, d.Campo);
        grid->setProperty(kHintProperty, hint);
        grid->setToolTip(QString());
        // Second load, now without the option tags, so they are not part of the packet the user
        // edits. The same text was kept in the hint property, with the tooltip emptied so that the
        // packet does not pop up as help.
        raw->SetXMLData(hint);
        box->resize(500, 200);
        return box;
    }
    if (tipo == QStringLiteral("Firma")) {
        auto* box = new QWidget(page);
        box->setObjectName(name + QStringLiteral("Panel"));
        auto* pad = new TVxSignaturePad(box);
        pad->setObjectName(name);
        pad->Text = d.Etiqueta;
        if (auto it = items.find(QStringLiteral("Pen")); it != items.end()) {
            bool ok = false;
            // The program's locale is tried first, then the plain form with a point. Where the
            // comma is the decimal sign, Pen="1,5" gives 1.5; the quotes are needed because a bare
            // comma ends the item. If neither reading works, the width is 2.
            double w = QLocale().toDouble(it->second, &ok);
            if (!ok) {
                w = it->second.toDouble(&ok);
            }
            // A pen without a Color item is black, since PenColor receives an empty text.
            pad->SetPen(ok ? w : 2,
                        PenColor(items.count(QStringLiteral("Color")) ? items.at(QStringLiteral("Color")) : QString()));
        } else if (auto c = items.find(QStringLiteral("Color")); c != items.end()) {
            // Color alone keeps the width at 2. With neither item the pad's own pen is left
            // untouched.
            pad->SetPen(2, PenColor(c->second));
        }
        auto* image = new QLabel(box);
        image->setObjectName(name + QStringLiteral("Img"));
        image->setFixedSize(300, 100);
        image->setScaledContents(true);
        image->setFrameShape(QFrame::Box);
        image->hide();
        auto* clear = new QPushButton(QStringLiteral("Eliminar"), box);
        clear->setObjectName(name + QStringLiteral("Eliminar"));
        // Pad and picture share one spot and take turns being visible; the button sits at 320,
        // clear of the picture's 300.
        pad->move(0, 0);
        image->move(0, 0);
        clear->move(320, 0);
        box->resize(320 + clear->sizeHint().width(), 100);
        const QString campo = d.Campo;
        // The field is looked up at each use instead of being kept, so a closed or reopened record
        // yields null or the current field, not a stale pointer.
        auto fieldOf = [record, campo]() -> Field* {
            return record && record->Active() ? record->FindField(campo) : nullptr;
        };
        // SignatureChange: a stored signature shows as a picture, an empty field offers the pad.
        auto change = [fieldOf, pad, image] {
            Field* f = fieldOf();
            const bool empty = !f || f->IsNull() || f->AsBytes().isEmpty();
            QPixmap pixmap;
            if (!empty) {
                // Bytes that cannot be decoded leave the pixmap empty, and an empty picture is
                // shown in place of the pad.
                pixmap.loadFromData(f->AsBytes());
            }
            image->setPixmap(pixmap);
            pad->setVisible(empty);
            // The second condition is needed because isVisible is false while the page is off
            // screen: an empty field would otherwise show its blank picture there.
            image->setVisible(!pad->isVisible() && !empty);
        };
        if (record) {
            const int id = record->AddListener([change, campo](DataEvent e, Field* f) {
                // Changes of other fields are ignored; any other event, such as moving to another
                // record, redraws, since the stored signature may differ.
                if (e != DataEvent::FieldChanged || (f && f->FieldName().compare(campo, Qt::CaseInsensitive) == 0)) {
                    change();
                }
            });
            store.listeners.emplace_back(record, id);
        }
        // SignatureLeave: the drawing is stored as a PNG and the pad cleared.
        pad->OnLeave = [fieldOf, pad, change] {
            Field* f = fieldOf();
            // Leaving without a drawing must not touch the record, so a stored signature is not
            // overwritten with an empty picture.
            if (!f || pad->IsEmpty()) {
                return;
            }
            DataSet* ds = f->DataSet();
            // Only a browsing record is switched to edit; one already being edited or inserted
            // keeps its state and its other pending changes.
            if (ds->State() == DataSetState::Browse) {
                ds->Edit();
            }
            f->SetAsBytes(pad->ToPNG());
            pad->Clear();
            change();
        };
        // ButtonImageClear.
        QObject::connect(clear, &QPushButton::clicked, pad, [fieldOf, pad, change] {
            // The pad is cleared even when no field is available, so a half-made drawing can still
            // be discarded.
            if (Field* f = fieldOf()) {
                DataSet* ds = f->DataSet();
                if (ds->State() == DataSetState::Browse) {
                    ds->Edit();
                }
                f->Clear();
            }
            pad->Clear();
            change();
        });
        // Sets the starting state, since the listener runs only on later events.
        change();
        return box;
    }
    return nullptr;
}

// Returns the tab with this caption, searching from the last one, or adds it. Fields without a Tab
// item ask for an empty caption and so share one page. A page added as the fourth tab is named
// TabItemCampos3.
QWidget* PageFor(QTabWidget* pPC, const QString& caption) {
    for (int i = pPC->count() - 1; i >= 0; --i) {
        if (pPC->tabText(i) == caption) {
            return pPC->widget(i);
        }
    }
    auto* page = new QWidget(pPC);
    page->setObjectName(QStringLiteral("TabItemCampos%1").arg(pPC->count()));
    pPC->addTab(page, caption);
    return page;
}

}  // namespace

// Adds an editor, and usually a label, for each valid definition of the table. One failed field is
// reported and passed over without stopping the rest. Calling it again on the same form skips
// fields whose component is already registered under its name.
void vxCreateRelatedComponents(TVxDBForm& form, const QString& sTableName, QTabWidget* pPC, DataSource* pDSM) {
    if (!pPC) {
        return;
    }
    UserFieldStore* store = UserFieldStore::For(&form);
    for (const Definition& d : Definitions(sTableName)) {
        const auto items = vxPropertyItems(d.Propiedades, false);
        auto item = [&items](const char* key) {
            auto it = items.find(QLatin1String(key));
            return it == items.end() ? QString() : it->second;
        };
        // A definition that names no valid component, or another field's name again, is left out.
        if (!ValidName(d.Campo) || ui::vxFindComponent(&form, d.Tabla + d.Campo)) {
            continue;
        }
        QWidget* page = PageFor(pPC, item("Tab"));
        pPC->setCurrentIndex(0);
        QWidget* editor = nullptr;
        try {
            editor = BuildEditor(form, *store, d, page, pDSM, items);
        } catch (const EDatabaseError& e) {
            vxMessage(MsgKind::Error, QStringLiteral("Campo «%1»: %2").arg(d.Etiqueta, e.Message()));
            continue;
        }
        if (!editor) {
            continue;
        }
        QWidget* parent = page;
        if (const QString p = item("Parent"); !p.isEmpty()) {
            // An unknown name, or a component that is not a widget, leaves the editor on its page.
            if (auto* target = qobject_cast<QWidget*>(ui::vxFindComponent(&form, p).Object)) {
                parent = target;
                editor->setParent(parent);
            }
        }
        if (d.Deshabilitado) {
            editor->setEnabled(false);
            // Besides disabling the editor, the mark is put on it and on its descendants, because
            // the bound control may sit inside a panel.
            editor->setProperty(kDeshabilitadoProperty, true);
            for (QWidget* w : editor->findChildren<QWidget*>()) {
                w->setProperty(kDeshabilitadoProperty, true);
            }
        }
        // Any non-empty value hides the editor; the text itself is not read. ShowLabel below works
        // the same way for the label.
        if (!item("Visible").isEmpty()) {
            editor->hide();
        }
        const int width = IntItem(items, "Width");
        const int height = IntItem(items, "Height");
        // Editors follow each other down the page unless placed ("Top").
        const int flowTop = parent->property("vxNextTop").toInt() + 10;
        const int top = items.count(QStringLiteral("Top")) ? IntItem(items, "Top") : flowTop;
        const int left = IntItem(items, "Left");
        int shift = 0;
        QLabel* label = nullptr;
        if (item("ShowLabel").isEmpty()) {
            label = new QLabel(d.Etiqueta + QStringLiteral(":"), parent);
            label->setObjectName(d.Tabla + d.Campo + QStringLiteral("Label"));
            label->move(left + 10, top + 5);
            label->setFixedWidth(128);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // isHidden tells an editor hidden on purpose from one whose page is merely not on
            // screen yet.
            label->setVisible(!editor->isHidden());
            // The label covers left+10 to left+138 and the editor starts at left+150.
            shift = 140;
        }
        // Narrow editors get at least 200 before Width and Height are applied, so an explicit
        // smaller size still wins. Check boxes are exempt.
        if (editor->width() < 200 && qobject_cast<QCheckBox*>(editor) == nullptr) {
            editor->resize(qMax(200, editor->sizeHint().width()), editor->sizeHint().height());
        }
        editor->move(left + shift + 10, top);
        if (width > 0) {
            editor->resize(width, editor->height());
        }
        if (height > 0) {
            editor->resize(editor->width(), height);
        }
        if (item("Align") == QLatin1String("alClient")) {
            if (!parent->layout()) {
                // Once this layout exists, later editors of the same parent take the row branch
                // below instead of a position of their own.
                new QVBoxLayout(parent);
            }
            parent->layout()->addWidget(editor);
            if (label) {
                label->hide();
            }
        } else if (parent->layout()) {
            // A designed page: a row of its layout instead of a place of its own.
            auto* row = new QFormLayout;
            if (label) {
                // This call fixes both minimum and maximum to the largest size; the next one
                // releases the minimum, and together they undo the fixed 128.
                label->setFixedWidth(QWIDGETSIZE_MAX);
                label->setMinimumWidth(0);
                row->addRow(label, editor);
            } else {
                row->addRow(editor);
            }
            if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
                // Inserted before the last item, which therefore stays at the bottom: after an
                // alClient editor, new rows land above it. An empty layout gives -1, raised to 0.
                box->insertLayout(qMax(0, box->count() - 1), row);
            } else {
                parent->layout()->addItem(row);
            }
        }
        // Anchors need the position and size set above, and they are skipped under a layout, which
        // decides the geometry itself.
        if (const QString anchors = item("Anchors"); !anchors.isEmpty() && !parent->layout()) {
            vxKeepAnchors(editor, anchors);
        }
        // The flow does not move back up: with 32 stored, an editor at Top 5 and height 22 ends at
        // 27 and 32 remains.
        parent->setProperty("vxNextTop", qMax(flowTop - 10, top + editor->height()));
    }
    pPC->setCurrentIndex(0);
}

namespace {

// Lookup descriptions in grid cells (GridCustomDrawCell) and the column's editor.
class UserColumnDelegate : public QStyledItemDelegate {
public:
    UserColumnDelegate(QObject* parent, Query* lookup, QStringList pickList)
        : QStyledItemDelegate(parent), lookup_(lookup), pickList_(std::move(pickList)) {}
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        // Needs two fields, key and description; an answer with fewer, or a closed query, shows
        // the raw value.
        if (lookup_ && lookup_->Active() && lookup_->FieldCount() >= 2) {
            const QVariant found =
                lookup_->Lookup(lookup_->Fields(0)->FieldName(), {value.toString()}, lookup_->Fields(1)->FieldName());
            return found.toString();
        }
        return QStyledItemDelegate::displayText(value, locale);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (!lookup_ && pickList_.isEmpty()) {
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
        auto* c = new QComboBox(parent);
        if (lookup_) {
            FillLookup(c, *lookup_);
        } else {
            c->setEditable(true);
            c->addItems(pickList_);
        }
        return c;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            // Reads the stored value, not the displayed text, because a look-up combo is searched
            // by key.
            const QString v = index.data(ui::DataSetTableModel::ValueRole).toString();
            const int i = lookup_ ? c->findData(v) : c->findText(v);
            c->setCurrentIndex(i);
            if (c->isEditable()) {
                // A value missing from the pick list has no index, yet must be shown, or opening
                // the cell would lose it.
                c->setEditText(v);
            }
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            // Look-up combos write the key kept as item data, pick lists the text, which may have
            // been typed.
            model->setData(index, lookup_ ? c->currentData() : QVariant(c->currentText()));
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // Borrowed from the form's store; null when the column uses a pick list.
    Query* lookup_;
    QStringList pickList_;
};

}  // namespace

// Adds a column for each valid definition to a grid whose model is a DataSetTableModel; other
// models are left alone. If a look-up fails, the error is shown and the column remains, without
// its delegate.
void vxAddFieldsToGrid(TVxDBForm& form, QTableView* wwDataGrid, const QString& sT) {
    auto* model = qobject_cast<ui::DataSetTableModel*>(wwDataGrid->model());
    if (!model) {
        return;
    }
    UserFieldStore* store = UserFieldStore::For(&form);
    const DisplayFormats formats = DataModuleMain ? DataModuleMain->Formats() : DisplayFormats{};
    for (const Definition& d : Definitions(sT)) {
        if (!ValidName(d.Campo)) {
            continue;
        }
        const auto items = vxPropertyItems(d.Propiedades, true);
        model->AddColumn(d.Campo, d.Etiqueta);
        Query* lookup = nullptr;
        QAbstractItemDelegate* packet = nullptr;
        QStringList pick;
        if (d.Tipo == QStringLiteral("Texto")) {
            const TextKind kind = vxTextKind(d.Valores);
            try {
                if (kind == TextKind::PacketLookup) {
                    // The packet is read for each row, with the row's fields as the query's parameters.
                    Query* q = LookupQuery(form, *store, d.Tabla + d.Campo + QStringLiteral("Q"), d.Valores, nullptr);
                    if (q) {
                        QString key, shown;
                        LookupKeyAndShown(*q, d.Campo, key, shown);
                        packet = vxPacketLookupDelegate(wwDataGrid, DataModuleMain->Connection, d.Valores, key, shown);
                    }
                } else if (kind == TextKind::Lookup) {
                    lookup = LookupQuery(form, *store, d.Tabla + d.Campo + QStringLiteral("Q"), d.Valores, nullptr);
                } else if (kind == TextKind::ValueList) {
                    pick = d.Valores.split(QLatin1Char('\n')).replaceInStrings(QStringLiteral("\r"), QString());
                }
            } catch (const EDatabaseError& e) {
                vxMessage(MsgKind::Error, QStringLiteral("Campo «%1»: %2").arg(d.Etiqueta, e.Message()));
            }
        }
        // Works on a copy that SetColumns hands back, so changes made here have no effect on the
        // grid until then.
        std::vector<ui::GridColumn> columns = model->Columns();
        for (ui::GridColumn& c : columns) {
            if (c.FieldName.compare(d.Campo, Qt::CaseInsensitive) != 0) {
                continue;
            }
            c.Title = d.Etiqueta;
            if (d.Tipo == QStringLiteral("Número")) {
                // These two names are markers rather than formats, so the column's format is
                // cleared. Other non-empty texts are resolved as formats, and an empty one leaves
                // the column as it was.
                if (d.Valores == QLatin1String("vxCalcMoney") || d.Valores == QLatin1String("vxInt")) {
                    c.DisplayFormat.clear();
                } else if (!d.Valores.isEmpty()) {
                    c.DisplayFormat = vxResolveDisplayFormat(d.Valores, formats);
                }
            }
            if (d.Tipo == QStringLiteral("Firma")) {
                c.Image = true;
            }
            if (const int w = IntItem(items, "Width"); w > 0) {
                c.Width = w;
            }
        }
        model->SetColumns(columns);
        // Presence is tested apart from the number because Index=0 is a valid request for the
        // first place.
        if (const int index = IntItem(items, "Index"); items.count(QStringLiteral("Index"))) {
            model->MoveColumn(d.Campo, index);
        }
        if (lookup || packet || !pick.isEmpty()) {
            // Asked after the move, since Qt attaches delegates by column position and not by
            // field.
            const int column = model->ColumnOfField(d.Campo);
            if (column >= 0) {
                // The view does not take ownership of a delegate, so the new one is made the
                // grid's child. A packet delegate takes precedence over the other kinds.
                wwDataGrid->setItemDelegateForColumn(
                    column, packet ? packet : new UserColumnDelegate(wwDataGrid, lookup, pick));
            } else {
                // With no column to serve, the packet delegate is freed at once; deleting null is
                // harmless for the other kinds.
                delete packet;
            }
        }
    }
}

// Must run before forms are expected to show user fields, as it is what hands both functions to
// TVxDBForm.
void InstallUserFieldBuilder() { TVxDBForm::SetUserFieldBuilder({vxCreateRelatedComponents, vxAddFieldsToGrid}); }

}  // namespace vx
