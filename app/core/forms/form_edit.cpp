/*
 * Runs an edit window from show to close. showEvent calls FormShow, which loads editors and packet
 * grids, and once the event loop resumes WatchChanges starts noting what the user alters. Buttons
 * only store a result in modalResult_, which a restarted one-shot timer picks up to call close().
 * closeEvent then writes pending input into the record, may ask about changes, stores the grids,
 * consults the script and has the owner list apply; a refusal keeps the window open. Showing the
 * form again resets this state.
 */
#include "app/core/forms/form_edit.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/window_placement.h"
#include "app/core/script_host.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/components.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/tab_order.h"
#include "platform/ui/field_binder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QPointer>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QToolBar>

namespace vx {

TVxDBForm::TVxDBForm(TVxDBFormList* owner, ui::TimerFactory timers)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      owner_(owner) {
    setObjectName(QStringLiteral("FormEdit"));
    resize(795, 555);
    BindSourceDBMaster = new ui::FieldBinder(nullptr, this);
    BindSourceDBMaster->setObjectName(QStringLiteral("BindSourceDBMaster"));
    // An empty factory falls back to the Qt one. The timer fires once per Start, so
    // TimerModalResultTimer has to restart it to go on polling.
    timerModalResult_ = (timers ? timers : ui::QtTimerFactory())(100);
    timerModalResult_->SetTimeout([this] { TimerModalResultTimer(); });
    auto* close = new QAction(this);
    close->setObjectName(QStringLiteral("ActionClose"));
    close->setShortcut(Qt::Key_Escape);
    connect(close, &QAction::triggered, this, [this] { ActionCloseExecute(); });
    addAction(close);
    ui::EditKeyFilter::Install(this);
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    // Its list is shown in a tab of the main window (or is a picker window of its own): centred there.
    vxPlaceOnShow(*this, [this]() -> const QWidget* {
        if (!owner_) {
            return QApplication::activeWindow();
        }
        return owner_->isVisible() || !owner_->PanelContainer ? owner_ : owner_->PanelContainer;
    });
}

// The datasets may outlive the form, and their listeners capture this, so they are removed here.
TVxDBForm::~TVxDBForm() { StopWatchingChanges(); }

QPushButton* TVxDBForm::AddModalButton(const QString& name, const QString& caption, int result, QWidget* parent) {
    auto* button = new QPushButton(caption, parent ? parent : this);
    button->setObjectName(name);
    button->setProperty(kModalResultProperty, result);
    connect(button, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
    return button;
}

void TVxDBForm::SetModalResult(int result) { modalResult_ = result; }

void TVxDBForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window;
    // reloading then would reset the pending result and the change flags.
    if (!event->spontaneous()) {
        StopWatchingChanges();
        FormShow();
        // After the derived forms' show handlers have put their own defaults into the record.
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) {
                WatchChanges();
            }
        });
    }
}

namespace {

// Notes the user's input into one window (keys, clicks, the wheel, drops), wherever the focus is in it.
class InputWatch : public QObject {
public:
    InputWatch(QWidget* window, bool* touched) : window_(window), touched_(touched) {}
    // Installed on the application, so it sees events for other windows too; the window() test
    // drops those, such as clicks in a message box. Returning false lets the events go on to their
    // widgets.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Drop:
        case QEvent::InputMethod:
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == window_) {
                *touched_ = true;
            }
            break;
        default: break;
        }
        return false;
    }

private:
    // Both pointers lead to the form or its member; the form owns this filter and destroys it
    // first.
    QWidget* window_;
    bool* touched_;
};

}  // namespace

void TVxDBForm::WatchChanges() {
    StopWatchingChanges();
    touched_ = false;
    inputWatch_ = std::make_unique<InputWatch>(this, &touched_);
    QCoreApplication::instance()->installEventFilter(inputWatch_.get());
    std::vector<vx::DataSet*> sets;
    if (vx::DataSet* record = BindSourceDBMaster->DataSet()) {
        sets.push_back(record);
    }
    for (QTableView* grid : findChildren<QTableView*>()) {
        if (auto* model = qobject_cast<ui::DataSetTableModel*>(grid->model()); model && model->DataSet()) {
            if (std::find(sets.begin(), sets.end(), model->DataSet()) == sets.end()) {
                sets.push_back(model->DataSet());
            }
        }
    }
    for (vx::DataSet* set : sets) {
        const int id = set->AddListener([this, set](DataEvent event, Field*) {
            // A default written before the first key or click leaves changed_ false; the same
            // write after it counts as a change.
            if ((event == DataEvent::FieldChanged || event == DataEvent::DataSetChanged) && touched_) {
                changed_ = true;
            } else if (event == DataEvent::Destroying) {
                // A dying dataset is blanked in the list so that StopWatchingChanges does not call
                // RemoveListener on it.
                for (auto& w : watched_) {
                    if (w.first == set) {
                        w.first = nullptr;
                    }
                }
            }
        });
        watched_.emplace_back(set, id);
    }
}

void TVxDBForm::StopWatchingChanges() {
    for (const auto& [set, id] : watched_) {
        if (set) {
            set->RemoveListener(id);
        }
    }
    watched_.clear();
    inputWatch_.reset();
    // RecordChanged() answers false from here on; closeEvent gets here only after vxApplyUpdates
    // has run.
    changed_ = false;
}

bool TVxDBForm::AskToKeepChanges() {
    // A button's result already is the answer, so only a close without one asks. Yes turns the
    // close into an OK; No goes on with result 0.
    if (modalResult_ != 0 || Tag == raDelete || !changed_) {
        return true;
    }
    switch (vxMessage(MsgKind::Question, QStringLiteral("Ha modificado el registro. ¿Desea guardar los cambios?"))) {
    case mrYes: modalResult_ = mrOk; return true;
    case mrCancel:
    case mrNone: return false;
    default: return true;  // No: the changes go
    }
}

QString TVxDBForm::ScriptArgument() const {
    // With sTabla "Clientes" and sOldKeyValue "15" the script receives "Tabla=Clientes, Clave=15";
    // the key sent is sOldKeyValue, not sClave.
    return QStringLiteral("Tabla=") + sTabla + QStringLiteral(", Clave=") + sOldKeyValue;
}

void TVxDBForm::EnableEditors() {
    const bool enable = Tag != raDelete;
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->window() != this) {
            continue;
        }
        bool listed = qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
                      qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QLabel*>(w) ||
                      qobject_cast<QTableView*>(w) || qobject_cast<QDateEdit*>(w) || qobject_cast<QToolBar*>(w) ||
                      qobject_cast<QAbstractSpinBox*>(w);
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !qobject_cast<QCheckBox*>(w)) {
            // A button with result 1 or 2 is left usable during a deletion, while one without a
            // result (0) follows the editors. Check boxes are buttons to Qt but count as editors.
            listed = button->property(kModalResultProperty).toInt() == 0;
        }
        if (!listed) {
            continue;
        }
        w->setEnabled(enable && !w->property(kDeshabilitadoProperty).toBool());
    }
}

void TVxDBForm::FormShow() {
    // A result left from the previous show would make the first tick close the form again, so it
    // is cleared before the timer starts.
    modalResult_ = 0;
    timerModalResult_->Start();
    if (auto* tabs = findChild<QTabWidget*>(QStringLiteral("TabControl"))) {
        tabs->setCurrentIndex(0);
        if (QWidget* page = tabs->widget(0)) {
            page->setFocus();
        }
    }
    EnableEditors();
    ui::SetTabOrderByLayout(this);
    // Editors are filled before NoDBAwareComponents runs, because preview browsers take their
    // address from the text of a line edit.
    BindSourceDBMaster->Refresh();
    NoDBAwareComponents(this, false);
    if (owner_ && owner_->vxScript) {
        RunScript(*owner_->vxScript, QStringLiteral("FormShow"), ScriptArgument());
    }
}

void TVxDBForm::TimerModalResultTimer() {
    // close() runs closeEvent at once and returns false when it was ignored. After a successful
    // close the timer stays stopped until the next FormShow.
    if (modalResult_ != 0) {
        if (!close()) {
            // Refused: the user's input stays and the next button press closes again.
            modalResult_ = 0;
            timerModalResult_->Start();
        }
        return;
    }
    if (isVisible()) {
        timerModalResult_->Start();  // keeps watching while the form is open
    }
}

void TVxDBForm::ActionCloseExecute() {
    // Drops a button result the timer has not picked up yet, so Esc goes through the question
    // about changes rather than applying.
    modalResult_ = 0;
    close();
}

void TVxDBForm::NoDBAwareComponents(QObject* ParentControl, bool bClose) {
    if (!ParentControl) {
        return;
    }
    vx::DataSet* record = BindSourceDBMaster->DataSet();
    for (QObject* child : ParentControl->children()) {
        if (auto* browser = qobject_cast<QTextBrowser*>(child); browser && !bClose) {
            const auto edit = browser->property(kTagObjectProperty).value<QPointer<QWidget>>();
            if (auto* line = qobject_cast<QLineEdit*>(edit.data())) {
                browser->setSource(!line->text().isEmpty()
                                       ? QUrl::fromUserInput(line->text())
                                       : QUrl::fromLocalFile(DataModuleMain ? DataModuleMain->sBlankPage : QString()));
            }
        } else if (auto* grid = qobject_cast<QTableView*>(child)) {
            const QString memoName = grid->property(kHelpKeywordProperty).toString();
            auto* packet = dynamic_cast<ClientDataSet*>(
                ui::vxFindComponent(this, grid->objectName() + QStringLiteral("CDS")).DataSet);
            // A packet with a master dataset keeps its text in a memo of that master; otherwise
            // the memo belongs to the form's record.
            vx::DataSet* owner = packet && packet->MasterSource() && packet->MasterSource()->DataSet()
                                     ? packet->MasterSource()->DataSet()
                                     : record;
            Field* memo = owner && owner->Active() && !memoName.isEmpty() ? owner->FindField(memoName) : nullptr;
            if (memo && packet) {
                if (!bClose) {
                    grid->setUpdatesEnabled(false);
                    const QString text = memo->AsString();
                    packet->SetXMLData(!text.isEmpty() ? text : grid->property(kHintProperty).toString());
                    grid->setUpdatesEnabled(true);
                } else {
                    if (packet->Active()) {
                        packet->CheckBrowseMode();
                        packet->MergeChangeLog();
                    }
                    // A record already being inserted or edited keeps its state; one that is only
                    // browsed must enter edit before its memo is written.
                    if (owner->State() == DataSetState::Browse) {
                        owner->Edit();
                    }
                    // A grid without rows is stored as an empty text, which the next load replaces
                    // with the packet in kHintProperty.
                    memo->SetAsString(!packet->Active() || packet->IsEmpty() ? QString() : packet->XMLData());
                }
            }
        }
        NoDBAwareComponents(child, bClose);
    }
}

bool TVxDBForm::RunCloseQuery() {
    if (modalResult_ != mrOk || !owner_ || !owner_->vxScript) {
        return true;
    }
    script::Value answer;
    try {
        answer = owner_->vxScript->ExecScript(QStringLiteral("FormCloseQuery"), ScriptArgument());
    } catch (const std::exception& error) {
        // A failing check is no consent to save: the error is shown and the record stays open.
        vxMessage(MsgKind::Error, ScriptErrorText(error));
        return false;
    }
    // Only a Boolean false refuses: a script that answers with nothing, a number or a text lets
    // the save go on.
    return !(answer.Type() == script::ValueType::Boolean && !answer.ToBool());
}

void TVxDBForm::closeEvent(QCloseEvent* event) {
    // Editors that still hold the focus have not written their fields yet.
    BindSourceDBMaster->UpdateRecord();
    // Esc on a changed record starts at 0 and Yes makes it mrOk; if the script then refuses, 0 is
    // restored, so the next tick does not close again and the next Esc asks once more.
    const int asked = modalResult_;
    // Asked after UpdateRecord, since writing pending editor text can itself set changed_.
    if (!AskToKeepChanges()) {
        event->ignore();
        return;
    }
    if (Tag != raDelete) {  // a record shown for deletion had its grids read-only
        NoDBAwareComponents(this, true);
    }
    // A refused save keeps the window as it was before the question.
    if (!RunCloseQuery() || (owner_ && !owner_->vxApplyUpdates())) {
        modalResult_ = asked;
        event->ignore();
        return;
    }
    timerModalResult_->Stop();
    StopWatchingChanges();
    event->accept();
}

namespace {
// One builder serves all edit forms; the local static exists from its first use, whichever caller
// comes first.
TVxDBForm::UserFieldBuilder& Builder() {
    static TVxDBForm::UserFieldBuilder builder;
    return builder;
}
}  // namespace

void TVxDBForm::SetUserFieldBuilder(UserFieldBuilder builder) { Builder() = std::move(builder); }

void TVxDBForm::CreateRelatedComponents(const QString& sTableName, QTabWidget* pPC, DataSource* pDSM) {
    if (pPC && Builder().Editors) {
        Builder().Editors(*this, sTableName, pPC, pDSM);
    }
}

void TVxDBForm::AddFieldsToGrid(QTableView* wwDataGrid, const QString& sT) {
    if (wwDataGrid && Builder().GridColumns) {
        Builder().GridColumns(*this, wwDataGrid, sT);
    }
}

}  // namespace vx
