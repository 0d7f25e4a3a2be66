// The list form of every commercial-document kind: the base list with the document's lines and
// instalments nested in the one-record client dataset, the document type's series and report, one
// document printed, e-mailed or converted, line positions kept in order, the default VAT rate of new
// lines and the document script fed with every change.
#pragma once

#include "app/core/forms/form_list.h"
#include "platform/data/client_dataset.h"
#include "platform/data/query.h"
#include "platform/ui/dataset_model.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace vx {

class TVxDBFormFacturacion;

// The columns of a list grid as designed, changed by the kinds before the grid takes them.
struct TGridColumns {
    std::vector<ui::GridColumn> Items;
    // Display formats may be the placeholders "vxMoney", "vxMoneyTotal", "vxPercent2d".
    void Add(const QString& field, const QString& title, int width, bool visible = true, const QString& format = {});
    // Inserted right after the column of field after (at the end when it has none).
    void InsertAfter(const QString& after, const QString& field, const QString& title, int width, bool visible = true,
                     const QString& format = {});
    ui::GridColumn* Find(const QString& field);
    void SetVisible(const QString& field, bool visible);
    void Remove(const QString& field);
    QStringList VisibleFields() const;
};

// The document's one guard against recalculating inside a recalculation. The form holds it while it
// changes the document itself (renumbering); a run of the document script counts as held (the
// engine keeps the depth of its runs). Under it a posted line asks for no recalculation and a
// renumbering does not start again.
class TRecalculationGuard {
public:
    // Holds the guard for its own lifetime.
    class Hold {
    public:
        explicit Hold(TRecalculationGuard& guard) : guard_(guard) { ++guard_.depth_; }
        ~Hold() { --guard_.depth_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        TRecalculationGuard& guard_;
    };
    explicit TRecalculationGuard(std::function<bool()> scriptRunning) : scriptRunning_(std::move(scriptRunning)) {}
    bool Active() const { return depth_ > 0 || (scriptRunning_ && scriptRunning_()); }

private:
    int depth_ = 0;
    std::function<bool()> scriptRunning_;
};

class TVxDBFormListFacturacion : public TVxDBFormList {
    Q_OBJECT

public:
    explicit TVxDBFormListFacturacion(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBFormListFacturacion() override;

    vx::Query QueryDetalles;
    vx::Query QueryPlazos;
    vx::ClientDataSet ClientDataSetDetalles;
    vx::ClientDataSet ClientDataSetPlazos;
    vx::DataSource DataSourceDetalles{&ClientDataSetDetalles};
    vx::DataSource DataSourcePlazos{&ClientDataSetPlazos};
    QAction* ActionTraspasar = nullptr;
    // Shared with the edit form.
    TRecalculationGuard Recalculation;

    TVxDBFormFacturacion* FormEdit() const;

    // Creation, run by a kind once it has set sTabla, sClave, sDocID and sActionNameCaller.
    void FormCreate();

    // Prepares QR1 (document, partner, payment method and, for customers, sales agent, with Numero
    // and Tipo), QR2 (lines) and QR3 (instalments) of one document and runs its report. Needs
    // nothing of the form, so any instance serves. Answers false when nothing was run: a table
    // outside the document kinds, or no report service (the user is told).
    bool ImprimirDocumento(const QString& sInforme, const QString& sTabla, const QString& sClave,
                           const QString& sClaveValor, const QString& sExportarNombre, const QString& sFiltro);

    void ActionImprimirExecute() override;
    void ActionEnviarExecute() override;
    void ActionTraspasarExecute();
    void ActionTraspasarUpdate();

    virtual void ClientDataSetMasterAfterOpen();
    void ClientDataSetMasterNewRecord(vx::DataSet& DataSet);
    void ClientDataSetDetallesAfterInsert();
    void ClientDataSetDetallesAfterPost();
    void ClientDataSetDetallesBeforeDelete();
    void ClientDataSetDetallesAfterDelete();
    void QueryMasterAfterOpen();
    void CompileScript() override;
    void SetEnabledActions(bool enabled) override;

    // The text the grid shows in a cell: a payment method or sales agent by its name.
    QString GridDisplayText(const QModelIndex& index) const;

    // The kinds with instalments nest them; scheduled invoices have none.
    virtual bool HasInstalments() const { return true; }
    // The list's timers, for the edit form of the same list.
    const ui::TimerFactory& Timers() const { return timers_; }

protected:
    // The grid as designed for the sales-invoice list; the kinds change it.
    virtual void GridColumns(TGridColumns& columns) const;
    // The order of the grid query after ORDER BY.
    virtual QString GridOrder() const;
    void UpdateDocumentActions();

private:
    // The name a grid column shows for a stored key (payment method, sales agent).
    class KeyNameDelegate;
    ui::TimerFactory timers_;
    KeyNameDelegate* keyNames_ = nullptr;
    int detallesListener_ = 0;
    int plazosListener_ = 0;
    int traspasarListener_ = 0;
    // What the line being posted changes: whether it touches what the amounts are made of.
    bool linePostChanges_ = true;
};

}  // namespace vx
