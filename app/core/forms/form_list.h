// The base list form: a table in a grid, and the record actions that load one record into a client
// dataset, show the edit form on it and write it back. The grid is never written to the database:
// only the one-record client dataset applies, and the grid row is then updated in memory.
#pragma once

#include "app/core/forms/form_registry.h"
#include "app/core/script_host.h"
#include "platform/data/client_dataset.h"
#include "platform/data/provider.h"
#include "platform/data/query.h"
#include "platform/ui/timer.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTableView;
class QToolButton;
class QToolBar;

namespace vx {

class ITimer;
class TDelaySearch;
class TVxDBForm;

namespace ui {
class DataSetTableModel;
}

// Record-action codes kept in the tags of the list form, its client dataset and its edit form.
enum TRecordAction { raNone = 0, raCreate = 1, raChange = 2, raDelete = 3 };

class TVxDBFormList : public QWidget, public IMainWindowListForm, public IScriptListForm {
    Q_OBJECT

public:
    // timers makes the form's one-shot timers (after-create, data change, free, delayed search).
    explicit TVxDBFormList(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBFormList() override;

    // Components.
    QWidget* PanelContainer = nullptr;
    // The header band: a gradient behind the logo and the form's caption.
    QWidget* UniPanelLogo = nullptr;
    QWidget* ImageFondo = nullptr;
    QLabel* UniImageLogo = nullptr;
    QLabel* LabelInfo = nullptr;
    QToolBar* ToolBarNav = nullptr;
    QLineEdit* wwSearchBox = nullptr;
    // A second search edit, hidden in every list; a change searches at once.
    QLineEdit* EditSearch = nullptr;
    QTableView* wwDataGrid = nullptr;
    QToolButton* SpeedButtonConfigurar = nullptr;
    QListWidget* wwListBoxColumns = nullptr;
    QToolButton* SpeedButtonExportar = nullptr;
    QMenu* PopupMenuExport = nullptr;
    ui::DataSetTableModel* BindSourceDB = nullptr;  // the grid's model over QueryMaster
    vx::Query QueryMaster;
    vx::Query QMaster;
    vx::DataSource DSMaster{&QMaster};
    // Derived forms that add detail queries of their own close ClientDataSetMaster in their destructor,
    // before those queries go.
    vx::DataSetProvider DataSetProvider{&QMaster};
    vx::ClientDataSet ClientDataSetMaster;
    vx::DataSource DataSourceMaster{&ClientDataSetMaster};

    QAction* DataSetInsert1 = nullptr;
    QAction* DataSetEdit1 = nullptr;
    QAction* DataSetDelete1 = nullptr;
    QAction* DataSetCopy = nullptr;
    QAction* ActionRefrescar = nullptr;
    QAction* ActionSeleccionar = nullptr;
    // Actions the base form declares for its descendants; only "Imprimir" and "Enviar" run a handler
    // (virtual, empty here), and those two are hidden until a document list shows them.
    QAction* ActionBuscar = nullptr;
    QAction* ActionConsultarRegistros = nullptr;
    QAction* ActionAjustarGrid = nullptr;
    QAction* ActionPrintGrid = nullptr;
    QAction* ActionReminder = nullptr;
    QAction* ActionExcel = nullptr;
    QAction* ActionEnviar = nullptr;
    QAction* ActionImprimir = nullptr;

    // Public fields.
    QString sSQL;
    QString sSQLEdit;
    QString sTabla;
    QString sClave;
    QString sClave2;
    QString sFirstID;
    QString sOldKeyValue;
    // Set and read by the document lists only: the series and document type of the list, its report
    // template, the name of the main-window action that opens it, and their guard against re-entry.
    QString sSerie;
    QString sDocID;
    QString sInformeBase;
    QString sActionNameCaller;
    bool bUpdating = false;
    bool bEnabledActions = true;
    // The record action in progress (TRecordAction).
    int Tag = raNone;
    vx::DataSet* pDataSetToUpdate = nullptr;
    std::unique_ptr<script::TVxScript> vxScript;
    TVxDBForm* pFormEdit = nullptr;
    // The picker request: the field to return and the edit that receives it.
    QString TagString;
    QPointer<QLineEdit> TagObject;
    int ModalResult = 0;
    // The close query of a picker caller that sets no tag object: asked before the form closes, with
    // ModalResult already set (mrOk after "Seleccionar"), so it can read the chosen row through
    // vxGetCurrentValue; clearing CanClose keeps the form open.
    std::function<void(TVxDBFormList& Sender, bool& CanClose)> OnCloseQuery;

    // Base creation; derived forms call it last in their own constructor.
    void FormCreate();
    void DataSetAction(const QString& sAction);
    // Writes the record back and mirrors it into the grid. Answers false when the database refused
    // the change: the user was told, nothing was mirrored and the action stays open for another try.
    bool vxApplyUpdates();
    bool AvoidKeyViolation();
    void SetPrimaryKeys(const QString& sPrimaryKeys);
    void SetAutoIncFields(vx::DataSet& dataSet);
    void SetDataSources();
    QVariant vxGetCurrentValue(const QString& sFieldName) const override;
    virtual void CompileScript();
    // A field change (field set) or a button request of the edit form (request set: function name
    // and argument); only the latest within 10 ms runs.
    void DataSourceMasterDataChange(const QStringList* request, vx::Field* field);

    void ActionRefrescarExecute();
    void ActionSeleccionarExecute();
    // A reason, in Spanish, not to delete the loaded record; empty when it may go.
    virtual QString DeleteRefusal() { return {}; }
    // Document printing and sending; the document lists override them.
    virtual void ActionImprimirExecute() {}
    virtual void ActionEnviarExecute() {}
    // Search over every column, and the search box's typing path (one search per pause).
    void Search(const QString& sText);
    void wwSearchBoxTyping();
    void TimerDelaySearchTimer();
    void EditSearchChange();
    void SortByField(const QString& fieldName, bool ascending);
    // Shows or hides the column chooser.
    void SpeedButtonConfigurarClick();
    // Exports the grid in the format of the menu item's caption ("HTML", "Excel", "Texto", "XML").
    void MenuItemHTMLClick(const QString& sCaption);
    // The enabling rules of the actions.
    void UpdateActions();

    // IMainWindowListForm.
    void SetEnabledActions(bool enabled) override;
    bool EnabledActions() const override { return bEnabledActions; }

    // The class name without namespace and leading "T": the form name scripts are stored under.
    QString FormName() const;
    // Timers, for tests that fire them by hand.
    ui::OneShotTimer& TimerAfterCreate() { return *timerAfterCreate_; }
    ui::OneShotTimer& TimerDataChanged() { return dataChanged_->Timer(); }
    ui::OneShotTimer& TimerDelaySearch() { return *timerDelaySearch_; }
    ui::OneShotTimer& TimerFree() { return *timerFree_; }
    // The edit form's bind sources by name, which SetDataSources ties to this form's datasets.
    std::map<QString, vx::DataSet*> BindSources;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes a picker without a choice.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void TimerAfterCreateTimer();

private:
    struct DataChangeRequest {
        QString Text;
        vx::DataSet* DataSet = nullptr;
        QString FieldName;
    };
    void RunDataChange(const DataChangeRequest& request);
    void Mirror();
    // Grid columns of the table's user-defined fields.
    void AddUserColumns();
    QAction* NewAction(const QString& name, const QString& caption, bool toolBar = true);

    ui::TimerFactory timers_;
    std::unique_ptr<ui::OneShotTimer> timerAfterCreate_;
    std::unique_ptr<ui::OneShotTimer> timerFree_;
    std::unique_ptr<ui::OneShotTimer> timerDelaySearch_;
    std::unique_ptr<ITimer> delaySearchAdapter_;
    std::unique_ptr<TDelaySearch> delaySearch_;
    std::unique_ptr<ui::Debouncer<DataChangeRequest>> dataChanged_;
    int masterListener_ = 0;
    int gridListener_ = 0;
    // SetAutoIncFields: the last temporary value given in each dataset.
    std::map<const vx::DataSet*, int> autoIncCounters_;
};

// Registers the base list class by name; start-up calls it with the other form registrations.
void RegisterFormListClasses();

}  // namespace vx
