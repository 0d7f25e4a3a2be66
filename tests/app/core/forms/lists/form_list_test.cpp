// The base list and edit forms over a copy of the delivered database with a small fixture table; the
// database is read back with the sqlite3 command-line tool.
#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/display_config.h"
#include "app/core/forms/form_edit.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/core/script_host.h"
#include "app/core/utilities.h"
#include "platform/data/peer.h"
#include "platform/ui/components.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/field_binder.h"
#include "platform/ui/timer.h"

#include "support/qt_test_app.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QUrl>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace vx {
namespace {

// Qt needs its application object before the first widget is created, so SetUp calls this before
// anything else.
void EnsureApplication() { test::EnsureQtApplication(); }

// Keys run from 0001 to 0009, so the next new key is 0010. The CHECK refuses the name RECHAZADO
// and the trigger refuses to delete 0009, which gives the tests one failing save and one failing
// delete. In the script, Bloquear and RomperCierre only set flags; FormCloseQuery reads them
// later, FallarCierre first. Quotes inside the script are doubled because the whole script is an
// SQL string literal.
const char* kFixture =
    "CREATE TABLE PRUEBAS (ID_PRUEBAS VARCHAR(6), Nombre VARCHAR(50) CHECK (Nombre <> 'RECHAZADO'),"
    "  Importe REAL, Notas MEMO, PRIMARY KEY (ID_PRUEBAS));"
    "INSERT INTO PRUEBAS (ID_PRUEBAS, Nombre, Importe) VALUES ('0001', 'Ana', 1.5), ('0002', 'O''Brien', 2),"
    "  ('0003', 'Carla', 3), ('0004', 'Diego', 4), ('0005', 'Elena', 5), ('0006', 'Fabio', 6), ('0007', 'Gema', 7),"
    "  ('0008', 'Hugo', 8), ('0009', 'Irene', 9);"
    "CREATE TRIGGER PRUEBAS_PROTEGIDO BEFORE DELETE ON PRUEBAS WHEN old.ID_PRUEBAS = '0009'"
    "  BEGIN SELECT RAISE(ABORT, 'registro protegido'); END;"
    "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Propiedades) VALUES ('PRUEBAS', 'Importe', 'Float',"
    "  'Importe total', 'Width=120' || char(13, 10) || 'Index=1');"
    "INSERT INTO SCRIPTS (Nombre, Script) VALUES ('vxdbformlistpruebas.fs', '"
    "var Cambios: Integer;\n"
    "var Ultimo: String;\n"
    "var Pedido: String;\n"
    "var NoGuardar: Boolean;\n"
    "var Mostrado: String;\n"
    "var FallarCierre: Boolean;\n"
    "function DataChange(s: String): Variant;\n"
    "begin\n  Cambios := Cambios + 1;\n  Ultimo := s;\n  Result := 0;\nend;\n"
    "function Anotar(s: String): Variant;\n"
    "begin\n  Pedido := s;\n  Result := 0;\nend;\n"
    "function Bloquear(s: String): Variant;\n"
    "begin\n  NoGuardar := True;\n  Result := 0;\nend;\n"
    "function Fallar(s: String): Variant;\n"
    "begin\n  raise Exception.Create(''Fallo del guion'');\nend;\n"
    "function FormShow(s: String): Variant;\n"
    "begin\n  Mostrado := s;\n  Result := 0;\nend;\n"
    "function RomperCierre(s: String): Variant;\n"
    "begin\n  FallarCierre := True;\n  Result := 0;\nend;\n"
    "function FormCloseQuery(s: String): Boolean;\n"
    "begin\n  if FallarCierre then\n    raise Exception.Create(''Cierre fallido'');\n"
    "  Result := not NoGuardar;\nend;\n');";

const char* kDocumentFixture =
    "CREATE TABLE PDOC (ID_PDOC VARCHAR(6) PRIMARY KEY, Cliente VARCHAR(50));"
    "CREATE TABLE PDOC_DATOS (ID_PDOC_DATOS INTEGER PRIMARY KEY AUTOINCREMENT, ID_PDOC VARCHAR(6) NOT NULL,"
    "  Descripcion VARCHAR(50), Cantidad REAL);"
    "CREATE TABLE PDOC_PLAZOS (ID_PDOC_PLAZOS INTEGER PRIMARY KEY AUTOINCREMENT, ID_PDOC VARCHAR(6) NOT NULL,"
    "  Vencimiento DATE, Importe REAL);"
    "INSERT INTO PDOC VALUES ('D001', 'Ana'), ('D002', 'Luis');"
    "INSERT INTO PDOC_DATOS (ID_PDOC, Descripcion, Cantidad) VALUES ('D001', 'Tornillo', 2), ('D001', 'Tuerca', 4),"
    "  ('D002', 'Arandela', 1);"
    "INSERT INTO PDOC_PLAZOS (ID_PDOC, Vencimiento, Importe) VALUES ('D001', '2019-04-05', 60.5),"
    "  ('D001', '2019-05-05', 60.5), ('D002', '2019-04-06', 50);";

// Each editor names its field through kDataFieldProperty and holds no data access of its own. The
// editors are connected only when the owning list calls BindChildren on this form.
class TVxDBFormPruebas : public TVxDBForm {
    Q_OBJECT

public:
    TVxDBFormPruebas(TVxDBFormList* owner, ui::TimerFactory timers) : TVxDBForm(owner, std::move(timers)) {
        auto* layout = new QVBoxLayout(this);
        EditID = new QLineEdit(this);
        EditID->setObjectName(QStringLiteral("EditID"));
        EditID->setProperty(ui::kDataFieldProperty, QStringLiteral("ID_PRUEBAS"));
        EditNombre = new QLineEdit(this);
        EditNombre->setObjectName(QStringLiteral("EditNombre"));
        EditNombre->setProperty(ui::kDataFieldProperty, QStringLiteral("Nombre"));
        EditImporte = new QLineEdit(this);
        EditImporte->setObjectName(QStringLiteral("EditImporte"));
        EditImporte->setProperty(ui::kDataFieldProperty, QStringLiteral("Importe"));
        layout->addWidget(EditID);
        layout->addWidget(EditNombre);
        layout->addWidget(EditImporte);
        // The numbers 1 and 2 are the modal results of the buttons. A click does not close the
        // form by itself; that waits for TimerModalResult, which is why the tests go through
        // Press.
        ButtonOK = AddModalButton(QStringLiteral("ButtonOK"), QStringLiteral("Aceptar"), 1, this);
        ButtonCancel = AddModalButton(QStringLiteral("ButtonCancel"), QStringLiteral("Cancelar"), 2, this);
        layout->addWidget(ButtonOK);
        layout->addWidget(ButtonCancel);
        // A small table kept as a packet in the memo field Notas.
        GridNotas = new QTableView(this);
        GridNotas->setObjectName(QStringLiteral("GridNotas"));
        // Names the memo field in which the rows of this grid are stored as text.
        GridNotas->setProperty(kHelpKeywordProperty, QStringLiteral("Notas"));
        FieldDef texto;
        texto.Name = QStringLiteral("Texto");
        texto.Size = 40;
        GridNotasCDS.FieldDefs = {texto};
        GridNotasCDS.CreateDataSet();
        // Taken right after CreateDataSet, when the dataset has its column but no rows. This
        // packet is the template that is loaded when the memo is empty.
        GridNotas->setProperty(kHintProperty, GridNotasCDS.XMLData());
        GridNotasCDS.SetName(QStringLiteral("GridNotasCDS"));
        ui::ComponentRegistry::For(this)->Register(GridNotasCDS.Name(), &GridNotasCDS);
        layout->addWidget(GridNotas);
    }
    // The registry holds a plain pointer to a member. The destructor body runs before members are
    // destroyed, so the name is taken out while GridNotasCDS still exists.
    ~TVxDBFormPruebas() override { ui::ComponentRegistry::For(this)->Unregister(GridNotasCDS.Name()); }
    ClientDataSet GridNotasCDS;
    QTableView* GridNotas;
    QLineEdit* EditID;
    QLineEdit* EditNombre;
    QLineEdit* EditImporte;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
};

class TVxDBFormListPruebas : public TVxDBFormList {
    Q_OBJECT

public:
    explicit TVxDBFormListPruebas(ui::TimerFactory timers = ui::QtTimerFactory()) : TVxDBFormList(nullptr, timers) {
        setWindowTitle(QStringLiteral("Pruebas"));
        QueryMaster.SetSQL(QStringLiteral("SELECT * FROM PRUEBAS ORDER BY Nombre"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM PRUEBAS"));
        sTabla = QStringLiteral("PRUEBAS");
        sClave = QStringLiteral("ID_PRUEBAS");
        // The key given to the first record of an empty table. Later keys count on from the stored
        // ones and keep the width, so 0009 is followed by 0010.
        sFirstID = QStringLiteral("0001");
        edit = new TVxDBFormPruebas(this, timers);
        pFormEdit = edit;
        pFormEdit->TagString = QStringLiteral("FormPruebas");
        edit->BindSourceDBMaster->BindChildren(edit);
        SetDataSources();
        // Kept as the last step, so that the queries, table, key and edit form are all in place
        // when the common set-up runs.
        FormCreate();
    }
    TVxDBFormPruebas* edit;
};

// A document-shaped list: header, lines and instalments as nested detail rows of the one record.
class TVxDBFormListPDoc : public TVxDBFormList {
    Q_OBJECT

public:
    explicit TVxDBFormListPDoc(ui::TimerFactory timers) : TVxDBFormList(nullptr, timers) {
        setWindowTitle(QStringLiteral("Documentos"));
        QueryMaster.SetSQL(QStringLiteral("SELECT * FROM PDOC ORDER BY ID_PDOC"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM PDOC"));
        QueryDetalles.SetName(QStringLiteral("QueryDetalles"));
        QueryDetalles.SetSQL(QStringLiteral("SELECT * FROM PDOC_DATOS WHERE ID_PDOC = :ID_PDOC"));
        // The parameter has the name of the master's key field, so the detail query takes its
        // value from the master's current record and returns only the rows of that document.
        QueryDetalles.SetMasterSource(&DSMaster);
        QueryPlazos.SetName(QStringLiteral("QueryPlazos"));
        QueryPlazos.SetSQL(QStringLiteral("SELECT * FROM PDOC_PLAZOS WHERE ID_PDOC = :ID_PDOC"));
        QueryPlazos.SetMasterSource(&DSMaster);
        DataSetProvider.AddDetail(&QueryDetalles);
        DataSetProvider.AddDetail(&QueryPlazos);
        sTabla = QStringLiteral("PDOC");
        sClave = QStringLiteral("ID_PDOC");
        sFirstID = QStringLiteral("D001");
        // The edit form of the other list is borrowed so that there is something to open and
        // confirm. BindChildren is not called here, so its editors are not connected to the
        // document's fields.
        edit = new TVxDBFormPruebas(this, timers);
        pFormEdit = edit;
        SetDataSources();
        FormCreate();
    }
    // ClientDataSetMaster belongs to the base class and outlives the two detail queries declared
    // below. Closing it in the destructor body ends its use of the nested rows while those queries
    // still exist.
    ~TVxDBFormListPDoc() override { ClientDataSetMaster.Close(); }
    // Both queries take the connection when the form is constructed, so the data module must exist
    // before the form and must outlive it.
    vx::Query QueryDetalles{&DataModuleMain->Connection};
    vx::Query QueryPlazos{&DataModuleMain->Connection};
    TVxDBFormPruebas* edit;
};

// The lines of the document fixture as a list of their own: a table whose key is an auto-increment field.
class TVxDBFormListLineas : public TVxDBFormList {
public:
    // Sets no edit form, unlike the two lists above. An action can thus be started and then ended
    // by calling vxApplyUpdates, with no window involved.
    TVxDBFormListLineas() : TVxDBFormList(nullptr) {
        setWindowTitle(QStringLiteral("Líneas"));
        QueryMaster.SetSQL(QStringLiteral("SELECT * FROM PDOC_DATOS ORDER BY ID_PDOC_DATOS"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM PDOC_DATOS"));
        sTabla = QStringLiteral("PDOC_DATOS");
        sClave = QStringLiteral("ID_PDOC_DATOS");
        sFirstID = QStringLiteral("1");
        FormCreate();
    }
};

// Each test works on its own copy of the data folder. Boxes are caught by two hooks: application
// messages are collected in messages and answered with mrOk, and dialogs of the platform layer go
// to quietDialogs. TearDown puts both hooks back, since they refer to this fixture object.
class FormListTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return int(mrOk);
        });
        // No box of the platform layer may wait for a user.
        previousDialogs = ui::SetDialogService(&quietDialogs);
        ASSERT_TRUE(dir.isValid());
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        // The fixture goes in through the command-line tool before the data module is created, so
        // the module starts on a database that already has the tables, the CAMPOS row and the
        // script.
        Peer(QString::fromUtf8(kFixture));
        Peer(QString::fromUtf8(kDocumentFixture));
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        // Drops anything reported during start-up, so that a test which counts messages counts
        // only its own.
        messages.clear();
    }
    void TearDown() override {
        // The form goes first because its queries work on the connection owned by the data module.
        form.reset();
        dm.reset();
        SetMessageBoxHandler(previous);
        ui::SetDialogService(previousDialogs);
        // No answers are queued on quietDialogs, so a test that expects a dialog installs a
        // service of its own. Any other dialog fails the test here.
        EXPECT_EQ(quietDialogs.Unanswered(), 0);
    }

    // A list form whose timers the test fires by hand; its script compiled as after creation.
    TVxDBFormListPruebas& Make() {
        // The caller owns the timer it receives; the timers vector keeps plain pointers only,
        // which are invalid once the form that owns them is gone.
        ui::TimerFactory factory = [this](int ms) {
            auto t = std::make_unique<ui::ManualTimer>(ms);
            timers.push_back(t.get());
            return t;
        };
        // A second call builds the new form before the old one is destroyed by the assignment.
        // After it, references returned by the earlier call must not be used.
        form = std::make_unique<TVxDBFormListPruebas>(factory);
        EXPECT_TRUE(Manual(form->TimerAfterCreate()).Fire());
        return *form;
    }
    // The cast is to a reference, so a form built with the real timer factory throws std::bad_cast
    // here instead of yielding a null pointer.
    static ui::ManualTimer& Manual(ui::OneShotTimer& t) { return dynamic_cast<ui::ManualTimer&>(t); }
    QString Peer(const QString& sql) { return test::Sqlite3(data + QStringLiteral("DB.db"), sql); }
    // One line per stored row, sorted by the joined text, which begins with the key. Two snapshots
    // are equal only if no key or name changed, but Importe and Notas are not covered.
    QString Rows() { return Peer(QStringLiteral("SELECT ID_PRUEBAS || '|' || Nombre FROM PRUEBAS ORDER BY 1")); }
    // A button of the edit form, then the tick of its modal-result timer that closes it.
    void Press(QPushButton* button) {
        // Works on the form made by Make. Tests that build another list have to click and fire the
        // timer themselves.
        button->click();
        Manual(form->edit->TimerModalResult()).Fire();
    }
    // Reads one field over all rows of the list in their present order. The record number is put
    // back afterwards, so the current row on which the actions work stays the same.
    QString Grid(const QString& field) {
        QStringList values;
        DataSet& q = form->QueryMaster;
        const int rec = q.RecNo();
        for (q.First(); !q.Eof(); q.Next()) {
            values << q.FieldByName(field)->AsString();
        }
        q.SetRecNo(rec);
        return values.join(QLatin1Char(','));
    }
    // Moves the current row of the list, which is the row the change, delete and copy actions then
    // take.
    bool Locate(const QString& key) { return form->QueryMaster.Locate(QStringLiteral("ID_PRUEBAS"), key); }
    // Reads a global variable of the form's script, which is how the tests see that a script
    // function ran and with what argument.
    QString Var(const char* name) { return form->vxScript->GetVariable(QLatin1String(name)).ToString(); }

    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    QStringList messages;
    MessageBoxHandler previous;
    ui::ScriptedDialogService quietDialogs;
    ui::DialogService* previousDialogs = nullptr;
    std::unique_ptr<TDataModuleMain> dm;
    std::vector<ui::ManualTimer*> timers;
    std::unique_ptr<TVxDBFormListPruebas> form;
};

TEST_F(FormListTest, OpensEmptyAndRefreshShowsAll) {
    // The delivered configuration shows every row at once.
    EXPECT_EQ(Make().QueryMaster.RecordCount(), 9);
    Peer(QStringLiteral("UPDATE CONFIGURACION SET VerTodos = 0"));
    // The setting was changed by the command-line tool, behind the open query, so the query must
    // be reopened before the next form is made.
    dm->QueryConfiguracion.Close();
    dm->QueryConfiguracion.Open();
    TVxDBFormListPruebas& f = Make();
    ASSERT_TRUE(f.vxScript) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f.QueryMaster.RecordCount(), 0);
    // With no row in the list there is nothing to change, yet a record can still be created.
    EXPECT_TRUE(f.DataSetInsert1->isEnabled());
    EXPECT_FALSE(f.DataSetEdit1->isEnabled());
    f.ActionRefrescar->trigger();
    EXPECT_EQ(f.QueryMaster.RecordCount(), 9);
    EXPECT_TRUE(f.DataSetEdit1->isEnabled());
    // As designed the list is a picker; in the normal style of a tab "Seleccionar" is off and hidden.
    EXPECT_TRUE(f.ActionSeleccionar->isVisible());
    // The stay-on-top flag is what tells a picker from a list in a tab. SetEnabledActions has to
    // follow the change so that the actions are worked out again from the new flag.
    f.setWindowFlag(Qt::WindowStaysOnTopHint, false);
    f.SetEnabledActions(true);
    EXPECT_FALSE(f.ActionSeleccionar->isEnabled());
    EXPECT_FALSE(f.ActionSeleccionar->isVisible());
    EXPECT_EQ(f.LabelInfo->text(), QStringLiteral("Pruebas"));
    // The form name is the class name without its leading T.
    EXPECT_EQ(f.FormName(), QStringLiteral("VxDBFormListPruebas"));

    // The wheel moves the current row by one; a double click opens it for a change.
    ASSERT_EQ(f.QueryMaster.RecNo(), 1);
    // 120 is one notch in Qt's wheel units, and here a positive notch goes to the next row. The
    // event goes to the viewport because that is the widget which receives the mouse input of a
    // scroll area.
    auto wheel = [&f](int delta) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.wwDataGrid->viewport(), &e);
    };
    wheel(120);
    EXPECT_EQ(f.QueryMaster.RecNo(), 2);
    wheel(-120);
    EXPECT_EQ(f.QueryMaster.RecNo(), 1);
    emit f.wwDataGrid->doubleClicked(f.BindSourceDB->index(0, 0));
    EXPECT_EQ(f.Tag, raChange);
    EXPECT_TRUE(f.edit->isVisible());
    wheel(120);  // no moving while an action is open
    EXPECT_EQ(f.QueryMaster.RecNo(), 1);
    Press(f.edit->ButtonCancel);
}

TEST_F(FormListTest, CreateWritesOneRowAndMirrorsWithoutRequery) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    int opens = 0;
    // Set after the refresh, so only later openings count. A final count of 0 together with 10
    // rows shows that the new record was added to the open list without running its query again.
    f.QueryMaster.AfterOpen = [&opens](DataSet&) {
        ++opens;
    };
    const QString before = Rows();

    f.DataSetInsert1->trigger();
    ASSERT_TRUE(f.edit->isVisible());
    // The highest stored key is 0009, so the form proposes 0010 as soon as it opens, before
    // anything is written.
    EXPECT_EQ(f.edit->EditID->text(), QStringLiteral("0010"));
    EXPECT_EQ(f.edit->windowTitle(), QStringLiteral("Pruebas » Crear"));
    EXPECT_FALSE(f.PanelContainer->isEnabled());
    EXPECT_FALSE(f.DataSetInsert1->isEnabled());  // one action at a time
    f.edit->EditNombre->setText(QStringLiteral("Zoe"));
    Press(f.edit->ButtonOK);

    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS WHERE ID_PRUEBAS = '0010' AND Nombre = 'Zoe'")),
              QStringLiteral("1"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS")), QStringLiteral("10"));
    EXPECT_EQ(f.QueryMaster.RecordCount(), 10);
    EXPECT_EQ(f.BindSourceDB->rowCount(), 10);
    // After the save the new record is also the current row of the list.
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Zoe"));
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(f.PanelContainer->isEnabled());
    EXPECT_EQ(f.Tag, raNone);

    // Cancel writes nothing and leaves the grid as it was.
    const QString afterCreate = Rows();
    f.DataSetInsert1->trigger();
    // The key 0010 is stored by now, so the proposal moves on to 0011.
    EXPECT_EQ(f.edit->EditID->text(), QStringLiteral("0011"));
    f.edit->EditNombre->setText(QStringLiteral("Nadie"));
    Press(f.edit->ButtonCancel);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(Rows(), afterCreate);
    // Compares with the state before the first create. If that create had changed nothing, the
    // comparison above would prove little.
    EXPECT_NE(Rows(), before);
    EXPECT_EQ(f.QueryMaster.RecordCount(), 10);
    EXPECT_TRUE(f.DataSetInsert1->isEnabled());
}

TEST_F(FormListTest, ModifyAndDeleteChangeExactlyOneRow) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    ASSERT_TRUE(Locate(QStringLiteral("0003")));
    f.DataSetEdit1->trigger();
    EXPECT_EQ(f.edit->EditNombre->text(), QStringLiteral("Carla"));
    EXPECT_EQ(f.edit->windowTitle(), QStringLiteral("Pruebas » Modificar"));
    f.edit->EditNombre->setText(QStringLiteral("Carlota"));
    Press(f.edit->ButtonOK);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM PRUEBAS WHERE ID_PRUEBAS = '0003'")), QStringLiteral("Carlota"));
    // Four other names are counted, so an update that reached more than the row with key 0003
    // would lower the result.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS WHERE Nombre IN ('Ana', 'O''Brien', 'Diego', 'Irene')")),
        QStringLiteral("4"));
    ASSERT_TRUE(Locate(QStringLiteral("0003")));
    // Read from the list itself and not from the database: the saved name was carried over to the
    // row without a refresh.
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Carlota"));

    // Deletion shows the record read-only, buttons usable.
    ASSERT_TRUE(Locate(QStringLiteral("0005")));
    // Deletion runs through the same edit form as a change: the record is shown first, and only
    // Aceptar removes it.
    f.DataSetDelete1->trigger();
    EXPECT_FALSE(f.edit->EditNombre->isEnabled());
    EXPECT_TRUE(f.edit->ButtonOK->isEnabled());
    Press(f.edit->ButtonOK);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS WHERE ID_PRUEBAS = '0005'")), QStringLiteral("0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS")), QStringLiteral("8"));
    EXPECT_EQ(f.QueryMaster.RecordCount(), 8);
    EXPECT_FALSE(Locate(QStringLiteral("0005")));
    // A change after a deletion enables the editors again.
    ASSERT_TRUE(Locate(QStringLiteral("0001")));
    f.DataSetEdit1->trigger();
    EXPECT_TRUE(f.edit->EditNombre->isEnabled());
    Press(f.edit->ButtonCancel);

    // A record removed meanwhile by someone else.
    ASSERT_TRUE(Locate(QStringLiteral("0004")));
    // The row is deleted behind the form's back, so the list still shows it. The change action
    // must notice that the stored record is gone, say so and leave the list usable without opening
    // the edit form.
    Peer(QStringLiteral("DELETE FROM PRUEBAS WHERE ID_PRUEBAS = '0004'"));
    f.DataSetEdit1->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("El registro ha sido eliminado.")});
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_TRUE(f.PanelContainer->isEnabled());
    EXPECT_TRUE(f.DataSetEdit1->isEnabled());
}

TEST_F(FormListTest, RefusedApplyIsReportedAndKeepsTheInput) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    const QString before = Rows();
    f.DataSetInsert1->trigger();
    f.edit->EditNombre->setText(QStringLiteral("RECHAZADO"));
    Press(f.edit->ButtonOK);
    // The CHECK constraint on Nombre makes the database refuse this insert. The failure has to
    // arrive as a single message, with the form left open.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se han podido guardar los cambios.")))
        << messages[0].toStdString();
    EXPECT_TRUE(f.edit->isVisible());
    EXPECT_EQ(f.edit->EditNombre->text(), QStringLiteral("RECHAZADO"));
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(f.QueryMaster.RecordCount(), 9);  // not mirrored
    // The action is still open after the refusal, so the list behind the edit form stays locked.
    EXPECT_FALSE(f.PanelContainer->isEnabled());
    // The user corrects the input and the same record goes in.
    f.edit->EditNombre->setText(QStringLiteral("Aceptado"));
    Press(f.edit->ButtonOK);
    EXPECT_FALSE(f.edit->isVisible());
    // The record keeps the key 0010 that it was given when the form opened; the refused attempt
    // did not use up a number.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM PRUEBAS WHERE ID_PRUEBAS = '0010'")), QStringLiteral("Aceptado"));
    EXPECT_EQ(f.QueryMaster.RecordCount(), 10);

    // A refused change: the stored row and the grid keep the old name.
    messages.clear();
    ASSERT_TRUE(Locate(QStringLiteral("0001")));
    f.DataSetEdit1->trigger();
    f.edit->EditNombre->setText(QStringLiteral("RECHAZADO"));
    Press(f.edit->ButtonOK);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(f.edit->isVisible());
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM PRUEBAS WHERE ID_PRUEBAS = '0001'")), QStringLiteral("Ana"));
    // The list must not run ahead of the database: it takes over a changed name only when the save
    // has succeeded.
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Ana"));
    Press(f.edit->ButtonCancel);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM PRUEBAS WHERE ID_PRUEBAS = '0001'")), QStringLiteral("Ana"));
}

TEST_F(FormListTest, KeyTakenMeanwhileIsReplaced) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    f.DataSetInsert1->trigger();
    EXPECT_EQ(f.edit->EditID->text(), QStringLiteral("0010"));
    // Another user takes 0010 between the opening of the form and the save. The save has to get
    // past the duplicate key by moving to 0011, without a message and with the typed name kept.
    Peer(QStringLiteral("INSERT INTO PRUEBAS (ID_PRUEBAS, Nombre) VALUES ('0010', 'Otro')"));
    f.edit->EditNombre->setText(QStringLiteral("Mio"));
    Press(f.edit->ButtonOK);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_PRUEBAS FROM PRUEBAS WHERE Nombre = 'Mio'")), QStringLiteral("0011"));
    // The list shows the key that was really stored, not the 0010 proposed at first.
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_PRUEBAS"))->AsString(), QStringLiteral("0011"));
}

TEST_F(FormListTest, CloseQueryFalseKeepsTheFormAndSavesNothing) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    const QString before = Rows();
    // Sets NoGuardar in the script, after which FormCloseQuery returns False. The argument is not
    // used by Bloquear.
    RunScript(*f.vxScript, QStringLiteral("Bloquear"), QStringLiteral("x"));
    f.DataSetInsert1->trigger();
    f.edit->EditNombre->setText(QStringLiteral("Bloqueado"));
    Press(f.edit->ButtonOK);
    EXPECT_TRUE(f.edit->isVisible());
    EXPECT_EQ(f.edit->EditNombre->text(), QStringLiteral("Bloqueado"));
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(f.QueryMaster.RecordCount(), 9);
    // Cancel is not asked and discards.
    Press(f.edit->ButtonCancel);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(f.PanelContainer->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // A close check that fails is shown and is no consent either.
    RunScript(*f.vxScript, QStringLiteral("RomperCierre"), QStringLiteral("x"));
    f.DataSetInsert1->trigger();
    f.edit->EditNombre->setText(QStringLiteral("Fallido"));
    Press(f.edit->ButtonOK);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Cierre fallido"))) << messages[0].toStdString();
    EXPECT_TRUE(f.edit->isVisible());
    EXPECT_EQ(Rows(), before);
    // The check would still raise an exception, so the form can close here only because Cancel
    // does not ask the script.
    Press(f.edit->ButtonCancel);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(Rows(), before);
}

TEST_F(FormListTest, DataChangesAreDebouncedAndScriptErrorsShown) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    ui::ManualTimer& timer = Manual(f.TimerDataChanged());
    ASSERT_EQ(timer.Interval(), 10);
    // No row is located first: the list is ordered by Nombre, so after the refresh the current row
    // is Ana with key 0001, the row checked at the end.
    f.DataSetEdit1->trigger();
    timer.Fire();  // whatever opening the record reported
    const int before = Var("Cambios").toInt();
    // Both assignments fall into the same waiting time, so DataChange may run only once for the
    // two of them.
    f.ClientDataSetMaster.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Uno"));
    f.ClientDataSetMaster.FieldByName(QStringLiteral("Importe"))->SetAsFloat(2.5);
    EXPECT_EQ(Var("Cambios").toInt(), before);  // never inside the notification
    EXPECT_TRUE(timer.Fire());
    // Fire returns false when the timer is not running. The first call has used up the wait, so no
    // second script call is pending.
    EXPECT_FALSE(timer.Fire());
    EXPECT_EQ(Var("Cambios").toInt(), before + 1);
    // Only the last change is reported. The earlier change to Nombre within the same interval does
    // not reach the script.
    EXPECT_EQ(Var("Ultimo"), QStringLiteral("DataSet=ClientDataSetMaster, Field=Importe\n"));

    // A button request and a field change within the interval: only the later runs.
    const QStringList request{QStringLiteral("Anotar"), QStringLiteral("x=1")};
    f.ClientDataSetMaster.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Dos"));
    f.DataSourceMasterDataChange(&request, nullptr);
    EXPECT_TRUE(timer.Fire());
    EXPECT_EQ(Var("Pedido"), QStringLiteral("x=1"));
    // The count has not moved, so the change to Nombre just before the request was replaced by it
    // and never reached DataChange.
    EXPECT_EQ(Var("Cambios").toInt(), before + 1);
    // A notification without field nor request is ignored.
    f.DataSourceMasterDataChange(nullptr, nullptr);
    EXPECT_FALSE(timer.IsActive());

    // A failing script function is shown and the form goes on working.
    const QStringList failing{QStringLiteral("Fallar"), QStringLiteral("x")};
    f.DataSourceMasterDataChange(&failing, nullptr);
    EXPECT_TRUE(timer.Fire());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Fallo del guion"))) << messages[0].toStdString();
    f.edit->EditNombre->setText(QStringLiteral("Tres"));
    Press(f.edit->ButtonOK);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM PRUEBAS WHERE ID_PRUEBAS = '0001'")), QStringLiteral("Tres"));
}

TEST_F(FormListTest, SearchAndTitleSort) {
    TVxDBFormListPruebas& f = Make();
    f.Search(QStringLiteral("O'Brien"));
    ASSERT_EQ(f.QueryMaster.RecordCount(), 1);
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_PRUEBAS"))->AsString(), QStringLiteral("0002"));

    // The typing path, keystroke by keystroke: each restarts the delay, one search runs after the
    // pause, with the latest text.
    ui::ManualTimer& delay = Manual(f.TimerDelaySearch());
    // Only the difference is compared, because the timer may have been started before. Five
    // letters must add exactly five starts.
    const int starts = delay.Starts();
    QTest::keyClicks(f.wwSearchBox, QStringLiteral("Elena"));
    EXPECT_EQ(f.wwSearchBox->text(), QStringLiteral("Elena"));
    EXPECT_EQ(delay.Starts() - starts, 5);
    EXPECT_TRUE(delay.IsActive());
    // The list still shows the single result of the first search, O'Brien, because the delay has
    // not run out.
    EXPECT_EQ(f.QueryMaster.RecordCount(), 1);
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_PRUEBAS"))->AsString(), QStringLiteral("0002"));
    EXPECT_TRUE(delay.Fire());
    ASSERT_EQ(f.QueryMaster.RecordCount(), 1);
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Elena"));
    // Setting the text from code is no typing.
    f.wwSearchBox->setText(QStringLiteral("Ana"));
    EXPECT_FALSE(delay.IsActive());

    // The hidden second search edit searches at once on every change; emptied, it shows every row.
    EXPECT_TRUE(f.EditSearch->isHidden());
    EXPECT_EQ(f.EditSearch->placeholderText(), QStringLiteral("Buscar..."));
    EXPECT_EQ(f.wwSearchBox->placeholderText(), QStringLiteral(" Buscar..."));
    f.EditSearch->setText(QStringLiteral("Carla"));
    ASSERT_EQ(f.QueryMaster.RecordCount(), 1);
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_PRUEBAS"))->AsString(), QStringLiteral("0003"));
    // This edit searches directly, without starting the delay that belongs to the visible box.
    EXPECT_FALSE(delay.IsActive());
    f.EditSearch->clear();
    EXPECT_EQ(f.QueryMaster.RecordCount(), 9);

    // A title click sorts every row; the second click reverses.
    const int column = f.BindSourceDB->ColumnOfField(QStringLiteral("Importe"));
    ASSERT_GE(column, 0);
    f.BindSourceDB->RequestSort(column);
    EXPECT_EQ(f.QueryMaster.RecordCount(), 9);
    // Importe rises with the key from 1.5 to 9, so sorting by it lists the keys in order. The
    // list's own order by Nombre would put O'Brien, key 0002, last, so an ignored sort would be
    // seen.
    EXPECT_EQ(Grid(QStringLiteral("ID_PRUEBAS")), QStringLiteral("0001,0002,0003,0004,0005,0006,0007,0008,0009"));
    f.BindSourceDB->RequestSort(column);
    EXPECT_TRUE(f.QueryMaster.SQL().endsWith(QStringLiteral(" DESC "))) << f.QueryMaster.SQL().toStdString();
    EXPECT_EQ(Grid(QStringLiteral("ID_PRUEBAS")), QStringLiteral("0009,0008,0007,0006,0005,0004,0003,0002,0001"));
}

TEST_F(FormListTest, CopyTakesLinesAndInstalmentsUnderTheNewKey) {
    ui::TimerFactory factory = [](int ms) {
        return std::make_unique<ui::ManualTimer>(ms);
    };
    // Built directly and not through Make, so its after-creation timer is never fired. The form is
    // a local object and is gone before TearDown releases the data module.
    TVxDBFormListPDoc f(factory);
    f.ActionRefrescar->trigger();
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_PDOC"), QStringLiteral("D001")));
    // A copy is an ordinary create whose fields and detail rows are filled from the current
    // document, hence the title and the tag of a create.
    f.DataSetCopy->trigger();
    ASSERT_TRUE(f.edit->isVisible());
    EXPECT_EQ(f.edit->windowTitle(), QStringLiteral("Documentos » Crear"));
    EXPECT_EQ(f.Tag, raCreate);
    // Does what Press does, which cannot be used here because it works on the fixture's own form.
    f.edit->ButtonOK->click();
    dynamic_cast<ui::ManualTimer&>(f.edit->TimerModalResult()).Fire();
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The new key follows the highest one, D002, with its letter kept and its number raised.
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_PDOC || '|' || Cliente FROM PDOC ORDER BY 1")),
              QStringLiteral("D001|Ana\nD002|Luis\nD003|Ana"));
    // New line and instalment rows (the database numbers them), the originals untouched.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT ID_PDOC_DATOS || '|' || ID_PDOC || '|' || Descripcion FROM PDOC_DATOS ORDER BY 1")),
        QStringLiteral("1|D001|Tornillo\n2|D001|Tuerca\n3|D002|Arandela\n4|D003|Tornillo\n5|D003|Tuerca"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_PDOC || '|' || Vencimiento || '|' || Importe FROM PDOC_PLAZOS "
                                  "WHERE ID_PDOC = 'D003' ORDER BY Vencimiento")),
              QStringLiteral("D003|2019-04-05|60.5\nD003|2019-05-05|60.5"));
    EXPECT_EQ(f.QueryMaster.RecordCount(), 3);
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_PDOC"))->AsString(), QStringLiteral("D003"));
}

TEST_F(FormListTest, RefusedDeleteKeepsTheRow) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    ASSERT_TRUE(Locate(QStringLiteral("0009")));
    // The delete action only opens the form. The trigger that protects 0009 raises its error
    // later, when Aceptar sends the deletion to the database.
    f.DataSetDelete1->trigger();
    EXPECT_EQ(f.edit->windowTitle(), QStringLiteral("Pruebas » Eliminar"));
    Press(f.edit->ButtonOK);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("No se han podido guardar los cambios.")));
    EXPECT_TRUE(f.edit->isVisible());
    EXPECT_EQ(f.ClientDataSetMaster.RecordCount(), 1);  // the record is back for the user to see
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS WHERE ID_PRUEBAS = '0009'")), QStringLiteral("1"));
    // A row leaves the list only after the database has accepted the deletion.
    EXPECT_EQ(f.QueryMaster.RecordCount(), 9);
    Press(f.edit->ButtonCancel);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_TRUE(Locate(QStringLiteral("0009")));
}

TEST_F(FormListTest, EditFormShowScriptEscapeAndGridKeys) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    ASSERT_TRUE(Locate(QStringLiteral("0003")));
    // Enter in the grid opens the current row for a change.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Key events go to the grid itself, unlike the wheel events, which arrive at its viewport.
    QCoreApplication::sendEvent(f.wwDataGrid, &enter);
    ASSERT_TRUE(f.edit->isVisible());
    EXPECT_EQ(f.Tag, raChange);
    // Mostrado holds the argument that FormShow received, so the script is told which record the
    // form was opened on.
    EXPECT_EQ(Var("Mostrado"), QStringLiteral("Tabla=, Clave=0003"));
    // A "." typed into the number becomes the decimal comma; into a text it stays.
    f.edit->EditImporte->clear();
    QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    QCoreApplication::sendEvent(f.edit->EditImporte, &dot);
    EXPECT_EQ(f.edit->EditImporte->text(), QStringLiteral(","));
    QKeyEvent dot2(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    f.edit->EditNombre->clear();
    QCoreApplication::sendEvent(f.edit->EditNombre, &dot2);
    EXPECT_EQ(f.edit->EditNombre->text(), QStringLiteral("."));
    f.edit->BindSourceDBMaster->Refresh();  // the record's values back in the editors
    // Esc closes without saving and without asking the script.
    RunScript(*f.vxScript, QStringLiteral("Bloquear"), QStringLiteral("x"));
    f.edit->EditNombre->setText(QStringLiteral("Escapada"));
    f.edit->findChild<QAction*>(QStringLiteral("ActionClose"))->trigger();
    EXPECT_FALSE(f.edit->isVisible());
    // Esc leaves no result at all, which differs from the Cancelar button with its result of 2.
    EXPECT_EQ(f.edit->ModalResult(), 0);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM PRUEBAS WHERE ID_PRUEBAS = '0003'")), QStringLiteral("Carla"));
    EXPECT_TRUE(f.PanelContainer->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FormListTest, SharedQueryIsReopenedAfterASave) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    Query shared(&dm->Connection);
    shared.SetSQL(QStringLiteral("SELECT * FROM PRUEBAS"));
    shared.Open();
    f.pDataSetToUpdate = &shared;
    int reopened = 0;
    // Set after the first Open, so the counter holds reopenings only.
    shared.AfterOpen = [&reopened](DataSet&) {
        ++reopened;
    };
    f.DataSetInsert1->trigger();
    f.edit->EditNombre->setText(QStringLiteral("Nuevo"));
    Press(f.edit->ButtonOK);
    EXPECT_EQ(shared.RecordCount(), 10);
    EXPECT_EQ(reopened, 1);
    ASSERT_TRUE(Locate(QStringLiteral("0003")));
    f.DataSetEdit1->trigger();
    // Nothing was edited, yet confirming the form still reopens the shared query.
    Press(f.edit->ButtonOK);
    EXPECT_EQ(reopened, 2);
    // A delete leaves the shared query as it was.
    ASSERT_TRUE(Locate(QStringLiteral("0003")));
    f.DataSetDelete1->trigger();
    Press(f.edit->ButtonOK);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PRUEBAS")), QStringLiteral("9"));
    EXPECT_EQ(reopened, 2);
    // Its 10 rows are now one more than the 9 in the table, which shows that the deletion did not
    // touch it.
    EXPECT_EQ(shared.RecordCount(), 10);
    // The form holds a plain pointer to this local query and lives on until TearDown, so the
    // pointer is cleared before the query goes out of scope.
    f.pDataSetToUpdate = nullptr;
}

// An empty table: the first record gets the form's first key; the next ones follow on from it.
TEST_F(FormListTest, EmptyTableStartsAtTheFirstKey) {
    // The trigger has to go first: it would abort the DELETE at row 0009 and leave the table
    // filled.
    Peer(QStringLiteral("DROP TRIGGER PRUEBAS_PROTEGIDO; DELETE FROM PRUEBAS"));
    TVxDBFormListPruebas& f = Make();
    ASSERT_TRUE(f.QueryMaster.IsEmpty());
    EXPECT_FALSE(f.DataSetEdit1->isEnabled());
    f.DataSetInsert1->trigger();
    // The key is checked twice, in the record and in the editor, since the editor shows it only if
    // the binding was refreshed after the key was set.
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_PRUEBAS"))->AsString(), QStringLiteral("0001"));
    EXPECT_EQ(f.edit->EditID->text(), QStringLiteral("0001"));
    f.edit->EditNombre->setText(QStringLiteral("Primera"));
    Press(f.edit->ButtonOK);
    EXPECT_EQ(Rows(), QStringLiteral("0001|Primera"));
    f.DataSetInsert1->trigger();
    // The first key is a starting point only: with 0001 stored, the next number comes from the
    // table again.
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_PRUEBAS"))->AsString(), QStringLiteral("0002"));
    Press(f.edit->ButtonCancel);
    EXPECT_EQ(Rows(), QStringLiteral("0001|Primera"));
}

TEST_F(FormListTest, UserColumnsChooserAndExport) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    // The user-defined column: its title, width and position come from CAMPOS.
    const auto& columns = f.BindSourceDB->Columns();
    ASSERT_GT(columns.size(), 1u);
    // Index=1 in the field's properties counts from zero, so Importe takes the second place, ahead
    // of Nombre, which precedes it in the table.
    EXPECT_EQ(columns[1].FieldName, QStringLiteral("Importe"));
    EXPECT_EQ(columns[1].Title, QStringLiteral("Importe total"));
    EXPECT_EQ(columns[1].Width, 120);

    // The chooser hides a column, the export leaves it out.
    EXPECT_TRUE(f.wwListBoxColumns->isHidden());
    f.SpeedButtonConfigurar->click();
    EXPECT_FALSE(f.wwListBoxColumns->isHidden());
    ASSERT_EQ(f.wwListBoxColumns->count(), static_cast<int>(columns.size()));
    // The entries of the chooser stand in the order of the grid's columns, so entry 1 is Importe.
    // A hidden column has no position, and ColumnOfField answers -1 for it.
    f.wwListBoxColumns->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.BindSourceDB->ColumnOfField(QStringLiteral("Importe")), -1);

    ui::ScriptedDialogService dialogs;
    // Takes the place of quietDialogs until the end of the test, because this part needs a dialog
    // that answers with a file name.
    ui::ScopedDialogService scoped(dialogs);
    QStringList opened;
    // Exporting ends by opening the file with the desktop's program. The replacement only notes
    // the path, and the earlier opener is put back at the end of the test.
    ShellOpener previousOpener = SetShellOpener([&opened](const QUrl& url) { opened << url.toLocalFile(); });
    const QString file = dir.filePath(QStringLiteral("exp.slk"));
    dialogs.QueueFileName(file);
    EXPECT_TRUE(f.SpeedButtonExportar->isEnabled());
    f.MenuItemHTMLClick(QStringLiteral("Excel"));
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].Path, QStringLiteral("exp"));
    EXPECT_TRUE(dialogs.Calls()[0].Filter.contains(QStringLiteral("*.slk"))) << dialogs.Calls()[0].Filter.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // A SYLK file begins with an ID record, so this tells the real format from a renamed text
    // file.
    EXPECT_TRUE(bytes.startsWith("ID;P"));
    EXPECT_TRUE(bytes.contains("O'Brien"));
    EXPECT_FALSE(bytes.contains("Importe total"));
    EXPECT_EQ(opened, QStringList{file});
    // Cancelling the dialog writes nothing.
    f.MenuItemHTMLClick(QStringLiteral("HTML"));
    // The only queued file name was used by the first export. The second dialog therefore comes
    // back without one, and the list of opened files does not grow.
    EXPECT_EQ(opened.size(), 1);
    SetShellOpener(previousOpener);
}

TEST_F(FormListTest, AutoIncFieldsGetNegativeTemporaryValues) {
    TVxDBFormListPruebas& f = Make();
    ClientDataSet cds;
    FieldDef id;
    id.Name = QStringLiteral("ID");
    id.DataType = FieldType::AutoInc;
    // The key is read-only, as an auto-increment field usually is. SetAutoIncFields has to write
    // to it all the same and leave the flag set afterwards.
    id.ReadOnly = true;
    FieldDef name;
    name.Name = QStringLiteral("Nombre");
    cds.FieldDefs = {id, name};
    cds.CreateDataSet();
    // Temporary keys count downwards, so they stay apart from each other and from the positive
    // numbers the database gives out.
    for (int expected : {-1, -2, -3}) {
        cds.Append();
        f.SetAutoIncFields(cds);
        EXPECT_EQ(cds.FieldByName(QStringLiteral("ID"))->AsInteger(), expected);
        EXPECT_TRUE(cds.FieldByName(QStringLiteral("ID"))->ReadOnly);
        cds.Post();
    }
    // Outside an insert nothing changes.
    f.SetAutoIncFields(cds);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ID"))->AsInteger(), -3);

    // The record dataset numbers its new rows by itself, on its own counter, which neither another
    // dataset nor the reopening for each action resets; a copy is a new row too.
    TVxDBFormListLineas lineas;
    QList<qlonglong> nuevos;
    // Reads the key inside AfterInsert, so the number must already be in place when this hook
    // runs, not just when the action has ended.
    lineas.ClientDataSetMaster.AfterInsert = [&nuevos](DataSet& d) {
        nuevos << d.FieldByName(QStringLiteral("ID_PDOC_DATOS"))->AsInteger();
    };
    for (QAction* action : {lineas.DataSetInsert1, lineas.DataSetInsert1, lineas.DataSetCopy}) {
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_NE(lineas.Tag, raNone);
        lineas.vxApplyUpdates();  // no edit form, so nothing is applied
    }
    // The count starts at -1 although cds has already reached -3 through the other form, and it
    // goes on over three separate actions, the copy included.
    EXPECT_EQ(nuevos, (QList<qlonglong>{-1, -2, -3}));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM PDOC_DATOS")), QStringLiteral("3"));
    cds.Append();
    f.SetAutoIncFields(cds);
    // The three numbers used by lineas in between did not move the counter of cds, which goes on
    // from -3.
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ID"))->AsInteger(), -4);
    cds.Cancel();
}

TEST_F(FormListTest, PacketGridIsLoadedAndStoredInItsMemo) {
    TVxDBFormListPruebas& f = Make();
    f.ActionRefrescar->trigger();
    ClientDataSet& notas = f.edit->GridNotasCDS;
    ASSERT_TRUE(Locate(QStringLiteral("0001")));
    f.DataSetEdit1->trigger();
    // An empty memo loads the template: the columns, no rows.
    ASSERT_TRUE(notas.Active());
    EXPECT_TRUE(notas.IsEmpty());
    notas.Append();
    notas.FieldByName(QStringLiteral("Texto"))->SetAsString(QStringLiteral("uno"));
    notas.Post();
    // The grid's rows travel as text: confirming the form first writes them into Notas, and the
    // record is then saved with that field.
    Press(f.edit->ButtonOK);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(Peer(QStringLiteral("SELECT instr(Notas, '<DATAPACKET') > 0 AND instr(Notas, 'Texto=\"uno\"') > 0 "
                                  "FROM PRUEBAS WHERE ID_PRUEBAS = '0001'")),
              QStringLiteral("1"));
    // Shown again, the stored rows come back; emptied, the memo gets the empty text, not an empty packet.
    f.DataSetEdit1->trigger();
    ASSERT_EQ(notas.RecordCount(), 1);
    EXPECT_EQ(notas.FieldByName(QStringLiteral("Texto"))->AsString(), QStringLiteral("uno"));
    notas.Delete();
    Press(f.edit->ButtonOK);
    // IFNULL makes NULL and the empty text count alike, so the check holds whichever of the two is
    // stored.
    EXPECT_EQ(Peer(QStringLiteral("SELECT IFNULL(Notas, '') = '' FROM PRUEBAS WHERE ID_PRUEBAS = '0001'")),
              QStringLiteral("1"));
    // Esc still writes the grid into the record, but nothing reaches the database.
    f.DataSetEdit1->trigger();
    notas.Append();
    notas.FieldByName(QStringLiteral("Texto"))->SetAsString(QStringLiteral("dos"));
    notas.Post();
    f.edit->findChild<QAction*>(QStringLiteral("ActionClose"))->trigger();
    EXPECT_FALSE(f.edit->isVisible());
    // The record dataset keeps its contents after the form has closed, which lets the test see
    // what was written into it.
    EXPECT_TRUE(f.ClientDataSetMaster.FieldByName(QStringLiteral("Notas"))
                    ->AsString()
                    .contains(QStringLiteral("Texto=\"dos\"")));
    EXPECT_EQ(Peer(QStringLiteral("SELECT IFNULL(Notas, '') = '' FROM PRUEBAS WHERE ID_PRUEBAS = '0001'")),
              QStringLiteral("1"));
    // Row 0 is Ana, the first by Nombre. Her cell is still empty, so the discarded text reached
    // neither the database nor the list.
    EXPECT_TRUE(f.BindSourceDB->data(f.BindSourceDB->index(0, f.BindSourceDB->ColumnOfField(QStringLiteral("Notas"))))
                    .toString()
                    .isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FormListTest, PickerReturnsTheFieldAndRegistryCreatesLists) {
    // A list made by class name, as a script or another form makes its picker, offers "Seleccionar"
    // without the caller touching its style.
    RegisterFormListClasses();
    EXPECT_TRUE(IsListFormClassRegistered(QStringLiteral("TVxDBFormList")));
    RegisterListForm<TVxDBFormListPruebas>(QStringLiteral("TVxDBFormListPruebas"));
    // A QPointer becomes null if the widget is destroyed, so the check below also covers a form
    // that did not survive its creation.
    QPointer<QWidget> made(CreateListFormByName(QStringLiteral("TVxDBFormListPruebas")));
    UnregisterListFormClass(QStringLiteral("TVxDBFormListPruebas"));
    ASSERT_TRUE(made);
    auto* picker = dynamic_cast<TVxDBFormListPruebas*>(made.data());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->findChild<QWidget*>(QStringLiteral("PanelContainer")));
    EXPECT_TRUE(picker->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(picker->ActionSeleccionar->isEnabled());
    EXPECT_TRUE(picker->ActionSeleccionar->isVisible());
    delete picker;

    TVxDBFormListPruebas& f = Make();
    QLineEdit target;
    // TagString names the field to hand back and TagObject the widget that receives its value.
    // Together they describe the question the picker answers.
    f.TagString = QStringLiteral("Nombre");
    f.TagObject = &target;
    ASSERT_TRUE(Locate(QStringLiteral("0002")));
    EXPECT_EQ(f.vxGetCurrentValue(QStringLiteral("Nombre")).toString(), QStringLiteral("O'Brien"));
    // An unknown field gives an invalid QVariant and does not throw, so a caller can test the
    // answer.
    EXPECT_FALSE(f.vxGetCurrentValue(QStringLiteral("NoExiste")).isValid());
    f.show();
    // A double click in a picker chooses the row.
    emit f.wwDataGrid->doubleClicked(f.BindSourceDB->index(1, 0));
    // The value comes from the current row set by Locate and not from the index sent with the
    // signal: by Nombre, row 1 is Carla, while the answer is O'Brien.
    EXPECT_EQ(target.text(), QStringLiteral("O'Brien"));
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(f.Tag, raNone);
    // Hidden at once, freed when TimerFree fires.
    EXPECT_FALSE(f.isVisible());
    ASSERT_TRUE(f.TimerFree().IsActive());
    // The picker deletes itself, so the unique_ptr has to give it up or it would be deleted twice.
    // The QPointer only watches it.
    QPointer<TVxDBFormList> alive(form.release());
    // Carries out deletions already requested through deleteLater. The form surviving this shows
    // that none was requested before TimerFree fired.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive);
    EXPECT_TRUE(Manual(alive->TimerFree()).Fire());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

// A picker is a question put to the user: Escape closes it without a choice, as its close box does;
// a list in a tab of the main window is no question and stays.
TEST_F(FormListTest, EscapeClosesAPickerWithoutAChoice) {
    TVxDBFormListPruebas& f = Make();
    QLineEdit target;
    f.TagString = QStringLiteral("Nombre");
    f.TagObject = &target;
    ASSERT_TRUE(Locate(QStringLiteral("0002")));
    f.show();
    QTest::keyClick(f.wwDataGrid, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.ModalResult, 0);
    EXPECT_TRUE(target.text().isEmpty());
    // Closing without a choice must also free the form, so the timer is armed just as after a
    // choice.
    EXPECT_TRUE(f.TimerFree().IsActive());

    // Replaces the fixture's form, so f refers to a destroyed object from here on.
    TVxDBFormListPruebas& inTab = Make();
    inTab.setWindowFlag(Qt::WindowStaysOnTopHint, false);
    inTab.show();
    QTest::keyClick(inTab.wwDataGrid, Qt::Key_Escape);
    EXPECT_TRUE(inTab.isVisible());
}

// A caller without a tag object reads the choice in the form's close query.
TEST_F(FormListTest, PickerWithoutTagObjectAnswersInItsCloseQuery) {
    TVxDBFormListPruebas& f = Make();
    ASSERT_TRUE(Locate(QStringLiteral("0003")));
    QStringList seen;
    bool allow = false;
    // Notes the result and, only when something was chosen, the name in the current row, as a
    // caller without a tag object would read it.
    f.OnCloseQuery = [&](TVxDBFormList& sender, bool& canClose) {
        seen << QString::number(sender.ModalResult) + QLatin1Char('|') +
                    (sender.ModalResult == mrOk ? sender.vxGetCurrentValue(QStringLiteral("Nombre")).toString()
                                                : QString());
        canClose = allow;
    };
    f.show();
    // Refused: the form stays open and usable, with no result.
    f.ActionSeleccionar->trigger();
    EXPECT_EQ(seen, QStringList{QStringLiteral("1|Carla")});
    EXPECT_TRUE(f.isVisible());
    // The handler saw a result of 1, but a refusal takes it back to 0. Otherwise the open form
    // would look as if it had already been answered.
    EXPECT_EQ(f.ModalResult, 0);
    EXPECT_FALSE(f.TimerFree().IsActive());
    // Closed from the window's own button: asked with no result.
    f.close();
    EXPECT_EQ(seen.last(), QStringLiteral("0|"));
    allow = true;
    f.ActionSeleccionar->trigger();
    // Three questions in all: the refused choice, the refused close and the accepted choice.
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.last(), QStringLiteral("1|Carla"));
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_TRUE(f.TimerFree().IsActive());
}

// The header band as designed, and with the look the configuration gives it.
TEST_F(FormListTest, HeaderBandTakesTheConfiguredLook) {
    // Changes the configuration row and reopens its query. Both cases below do this before Make,
    // so the form is created with the new values in place.
    auto reload = [this](const char* sql) {
        Peer(QLatin1String(sql));
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    };
    reload(
        "UPDATE CONFIGURACION SET ImagenCabecera = NULL, ImagenFondoHeight = NULL, ColorCabeceraA = NULL,"
        " ColorCabeceraB = NULL, FuenteCabeceraLeft = NULL, FuenteCabeceraTop = NULL");
    {
        TVxDBFormListPruebas& f = Make();
        for (const char* name : {"UniPanelLogo", "ImageFondo", "UniImageLogo", "LabelInfo"}) {
            EXPECT_NE(f.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
        }
        // With all the settings empty, the band falls back to a height of 80 and a gradient from
        // white to light grey.
        EXPECT_EQ(f.UniPanelLogo->height(), 80);
        EXPECT_TRUE(f.UniPanelLogo->isAncestorOf(f.LabelInfo));
        const QGradient* gradient = f.ImageFondo->palette().brush(QPalette::Window).gradient();
        ASSERT_NE(gradient, nullptr);
        EXPECT_EQ(gradient->stops().front().second, QColor(Qt::white));
        EXPECT_EQ(gradient->stops().back().second, QColor(0xE0, 0xE0, 0xE0));
        EXPECT_EQ(f.LabelInfo->text(), QStringLiteral("Pruebas"));
    }
    // A 1x1 picture as logo, the band 90 high, red to blue, the caption at (12, 7) in 14 points.
    reload(
        "UPDATE CONFIGURACION SET ImagenCabecera = X'424D3A0000000000000036000000280000000100000001000000"
        "010018000000000004000000130B0000130B000000000000000000000000FF00', ImagenFondoHeight = 90,"
        " ColorCabeceraA = 255, ColorCabeceraB = 16711680, FuenteCabeceraSize = 14, FuenteCabeceraLeft = 12,"
        " FuenteCabeceraTop = 7");
    TVxDBFormListPruebas& f = Make();
    f.show();
    // Lets the pending layout run, since the positions and widths checked below are final only
    // after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.UniPanelLogo->height(), 90);
    EXPECT_FALSE(f.UniImageLogo->pixmap().isNull());
    // The logo takes its width from the picture, here a single pixel.
    EXPECT_EQ(f.UniImageLogo->width(), 1);
    const QGradient* gradient = f.ImageFondo->palette().brush(QPalette::Window).gradient();
    ASSERT_NE(gradient, nullptr);
    // The stored colour numbers keep red in the lowest byte: 255 is pure red, while 16711680, or
    // 0xFF0000, is blue. Reading them as Qt's RGB would swap the two ends of the gradient.
    EXPECT_EQ(gradient->stops().front().second, QColor(255, 0, 0));
    EXPECT_EQ(gradient->stops().back().second, QColor(0, 0, 255));
    // Laid out and shown, the caption keeps its place and its whole text fits.
    EXPECT_EQ(f.LabelInfo->pos(), QPoint(12, 7));
    EXPECT_EQ(f.LabelInfo->font().pointSize(), 14);
    EXPECT_GE(f.LabelInfo->width(), QFontMetrics(f.LabelInfo->font()).horizontalAdvance(QStringLiteral("Pruebas")));
    f.hide();
}

// The grid's columns as the user arranged them are what the chooser lists and the export writes; a
// signature column shows its picture.
TEST_F(FormListTest, ArrangedColumnsReachChooserAndExport) {
    // Added before Make because the form takes the titles and types of its columns from CAMPOS
    // when it is created.
    Peer(
        QStringLiteral("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Propiedades) VALUES "
                       "('PRUEBAS', 'Notas', 'Firma', 'Firma del cliente', '')"));
    TVxDBFormListPruebas& f = Make();
    QHeaderView* header = f.wwDataGrid->horizontalHeader();
    // moveSection works with positions on screen, which still equal the column numbers at this
    // point. Importe stands at 1, so Nombre moves from 2 to 0 and pushes ID_PRUEBAS and Importe
    // one place to the right.
    header->moveSection(f.BindSourceDB->ColumnOfField(QStringLiteral("Nombre")), 0);
    QStringList order;
    for (const ui::GridColumn& c : f.BindSourceDB->Columns()) {
        order << c.FieldName;
    }
    EXPECT_EQ(order, (QStringList{"Nombre", "ID_PRUEBAS", "Importe", "Notas"}));
    f.SpeedButtonConfigurar->click();
    ASSERT_EQ(f.wwListBoxColumns->count(), 4);
    for (int i = 0; i < 4; ++i) {
        // Each entry carries its field name as user data, so it can be matched with a column
        // whatever title is shown.
        EXPECT_EQ(f.wwListBoxColumns->item(i)->data(Qt::UserRole).toString(), order.at(i));
    }
    const ui::GridColumn* firma = f.BindSourceDB->VisibleColumn(f.BindSourceDB->ColumnOfField(QStringLiteral("Notas")));
    ASSERT_NE(firma, nullptr);
    EXPECT_TRUE(firma->Image);
    EXPECT_FALSE(f.BindSourceDB->Columns()[0].Image);

    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scoped(dialogs);
    // Does nothing, so that the export does not start a program on the desktop.
    const ShellOpener previousOpener = SetShellOpener([](const QUrl&) {});
    const QString file = dir.filePath(QStringLiteral("exp.txt"));
    dialogs.QueueFileName(file);
    f.MenuItemHTMLClick(QStringLiteral("Texto"));
    SetShellOpener(previousOpener);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    // Columns described in CAMPOS appear under their title, the others under their field name,
    // separated by tabs.
    EXPECT_EQ(lines[0], QStringLiteral("Nombre\tID_PRUEBAS\tImporte total\tFirma del cliente"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Ana\t0001\t"))) << lines[1].toStdString();
}

// A derived list that prints, the way document lists do.
class TVxDBFormListImprime : public TVxDBFormListPruebas {
    Q_OBJECT

public:
    using TVxDBFormListPruebas::TVxDBFormListPruebas;
    // Both handlers note the key of the current row where a real list would print or send, so a
    // test can tell which record the action reached.
    void ActionImprimirExecute() override { impresos << vxGetCurrentValue(QStringLiteral("ID_PRUEBAS")).toString(); }
    void ActionEnviarExecute() override { enviados << vxGetCurrentValue(QStringLiteral("ID_PRUEBAS")).toString(); }
    QStringList impresos;
    QStringList enviados;
};

TEST_F(FormListTest, DeclaredActionsTheirCaptionsAndTheWaitCursor) {
    TVxDBFormListPruebas& f = Make();
    struct Declared {
        const char* name;
        const char* caption;
        bool visible;
    };
    // The last two actions are hidden in the base form, which has nothing to print or send; a
    // derived list that overrides their handlers can show them.
    const Declared declared[] = {{"ActionBuscar", "Buscar", true},
                                 {"ActionConsultarRegistros", "Consultar número de registros", true},
                                 {"ActionAjustarGrid", "Ajustar rejilla de datos", true},
                                 {"ActionPrintGrid", "Imprimir listado...", true},
                                 {"ActionReminder", "Avisar", true},
                                 {"ActionExcel", "Exportar", true},
                                 {"ActionEnviar", "Enviar", false},
                                 {"ActionImprimir", "Imprimir", false}};
    const int rows = f.QueryMaster.RecordCount();
    for (const Declared& d : declared) {
        auto* action = f.findChild<QAction*>(QLatin1String(d.name));
        ASSERT_NE(action, nullptr) << d.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(d.caption)) << d.name;
        EXPECT_EQ(action->isVisible(), d.visible) << d.name;
        // Running any action turns the wait cursor on; in the base form these do nothing else.
        dm->vxLoadMask(QString(), false);
        // Makes sure the cursor is off before each action, so that the flag found afterwards was
        // set by this action and not by an earlier one.
        ASSERT_FALSE(dm->bLoading);
        action->trigger();
        EXPECT_TRUE(dm->bLoading) << d.name;
        EXPECT_EQ(f.Tag, raNone) << d.name;
        EXPECT_TRUE(f.PanelContainer->isEnabled()) << d.name;
        EXPECT_EQ(f.QueryMaster.RecordCount(), rows) << d.name;
    }
    dm->vxLoadMask(QString(), false);
    f.ActionRefrescar->trigger();
    EXPECT_TRUE(dm->bLoading);
    dm->vxLoadMask(QString(), false);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // Printing and sending reach a derived list's handlers, for its current row.
    TVxDBFormListImprime doc;
    // Moves away from the first row, so a handler that ignored the current row would record 0001
    // and fail.
    ASSERT_TRUE(doc.QueryMaster.Locate(QStringLiteral("ID_PRUEBAS"), QStringLiteral("0004")));
    doc.ActionImprimir->setVisible(true);
    doc.ActionImprimir->trigger();
    doc.ActionEnviar->trigger();
    EXPECT_EQ(doc.impresos, QStringList{QStringLiteral("0004")});
    EXPECT_EQ(doc.enviados, QStringList{QStringLiteral("0004")});
    dm->vxLoadMask(QString(), false);
}

// Where the windows open: the edit form centred on the main window its list is shown in, inside the
// screen; a picker window centred on the window that asked for it and held inside the screen even
// when it asks for more than the screen has.
TEST_F(FormListTest, EditFormsAndPickersOpenCentredInsideTheScreen) {
    TVxDBFormListPruebas& f = Make();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    auto* layout = new QVBoxLayout(&main);
    layout->addWidget(f.PanelContainer);  // as a tab of the main window holds it
    main.resize(area.width() / 2, area.height() / 2);
    // Puts the window towards the lower right, so a form centred on the screen would fail. On an
    // area 1920 wide the window covers 940 to 1900 with its centre at 1420, and an edit form 480
    // wide still fits around that point.
    main.move(area.left() + area.width() / 2 - 20, area.top() + area.height() / 2 - 20);
    main.show();
    // The frame drawn by the window system is known only once the window is really on screen, and
    // the comparisons below use frame geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    f.edit->resize(area.width() / 4, area.height() / 4);
    f.DataSetInsert1->trigger();
    ASSERT_TRUE(f.edit->isVisible());
    // Halving odd widths and heights can shift a centre slightly, so up to 2 pixels, added over
    // both axes, are accepted.
    const auto within = [](const QPoint& a, const QPoint& b) {
        return (a - b).manhattanLength() <= 2;
    };
    EXPECT_TRUE(within(f.edit->frameGeometry().center(), main.frameGeometry().center()))
        << f.edit->frameGeometry().center().x() << "," << f.edit->frameGeometry().center().y() << " vs "
        << main.frameGeometry().center().x() << "," << main.frameGeometry().center().y();
    EXPECT_TRUE(area.contains(f.edit->frameGeometry()))
        << f.edit->frameGeometry().x() << "," << f.edit->frameGeometry().y();
    Press(f.edit->ButtonCancel);

    // A picker bigger than the screen.
    auto picker = std::make_unique<TVxDBFormListPruebas>();
    // The flags are passed along because setParent without them would drop the window flags,
    // turning the picker into a child drawn inside main.
    picker->setParent(&main, Qt::Window | Qt::WindowStaysOnTopHint);
    picker->resize(area.width() + 300, area.height() + 200);
    picker->show();
    EXPECT_TRUE(area.contains(picker->frameGeometry()))
        << picker->frameGeometry().width() << "x" << picker->frameGeometry().height() << " in " << area.width() << "x"
        << area.height();
    // The picker is also a Qt child of main. Deleting it first takes it out of main's children, so
    // it is not deleted a second time.
    picker.reset();
    auto small = std::make_unique<TVxDBFormListPruebas>();
    small->setParent(&main, Qt::Window | Qt::WindowStaysOnTopHint);
    small->resize(area.width() / 3, area.height() / 3);
    small->show();
    EXPECT_TRUE(within(small->frameGeometry().center(), main.frameGeometry().center()));
    small.reset();
    // The panel is now a child of main, which would delete it at the end of this scope while the
    // list form still refers to it, so it goes back to the form first.
    f.PanelContainer->setParent(&f);
}

}  // namespace
}  // namespace vx

#include "form_list_test.moc"
