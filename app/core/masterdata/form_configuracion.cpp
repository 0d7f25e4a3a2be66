/*
 * Shows the program's settings in tabs and saves them on Aceptar. Most widgets carry the name of a
 * column, and a binder moves their values to and from the data module's shared configuration
 * record. Colours, passwords, pictures and the certificate do not fit that route, so the window
 * copies them by hand when it opens, on a button or on Aceptar. The e-mail templates and the user
 * fields have queries and binders of their own. The constructor must build the pages before
 * binding them, and bind before it reads their texts. Closing by another way than Aceptar cancels
 * the pending edit of the configuration.
 */
#include "app/core/masterdata/form_configuracion.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_registry.h"
#include "app/core/masterdata/field_definitions.h"
#include "app/core/masterdata/master_edit.h"
#include "app/core/secret_store.h"
#include "app/core/utilities.h"
#include "app/core/forms/window_placement.h"
#include "platform/data/errors.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

namespace {

// Captions hold accents and other scripts, so they are read as UTF-8; column names are plain ASCII
// and go through fromLatin1 instead.
QString S(const char* s) { return QString::fromUtf8(s); }

// A static inside a function exists from its first use, so a factory can be set from start-up code
// whatever the order in which files are initialised.
TemplateHtmlEditorFactory& EditorFactory() {
    static TemplateHtmlEditorFactory factory;
    return factory;
}

// Marks the widget but connects nothing yet: the property names the column, and the constructor's
// BindChildren call does the binding once the page is complete.
QWidget* Bound(QWidget* w, const QString& field) {
    w->setObjectName(QStringLiteral("DBEdit") + field);
    w->setProperty(ui::kDataFieldProperty, field);
    return w;
}

// A width of 0 leaves the editor free to grow. A display format is given for numbers here, which
// is why it also brings right alignment.
QLineEdit* E(QWidget* parent, const char* field, int width = 0, const char* format = nullptr) {
    auto* e = new QLineEdit(parent);
    Bound(e, QString::fromLatin1(field));
    if (width > 0) {
        e->setMaximumWidth(width);
    }
    if (format) {
        e->setProperty(ui::kDisplayFormatProperty, QString::fromLatin1(format));
        e->setAlignment(Qt::AlignRight);
    }
    return e;
}

// Bound names the widget "DBEdit" plus the field, so the name with the check box prefix has to be
// set after it.
QCheckBox* C(QWidget* parent, const char* caption, const char* field) {
    auto* c = new QCheckBox(S(caption), parent);
    Bound(c, QString::fromLatin1(field));
    c->setObjectName(QStringLiteral("DBCheckBox") + QString::fromLatin1(field));
    return c;
}

// An editable list only suggests: another text can be typed and stored. Callers pass false where
// the value must be one of the items.
QComboBox* Choice(QWidget* parent, const char* field, const QStringList& items, bool editable = true) {
    auto* c = new QComboBox(parent);
    c->setEditable(editable);
    c->addItems(items);
    Bound(c, QString::fromLatin1(field));
    c->setObjectName(QStringLiteral("DBComboBox") + QString::fromLatin1(field));
    return c;
}

// The row starts without a parent, and the form layout that receives it takes it over. Adding the
// widgets moves them from their group box into the row; the stretch at the end keeps them together
// on the left.
QWidget* RowOf(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) {
        h->addWidget(w);
    }
    h->addStretch(1);
    return row;
}

QFormLayout* FormIn(QGroupBox* group) {
    auto* f = new QFormLayout(group);
    f->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return f;
}

// The record belongs to the data module and outlives this window. It is null without a data
// module, so callers test it before use.
DataSet* Configuracion() { return DataModuleMain ? &DataModuleMain->QueryConfiguracion : nullptr; }

}  // namespace

// Setter and reference reach the same static object, so a factory set here is what the reference
// answers from then on.
void SetTemplateHtmlEditorFactory(TemplateHtmlEditorFactory factory) { EditorFactory() = std::move(factory); }
TemplateHtmlEditorFactory& TemplateEditorFactoryRef() { return EditorFactory(); }

// The stored number has red in its lowest byte, then green, then blue. 16744448 is 0xFF8000, which
// gives red 0, green 128, blue 255, shown as #0080ff. The highest byte is dropped, so a negative
// number still gives a colour: -1 is white.
QColor TFormConfiguracion::ShownColor(qint64 stored) {
    const auto v = static_cast<quint32>(stored);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), 255);
}

// The inverse for the three colour bytes: #0080ff gives 0 + 128 * 256 + 255 * 65536 = 16744448.
// Transparency is not stored.
qint64 TFormConfiguracion::StoredColor(const QColor& shown) {
    return qint64(shown.red()) | (qint64(shown.green()) << 8) | (qint64(shown.blue()) << 16);
}

// Without a data module both queries get a null connection and stay closed, yet the pages are
// still built. The steps below depend on their order: binders, queries, pages, binding, values set
// by hand, and last the state derived from them.
TFormConfiguracion::TFormConfiguracion(QWidget* parent, ui::TimerFactory timers)
    : QWidget(parent, Qt::Window),
      QueryEmails(DataModuleMain ? &DataModuleMain->Connection : nullptr),
      QueryCampos(DataModuleMain ? &DataModuleMain->Connection : nullptr) {
    setObjectName(QStringLiteral("FormConfiguracion"));
    setWindowTitle(QStringLiteral("Configuración general"));
    // No Escape: "Cancelar" here drops every change of the configuration without a question.
    vxPlaceToolWindow(*this, false);
    // The window frees itself when closed, so a pointer to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose, true);
    // The caller may supply its own timers; an empty factory falls back to the one built on Qt.
    timerChanged_ = (timers ? timers : ui::QtTimerFactory())(10);
    timerChanged_->SetTimeout([this] { TimerChangedTimer(); });
    BindSourceConfiguracion = new ui::FieldBinder(Configuracion(), this);
    BindSourceConfiguracion->setObjectName(QStringLiteral("BindSourceConfiguracion"));
    BindSourceEmails = new ui::FieldBinder(&QueryEmails, this);
    BindSourceCampos = new ui::FieldBinder(&QueryCampos, this);
    BindSourceCampos->SetAutoEdit(false);

    auto* layout = new QVBoxLayout(this);
    TabControl = new QTabWidget(this);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    layout->addWidget(TabControl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    ButtonAceptar->setObjectName(QStringLiteral("ButtonAceptar"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(ButtonAceptar);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonAceptar, &QPushButton::clicked, this, [this] { ButtonAceptarClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // FormCreate.
    QueryEmails.SetSQL(
        QStringLiteral("SELECT DOCUMENTOS_TIPOS.*, DescripcionLoc FROM DOCUMENTOS_TIPOS INNER JOIN "
                       "DOCUMENTOS_TIPOS_IDIOMAS ON (DOCUMENTOS_TIPOS_IDIOMAS.ID_IDIOMAS = :Idioma AND "
                       "DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS = "
                       "DOCUMENTOS_TIPOS_IDIOMAS.ID_DOCUMENTOS_TIPOS) "));
    // The language has to be set before Open runs the query. The inner join lists a document type
    // only if it has a description in that language.
    QueryEmails.ParamByName(QStringLiteral("Idioma"))
        .SetAsString(DataModuleMain ? DataModuleMain->sID_IDIOMAS : QStringLiteral("ES"));
    // The query joins two tables, so the one that receives the changes is named; the localized
    // description comes from the other and is there to be read.
    QueryEmails.SetUpdateTableName(QStringLiteral("DOCUMENTOS_TIPOS"));
    QueryCampos.SetSQL(QStringLiteral("select * from campos"));
    QueryCampos.CachedUpdates = true;  // written by the definitions' own steps, each in one transaction
    if (DataModuleMain) {
        QueryEmails.Open();
        QueryCampos.Open();
    }
    // The tabs appear in the order of these calls. The configuration binder must exist by now,
    // because BuildApariencia connects to its signal.
    BuildFacturacion();
    BuildCorreo();
    BuildFacturaElectronica();
    BuildSistema();
    BuildApariencia();
    BuildCampos();
    // The two pages left out work on rows of QueryEmails and QueryCampos. Bound here, their field
    // names would be looked up in the configuration record. The test goes by object name, so
    // renaming one of those pages needs a change here as well.
    for (int i = 0; i < TabControl->count(); ++i) {
        QWidget* page = TabControl->widget(i);
        if (page->objectName() != QLatin1String("TabItemCampos") &&
            page->objectName() != QLatin1String("TabItemCorreo")) {
            BindSourceConfiguracion->BindChildren(page);
        }
    }
    // Connected once the pages are in, because a tab widget already signals a change of page when
    // its first tab is added.
    connect(TabControl, &QTabWidget::currentChanged, this, [this] { TabControlChange(); });
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    ShowPictures();
    if (DataSet* c = Configuracion(); c && c->Active()) {
        // A column that the record lacks counts as 0, which is black.
        auto color = [c](const char* f) {
            return c->FindField(QLatin1String(f)) ? c->FieldByName(QLatin1String(f))->AsInteger() : 0;
        };
        SetColorBox(ComboColorBoxA, ShownColor(color("ColorCabeceraA")));
        SetColorBox(ComboColorBoxB, ShownColor(color("ColorCabeceraB")));
        SetColorBox(ComboColorBoxFuente, ShownColor(color("FuenteCabeceraColor")));
        // The columns hold sealed text, so a binder would show and write back the wrong thing. The
        // password is opened here, and ButtonAceptarClick seals it again.
        EditSMTPPassword->setText(RevealPassword("SMTPPassword"));
        EditFirmaCertificadoPassword->setText(RevealPassword("FirmaCertificadoPassword"));
    }
    // Chooses the first document type at once, so the e-mail page has a template to show before
    // the user picks one.
    if (QueryEmails.Active() && !QueryEmails.IsEmpty()) {
        QueryEmails.First();
        cxDBLookupComboBoxDocs->setCurrentIndex(0);
    }
    // Fills the bound widgets from the record. It has to come before the next line, which judges
    // the account number by the text in its editor.
    BindSourceConfiguracion->Refresh();
    ImageIBAN->setVisible(vxIsValidIBANText(DBEditNumeroCuenta->text()));
    // Needs the text colour set above; it draws the sample with that colour and with the size and
    // weight in the record.
    ComboColorBoxFuenteChange();
    FollowBody();
    resize(820, 600);
}

// The binders point at queries that are members of this window. Members are destroyed before Qt
// deletes the child objects, so binders left to Qt would outlive the queries they use.
TFormConfiguracion::~TFormConfiguracion() {
    FormHTML.reset();
    delete BindSourceConfiguracion;
    delete BindSourceEmails;
    delete BindSourceCampos;
    delete ModelCampos;
    ModelCampos = nullptr;
}

// Answers an empty text when there is no such field or the secret cannot be opened. In the second
// case the user is warned and the stored value stays as it is; ButtonAceptarClick keeps it while
// the box remains empty.
QString TFormConfiguracion::RevealPassword(const char* field) {
    DataSet* c = Configuracion();
    Field* f = c ? c->FindField(QLatin1String(field)) : nullptr;
    if (!f) {
        return QString();
    }
    try {
        return vxRevealSecret(f->AsString());
    } catch (const ESecretError& e) {
        vxMessage(MsgKind::Warning, e.Message());
        return QString();
    }
}

// Company data on the left and taxes on the right, with the logo and the privacy text below. Both
// upper groups span grid rows 0 and 1.
void TFormConfiguracion::BuildFacturacion() {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItemFacturacion"));
    TabControl->addTab(page, QStringLiteral("Facturación"));
    auto* grid = new QGridLayout(page);
    auto* empresa = new QGroupBox(QStringLiteral("Datos de la empresa"), page);
    QFormLayout* f = FormIn(empresa);
    f->addRow(S("Nombre Com.:"), E(empresa, "NombreComercial"));
    f->addRow(S("Nombre:"), E(empresa, "Nombre"));
    f->addRow(S("Dirección:"), E(empresa, "Direccion"));
    f->addRow(S("Ciudad:"), E(empresa, "Ciudad"));
    f->addRow(S("CP:"), E(empresa, "CodigoPostal", 90));
    // Offers the names of a table as suggestions. What is stored is the name itself, not an id,
    // and a name outside the list can be typed. A closed or missing source gives an empty list
    // that still takes text.
    auto lookup = [empresa](const char* field, DataSet* source) {
        auto* c = new QComboBox(empresa);
        c->setEditable(true);
        if (source && source->Active()) {
            // Walks the data module's own query, so its current row is left at the end afterwards.
            for (source->First(); !source->Eof(); source->Next()) {
                c->addItem(source->FieldByName(QStringLiteral("Nombre"))->AsString());
            }
        }
        Bound(c, QString::fromLatin1(field));
        return c;
    };
    f->addRow(S("Prov.:"), lookup("Provincia", DataModuleMain ? &DataModuleMain->QueryProvincias : nullptr));
    f->addRow(S("País:"), lookup("Pais", DataModuleMain ? &DataModuleMain->QueryPaises : nullptr));
    f->addRow(S("NIF:"), E(empresa, "NIF", 140));
    f->addRow(S("Teléfono:"), E(empresa, "Telefono"));
    f->addRow(S("Móvil:"), E(empresa, "Movil"));
    f->addRow(S("Fax:"), E(empresa, "Fax"));
    f->addRow(S("Web:"), E(empresa, "Web"));
    f->addRow(S("Email:"), E(empresa, "Email"));
    DBEditNumeroCuenta = E(empresa, "NumeroCuenta");
    DBEditNumeroCuenta->setMinimumWidth(190);
    // Fires on Enter or when the editor loses the focus, so a half-typed number is not checked at
    // each key.
    connect(DBEditNumeroCuenta, &QLineEdit::editingFinished, this, [this] { DBEditNumeroCuentaExit(); });
    ImageIBAN = new QLabel(QStringLiteral("✔"), empresa);
    ImageIBAN->setObjectName(QStringLiteral("ImageIBAN"));
    ImageIBAN->setStyleSheet(QStringLiteral("color: #2a9d3a; font-weight: bold;"));
    // The tick keeps its place while hidden; otherwise the BIC and suffix editors would jump
    // sideways whenever it appears or goes.
    QSizePolicy keep = ImageIBAN->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ImageIBAN->setSizePolicy(keep);
    f->addRow(S("IBAN / BIC:"),
              RowOf({DBEditNumeroCuenta, ImageIBAN, E(empresa, "BIC", 100), E(empresa, "Sufijo", 45)}));
    grid->addWidget(empresa, 0, 0, 2, 1);

    auto* impuestos = new QGroupBox(QStringLiteral("Impuestos"), page);
    auto* g = new QGridLayout(impuestos);
    g->addWidget(new QLabel(QStringLiteral("IVA"), impuestos), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("RE"), impuestos), 0, 2);
    const char* rows[] = {"General:", "Reducido:", "Superreducido:"};
    const char* iva[] = {"IVAGeneral", "IVAReducido", "IVASuperReducido"};
    const char* re[] = {"REGeneral", "REReducido", "RESuperReducido"};
    // The three arrays run in parallel, and grid row 0 holds the headings. For r = 1, row 2 gets
    // "Reducido:", IVAReducido and REReducido.
    for (int r = 0; r < 3; ++r) {
        g->addWidget(new QLabel(S(rows[r]), impuestos), r + 1, 0, Qt::AlignRight);
        g->addWidget(E(impuestos, iva[r], 70, "vxPercent2d"), r + 1, 1);
        g->addWidget(E(impuestos, re[r], 70, "vxPercent2d"), r + 1, 2);
    }
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The check box has no caption of its own because the row label already names it.
    form->addRow(S("Con IRPF:"), RowOf({C(impuestos, "", "ConIRPF"), E(impuestos, "IRPF", 70, "vxPercent2d")}));
    form->addRow(QString(), C(impuestos, "Con recargo equiv. (RE)", "ConRE"));
    form->addRow(QString(), C(impuestos, "Aplicar IRPF al Total", "CalcularIRPFGlobal"));
    // From here on, several lists hold the word to use for a tax, an identifier or a batch, which
    // differs between countries. They are editable, so a word outside the list can be stored.
    form->addRow(S("Retención:"), Choice(impuestos, "EtiquetaIRPF", {S("IRPF")}));
    form->addRow(
        S("Impuesto general:"),
        Choice(impuestos, "EtiquetaIVA", {S("IGIC"), S("IPSI"), S("ITE"), S("IVA"), S("MwSt"), S("TVA"), S("VAT")}));
    form->addRow(S("Identificación fiscal:"),
                 Choice(impuestos, "EtiquetaNIF",
                        {S("CUIT"), S("IGV"), S("NIF"), S("NIT"), S("RFC"), S("RIF"), S("RUC"), S("RUT")}));
    form->addRow(QString(), C(impuestos, "Asignar IVA por defecto", "IVAPorDefecto"));
    form->addRow(S("Trazabilidad:"), Choice(impuestos, "EtiquetaLote",
                                            {S("Fecha"), S("Garantía"), S("Lote"), S("Nº Serie"), S("Trazabilidad")}));
    form->addRow(S("Texto para plazos:"), E(impuestos, "Plazo"));
    auto* series = new QPlainTextEdit(impuestos);
    Bound(series, QStringLiteral("Series"));
    series->setMaximumHeight(50);
    form->addRow(S("Series:"), series);
    form->addRow(S("Registro Mercantil:"), E(impuestos, "RegistroMercantil"));
    // Placed in grid row 4, right under the three rate rows, across four columns.
    g->addLayout(form, 4, 0, 1, 4);
    grid->addWidget(impuestos, 0, 1, 2, 1);

    auto* logo = new QGroupBox(QStringLiteral("Logo"), page);
    auto* lv = new QHBoxLayout(logo);
    ImageLogo = new QLabel(logo);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setFixedSize(160, 60);
    // The picture is stretched to the fixed box, so its proportions may look wrong here. The bytes
    // in the record are not altered by this.
    ImageLogo->setScaledContents(true);
    ImageLogo->setFrameShape(QFrame::StyledPanel);
    auto* cambiar = new QPushButton(QStringLiteral("Cambiar"), logo);
    cambiar->setObjectName(QStringLiteral("cxButton4"));
    auto* eliminar = new QPushButton(QStringLiteral("Eliminar"), logo);
    eliminar->setObjectName(QStringLiteral("cxButton5"));
    connect(cambiar, &QPushButton::clicked, this, [this] { cxButton4Click(); });
    connect(eliminar, &QPushButton::clicked, this, [this] { cxButton5Click(); });
    auto* lb = new QVBoxLayout;
    lb->addWidget(cambiar);
    lb->addWidget(eliminar);
    lv->addWidget(ImageLogo);
    lv->addLayout(lb);
    lv->addStretch(1);
    grid->addWidget(logo, 2, 0);
    auto* rgpd = new QGroupBox(QStringLiteral("RGPD"), page);
    auto* rv = new QVBoxLayout(rgpd);
    auto* rgpdMemo = new QPlainTextEdit(rgpd);
    Bound(rgpdMemo, QStringLiteral("RGPD"));
    rv->addWidget(rgpdMemo);
    grid->addWidget(rgpd, 2, 1);
    grid->setRowStretch(1, 1);
}

// Certificate and signature data. Apart from the password, the editors are bound to the
// configuration record.
void TFormConfiguracion::BuildFacturaElectronica() {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItemFacturae"));
    TabControl->addTab(page, QStringLiteral("Factura electrónica"));
    auto* v = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Configuración"), page);
    QFormLayout* f = FormIn(group);
    auto* abrir = new QPushButton(QStringLiteral("&Abrir"), group);
    abrir->setObjectName(QStringLiteral("cxButton6"));
    connect(abrir, &QPushButton::clicked, this, [this] { cxButton6Click(); });
    QLineEdit* cert = E(group, "FirmaCertificado");
    // The path is set by the button alone, because cxButton6Click stores the contents of the file
    // along with it. A path typed here would no longer belong to the stored contents.
    cert->setReadOnly(true);
    cert->setMinimumWidth(360);
    f->addRow(S("Certificado:"), RowOf({cert, abrir}));
    // Made without the E helper on purpose: with no field property the binder leaves it alone, and
    // the sealed text is not shown as if it were the password.
    EditFirmaCertificadoPassword = new QLineEdit(group);
    EditFirmaCertificadoPassword->setObjectName(QStringLiteral("EditFirmaCertificadoPassword"));
    EditFirmaCertificadoPassword->setEchoMode(QLineEdit::Password);
    EditFirmaCertificadoPassword->setMaximumWidth(200);
    f->addRow(S("Contraseña:"), EditFirmaCertificadoPassword);
    f->addRow(S("Campo firma:"), E(group, "FirmaCampo", 200));
    f->addRow(S("Razón:"), E(group, "FirmaRazon"));
    f->addRow(S("Localización:"), E(group, "FirmaLocalizacion"));
    f->addRow(S("Contacto:"), E(group, "FirmaContacto"));
    f->addRow(S("Nombre:"), E(group, "FirmaNombre"));
    f->addRow(S("Apellidos:"), E(group, "FirmaApellidos"));
    v->addWidget(group);
    v->addStretch(1);
}

// Language, decimals, start-up and display options, and the mail account, whose group fills the
// right column over four grid rows.
void TFormConfiguracion::BuildSistema() {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItemSistema"));
    TabControl->addTab(page, QStringLiteral("Sistema"));
    auto* grid = new QGridLayout(page);
    auto* idioma = new QGroupBox(QStringLiteral("Idioma"), page);
    QFormLayout* fi = FormIn(idioma);
    QComboBox* lang =
        Choice(idioma, "Idioma",
               {S("Español"), S("English"), S("Català"), S("Deutsch"), S("Français"), S("中文"), S("日本語")}, false);
    // The language is shown but cannot be changed from here.
    lang->setEnabled(false);
    fi->addRow(S("Idioma:"), lang);
    auto* dec = new QGroupBox(QStringLiteral("Decimales"), page);
    QFormLayout* fd = FormIn(dec);
    fd->addRow(S("Moneda:"), E(dec, "DecimalesMoneda", 50));
    fd->addRow(S("Total moneda:"), E(dec, "DecimalesTotalMoneda", 50));
    auto* db = new QGroupBox(QStringLiteral("Base de datos"), page);
    auto* vb = new QVBoxLayout(db);
    // Caption and column of each check box; a new option needs a pair here and a column of that
    // name in the configuration record.
    const std::pair<const char*, const char*> checks[] = {{"Ver todos los registros al abrir", "VerTodos"},
                                                          {"Maximizar ventanas al abrir", "MaximizarVentanas"},
                                                          {"Ver detalles de documentos", "VerDetalles"},
                                                          {"No usar listas de productos", "NoListaProductos"},
                                                          {"Desactivar la vista previa de impresión", "NoVistaPrevia"},
                                                          {"Revisar vencimentos", "AvisoPlazos"},
                                                          {"No mostrar mensajes de bajo stock", "NoStockMsg"},
                                                          {"Desactivar diccionarios", "DesactivarDics"},
                                                          {"Incluir docs. de origen", "DocumentosOrigen"}};
    for (const auto& [caption, field] : checks) {
        vb->addWidget(C(db, caption, field));
    }
    auto* pdf = new QGroupBox(QStringLiteral("Opciones PDF"), page);
    QFormLayout* fp = FormIn(pdf);
    auto* fuentes = new QPlainTextEdit(pdf);
    Bound(fuentes, QStringLiteral("FuentesPDF"));
    fp->addRow(S("Excluir fuentes:"), fuentes);
    // Hidden after it is built, not left out: the editor exists and is bound like the others, but
    // the user does not see it.
    pdf->hide();
    auto* mail = new QGroupBox(QStringLiteral("Configuración email"), page);
    QFormLayout* fm = FormIn(mail);
    fm->addRow(S("Dirección de correo:"), E(mail, "SMTPEmail"));
    fm->addRow(S("Servidor SMTP/Puerto:"), RowOf({E(mail, "SMTPServidor"), E(mail, "SMTPPuerto", 60)}));
    fm->addRow(S("Su nombre:"), E(mail, "SMTPNombre"));
    auto* auth = new QGroupBox(QStringLiteral("Mi correo requiere autentificación"), mail);
    QFormLayout* fa = FormIn(auth);
    fa->addRow(S("Usuario:"), E(auth, "SMTPUsuario"));
    // Left unbound for the same reason as the certificate password; the constructor fills it and
    // ButtonAceptarClick stores it.
    EditSMTPPassword = new QLineEdit(auth);
    EditSMTPPassword->setObjectName(QStringLiteral("EditSMTPPassword"));
    EditSMTPPassword->setEchoMode(QLineEdit::Password);
    fa->addRow(S("Password:"), EditSMTPPassword);
    fm->addRow(auth);
    fm->addRow(S("Conexión cifrada:"), Choice(mail, "SMTPTLS", {QString(), S("SSL"), S("TLS")}, false));
    fm->addRow(S("Enviar copia a:"), E(mail, "SMTPEmailCC"));
    fm->addRow(S("B.C.C.:"), E(mail, "SMTPEmailBCC"));
    fm->addRow(QString(), C(mail, "Solicitar confirmación de lectura", "SMTPConfirmacion"));
    fm->addRow(QString(), C(mail, "Enviar con prioridad alta", "SMTPPrioridadAlta"));
    fm->addRow(QString(), C(mail, "Deseo enviar mediante mi gestor de correo,...", "SMTPNativo"));
    grid->addWidget(idioma, 0, 0);
    grid->addWidget(dec, 1, 0);
    grid->addWidget(db, 2, 0);
    grid->addWidget(pdf, 3, 0);
    grid->addWidget(mail, 0, 1, 4, 1);
    grid->setRowStretch(3, 1);
}

// Background picture, heading colours and a sample label that shows how the heading text will
// look.
void TFormConfiguracion::BuildApariencia() {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItemApariencia"));
    TabControl->addTab(page, QStringLiteral("Apariencia"));
    auto* v = new QVBoxLayout(page);
    auto* general = new QGroupBox(QStringLiteral("Apariencia general"), page);
    auto* gv = new QVBoxLayout(general);
    QCheckBox* nativa = C(general, "Usar editores nativos", "AparienciaNativa");
    nativa->setEnabled(false);
    gv->addWidget(nativa);
    v->addWidget(general);
    auto* imagenes = new QGroupBox(QStringLiteral("Imágenes"), page);
    auto* iv = new QHBoxLayout(imagenes);
    ImageFondo = new QLabel(imagenes);
    ImageFondo->setObjectName(QStringLiteral("ImageFondo"));
    ImageFondo->setFixedSize(160, 90);
    ImageFondo->setScaledContents(true);
    ImageFondo->setFrameShape(QFrame::StyledPanel);
    auto* cambiar = new QPushButton(QStringLiteral("Cambiar"), imagenes);
    cambiar->setObjectName(QStringLiteral("cxButton2"));
    auto* eliminar = new QPushButton(QStringLiteral("Eliminar"), imagenes);
    eliminar->setObjectName(QStringLiteral("cxButton3"));
    connect(cambiar, &QPushButton::clicked, this, [this] { cxButton2Click(); });
    connect(eliminar, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    auto* ib = new QVBoxLayout;
    ib->addWidget(cambiar);
    ib->addWidget(eliminar);
    ib->addStretch(1);
    iv->addWidget(ImageFondo);
    iv->addLayout(ib);
    iv->addStretch(1);
    v->addWidget(imagenes);
    auto* cabeceras = new QGroupBox(QStringLiteral("Cabeceras"), page);
    QFormLayout* fc = FormIn(cabeceras);
    // A colour box is a button painted with its colour. A choice stays in the button until
    // ButtonAceptarClick writes the three colours to the record, so cancelling the window needs no
    // undo for them.
    auto colorBox = [this, cabeceras](const char* name) {
        auto* b = new QToolButton(cabeceras);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(60, 22);
        // The button is captured by value, since this handler runs long after the helper has
        // returned.
        connect(b, &QToolButton::clicked, this, [this, b] {
            const QColor chosen = QColorDialog::getColor(ColorOf(b), this, QStringLiteral("Color"));
            // A cancelled colour dialog answers an invalid colour, and the box then keeps the one
            // it had.
            if (chosen.isValid()) {
                SetColorBox(b, chosen);
                // Runs for whichever box was clicked; for boxes A and B it just redraws the sample
                // as it was.
                ComboColorBoxFuenteChange();
            }
        });
        return b;
    };
    ComboColorBoxA = colorBox("ComboColorBoxA");
    ComboColorBoxB = colorBox("ComboColorBoxB");
    fc->addRow(S("Color A:"), ComboColorBoxA);
    fc->addRow(S("Color B:"), ComboColorBoxB);
    fc->addRow(S("Altura:"), E(cabeceras, "ImagenFondoHeight", 60));
    auto* texto = new QGroupBox(QStringLiteral("Texto descriptivo"), cabeceras);
    QFormLayout* ft = FormIn(texto);
    ft->addRow(S("Alineación (x, y):"), RowOf({E(texto, "FuenteCabeceraLeft", 50), E(texto, "FuenteCabeceraTop", 50)}));
    ComboColorBoxFuente = colorBox("ComboColorBoxFuente");
    ft->addRow(S("Color:"), ComboColorBoxFuente);
    QLineEdit* size = E(texto, "FuenteCabeceraSize", 50);
    ft->addRow(S("Tamaño:"), size);
    QCheckBox* bold = C(texto, "Negrita", "FuenteCabeceraBold");
    ft->addRow(QString(), bold);
    LabelFuente = new QLabel(QStringLiteral("Fuente"), texto);
    LabelFuente->setObjectName(QStringLiteral("LabelFuente"));
    ft->addRow(QString(), LabelFuente);
    fc->addRow(texto);
    // Size and weight reach the record through the binder, so the sample follows the binder's
    // signal. The colour does not pass through the binder, which is why the click above calls the
    // redraw itself.
    connect(BindSourceConfiguracion, &ui::FieldBinder::FieldWritten, this, [this](const QString& f) {
        if (f == QLatin1String("FuenteCabeceraSize") || f == QLatin1String("FuenteCabeceraBold")) {
            ComboColorBoxFuenteChange();
        }
    });
    v->addWidget(cabeceras);
    v->addStretch(1);
}

// The colour is kept twice: the property is the value that ColorOf reads back, the style sheet
// merely paints it. Set it through here so the two stay equal.
void TFormConfiguracion::SetColorBox(QToolButton* box, const QColor& color) {
    box->setProperty("vxColor", color);
    box->setStyleSheet(
        QStringLiteral("QToolButton { background-color: %1; border: 1px solid #808080; }").arg(color.name()));
}

// A box that was given no colour answers an invalid one, which StoredColor turns into 0.
QColor TFormConfiguracion::ColorOf(QToolButton* box) const { return box->property("vxColor").value<QColor>(); }

// Starts from the label's present font, so a missing column leaves that part unchanged.
void TFormConfiguracion::ComboColorBoxFuenteChange() {
    DataSet* c = Configuracion();
    QFont font = LabelFuente->font();
    if (c && c->Active()) {
        // Qt wants a point size above 0; an empty or zero size keeps the previous one.
        if (Field* size = c->FindField(QStringLiteral("FuenteCabeceraSize")); size && size->AsInteger() > 0) {
            font.setPointSize(int(size->AsInteger()));
        }
        if (Field* bold = c->FindField(QStringLiteral("FuenteCabeceraBold"))) {
            font.setBold(bold->AsInteger() != 0);
        }
    }
    LabelFuente->setFont(font);
    LabelFuente->setStyleSheet(QStringLiteral("color: %1;").arg(ColorOf(ComboColorBoxFuente).name()));
}

// Draws both pictures from the record, so what is seen is what would be saved. It does nothing
// while the record is closed.
void TFormConfiguracion::ShowPictures() {
    DataSet* c = Configuracion();
    if (!c || !c->Active()) {
        return;
    }
    auto show = [](Field* f, QLabel* image) {
        // Cleared first, so that a deleted picture, or bytes that Qt cannot decode, leaves an
        // empty box and not the previous image.
        image->clear();
        if (f && !f->IsNull()) {
            QPixmap p;
            if (p.loadFromData(f->AsBytes())) {
                image->setPixmap(p);
            }
        }
    };
    show(c->FindField(QStringLiteral("ImagenCabecera")), ImageLogo);
    show(c->FindField(QStringLiteral("ImagenFondo")), ImageFondo);
}

// The one path behind the four picture buttons. It changes the field in the record and redraws
// from there; nothing reaches the database until the record is posted.
void TFormConfiguracion::ChangePicture(const char* field, QLabel* image, bool remove) {
    DataSet* c = Configuracion();
    Field* f = c && c->Active() ? c->FindField(QLatin1String(field)) : nullptr;
    if (!f) {
        return;
    }
    // A field takes a value only while the record is being edited. The state is tested because an
    // edit is usually open already, with changes from other tabs that must be kept.
    if (c->State() == DataSetState::Browse) {
        c->Edit();
    }
    if (remove) {
        f->Clear();
    } else {
        const QString file = ui::Dialogs().OpenFileName(
            QString(), QString(), QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg"));
        QFile in(file);
        // A cancelled dialog gives an empty name. Then, or when the file cannot be opened, the
        // field keeps its picture.
        if (!file.isEmpty() && in.open(QIODevice::ReadOnly)) {
            f->SetAsBytes(in.readAll());
        }
    }
    Q_UNUSED(image);
    ShowPictures();
}

// Buttons 4 and 5 change and remove the logo, buttons 2 and 3 the background.
void TFormConfiguracion::cxButton4Click() { ChangePicture("ImagenCabecera", ImageLogo, false); }
void TFormConfiguracion::cxButton5Click() { ChangePicture("ImagenCabecera", ImageLogo, true); }
void TFormConfiguracion::cxButton2Click() { ChangePicture("ImagenFondo", ImageFondo, false); }
void TFormConfiguracion::cxButton3Click() { ChangePicture("ImagenFondo", ImageFondo, true); }

// Takes the certificate in: the path for display and the contents for use, so the record holds a
// copy of its own.
void TFormConfiguracion::cxButton6Click() {
    const QString file = ui::Dialogs().OpenFileName(QStringLiteral("Seleccionar certificado"), QString(),
                                                    QStringLiteral("PKCS #12 Files (*.pfx, *.p12)|*.pfx;*.p12"));
    DataSet* c = Configuracion();
    QFile in(file);
    // Opening the file is the last test, so it is tried only when there is a name and an open
    // record. A file that cannot be read leaves the earlier certificate in place.
    if (file.isEmpty() || !c || !c->Active() || !in.open(QIODevice::ReadOnly)) {
        return;
    }
    if (c->State() == DataSetState::Browse) {
        c->Edit();
    }
    // Path and contents are set together, so that they describe the same file.
    c->FieldByName(QStringLiteral("FirmaCertificado"))->SetAsString(file);
    c->FieldByName(QStringLiteral("FirmaCertificadoBlob"))->SetAsBytes(in.readAll());
}

// The tick depends on the text alone. The lookup is started with the same text whether or not the
// tick is shown.
void TFormConfiguracion::DBEditNumeroCuentaExit() {
    ImageIBAN->setVisible(vxIsValidIBANText(DBEditNumeroCuenta->text()));
    if (DataSet* c = Configuracion()) {
        vxStartIBANLookup(*c, DBEditNumeroCuenta->text());
    }
}

// Acts only when the e-mail page comes up with no document chosen, so it does not override a
// choice of the user. It selects the entry of the query's current row; an id that is not in the
// list leaves the choice empty.
void TFormConfiguracion::TabControlChange() {
    if (TabControl->currentWidget() && TabControl->currentWidget()->objectName() == QLatin1String("TabItemCorreo") &&
        cxDBLookupComboBoxDocs->currentIndex() < 0 && QueryEmails.Active() && !QueryEmails.IsEmpty()) {
        cxDBLookupComboBoxDocs->setCurrentIndex(cxDBLookupComboBoxDocs->findData(
            QueryEmails.FieldByName(QStringLiteral("ID_DOCUMENTOS_TIPOS"))->AsString()));
    }
}

// Saves the configuration first and the e-mail templates second. An error shows its message and
// leaves the window open with what was typed. If it comes from the templates, the configuration
// has already been posted by then.
void TFormConfiguracion::ButtonAceptarClick() {
    DataSet* c = Configuracion();
    try {
        // The HTML of the page in view is collected first, since it has to be in its row before
        // the templates are saved below.
        StoreHtmlInto(PageControlEmail->currentIndex());
        // Takes over text that is still in an editor and has not yet reached the record, before
        // anything is posted.
        BindSourceConfiguracion->UpdateRecord();
        if (c && c->Active()) {
            // The record can be in browse state here, for example on a second press after the
            // templates failed: the first press had already posted it.
            if (c->State() == DataSetState::Browse) {
                c->Edit();
            }
            c->FieldByName(QStringLiteral("FuenteCabeceraColor"))
                ->SetAsInteger(StoredColor(ColorOf(ComboColorBoxFuente)));
            c->FieldByName(QStringLiteral("ColorCabeceraA"))->SetAsInteger(StoredColor(ColorOf(ComboColorBoxA)));
            c->FieldByName(QStringLiteral("ColorCabeceraB"))->SetAsInteger(StoredColor(ColorOf(ComboColorBoxB)));
            // The passwords are kept sealed, never in the clear.
            const std::pair<const char*, QLineEdit*> secrets[] = {
                {"SMTPPassword", EditSMTPPassword}, {"FirmaCertificadoPassword", EditFirmaCertificadoPassword}};
            // Four outcomes for each password. Box empty and stored value readable: cleared. Box
            // empty and stored value unreadable: kept. Same text as the sealed one: left alone.
            // Any other text: sealed and stored.
            for (const auto& [field, edit] : secrets) {
                Field* f = c->FieldByName(QLatin1String(field));
                const QString stored = f->AsString();
                bool readable = true;
                bool same = false;
                try {
                    // A value stored unsealed does not count as the same even when the text is
                    // equal, so saving the window seals it.
                    same = vxIsProtectedSecret(stored) && vxRevealSecret(stored) == edit->text();
                } catch (const ESecretError&) {
                    readable = false;  // its key is gone: kept until the user types the password again
                }
                if (edit->text().isEmpty()) {
                    // When the window opened, an unreadable secret was shown as an empty box.
                    // Clearing it here would erase a password that the user did not touch.
                    if (readable) {
                        f->Clear();
                    }
                } else if (!same) {
                    f->SetAsString(vxProtectSecret(edit->text()));
                }
            }
            c->Post();
        }
        // The templates have a binder and a query of their own, so their pending text is collected
        // and saved separately.
        BindSourceEmails->UpdateRecord();
        if (QueryEmails.Active()) {
            QueryEmails.CheckBrowseMode();
        }
    } catch (const ESecretError& e) {
        vxMessage(MsgKind::Error, e.Message());
        // Returning here skips close(), so the user can correct the data and press Aceptar again.
        return;
    } catch (const EDatabaseError& e) {
        vxMessage(MsgKind::Error, e.Message());
        return;
    }
    // The configuration was posted above, so closeEvent finds no edit of it to cancel.
    close();
}

// Closing is enough: closeEvent discards the changes, just as it does when the window is closed
// from its title bar.
void TFormConfiguracion::ButtonCancelClick() { close(); }

// Reacts when the document list gets the focus, then passes the event on so the list still handles
// it as usual.
bool TFormConfiguracion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cxDBLookupComboBoxDocs && event->type() == QEvent::FocusIn) {
        cxDBLookupComboBoxDocsEnter();
    }
    return QWidget::eventFilter(watched, event);
}

// The configuration record is shared with the rest of the program. An edit left open here would
// outlive the window, and its unsaved values would be seen elsewhere.
void TFormConfiguracion::closeEvent(QCloseEvent* event) {
    if (DataSet* c = Configuracion(); c && c->Active() && c->State() != DataSetState::Browse) {
        c->Cancel();
    }
    // An edit of the user fields still open at this point is dropped in the same way.
    if (QueryCampos.Active() && QueryCampos.State() != DataSetState::Browse) {
        QueryCampos.Cancel();
    }
    event->accept();
}

// Registers how to open this window by its class name; the window itself is built only when it is
// asked for.
void RegisterConfigurationWindow() {
    RegisterWindowClass(QStringLiteral("TFormConfiguracion"), [](QWidget* parent) -> QWidget* {
        // The record enters edit state before the window is built, and closeEvent or Aceptar ends
        // it. A record already being edited is left as it is, since its pending changes belong to
        // whoever began them.
        if (DataModuleMain && DataModuleMain->QueryConfiguracion.Active() &&
            DataModuleMain->QueryConfiguracion.State() == DataSetState::Browse) {
            DataModuleMain->QueryConfiguracion.Edit();
        }
        auto* form = new TFormConfiguracion(parent);
        vxStayAboveWindowsOnTop(*form);
        form->show();
        // The caller gets the window but should not hold on to it, because it is freed when
        // closed.
        return form;
    });
}

}  // namespace vx
