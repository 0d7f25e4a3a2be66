// The base edit form: one record of a list form's client dataset, created, changed or looked at
// before deletion. It owns no data; its owner list form applies or discards the record on close.
#pragma once

#include "platform/ui/timer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QPushButton;
class QTabWidget;
class QTableView;

namespace vx {

class DataSource;
class DataSet;

class TVxDBFormList;

namespace ui {
class FieldBinder;
}

// Modal results of the edit form's buttons (dynamic property "ModalResult" on a button).
inline constexpr const char* kModalResultProperty = "ModalResult";
// Set on an editor of a user-defined field marked disabled: it stays disabled for every action.
inline constexpr const char* kDeshabilitadoProperty = "Deshabilitado";
// An embedded packet grid: the memo field of the record holding its packet, and the empty packet
// loaded when that field is empty. Its rows live in the client dataset named grid name + "CDS",
// registered with the form's components.
inline constexpr const char* kHelpKeywordProperty = "HelpKeyword";
inline constexpr const char* kHintProperty = "vxHint";
// A preview browser: the edit holding the path or address to show (a QPointer<QWidget>).
inline constexpr const char* kTagObjectProperty = "TagObject";

class TVxDBForm : public QWidget {
    Q_OBJECT

public:
    // owner is the list form whose client dataset this form edits; it also parents the window.
    explicit TVxDBForm(TVxDBFormList* owner, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBForm() override;

    QString sTabla;
    QString sClave;
    QString sSerie;
    QString sOldKeyValue;
    // The action the form is shown for (1 create, 2 change, 3 delete).
    int Tag = 0;
    // The layout name set by the list form ("FormClientes").
    QString TagString;

    // Every record editor binds through it; the list form ties it to its client dataset.
    ui::FieldBinder* BindSourceDBMaster = nullptr;

    int ModalResult() const { return modalResult_; }
    // A button's outcome: 1 asks the list form to apply the record; the form closes on the next tick
    // of TimerModalResult.
    void SetModalResult(int result);
    TVxDBFormList* OwnerList() const { return owner_; }

    void FormShow();
    void TimerModalResultTimer();
    void ActionCloseExecute();
    // bClose false loads the embedded packet grids and preview browsers below ParentControl from the
    // record; true stores the grids back into the record.
    void NoDBAwareComponents(QObject* ParentControl, bool bClose);
    ui::OneShotTimer& TimerModalResult() { return *timerModalResult_; }
    // The user changed the record (or a grid of the form) since the form was shown.
    bool RecordChanged() const { return changed_; }

    // The editors of the table's user-defined fields, on pages of pPC, bound through pDSM's record;
    // nothing without pPC. The list form calls it once, at the end of its creation.
    void CreateRelatedComponents(const QString& sTableName, QTabWidget* pPC, DataSource* pDSM);
    // One column of wwDataGrid per user-defined field of table sT (document line and instalment grids).
    void AddFieldsToGrid(QTableView* wwDataGrid, const QString& sT);
    // Who builds them: the program installs its builder at start-up; without one nothing is built.
    struct UserFieldBuilder {
        std::function<void(TVxDBForm&, const QString&, QTabWidget*, DataSource*)> Editors;
        std::function<void(TVxDBForm&, QTableView*, const QString&)> GridColumns;
    };
    static void SetUserFieldBuilder(UserFieldBuilder builder);

protected:
    void showEvent(QShowEvent* event) override;
    // Stores the record's editors, asks the script, has the list form apply; the form stays open
    // when the script or the database refuses the record.
    void closeEvent(QCloseEvent* event) override;
    // Adds a button carrying a modal result (1 OK, 2 Cancel) to the form's design.
    QPushButton* AddModalButton(const QString& name, const QString& caption, int result, QWidget* parent);

private:
    void EnableEditors();
    QString ScriptArgument() const;
    bool RunCloseQuery();
    // Watches the record and the form's grids for the user's changes, once the show has set its own.
    void WatchChanges();
    void StopWatchingChanges();
    // Closing without a button (Esc, the close box) asks whether to keep a changed record; false when
    // the user cancels and the window stays.
    bool AskToKeepChanges();

    TVxDBFormList* owner_;
    int modalResult_ = 0;
    std::unique_ptr<ui::OneShotTimer> timerModalResult_;
    bool changed_ = false;
    // The user has typed or clicked in the form since it was shown: only changes from then on are the
    // user's (a new record's defaults, put in by the form's requests after the show, are not).
    bool touched_ = false;
    std::unique_ptr<QObject> inputWatch_;
    std::vector<std::pair<vx::DataSet*, int>> watched_;
};

}  // namespace vx
