/*
 * Gives each commercial document its list window, driven by one table of kinds. A constructor sets
 * the object name, lets SetKind copy the caption, table, key, document type and action from its
 * row, and only then runs FormCreate. The GridColumns overrides take the base class's columns and
 * insert, hide or rename some around the key column. Tickets add a timer that opens the next one,
 * and scheduled invoices add their own order and key list. The registration at the end makes the
 * same classes available by name.
 */
#include "app/documents/forms/document_kinds.h"

#include "app/core/forms/form_registry.h"
#include "app/documents/forms/form_facturacion.h"

#include <QAction>

namespace vx {

// Built on the first call and kept for the life of the program, so the returned reference and the
// references Kind hands out stay valid.
const std::vector<TDocumentKind>& DocumentKinds() {
    // Columns follow TDocumentKind: class, caption, table, document type, action. Scheduled
    // invoices have an empty document type, so code reading DocID must accept an empty text.
    static const std::vector<TDocumentKind> kinds = {
        {"TVxDBFormListIngresos", "Facturas de venta", "INGRESOS", "FV1", "ActionListIngresos"},
        {"TVxDBFormListPresupuestos", "Presupuestos", "PRESUPUESTOS", "PV1", "ActionListPresupuestos"},
        {"TVxDBFormListAlbaranes", "Albaranes", "ALBARANES", "AV1", "ActionListAlbaranes"},
        {"TVxDBFormListTPV", "Tickets de venta", "TPV", "TV1", "ActionListTPV"},
        {"TVxDBFormListIngresosProgramados", "Facturas automáticas", "INGRESOS_PROGRAMADOS", "",
         "ActionListIngresosProgramados"},
        {"TVxDBFormListPedidosCompra", "Pedidos de compra", "PEDIDOS_COMPRA", "PC1", "ActionListPedidosCompra"},
        {"TVxDBFormListAlbaranesCompra", "Albaranes de compra", "ALBARANES_COMPRA", "AC1", "ActionListAlbaranesCompra"},
        {"TVxDBFormListGastos", "Facturas de compra", "GASTOS", "GC1", "ActionListGastos"},
    };
    return kinds;
}

namespace {

// Finds a row by exact class name. A missing row throws instead of falling back to another kind,
// so a list class without its row cannot be constructed.
const TDocumentKind& Kind(const char* className) {
    for (const TDocumentKind& k : DocumentKinds()) {
        if (qstrcmp(k.ClassName, className) == 0) {
            return k;
        }
    }
    throw std::invalid_argument(className);
}

// What every kind's creation does before the document list's: table, key, type, action name.
void SetKind(TVxDBFormListFacturacion& form, const char* className) {
    // Must run before the columns are built, since the GridColumns overrides place columns after
    // sClave. The key is derived from the table: "ALBARANES" gives "ID_ALBARANES".
    const TDocumentKind& k = Kind(className);
    // The caption is read as UTF-8 because it may hold accents ("Facturas automáticas"); the other
    // texts of the row are plain ASCII.
    form.setWindowTitle(QString::fromUtf8(k.Caption));
    form.sTabla = QString::fromLatin1(k.Tabla);
    form.sClave = QStringLiteral("ID_") + form.sTabla;
    form.sDocID = QString::fromLatin1(k.DocID);
    form.sActionNameCaller = QString::fromLatin1(k.ActionName);
}

// Purchase documents: the external number after the document number, the supplier in place of the
// customer.
void PurchaseColumns(TGridColumns& c, const QString& key, const QString& external, bool traspasado) {
    c.InsertAfter(key, QStringLiteral("DocumentoExterno"), external, 173);
    // Anchored on the column just inserted, which gives the order number, external number,
    // converted mark. Purchase invoices pass false and get no such column.
    if (traspasado) {
        c.InsertAfter(QStringLiteral("DocumentoExterno"), QStringLiteral("Traspasado"), QStringLiteral("Traspasado"),
                      71);
    }
    // Only the field is swapped: the column keeps its place, width and title. Later code must look
    // it up as ID_PROVEEDORES, because ID_CLIENTES is no longer found.
    if (ui::GridColumn* partner = c.Find(QStringLiteral("ID_CLIENTES"))) {
        partner->FieldName = QStringLiteral("ID_PROVEEDORES");
    }
}

void HiddenSalesColumns(TGridColumns& c) {
    // Zero width and not visible: the fields belong to the column list but stay out of sight at
    // first.
    c.Add(QStringLiteral("Tarifa"), QStringLiteral("Tarifa"), 0, false);
    c.Add(QStringLiteral("ID_COMERCIALES"), QStringLiteral("Comercial"), 0, false);
    c.Add(QStringLiteral("Comision"), QStringLiteral("Comisión"), 0, false, QStringLiteral("vxPercent2d"));
}

}  // namespace

// For the kinds without extra steps. The object name drops the leading T, so TVxDBFormListGastos
// becomes "VxDBFormListGastos". FormCreate is called here rather than in the base constructor
// because virtual calls made during base construction would not reach this class's overrides,
// GridColumns among them.
#define VX_DOCUMENT_CREATE(Class)                                                                                  \
    Class::Class(QWidget* parent, ui::TimerFactory timers) : TVxDBFormListFacturacion(parent, std::move(timers)) { \
        setObjectName(QStringLiteral(#Class).mid(1));                                                              \
        SetKind(*this, #Class);                                                                                    \
        FormCreate();                                                                                              \
    }

VX_DOCUMENT_CREATE(TVxDBFormListIngresos)
VX_DOCUMENT_CREATE(TVxDBFormListPresupuestos)
VX_DOCUMENT_CREATE(TVxDBFormListAlbaranes)
VX_DOCUMENT_CREATE(TVxDBFormListPedidosCompra)
VX_DOCUMENT_CREATE(TVxDBFormListAlbaranesCompra)
VX_DOCUMENT_CREATE(TVxDBFormListGastos)
#undef VX_DOCUMENT_CREATE

void TVxDBFormListIngresos::GridColumns(TGridColumns& c) const {
    // The base columns come first in each override, because the insertions that follow need their
    // anchor columns to exist.
    TVxDBFormListFacturacion::GridColumns(c);
    c.Add(QStringLiteral("Comision"), QStringLiteral("Comisión"), 0, false, QStringLiteral("vxPercent2d"));
    c.Add(QStringLiteral("ID_COMERCIALES"), QStringLiteral("Comercial"), 0, false);
    // These are added without a title, as hidden columns.
    for (const char* f : {"Tarifa", "ID_INGRESOSRectificacion", "MotivoRectificacion", "Rectificativa"}) {
        c.Add(QLatin1String(f), QString(), 0, false);
    }
}

void TVxDBFormListPresupuestos::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    c.InsertAfter(sClave, QStringLiteral("Traspasado"), QStringLiteral("Traspasado"), 71);
    HiddenSalesColumns(c);
}

void TVxDBFormListAlbaranes::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    c.InsertAfter(sClave, QStringLiteral("Traspasado"), QStringLiteral("Traspasado"), 71);
    HiddenSalesColumns(c);
}

void TVxDBFormListPedidosCompra::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    PurchaseColumns(c, sClave, QStringLiteral("Pedido"), true);
}

void TVxDBFormListAlbaranesCompra::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    PurchaseColumns(c, sClave, QStringLiteral("Albarán"), true);
}

void TVxDBFormListGastos::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    PurchaseColumns(c, sClave, QStringLiteral("Factura"), false);
}

// --- tickets -------------------------------------------------------------------------------------------

TVxDBFormListTPV::TVxDBFormListTPV(QWidget* parent, ui::TimerFactory timers)
    : TVxDBFormListFacturacion(parent, timers) {
    setObjectName(QStringLiteral("VxDBFormListTPV"));
    SetKind(*this, "TVxDBFormListTPV");
    // FormCreate comes before the timer and the callback, as FormEdit() is dereferenced below
    // without a test.
    FormCreate();
    // The next ticket starts once the window of the last one has closed.
    timerNext_ = Timers()(0);
    // A delay of 0 lets the callback return to the ticket window before the next ticket is opened
    // from the event loop. Starting it directly would open the new ticket inside the call of the
    // old one.
    timerNext_->SetTimeout([this] { DataSetInsert1Execute(); });
    FormEdit()->OnNextTicket = [this] {
        timerNext_->Start();
    };
}

// The callback captures this list and uses timerNext_, which is destroyed right after this body,
// while the ticket form may still exist. It is therefore cleared first.
TVxDBFormListTPV::~TVxDBFormListTPV() {
    if (FormEdit()) {
        FormEdit()->OnNextTicket = nullptr;
    }
}

// Goes through the action, so the timer takes the same path as the user's "Crear". With the action
// disabled no ticket is started.
void TVxDBFormListTPV::DataSetInsert1Execute() {
    if (DataSetInsert1->isEnabled()) {
        DataSetInsert1->trigger();
    }
}

void TVxDBFormListTPV::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    // Tickets need the time as well as the day, hence the wider column. In this format "nn" stands
    // for the minutes, since "mm" is the month.
    if (ui::GridColumn* date = c.Find(QStringLiteral("Fecha"))) {
        date->Width = 150;
        date->DisplayFormat = QStringLiteral("dd/mm/yyyy hh:nn");
    }
    c.InsertAfter(sClave, QStringLiteral("Traspasado"), QStringLiteral("Traspasado"), 71);
    c.InsertAfter(QStringLiteral("Fecha"), QStringLiteral("ID_COMERCIALES"), QStringLiteral("Comercial"), 200);
    // The customer columns are hidden, not removed, so they can still be found in the list.
    for (const char* f : {"ID_CLIENTES", "Nombre", "NombreComercial", "NIF"}) {
        c.SetVisible(QLatin1String(f), false);
    }
    // The order of these two insertions matters: TotalCambio is anchored on TotalEntrega, giving
    // TOTAL, Entrega, Cambio.
    c.InsertAfter(QStringLiteral("TOTAL"), QStringLiteral("TotalEntrega"), QStringLiteral("Entrega"), 91, true,
                  QStringLiteral("vxMoneyTotal"));
    c.InsertAfter(QStringLiteral("TotalEntrega"), QStringLiteral("TotalCambio"), QStringLiteral("Cambio"), 91, true,
                  QStringLiteral("vxMoneyTotal"));
    // HiddenSalesColumns is not used here because it would add ID_COMERCIALES a second time;
    // tickets already show that column.
    c.Add(QStringLiteral("Tarifa"), QStringLiteral("Tarifa"), 0, false);
    c.Add(QStringLiteral("Comision"), QStringLiteral("Comisión"), 0, false, QStringLiteral("vxPercent2d"));
}

// --- scheduled invoices ------------------------------------------------------------------------------

TVxDBFormListIngresosProgramados::TVxDBFormListIngresosProgramados(QWidget* parent, ui::TimerFactory timers)
    : TVxDBFormListFacturacion(parent, std::move(timers)) {
    setObjectName(QStringLiteral("VxDBFormListIngresosProgramados"));
    SetKind(*this, "TVxDBFormListIngresosProgramados");
    FormCreate();
    // Hidden after FormCreate, so its set-up cannot come later and show them again.
    ActionImprimir->setVisible(false);
    ActionEnviar->setVisible(false);
}

// The invoices due soonest come first; within one date the highest key leads.
QString TVxDBFormListIngresosProgramados::GridOrder() const {
    return QStringLiteral("Fecha ASC, ") + sClave + QStringLiteral(" DESC");
}

void TVxDBFormListIngresosProgramados::ClientDataSetMasterAfterOpen() {
    // The lines are linked to the nested field of the master once; reopening the master finds the
    // link in place and skips this.
    if (!ClientDataSetDetalles.Master()) {
        ClientDataSetDetalles.SetDataSetField(ClientDataSetMaster.FindField(QStringLiteral("QueryDetalles")));
    }
    // Builds a semicolon list of three keys: ID_INGRESOS_PROGRAMADOS, then the same name with
    // _DATOS and with _PLAZOS.
    SetPrimaryKeys(sClave + QLatin1Char(';') + sClave + QStringLiteral("_DATOS;") + sClave + QStringLiteral("_PLAZOS"));
}

void TVxDBFormListIngresosProgramados::GridColumns(TGridColumns& c) const {
    TVxDBFormListFacturacion::GridColumns(c);
    c.InsertAfter(QStringLiteral("Observaciones"), QStringLiteral("DiaEmision"), QStringLiteral("DiaEmision"), 91);
    // Each month is anchored on the one before it. Anchoring all twelve on DiaEmision would leave
    // them in reverse, December first.
    QString after = QStringLiteral("DiaEmision");
    for (const char* month : {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
                              "Octubre", "Noviembre", "Diciembre"}) {
        c.InsertAfter(after, QLatin1String(month), QLatin1String(month), 70);
        after = QLatin1String(month);
    }
    HiddenSalesColumns(c);
    // Used without a null test because HiddenSalesColumns has just added the column; keep this
    // line after that call.
    c.Find(QStringLiteral("ID_COMERCIALES"))->Title = QStringLiteral("ID_COMERCIALES");
}

// The registered names equal the ClassName texts of the kind table. A new kind needs both a row
// there and a line here.
void RegisterDocumentFormClasses() {
    RegisterListForm<TVxDBFormListIngresos>(QStringLiteral("TVxDBFormListIngresos"));
    RegisterListForm<TVxDBFormListPresupuestos>(QStringLiteral("TVxDBFormListPresupuestos"));
    RegisterListForm<TVxDBFormListAlbaranes>(QStringLiteral("TVxDBFormListAlbaranes"));
    RegisterListForm<TVxDBFormListTPV>(QStringLiteral("TVxDBFormListTPV"));
    RegisterListForm<TVxDBFormListIngresosProgramados>(QStringLiteral("TVxDBFormListIngresosProgramados"));
    RegisterListForm<TVxDBFormListPedidosCompra>(QStringLiteral("TVxDBFormListPedidosCompra"));
    RegisterListForm<TVxDBFormListAlbaranesCompra>(QStringLiteral("TVxDBFormListAlbaranesCompra"));
    RegisterListForm<TVxDBFormListGastos>(QStringLiteral("TVxDBFormListGastos"));
}

}  // namespace vx
