/*
 * Defines the list and edit forms of products, customers, suppliers, sales agents, families,
 * payment methods, countries and provinces. A list constructor builds its edit form first and
 * passes it with a table description to Create, which sets the queries and grid columns and then
 * starts the list. Edit forms lay out their editors in the constructor and end with FinishDesign.
 * Partner forms add provinces that follow the country and a map page, and some an account check
 * with a delayed bank lookup; these parts share member pointers, tested for null where a form may
 * lack the part.
 */
#include "app/core/masterdata/master_forms.h"
#include "app/core/forms/form_captions.h"

#include "app/core/data_module_main.h"
#include "app/core/display_config.h"
#include "app/core/utilities.h"
#include "platform/data/query.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QShowEvent>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace vx {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// Takes a pointer to a query member so the caller need not touch the data module; without one it
// gives null, which Lookup accepts and which leaves the list empty.
DataSet* Shared(vx::Query TDataModuleMain::*query) { return DataModuleMain ? &(DataModuleMain->*query) : nullptr; }

// Names of display formats, not patterns: the patterns are resolved later from the data module's
// formats.
const QString kPercent = QStringLiteral("vxPercent2d");
const QString kMoney = QStringLiteral("vxMoney");

}  // namespace

// Turns a table description into a working list. The edit form must be complete by now, since
// column titles may come from its captions; SetDataSources and FormCreate run last, when SQL,
// keys, columns and the edit form are all set.
void TVxDBFormListMaster::Create(const Design& design, TVxDBForm* edit) {
    setWindowTitle(S(design.Caption));
    sTabla = S(design.Table);
    sClave = S(design.Key);
    sClave2 = design.Key2 ? S(design.Key2) : QString();
    sFirstID = S(design.FirstKey);
    // Two queries on one table: this one has the list's order, the other has none. Table and order
    // go straight into the SQL, so a description may hold only names written in the program.
    QueryMaster.SetSQL(QStringLiteral("SELECT * FROM ") + sTabla + QStringLiteral(" ORDER BY ") + S(design.Order));
    QMaster.SetSQL(QStringLiteral("SELECT * FROM ") + sTabla);
    pDataSetToUpdate = design.Shared;
    std::vector<ui::GridColumn> columns;
    const DisplayFormats formats = DataModuleMain ? DataModuleMain->Formats() : DisplayFormats{};
    // A column without a title of its own is called as the edit form calls its field.
    const QHash<QString, QString> captions = edit ? vxEditFormCaptions(*edit) : QHash<QString, QString>();
    for (const Column& c : design.Columns) {
        ui::GridColumn g;
        g.FieldName = S(c.Field);
        // A title is taken in this order: the description's own, the edit form's caption, the bare
        // field name. The captions are looked up by lower-case field name, hence toLower().
        g.Title = c.Title ? S(c.Title) : captions.value(g.FieldName.toLower(), g.FieldName);
        g.Visible = c.Visible;
        if (c.Format) {
            g.DisplayFormat = vxResolveDisplayFormat(S(c.Format), formats);
        }
        columns.push_back(g);
    }
    BindSourceDB->SetColumns(std::move(columns));
    pFormEdit = edit;
    // First letter kept, the rest lowered: PRODUCTOS gives FormProductos and FORMAS_PAGO gives
    // FormFormas_pago.
    pFormEdit->TagString = QStringLiteral("Form") + sTabla.left(1) + sTabla.mid(1).toLower();
    SetDataSources();
    FormCreate();
}

// An empty answer means there is no objection. That is also the answer without a data module,
// without an open record or for a key still null, as there is nothing to search for.
QString TVxDBFormListMaster::DeleteRefusal() {
    if (!DataModuleMain) {
        return {};
    }
    const Field* key = ClientDataSetMaster.Active() ? ClientDataSetMaster.FindField(sClave) : nullptr;
    if (!key || key->IsNull()) {
        return {};
    }
    const int documents = vxDocumentsNaming(DataModuleMain->Connection, sTabla, key->AsString());
    if (documents <= 0) {
        return {};
    }
    // The article is part of the text, and mid(3) below cuts it off: el cliente becomes su
    // cliente. Tables other than these three never get here, as vxDocumentsNaming answers 0 for
    // them.
    const QString what = sTabla == QLatin1String("CLIENTES")      ? S("el cliente")
                         : sTabla == QLatin1String("PROVEEDORES") ? S("el proveedor")
                                                                  : S("el producto");
    // With one document the text ends: 1 documento lo usa. Elimine antes ese documento o cambie su
    // cliente. With three: 3 documentos lo usan. Elimine antes esos documentos o cambie su cliente
    // en ellos. The values go in through one arg call, so a percent sign in the key is not taken
    // for a place marker.
    return S("No se puede eliminar %1 «%2»: %3 lo usa%4. Elimine antes %5 o cambie %6.")
        .arg(what, key->AsString(), documents == 1 ? S("1 documento") : S("%1 documentos").arg(documents),
             documents == 1 ? QString() : S("n"), documents == 1 ? S("ese documento") : S("esos documentos"),
             documents == 1 ? S("su ") + what.mid(3) : S("su ") + what.mid(3) + S(" en ellos"));
}

// Adds up, over the document tables found in the database itself, the documents that name this
// key. A new kind of document is counted without a change here if it follows the naming used
// below. Other tables give 0.
int vxDocumentsNaming(Connection& connection, const QString& table, const QString& key) {
    // Customers and suppliers are named by document headers, products by document lines; the
    // headers are the tables that have a table of lines beside them.
    QString column;
    bool lines = false;
    if (table == QLatin1String("CLIENTES")) {
        column = S("ID_CLIENTES");
    } else if (table == QLatin1String("PROVEEDORES")) {
        column = S("ID_PROVEEDORES");
    } else if (table == QLatin1String("PRODUCTOS")) {
        column = S("ID_PRODUCTOS");
        lines = true;
    } else {
        return 0;
    }
    vx::Query headers(&connection);
    // The table list is joined with itself: a table T counts as a header when a table T_DATOS
    // exists too.
    headers.SetSQL(
        S("SELECT h.name FROM sqlite_master h JOIN sqlite_master d ON d.name = h.name || '_DATOS' "
          "WHERE h.type = 'table' AND d.type = 'table' ORDER BY h.name"));
    headers.Open();
    QStringList names;
    for (; !headers.Eof(); headers.Next()) {
        names << headers.Fields(0)->AsString();
    }
    headers.Close();
    int count = 0;
    for (const QString& header : names) {
        const QString searched = lines ? header + S("_DATOS") : header;
        vx::Query columns(&connection);
        // A table without the column is skipped, since naming a missing column in the count below
        // would make that query fail.
        columns.SetSQL(S("SELECT count(*) FROM pragma_table_info('%1') WHERE name = '%2'").arg(searched, column));
        columns.Open();
        const bool has = columns.Fields(0)->AsInteger() > 0;
        columns.Close();
        if (!has) {
            continue;
        }
        vx::Query uses(&connection);
        // A product may stand on several lines of one document, so distinct header keys are
        // counted: three lines in one document and one in another give 2. Table and column names
        // cannot be bound as parameters and are put in brackets; the key is bound.
        uses.SetSQL(lines ? S("SELECT count(DISTINCT [ID_%1]) FROM [%1_DATOS] WHERE [%2] = :K").arg(header, column)
                          : S("SELECT count(*) FROM [%1] WHERE [%2] = :K").arg(header, column));
        uses.ParamByName(S("K")).SetAsString(key);
        uses.Open();
        count += uses.Fields(0)->AsInteger();
        uses.Close();
    }
    return count;
}

// --- partners ----------------------------------------------------------------------------------------

TVxDBFormPartner::TVxDBFormPartner(TVxDBFormList* owner, bool bankAccount)
    : TVxDBFormMaster(owner), bankAccount_(bankAccount) {
    // Adding the first page already emits this signal, in the middle of a derived constructor;
    // TabControlChange ignores it while no map page exists.
    connect(TabControl, &QTabWidget::currentChanged, this, [this] { TabControlChange(); });
}

// Links the two boxes, which must exist already. Any change of the country's text refills the
// provinces, whether it came from the user or from the record; only a choice by the user may
// change the record here.
void TVxDBFormPartner::ProvincesFollowCountry(QComboBox* provincia, QComboBox* pais) {
    provincia_ = provincia;
    pais_ = pais;
    connect(pais, &QComboBox::currentTextChanged, this, [this] { FillProvinces(); });
    // A country chosen by the user drops a province that is not one of its own.
    connect(pais, &QComboBox::activated, this, [this] {
        DataSet* record = BindSourceDBMaster->DataSet();
        Field* f = record && record->Active() ? record->FindField(QStringLiteral("Provincia")) : nullptr;
        // The country's text change is signalled before activated, so the list already holds the
        // new country's provinces and findText tells whether the stored one belongs to it.
        if (f && !f->IsNull() && provincia_->findText(f->AsString()) < 0) {
            // A record only being viewed must enter edit state before a field changes; one being
            // edited or inserted is in such a state already.
            if (record->State() == DataSetState::Browse) {
                record->Edit();
            }
            f->Clear();
        }
    });
}

// Rebuilds the list for the country now shown and selects the record's province again. A province
// missing from the list leaves the box without a selection but the field as it is.
void TVxDBFormPartner::FillProvinces() {
    if (!provincia_ || !pais_) {
        return;
    }
    // Without the block, clearing and refilling would look to listeners like a change of province.
    const QSignalBlocker block(provincia_);
    provincia_->clear();
    if (DataModuleMain && !pais_->currentText().isEmpty()) {
        vx::Query q(&DataModuleMain->Connection);
        // The country is matched by name because its editor stores the shown text, not a key;
        // DISTINCT leaves a name listed twice under the country only once.
        q.SetSQL(
            QStringLiteral("SELECT DISTINCT PROVINCIAS.Nombre FROM PROVINCIAS INNER JOIN PAISES ON "
                           "PAISES.ID_PAISES = PROVINCIAS.ID_PAISES WHERE PAISES.Nombre = :Pais "
                           "ORDER BY PROVINCIAS.Nombre"));
        q.ParamByName(QStringLiteral("Pais")).SetAsString(pais_->currentText());
        try {
            q.Open();
            for (; !q.Eof(); q.Next()) {
                provincia_->addItem(q.Fields(0)->AsString());
            }
        } catch (const std::exception&) {
            // no province table: the list stays empty
        }
    }
    DataSet* record = BindSourceDBMaster->DataSet();
    const Field* f = record && record->Active() ? record->FindField(QStringLiteral("Provincia")) : nullptr;
    provincia_->setCurrentIndex(f ? provincia_->findText(f->AsString()) : -1);
}

void TVxDBFormPartner::AddMapPage() {
    pageMapa_ = AddPage(QStringLiteral("Mapa"));
    pageMapa_->setObjectName(QStringLiteral("TabItemMapa"));
}

void TVxDBFormPartner::showEvent(QShowEvent* event) {
    // The base class refills the country list first, so FormShowPartner finds the country text it
    // needs for the provinces.
    TVxDBFormMaster::showEvent(event);
    if (!event->spontaneous()) {
        FormShowPartner();
    }
}

// Forms without a bank account only refill the provinces. In the others a record being created,
// marked by Tag 1, first takes the country from the configuration query; then the provinces are
// filled and the IBAN mark is set for the account shown.
void TVxDBFormPartner::FormShowPartner() {
    if (!bankAccount_) {
        FillProvinces();
        return;
    }
    DataSet* record = BindSourceDBMaster->DataSet();
    if (Tag == 1 && record && record->Active() && DataModuleMain && DataModuleMain->QueryConfiguracion.Active()) {
        if (Field* pais = record->FindField(QStringLiteral("Pais"))) {
            pais->SetAsString(DataModuleMain->QueryConfiguracion.FieldByName(QStringLiteral("Pais"))->AsString());
        }
    }
    FillProvinces();
    if (ImageIBAN && DBEditNumeroCuenta) {
        ImageIBAN->setVisible(vxIsValidIBANText(DBEditNumeroCuenta->text()));
    }
}

// The mark answers at once, from the text alone. The bank is searched later, on the timer, and
// with the text as it is now, so typing again and leaving the field replaces a search still
// waiting.
void TVxDBFormPartner::DBEditNumeroCuentaExit() {
    if (!ImageIBAN || !DBEditNumeroCuenta) {
        return;
    }
    ImageIBAN->setVisible(vxIsValidIBANText(DBEditNumeroCuenta->text()));
    if (DataSet* record = BindSourceDBMaster->DataSet()) {
        vxStartIBANLookup(*record, DBEditNumeroCuenta->text());
    }
}

QString vxMapSearchAddress() {
    const QSettings settings(QStringLiteral("Talvoran"), QStringLiteral("Talvoran"));
    return settings.value(QStringLiteral("Mapa/Direccion"), QStringLiteral("https://www.openstreetmap.org/search"))
        .toString();
}

// Each part is percent-encoded before the join, so a comma inside one differs from the commas
// between them: Calle 5, B with 28013 and Madrid gives ?q=Calle%205%2C%20B,28013,Madrid. An empty
// part still leaves its comma.
QString vxMapURL(const QString& searchAddress, const QString& direccion, const QString& codigoPostal,
                 const QString& ciudad) {
    QStringList parts;
    for (const QString& p : {direccion, codigoPostal, ciudad}) {
        parts << QString::fromLatin1(QUrl::toPercentEncoding(p));
    }
    return searchAddress + QStringLiteral("?q=") + parts.join(QLatin1Char(','));
}

void TVxDBFormPartner::TabControlChange() {
    if (!pageMapa_ || TabControl->currentWidget() != pageMapa_) {
        return;
    }
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QString(), true);
    }
    // The label is rebuilt at each visit to the page, so it shows the record's present values.
    delete WebBrowserMapa.data();
    DataSet* record = BindSourceDBMaster->DataSet();
    auto value = [record](const char* name) {
        const Field* f = record && record->Active() ? record->FindField(QLatin1String(name)) : nullptr;
        return f ? f->AsString() : QString();
    };
    const QString url = vxMapURL(vxMapSearchAddress(), value("Direccion"), value("CodigoPostal"), value("Ciudad"));
    auto* label = new QLabel(pageMapa_);
    label->setObjectName(QStringLiteral("WebBrowserMapa"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setProperty("URL", url);
    // The record's text and the address are escaped, as the label reads HTML. Both enter through
    // one arg call, so sequences such as %20 in the address are not taken for place markers.
    label->setText(QStringLiteral("<p>%1</p><p><a href=\"%2\">Ver la dirección en el mapa</a></p>")
                       .arg(QString(value("Direccion") + QStringLiteral(", ") + value("CodigoPostal") +
                                    QLatin1Char(' ') + value("Ciudad"))
                                .toHtmlEscaped(),
                            url.toHtmlEscaped()));
    connect(label, &QLabel::linkActivated, label, [](const QString& link) { OpenShellFile(link); });
    auto* v = qobject_cast<QVBoxLayout*>(pageMapa_->layout());
    v->insertWidget(0, label, 1);
    label->show();
    WebBrowserMapa = label;
}

// Only an accepted close removes the map label; if the base class refuses, the form stays open
// with its page intact.
void TVxDBFormPartner::closeEvent(QCloseEvent* event) {
    TVxDBFormMaster::closeEvent(event);
    if (event->isAccepted()) {
        delete WebBrowserMapa.data();
    }
}

namespace {

// --- edit forms ----------------------------------------------------------------------------------------

class TVxDBFormProductos : public TVxDBFormMaster {
public:
    explicit TVxDBFormProductos(TVxDBFormList* owner) : TVxDBFormMaster(owner) {
        setObjectName(QStringLiteral("FormProductos"));
        QWidget* page = AddPage(S("Datos generales"));
        AddRow(page, S("Código:"), {Edit(S("ID_PRODUCTOS"), {}, 160)});
        AddRow(page, S("Nombre:"), {Edit(S("Nombre"))});
        // With no key column the product stores the family's name itself, not its code.
        AddRow(page, S("Familia:"), {Lookup(S("Familia"), Shared(&TDataModuleMain::QueryFamilias), S("Nombre"), {})});
        auto [left, right] = SplitPage(page);
        QGroupBox* compra = AddGroup(left, S("Precio de compra"));
        AddRow(compra, S("Precio:"), {Edit(S("PrecioCompra"), kMoney, 120)});
        QGroupBox* almacen = AddGroup(left, S("Almacén"));
        AddRow(almacen, S("Stock:"), {Edit(S("Stock"), {}, 120)});
        AddRow(almacen, S("Stock mínimo:"), {Edit(S("StockMinimo"), {}, 120)});
        AddRow(almacen, QString(), {Check(S("Sin control de Stock"), S("SinStock"))});
        QGroupBox* venta = AddGroup(right, S("Datos de venta"));
        AddRow(venta, S("IVA:"), {Edit(S("IVA"), kPercent, 90)});
        AddRow(venta, S("Descuento:"), {Edit(S("Descuento"), kPercent, 90)});
        AddRow(venta, S("Comisión:"), {Edit(S("Comision"), kPercent, 90)});
        // The loop number makes both caption and field: 2 gives Precio 2 bound to Precio2. The PVP
        // loop works alike, so the record is expected to have columns 1 to 3 of both.
        for (int n = 1; n <= 3; ++n) {
            AddRow(venta, S("Precio %1:").arg(n), {Edit(S("Precio%1").arg(n), kMoney, 110)});
        }
        for (int n = 1; n <= 3; ++n) {
            AddRow(venta, S("PVP %1:").arg(n), {Edit(S("PVP%1").arg(n), kMoney, 110)});
        }
        QWidget* more = AddPage(S("Datos adicionales"));
        AddRow(more, QString(), {Memo(S("Observaciones"))});
        FinishDesign();
    }
};

// Customers and suppliers share the general page; what differs is the billing group.
class TVxDBFormClientes : public TVxDBFormPartner {
public:
    explicit TVxDBFormClientes(TVxDBFormList* owner) : TVxDBFormPartner(owner, true) {
        setObjectName(QStringLiteral("FormClientes"));
        QWidget* page = AddPage(S("Datos generales"));
        QWidget* right = nullptr;
        // General fills the left column and hands back the right one, which stays empty for the
        // billing group of each form.
        General(page, right);
        QGroupBox* billing = AddGroup(right, S("Condiciones de facturación"));
        Account(billing);
        AddRow(billing, QString(), {Check(S("Facturar sin IVA"), S("SinIVA"))});
        AddRow(billing, QString(), {Check(S("Aplicar RE (Recargo de equivalencia)"), S("ConRE"))});
        AddRow(billing, S("Tarifa:"), {Choices(S("Tarifa"), {S("1"), S("2"), S("3")})});
        AddRow(billing, S("Descuento:"), {Edit(S("Descuento"), kPercent, 90)});
        Payment(billing);
        QWidget* more = AddPage(S("Datos adicionales"));
        auto [l, r] = SplitPage(more);
        AddRow(l, QString(), {Memo(S("Observaciones"))});
        QGroupBox* comercial = AddGroup(r, S("Comercial"));
        // Lists the agents by name but stores their code, since a key column is given.
        AddRow(comercial, S("Nombre:"),
               {Lookup(S("ID_COMERCIALES"), Shared(&TDataModuleMain::QueryComerciales), S("Nombre"),
                       S("ID_COMERCIALES"))});
        AddRow(comercial, S("Comisión:"), {Edit(S("Comision"), kPercent, 90)});
        QGroupBox* sepa = AddGroup(r, S("SEPA"));
        AddRow(sepa, S("Mandato:"), {Edit(S("SEPAMndId"))});
        AddRow(sepa, S("Fecha:"), {Date(S("SEPAMndDate"))});
        QGroupBox* facturae = AddGroup(r, S("Facturae"));
        AddRow(facturae, S("Órgano gestor:"), {Edit(S("OrganoGestor"), {}, 110)});
        AddRow(facturae, S("Unidad tramitadora:"), {Edit(S("UnidadTramitadora"), {}, 110)});
        AddRow(facturae, S("Oficina contable:"), {Edit(S("OficinaContable"), {}, 110)});
        AddRow(facturae, S("Órgano proponente:"), {Edit(S("OrganoProponente"), {}, 110)});
        AddMapPage();
        FinishDesign();
    }

    // Builds the part common to customers and suppliers. It calls the virtual TableKey, which
    // inside a constructor answers for the class being constructed, so suppliers must call it from
    // their own constructor and not leave it to the customers' one. PROVEEDORES then turns
    // ID_CLIENTES into ID_PROVEEDORES.
    void General(QWidget* page, QWidget*& rightOut) {
        AddRow(page, S("Código:"), {Edit(S("ID_CLIENTES").replace(S("CLIENTES"), TableKey()), {}, 100)});
        auto [left, right] = SplitPage(page);
        AddRow(left, S("Nombre fiscal:"), {Edit(S("Nombre"))});
        AddRow(left, S("Nombre comercial:"), {Edit(S("NombreComercial"))});
        AddRow(left, S("NIF:"), {Edit(S("NIF"), {}, 140)});
        AddRow(left, S("Dirección:"), {Edit(S("Direccion"))});
        AddRow(left, S("CP:"), {Edit(S("CodigoPostal"), {}, 80)});
        AddRow(left, S("Ciudad:"), {Edit(S("Ciudad"))});
        // No source: RefreshLookups just empties this list, and FillProvinces fills it. It is made
        // before the country, so it is emptied first and the country's refill, which signals text
        // changes, can then fill it again.
        QComboBox* provincia = Lookup(S("Provincia"), nullptr, S("Nombre"), {});
        QComboBox* pais = Lookup(S("Pais"), Shared(&TDataModuleMain::QueryPaises), S("Nombre"), {});
        AddRow(left, S("Prov.:"), {provincia});
        AddRow(left, S("País:"), {pais});
        ProvincesFollowCountry(provincia, pais);
        AddRow(left, S("Teléfono:"), {Edit(S("Telefono"))});
        AddRow(left, S("Móvil:"), {Edit(S("Movil"))});
        AddRow(left, S("Fax:"), {Edit(S("Fax"))});
        AddRow(left, S("Email:"), {Edit(S("Email"))});
        AddRow(left, S("Web:"), {Edit(S("Web"))});
        AddRow(left, S("Contacto:"), {Edit(S("Contacto"))});
        rightOut = right;
    }
    // Sets the two pointers that FormShowPartner and DBEditNumeroCuentaExit test before use. The
    // account editor has a minimum but no maximum width, so it takes the row's spare room while
    // the mark and BIC keep theirs.
    void Account(QWidget* group) {
        DBEditNumeroCuenta = Edit(S("NumeroCuenta"));
        DBEditNumeroCuenta->setMinimumWidth(200);
        connect(DBEditNumeroCuenta, &QLineEdit::editingFinished, this, [this] { DBEditNumeroCuentaExit(); });
        ImageIBAN = CheckMark();
        AddRow(group, S("IBAN / BIC:"), {DBEditNumeroCuenta, ImageIBAN, Edit(S("BIC"), {}, 100)});
        AddRow(group, S("Banco:"), {Edit(S("Entidad"))});
    }
    void Payment(QWidget* group) {
        QComboBox* forma =
            Lookup(S("ID_FORMAS_PAGO"), Shared(&TDataModuleMain::QueryFormasPago), S("Nombre"), S("ID_FORMAS_PAGO"));
        forma->setMinimumWidth(180);
        AddRow(group, S("F. de pago / Día:"), {forma, Edit(S("DiaPago"), {}, 50)});
    }
    virtual QString TableKey() const { return S("CLIENTES"); }

protected:
    // Adds no pages: the unnamed bool only tells this constructor from the public one, so that
    // suppliers can inherit the helpers without the customers' layout.
    TVxDBFormClientes(TVxDBFormList* owner, bool) : TVxDBFormPartner(owner, true) {}
};

class TVxDBFormProveedores : public TVxDBFormClientes {
public:
    explicit TVxDBFormProveedores(TVxDBFormList* owner) : TVxDBFormClientes(owner, true) {
        setObjectName(QStringLiteral("FormProveedores"));
        QWidget* page = AddPage(S("Datos generales"));
        QWidget* right = nullptr;
        General(page, right);
        QGroupBox* billing = AddGroup(right, S("Condiciones de facturación"));
        Account(billing);
        AddRow(billing, QString(), {Check(S("Facturar sin IVA"), S("SinIVA"))});
        QCheckBox* irpf = Check(QString(), S("ConIRPF"));
        AddRow(billing, S("Aplicar IRPF:"), {irpf, Edit(S("IRPF"), kPercent, 90)});
        Payment(billing);
        QWidget* more = AddPage(S("Datos adicionales"));
        AddRow(more, QString(), {Memo(S("Observaciones"))});
        AddMapPage();
        FinishDesign();
    }
    QString TableKey() const override { return S("PROVEEDORES"); }
};

class TVxDBFormComerciales : public TVxDBFormPartner {
public:
    // The false leaves out the account part: a new record gets no default country from
    // FormShowPartner and the IBAN pointers are not set.
    explicit TVxDBFormComerciales(TVxDBFormList* owner) : TVxDBFormPartner(owner, false) {
        setObjectName(QStringLiteral("FormComerciales"));
        QWidget* page = AddPage(S("Datos generales"));
        AddRow(page, S("Código:"), {Edit(S("ID_COMERCIALES"), {}, 80)});
        auto [left, right] = SplitPage(page);
        AddRow(left, S("Nombre:"), {Edit(S("Nombre"))});
        AddRow(left, S("NIF:"), {Edit(S("NIF"), {}, 140)});
        AddRow(left, S("Dirección:"), {Edit(S("Direccion"))});
        AddRow(left, S("CP:"), {Edit(S("CodigoPostal"), {}, 80)});
        AddRow(left, S("Ciudad:"), {Edit(S("Ciudad"))});
        QComboBox* provincia = Lookup(S("Provincia"), nullptr, S("Nombre"), {});
        QComboBox* pais = Lookup(S("Pais"), Shared(&TDataModuleMain::QueryPaises), S("Nombre"), {});
        AddRow(left, S("Prov.:"), {provincia});
        AddRow(left, S("País:"), {pais});
        ProvincesFollowCountry(provincia, pais);
        AddRow(right, S("Teléfono:"), {Edit(S("Telefono"))});
        AddRow(right, S("Móvil:"), {Edit(S("Movil"))});
        AddRow(right, S("Fax:"), {Edit(S("Fax"))});
        AddRow(right, S("Email:"), {Edit(S("Email"))});
        AddRow(right, S("Web:"), {Edit(S("Web"))});
        AddRow(right, S("Comisión:"), {Edit(S("Comision"), kPercent, 90)});
        QWidget* more = AddPage(S("Datos adicionales"));
        AddRow(more, QString(), {Memo(QString())});  // not bound, as designed
        AddMapPage();
        FinishDesign();
    }
};

class TVxDBFormFamilias : public TVxDBFormMaster {
public:
    explicit TVxDBFormFamilias(TVxDBFormList* owner) : TVxDBFormMaster(owner) {
        setObjectName(QStringLiteral("FormFamilias"));
        QWidget* page = AddPage(S("Datos generales"));
        AddRow(page, S("Código:"), {Edit(S("ID_FAMILIAS"), {}, 80)});
        AddRow(page, S("Nombre:"), {Edit(S("Nombre"))});
        FinishDesign();
        resize(520, 300);
    }
};

class TVxDBFormFormasPago : public TVxDBFormMaster {
public:
    // Its tab control has another name: no user-defined fields here.
    explicit TVxDBFormFormasPago(TVxDBFormList* owner)
        : TVxDBFormMaster(owner, QStringLiteral("TabControlFormasPago")) {
        setObjectName(QStringLiteral("FormFormasPago"));
        QWidget* page = AddPage(S("Datos generales"));
        AddRow(page, S("Código:"), {Edit(S("ID_FORMAS_PAGO"), {}, 60)});
        AddRow(page, S("Nombre:"), {Edit(S("Nombre"))});
        QGroupBox* plazos = AddGroup(page, S("Plazos"));
        AddRow(plazos, S("Número de recibos:"), {Edit(S("NumeroRecibos"), {}, 60)});
        AddRow(plazos, S("Días primer recibo:"), {Edit(S("PrimerRecibo"), {}, 60)});
        AddRow(plazos, S("Días resto recibos:"), {Edit(S("RestoRecibos"), {}, 60)});
        FinishDesign();
        resize(520, 340);
    }
};

// Countries and provinces: a record being created is in the program's language.
class TVxDBFormLanguage : public TVxDBFormMaster {
public:
    using TVxDBFormMaster::TVxDBFormMaster;

protected:
    // Runs after the base class and acts only when the program shows the form for a record being
    // created; a window merely restored, or an existing record, keeps its language.
    void showEvent(QShowEvent* event) override {
        TVxDBFormMaster::showEvent(event);
        DataSet* record = BindSourceDBMaster->DataSet();
        if (!event->spontaneous() && Tag == 1 && record && record->Active()) {
            if (Field* f = record->FindField(QStringLiteral("ID_IDIOMAS"))) {
                f->SetAsString(QStringLiteral("ES"));
            }
        }
    }
};

class TVxDBFormPaises : public TVxDBFormLanguage {
public:
    // The language has no editor here; a new record gets it from the inherited showEvent.
    explicit TVxDBFormPaises(TVxDBFormList* owner) : TVxDBFormLanguage(owner) {
        setObjectName(QStringLiteral("FormPaises"));
        QWidget* page = AddPage(S("Datos generales"));
        AddRow(page, S("Código:"), {Edit(S("ID_PAISES"), {}, 80)});
        AddRow(page, S("Nombre:"), {Edit(S("Nombre"))});
        FinishDesign();
        resize(520, 300);
    }
};

class TVxDBFormProvincias : public TVxDBFormLanguage {
public:
    explicit TVxDBFormProvincias(TVxDBFormList* owner) : TVxDBFormLanguage(owner) {
        setObjectName(QStringLiteral("FormProvincias"));
        QWidget* page = AddPage(S("Datos generales"));
        AddRow(page, S("Código:"), {Edit(S("ID_PROVINCIAS"), {}, 80)});
        AddRow(page, S("Nombre:"), {Edit(S("Nombre"))});
        // Stores the country's code, unlike the partner forms, which store its name; FillProvinces
        // joins the two tables on this code.
        AddRow(page, S("País:"),
               {Lookup(S("ID_PAISES"), Shared(&TDataModuleMain::QueryPaises), S("Nombre"), S("ID_PAISES"))});
        FinishDesign();
        resize(520, 320);
    }
};

using C = TVxDBFormListMaster::Column;

}  // namespace

TVxDBFormListProductos::TVxDBFormListProductos(QWidget* parent) : TVxDBFormListMaster(parent) {
    // The values are given by position: caption, table, key, second key, first key value, order,
    // shared query and columns. In a column the title, format and visibility follow the field; a
    // null title takes the edit form's caption. The edit form, last, is an argument and so is
    // fully built before Create runs.
    Create({"Productos",
            "PRODUCTOS",
            "ID_PRODUCTOS",
            nullptr,
            "001",
            "ID_PRODUCTOS DESC",
            Shared(&TDataModuleMain::QueryProductos),
            {C{"ID_PRODUCTOS", "Código"},
             C{"Nombre", nullptr},
             C{"Familia", nullptr},
             C{"IVA", nullptr, "vxPercent2d"},
             C{"PrecioCompra", nullptr, "vxMoney"},
             C{"Precio1", nullptr, "vxMoney"},
             C{"Precio2", nullptr, "vxMoney"},
             C{"Precio3", nullptr, "vxMoney"},
             C{"Descuento", nullptr, "vxPercent2d"},
             C{"SinStock", nullptr},
             C{"Stock", nullptr},
             C{"StockMinimo", nullptr},
             C{"Comision", nullptr, "vxPercent2d"},
             C{"Observaciones", nullptr},
             C{"PVP1", nullptr, "vxMoneyTotal"},
             C{"PVP2", nullptr, "vxMoneyTotal"},
             C{"PVP3", nullptr, "vxMoneyTotal"},
             C{"IVAIncluido", nullptr, nullptr, false},
             C{"Kit", nullptr, nullptr, false},
             C{"IdUsuario", "Usuario", nullptr, false}}},
           new TVxDBFormProductos(this));
}

TVxDBFormListClientes::TVxDBFormListClientes(QWidget* parent) : TVxDBFormListMaster(parent) {
    std::vector<C> columns = {C{"ID_CLIENTES", "Código"}, C{"NombreComercial", "Nombre comercial"},
                              C{"Nombre", "Nombre fiscal"}};
    // These fields take their titles from the edit form. The loop stores bare pointers, which
    // works because the names are literals and live as long as the program.
    for (const char* f : {"Direccion", "CodigoPostal", "NIF", "Ciudad", "Provincia", "Descuento", "ConRE", "SinIVA",
                          "Telefono", "Movil", "Fax", "Email", "Web", "NumeroCuenta", "Observaciones", "Contacto"}) {
        columns.push_back(C{f, nullptr});
    }
    columns.push_back(C{"ID_FORMAS_PAGO", "Forma de pago"});
    for (const char* f : {"Entidad", "Pais", "Tarifa"}) {
        columns.push_back(C{f, nullptr});
    }
    // In the edit form this field is captioned just Nombre, which beside the name columns would
    // not tell whose name it is.
    columns.push_back(C{"ID_COMERCIALES", "Comercial"});
    for (const char* f : {"Comision", "DiaPago", "BIC", "SEPAMndId", "SEPAMndDate", "OrganoGestor", "UnidadTramitadora",
                          "OficinaContable", "OrganoProponente"}) {
        columns.push_back(C{f, nullptr});
    }
    columns.push_back(C{"IdUsuario", "Usuario"});
    Create({"Clientes", "CLIENTES", "ID_CLIENTES", nullptr, "0001", "ID_CLIENTES DESC",
            Shared(&TDataModuleMain::QueryClientes), columns},
           new TVxDBFormClientes(this));
}

TVxDBFormListProveedores::TVxDBFormListProveedores(QWidget* parent) : TVxDBFormListMaster(parent) {
    Create({"Proveedores",
            "PROVEEDORES",
            "ID_PROVEEDORES",
            nullptr,
            "0001",
            "ID_PROVEEDORES DESC",
            Shared(&TDataModuleMain::QueryProveedores),
            {C{"ID_PROVEEDORES", "Código"},
             C{"NombreComercial", "Nombre comercial"},
             C{"Nombre", "Nombre fiscal"},
             C{"Direccion", "Dirección"},
             C{"CodigoPostal", "Código postal"},
             C{"Ciudad", nullptr},
             C{"Provincia", nullptr},
             C{"NIF", nullptr},
             C{"Telefono", "Teléfono"},
             C{"Movil", "Móvil"},
             C{"Fax", nullptr},
             C{"Email", nullptr},
             C{"Web", nullptr},
             C{"NumeroCuenta", nullptr},
             C{"Observaciones", nullptr},
             C{"IRPF", nullptr},
             C{"SinIVA", nullptr},
             C{"ConIRPF", nullptr},
             C{"Contacto", nullptr},
             C{"ID_FORMAS_PAGO", "Forma de pago"},
             C{"Entidad", nullptr},
             C{"Pais", nullptr},
             C{"DiaPago", nullptr},
             C{"BIC", nullptr},
             C{"IdUsuario", "Usuario"}}},
           new TVxDBFormProveedores(this));
}

TVxDBFormListComerciales::TVxDBFormListComerciales(QWidget* parent) : TVxDBFormListMaster(parent) {
    // Sorted by code upwards, where products, customers and suppliers run downwards.
    Create({"Comerciales",
            "COMERCIALES",
            "ID_COMERCIALES",
            nullptr,
            "001",
            "ID_COMERCIALES",
            Shared(&TDataModuleMain::QueryComerciales),
            {C{"ID_COMERCIALES", "Código"}, C{"Nombre", nullptr}, C{"Direccion", "Dirección"},
             C{"CodigoPostal", "Código postal"}, C{"Ciudad", nullptr}, C{"Provincia", nullptr}, C{"NIF", nullptr},
             C{"Comision", "Comisión"}, C{"Telefono", "Teléfono"}, C{"Movil", "Móvil"}, C{"Fax", nullptr},
             C{"Email", nullptr}, C{"Web", nullptr}, C{"Observaciones", nullptr}, C{"Pais", nullptr},
             C{"IdUsuario", "Usuario"}}},
           new TVxDBFormComerciales(this));
}

TVxDBFormListFamilias::TVxDBFormListFamilias(QWidget* parent) : TVxDBFormListMaster(parent) {
    // The shared query is the one behind the Familia lookup of the product form, so once reopened
    // it reaches that list at its next refresh.
    Create({"Familias",
            "FAMILIAS",
            "ID_FAMILIAS",
            nullptr,
            "001",
            "Nombre",
            Shared(&TDataModuleMain::QueryFamilias),
            {C{"ID_FAMILIAS", "Código"}, C{"Nombre", nullptr}}},
           new TVxDBFormFamilias(this));
}

TVxDBFormListFormasPago::TVxDBFormListFormasPago(QWidget* parent) : TVxDBFormListMaster(parent) {
    // The receipt fields and Tipo are columns but hidden; the receipt fields can be seen in the
    // edit form.
    Create({"Formas de pago",
            "FORMAS_PAGO",
            "ID_FORMAS_PAGO",
            nullptr,
            "01",
            "Nombre",
            Shared(&TDataModuleMain::QueryFormasPago),
            {C{"ID_FORMAS_PAGO", "Código"}, C{"Nombre", nullptr}, C{"NumeroRecibos", nullptr, nullptr, false},
             C{"PrimerRecibo", nullptr, nullptr, false}, C{"RestoRecibos", nullptr, nullptr, false},
             C{"Tipo", nullptr, nullptr, false}}},
           new TVxDBFormFormasPago(this));
}

TVxDBFormListPaises::TVxDBFormListPaises(QWidget* parent) : TVxDBFormListMaster(parent) {
    Create({"Países",
            "PAISES",
            "ID_PAISES",
            nullptr,
            "1",
            "Nombre",
            Shared(&TDataModuleMain::QueryPaises),
            {C{"ID_PAISES", "Código"}, C{"Nombre", nullptr}, C{"ID_IDIOMAS", nullptr, nullptr, false},
             C{"Nacionalidad", nullptr, nullptr, false}}},
           new TVxDBFormPaises(this));
}

TVxDBFormListProvincias::TVxDBFormListProvincias(QWidget* parent) : TVxDBFormListMaster(parent) {
    // The one list here with a second key: ID_PAISES goes to sClave2 beside the province code. The
    // first column, País, is bound to the country's code, not its name.
    Create({"Provincias",
            "PROVINCIAS",
            "ID_PROVINCIAS",
            "ID_PAISES",
            "1",
            "Nombre",
            Shared(&TDataModuleMain::QueryProvincias),
            {C{"ID_PAISES", "País"}, C{"ID_PROVINCIAS", "Código"}, C{"Nombre", nullptr},
             C{"ID_IDIOMAS", nullptr, nullptr, false}}},
           new TVxDBFormProvincias(this));
}

// The class names are written as text, so renaming a class does not rename its entry, and a new
// list needs a line here.
void RegisterMasterDataForms() {
    RegisterListForm<TVxDBFormListProductos>(QStringLiteral("TVxDBFormListProductos"));
    RegisterListForm<TVxDBFormListClientes>(QStringLiteral("TVxDBFormListClientes"));
    RegisterListForm<TVxDBFormListProveedores>(QStringLiteral("TVxDBFormListProveedores"));
    RegisterListForm<TVxDBFormListComerciales>(QStringLiteral("TVxDBFormListComerciales"));
    RegisterListForm<TVxDBFormListFamilias>(QStringLiteral("TVxDBFormListFamilias"));
    RegisterListForm<TVxDBFormListFormasPago>(QStringLiteral("TVxDBFormListFormasPago"));
    RegisterListForm<TVxDBFormListPaises>(QStringLiteral("TVxDBFormListPaises"));
    RegisterListForm<TVxDBFormListProvincias>(QStringLiteral("TVxDBFormListProvincias"));
}

}  // namespace vx
