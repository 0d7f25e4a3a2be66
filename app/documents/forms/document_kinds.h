// The list form of each commercial-document kind: its table, key, document type, the main-window
// action that opens it, its caption and how its grid differs.
#pragma once

#include "app/documents/forms/form_list_facturacion.h"

#include <memory>

namespace vx {

// One kind as its table describes it.
struct TDocumentKind {
    const char* ClassName;
    const char* Caption;
    const char* Tabla;
    const char* DocID;
    const char* ActionName;
};
// The eight kinds, in the order of the main window's documents.
const std::vector<TDocumentKind>& DocumentKinds();

class TVxDBFormListIngresos : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListIngresos(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());

protected:
    void GridColumns(TGridColumns& columns) const override;
};

class TVxDBFormListPresupuestos : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListPresupuestos(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());

protected:
    void GridColumns(TGridColumns& columns) const override;
};

class TVxDBFormListAlbaranes : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListAlbaranes(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());

protected:
    void GridColumns(TGridColumns& columns) const override;
};

class TVxDBFormListPedidosCompra : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListPedidosCompra(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());

protected:
    void GridColumns(TGridColumns& columns) const override;
};

class TVxDBFormListAlbaranesCompra : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListAlbaranesCompra(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());

protected:
    void GridColumns(TGridColumns& columns) const override;
};

class TVxDBFormListGastos : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListGastos(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());

protected:
    void GridColumns(TGridColumns& columns) const override;
};

// Tickets: accepted with "Preparar próxima venta" ticked, the next ticket starts at once.
class TVxDBFormListTPV : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListTPV(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBFormListTPV() override;
    // "Crear" of the ticket list.
    void DataSetInsert1Execute();
    ui::OneShotTimer& TimerNextTicket() { return *timerNext_; }

protected:
    void GridColumns(TGridColumns& columns) const override;

private:
    std::unique_ptr<ui::OneShotTimer> timerNext_;
};

// Scheduled invoices: no document type, lines only, the next invoice date ascending.
class TVxDBFormListIngresosProgramados : public TVxDBFormListFacturacion {
    Q_OBJECT

public:
    explicit TVxDBFormListIngresosProgramados(QWidget* parent = nullptr,
                                              ui::TimerFactory timers = ui::QtTimerFactory());
    void ClientDataSetMasterAfterOpen() override;
    bool HasInstalments() const override { return false; }

protected:
    void GridColumns(TGridColumns& columns) const override;
    QString GridOrder() const override;
};

// Registers the eight kinds by class name; start-up calls it with the other registrations.
void RegisterDocumentFormClasses();

}  // namespace vx
