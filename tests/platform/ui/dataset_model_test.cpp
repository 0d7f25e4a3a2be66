/*
 * Tests the table model that shows a dataset in Qt views, from the display text of single values
 * to whole grids wired with AttachGrid and BindColumnChooser. The GridTest fixture builds a small
 * SQLite file with three rows and opens a query on it, but leaves the model unattached so that a
 * test can choose its own dataset. Traffic runs both ways: cursor moves, edits and reopens of the
 * dataset reach the views through the model, while selected rows, edited cells and dragged titles
 * go back from the views.
 */
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/peer.h"
#include "platform/data/query.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"
#include "ui_test_app.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QHeaderView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace vx::ui {
namespace {

// A null value gives an empty text whatever its format. A date with time drops the time part when
// it is exactly midnight, and a boolean format holds the text for true and the text for false,
// split by a semicolon.
TEST(FieldDisplayTextTest, SpanishNumbersAndDates) {
    struct Case {
        FieldType Type;
        QVariant Value;
        const char* Format;
        const char* Expected;
    };
    // Patterns are written with a comma for groups and a point for decimals, and the result has
    // them the Spanish way round. Semicolons split a pattern into positive, negative and zero
    // parts. With an empty negative part, -1234.5 uses the first part with a minus sign and gives
    // "-1.234,50 €", while 0.0 takes the quoted empty text and shows nothing. A percent sign is
    // only text here: 21.0 gives "21 %", not "2100 %".
    const Case cases[] = {
        {FieldType::Float, 1234.5, "#,##0.00 €", "1.234,50 €"},
        {FieldType::Float, -1234.5, "#,##0.00 €;;\"\"", "-1.234,50 €"},
        {FieldType::Float, 0.0, "#,##0.00 €;;\"\"", ""},
        {FieldType::Float, 21.0, "#0.## %", "21 %"},
        {FieldType::Float, 5.5, "", "5,5"},
        {FieldType::Currency, 1000000.0, "#,##0.00", "1.000.000,00"},
        {FieldType::Integer, qlonglong(1234), "", "1234"},
        {FieldType::Integer, qlonglong(1234), "#,##0", "1.234"},
        {FieldType::Date, QDate(2024, 3, 1), "", "01/03/2024"},
        {FieldType::Date, QDate(2024, 3, 1), "dd/mm/yyyy", "01/03/2024"},
        {FieldType::DateTime, QDateTime(QDate(2024, 12, 31), QTime(0, 0)), "", "31/12/2024"},
        {FieldType::DateTime, QDateTime(QDate(2024, 12, 31), QTime(9, 5, 7)), "", "31/12/2024 09:05:07"},
        {FieldType::Boolean, true, "", "Sí"},
        {FieldType::Boolean, false, "Activo;Inactivo", "Inactivo"},
        {FieldType::String, QStringLiteral("O'Brien"), "", "O'Brien"},
        {FieldType::Float, QVariant(), "#,##0.00", ""},
        {FieldType::Date, QVariant(), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldDisplayText(c.Type, c.Value, QString::fromUtf8(c.Format)), QString::fromUtf8(c.Expected))
            << FieldTypeName(c.Type).toStdString() << " " << c.Value.toString().toStdString() << " " << c.Format;
    }
}

// A list grid over a real database file, as a list form has it.
class GridTest : public test::UiTest {
protected:
    // The order matters: the file must exist before the connection opens it, and the display
    // formats belong to the fields that Open makes, so they are set last.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        // The rows cover the awkward values: a zero balance with a null date, and a negative
        // balance with a null boolean and an apostrophe in the name.
        test::MakeDatabase(
            file,
            QStringLiteral(
                "CREATE TABLE CLIENTES (ID_CLIENTES VARCHAR(6) PRIMARY KEY, Nombre VARCHAR(50), Saldo REAL, ConRE BIT,"
                "  Alta DATE);"
                "INSERT INTO CLIENTES VALUES ('0001', 'Ana', 1234.5, 1, '2024-03-01');"
                "INSERT INTO CLIENTES VALUES ('0002', 'Luis', 0, 0, NULL);"
                "INSERT INTO CLIENTES VALUES ('0003', 'O''Brien', -7.25, NULL, '2023-12-31');"));
        connection.SetDatabase(file);
        connection.Open();
        query.SetConnection(&connection);
        query.CachedUpdates = true;  // a list grid never writes to the database
        query.SetSQL(QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES"));
        query.Open();
        query.FieldByName(QStringLiteral("Saldo"))->DisplayFormat = QStringLiteral("#,##0.00 €;;\"\"");
        query.FieldByName(QStringLiteral("Alta"))->DisplayFormat = QStringLiteral("dd/mm/yyyy");
    }
    // Looks the column up by field name on each call, so the checks go on reading the right cell
    // after columns are hidden or moved.
    QString Cell(int row, const char* field) {
        const int column = model.ColumnOfField(QLatin1String(field));
        return model.data(model.index(row, column)).toString();
    }

    // The directory is declared first so that it is destroyed last, after the model, the query and
    // the connection that has the file open.
    QTemporaryDir dir;
    QString file;
    Connection connection;
    Query query;
    DataSetTableModel model;
};

TEST_F(GridTest, ShowsRowsAndColumnsWithSpanishFormats) {
    // The tester checks the model's answers and signals and aborts on the first breach. It is made
    // before SetDataSet so that it also watches the dataset being attached.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSet(&query);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID_CLIENTES"));
    EXPECT_EQ(Cell(0, "Saldo"), QStringLiteral("1.234,50 €"));
    EXPECT_EQ(Cell(1, "Saldo"), QString()) << "zero shows as nothing with this pattern";
    EXPECT_EQ(Cell(2, "Saldo"), QStringLiteral("-7,25 €"));
    EXPECT_EQ(Cell(0, "Alta"), QStringLiteral("01/03/2024"));
    EXPECT_EQ(Cell(1, "Alta"), QString());
    EXPECT_EQ(Cell(2, "Nombre"), QStringLiteral("O'Brien"));
    const QModelIndex re = model.index(0, model.ColumnOfField(QStringLiteral("ConRE")));
    EXPECT_EQ(model.data(re, Qt::CheckStateRole).toInt(), Qt::Checked);
    // A null boolean shows as an unchecked box.
    EXPECT_EQ(model.data(re.siblingAtRow(2), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // ValueRole gives the number itself, where the display role gives "1.234,50 €". Column 2 is
    // Saldo in the table's own order.
    EXPECT_EQ(model.data(model.index(0, 2), DataSetTableModel::ValueRole).toDouble(), 1234.5);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable) << "read-only unless asked";

    // Reopening with another statement gives the new columns.
    query.Close();
    // The model stays attached throughout: without another SetDataSet it goes from five columns to
    // one, and a closed query leaves it with no rows.
    query.SetSQL(QStringLiteral("SELECT Nombre FROM CLIENTES WHERE ID_CLIENTES = :ID"));
    query.ParamByName(QStringLiteral("ID")).SetAsString(QStringLiteral("0002"));
    query.Open();
    ASSERT_EQ(model.columnCount(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(Cell(0, "Nombre"), QStringLiteral("Luis"));
    query.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(GridTest, ViewRowAndDatasetCursorFollowEachOther) {
    model.SetDataSet(&query);
    QTableView view;
    AttachGrid(view, model);
    EXPECT_EQ(view.currentIndex().row(), 0);

    // Dataset records count from 1 and model rows from 0, so row 2 is record 3.
    view.setCurrentIndex(model.index(2, 1));
    EXPECT_EQ(query.RecNo(), 3);
    EXPECT_EQ(query.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("O'Brien"));

    query.Prior();
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(view.currentIndex().column(), 1) << "the column stays where the user had it";
    query.First();
    EXPECT_EQ(view.currentIndex().row(), 0);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(0, QModelIndex()));

    // After a reload (new row count) the view is put back on the cursor's row.
    query.Close();
    query.SetSQL(QStringLiteral("SELECT * FROM CLIENTES WHERE ID_CLIENTES > '0001' ORDER BY ID_CLIENTES"));
    query.Open();
    // Two rows are left, so the last record is number 2 and the view must stand on row 1, not on a
    // row remembered from the earlier result.
    query.Last();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(view.currentIndex().row(), 1);
}

TEST_F(GridTest, FieldChangeUpdatesTheCellAndInsertShowsTheNewRow) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSet(&query);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Record 2 is Luis, with a balance of 0, which this format shows as empty text.
    query.SetRecNo(2);
    query.Edit();
    query.FieldByName(QStringLiteral("Saldo"))->SetAsFloat(99.5);
    ASSERT_GE(changed.count(), 1);
    // The last signal is read because starting the edit may already have announced a change. Its
    // first argument is the top left cell of the changed range.
    const QModelIndex cell = changed.last().at(0).toModelIndex();
    EXPECT_EQ(cell.row(), 1);
    EXPECT_EQ(cell.column(), model.ColumnOfField(QStringLiteral("Saldo")));
    EXPECT_EQ(Cell(1, "Saldo"), QStringLiteral("99,50 €")) << "shown before the post";
    // The stored 0 comes back, so the cell is empty again instead of showing 99,50 €.
    query.Cancel();
    EXPECT_EQ(Cell(1, "Saldo"), QString()) << "cancel shows the stored value again";

    // The count goes from 3 to 4 as soon as the insert starts. The post turns the pending row into
    // a stored one, so it must not be counted a second time.
    query.Append();
    EXPECT_EQ(model.rowCount(), 4) << "the row being inserted is shown";
    query.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("0004"));
    query.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Zoe"));
    EXPECT_EQ(Cell(3, "Nombre"), QStringLiteral("Zoe"));
    query.Post();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.CurrentRow(), 3);
    // The cursor is still on the posted row, so it is the new row that goes.
    query.Delete();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM CLIENTES")), QStringLiteral("3"));
}

// The model shares the dataset's stored rows and keeps as values only the row being edited or inserted:
// a row inserted in the middle moves the rows after it down, and each row still shows its own values.
TEST_F(GridTest, RowInsertedInTheMiddleMovesTheRowsAfterIt) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSet(&query);
    // The cursor goes to Luis, and Insert puts the new row in front of him. Eva takes row 1, Luis
    // moves to row 2 and O'Brien to row 3.
    query.First();
    query.Next();
    query.Insert();
    ASSERT_EQ(model.rowCount(), 4);
    query.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("0007"));
    query.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Eva"));
    const std::vector<const char*> before = {"Ana", "Eva", "Luis", "O'Brien"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Cell(row, "Nombre"), QString::fromUtf8(before[size_t(row)])) << "row " << row;
    }
    // While the insert is pending, grid row 3 stands for the dataset's third stored row. Reading
    // the stored rows by grid row would run past the end here.
    EXPECT_EQ(Cell(3, "Saldo"), QStringLiteral("-7,25 €"));
    EXPECT_EQ(Cell(1, "Saldo"), QString()) << "the new row has no balance yet";
    // With the pending row gone, the rows after it move back up by one place.
    query.Cancel();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Cell(1, "Nombre"), QStringLiteral("Luis"));
    EXPECT_EQ(Cell(2, "Nombre"), QStringLiteral("O'Brien"));

    // An edit shows on its row only, and goes on showing after the post.
    query.Last();
    query.Edit();
    query.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Óscar"));
    EXPECT_EQ(Cell(2, "Nombre"), QStringLiteral("Óscar"));
    EXPECT_EQ(Cell(1, "Nombre"), QStringLiteral("Luis"));
    query.Post();
    EXPECT_EQ(Cell(2, "Nombre"), QStringLiteral("Óscar"));
    EXPECT_EQ(Cell(0, "Saldo"), QStringLiteral("1.234,50 €"));
}

TEST_F(GridTest, DisabledControlsPauseTheModelAndEnablingRefreshesIt) {
    model.SetDataSet(&query);
    // Four signals are watched because the steps below would raise different ones: edits, inserts,
    // a full reset and cursor moves.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rows(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy current(&model, &DataSetTableModel::CurrentRowChanged);

    query.DisableControls();
    query.Last();
    query.Edit();
    query.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Otro"));
    query.Post();
    query.Append();
    query.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("0009"));
    query.Post();
    // With controls disabled the dataset changes but the model announces nothing, and its row
    // count has to agree with that silence: a view told of three rows must not meet a fourth.
    EXPECT_EQ(changed.count() + reset.count() + rows.count() + current.count(), 0);
    EXPECT_EQ(model.rowCount(), 3) << "the views keep what they were told";
    // The dataset already holds Otro in this row, yet the model still answers with the value from
    // before the pause.
    EXPECT_EQ(Cell(2, "Nombre"), QStringLiteral("O'Brien"));

    // Everything missed is caught up with at once by a reset: the appended row makes four, and the
    // cursor stands on it, at row 3.
    query.EnableControls();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(Cell(2, "Nombre"), QStringLiteral("Otro"));
    EXPECT_EQ(model.CurrentRow(), 3);
    EXPECT_GE(reset.count(), 1);
}

TEST_F(GridTest, RefreshUnderDisabledControlsKeepsValidColumns) {
    model.SetDataSet(&query);
    query.Refresh();  // closes and reopens with controls disabled: fields are made again
    EXPECT_EQ(model.rowCount(), 3);
    // Reading a cell checks that the model uses the fields made by the reopen and not those of the
    // first open, which are gone.
    EXPECT_EQ(Cell(0, "Nombre"), QStringLiteral("Ana"));
}

// Moving the grid posts the pending edit; a refused post must leave cursor and view together and tell
// the user, not escape through Qt's signal.
TEST_F(GridTest, RefusedPostWhenMovingKeepsTheRowAndShowsTheError) {
    // The scripted service records each dialog instead of showing it. The scope is declared after
    // it, so the scope ends while the service still exists.
    ScriptedDialogService dialogs;
    ScopedDialogService scope(dialogs);
    connection.ExecSQL(
        QStringLiteral("CREATE TABLE FAMILIAS (ID_FAMILIAS VARCHAR(3) PRIMARY KEY,"
                       " Nombre VARCHAR(50) NOT NULL)"));
    connection.ExecSQL(QStringLiteral("INSERT INTO FAMILIAS VALUES ('001', 'Uno'), ('002', 'Dos')"));
    // This query is destroyed before the fixture's model, which therefore has to let go of a
    // dataset that disappears.
    Query live(&connection);  // writes each post to the database
    live.SetSQL(QStringLiteral("SELECT * FROM FAMILIAS ORDER BY ID_FAMILIAS"));
    live.Open();
    model.SetDataSet(&live);
    QTableView view;
    AttachGrid(view, model);
    live.Edit();
    // The null is only pending here. The NOT NULL column refuses it when the row is posted.
    live.FieldByName(QStringLiteral("Nombre"))->Clear();

    // Selecting row 1 makes the dataset post before it moves. The post fails, so the cursor stays
    // on record 1 with the edit still open, the view returns to row 0, and the user gets exactly
    // one error.
    view.setCurrentIndex(model.index(1, 0));
    EXPECT_EQ(live.RecNo(), 1);
    EXPECT_EQ(live.State(), DataSetState::Edit);
    EXPECT_EQ(view.currentIndex().row(), 0);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].Message, MessageKind::Error);
    // The file is queried directly, so this shows what was really stored and not what the dataset
    // holds in memory.
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT Nombre FROM FAMILIAS WHERE ID_FAMILIAS = '001'")),
              QStringLiteral("Uno"));

    // The edit is still open, so filling in the name is enough. The same move now posts the row
    // and goes on to record 2.
    live.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Primera"));
    view.setCurrentIndex(model.index(1, 0));
    EXPECT_EQ(live.RecNo(), 2);
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT Nombre FROM FAMILIAS WHERE ID_FAMILIAS = '001'")),
              QStringLiteral("Primera"));
}

TEST_F(GridTest, TitleClicksAskForSortingAndToggleTheDirection) {
    model.SetDataSet(&query);
    QTableView view;
    AttachGrid(view, model);
    QSignalSpy sort(&model, &DataSetTableModel::SortRequested);
    const int nombre = model.ColumnOfField(QStringLiteral("Nombre"));
    const int saldo = model.ColumnOfField(QStringLiteral("Saldo"));
    // The signal is emitted directly, in place of a mouse click on the title.
    emit view.horizontalHeader()->sectionClicked(nombre);
    emit view.horizontalHeader()->sectionClicked(nombre);
    emit view.horizontalHeader()->sectionClicked(saldo);
    emit view.horizontalHeader()->sectionClicked(nombre);
    ASSERT_EQ(sort.count(), 4);
    // A repeated click on one title turns the direction round, and a click on another title starts
    // at true. Coming back to Nombre starts at true again, because only the latest column is
    // remembered.
    const std::pair<const char*, bool> expected[] = {
        {"Nombre", true}, {"Nombre", false}, {"Saldo", true}, {"Nombre", true}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sort.at(i).at(0).toString(), QLatin1String(expected[i].first)) << i;
        EXPECT_EQ(sort.at(i).at(1).toBool(), expected[i].second) << i;
    }
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), nombre);
    EXPECT_EQ(model.rowCount(), 3) << "the model itself does not reorder";
    EXPECT_EQ(Cell(0, "Nombre"), QStringLiteral("Ana"));
}

TEST_F(GridTest, ColumnChooserHidesAndShowsColumns) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSet(&query);
    // The field already has a column, so AddColumn gives that column the new title in its place
    // and the count stays at five.
    model.AddColumn(QStringLiteral("Nombre"), QStringLiteral("Nombre del cliente"));
    QListWidget chooser;
    BindColumnChooser(chooser, model);
    ASSERT_EQ(chooser.count(), 5);
    EXPECT_EQ(chooser.item(1)->text(), QStringLiteral("Nombre del cliente"));
    EXPECT_EQ(chooser.item(1)->data(Qt::UserRole).toString(), QStringLiteral("Nombre"));
    EXPECT_EQ(chooser.item(1)->checkState(), Qt::Checked);

    // The chooser goes on listing all the columns while the model counts only the shown ones.
    // Hiding column 1 moves Saldo from column 2 to 1, so column numbers taken earlier no longer
    // hold.
    chooser.item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.ColumnOfField(QStringLiteral("Nombre")), -1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Saldo"));

    for (int i = 0; i < chooser.count(); ++i) {
        chooser.item(i)->setCheckState(Qt::Unchecked);
    }
    EXPECT_EQ(model.columnCount(), 0) << "every column hidden: an empty grid";
    // Nombre is item 1 in the chooser but becomes column 0 of the model, as the only one shown.
    chooser.item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(Cell(0, "Nombre"), QStringLiteral("Ana"));

    // The choice survives a reopen of the same query.
    query.Close();
    query.Open();
    // The reopen makes the fields again, but the columns hidden before must not come back with
    // them.
    EXPECT_EQ(model.columnCount(), 1);
}

TEST_F(GridTest, EditableGridWritesThroughTheDataset) {
    ScriptedDialogService dialogs;
    ScopedDialogService scope(dialogs);
    model.SetDataSet(&query);
    model.SetEditable(true);
    const int saldo = model.ColumnOfField(QStringLiteral("Saldo"));
    const QModelIndex cell = model.index(2, saldo);
    EXPECT_TRUE(model.flags(cell) & Qt::ItemIsEditable);
    // The text to edit has the decimal comma but neither the currency sign nor the display
    // pattern, so that it can be typed over and read back.
    EXPECT_EQ(model.data(cell, Qt::EditRole).toString(), QStringLiteral("-7,25"));
    // The text is read with a decimal comma, so "12,5" becomes 12.5. The value goes into the
    // dataset's open edit and is not posted yet.
    ASSERT_TRUE(model.setData(cell, QStringLiteral("12,5")));
    EXPECT_EQ(query.RecNo(), 3) << "editing a cell moves the cursor to its row";
    EXPECT_EQ(query.State(), DataSetState::Edit);
    EXPECT_EQ(query.FieldByName(QStringLiteral("Saldo"))->AsFloat(), 12.5);
    EXPECT_FALSE(model.setData(cell, QStringLiteral("doce"))) << "not a number: refused";
    EXPECT_EQ(query.FieldByName(QStringLiteral("Saldo"))->AsFloat(), 12.5);
    ASSERT_TRUE(model.setData(cell, QString()));
    EXPECT_TRUE(query.FieldByName(QStringLiteral("Saldo"))->IsNull()) << "empty text is null";

    // Row 2 still has an open edit with a null balance. Writing to a cell of row 1 moves the
    // cursor, and that move posts the edit first.
    const QModelIndex re = model.index(1, model.ColumnOfField(QStringLiteral("ConRE")));
    ASSERT_TRUE(model.setData(re, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(query.RecNo(), 2) << "moving on posted the previous row";
    EXPECT_TRUE(query.FieldByName(QStringLiteral("ConRE"))->AsBoolean());
    query.Post();
    EXPECT_EQ(model.data(re, Qt::CheckStateRole).toInt(), Qt::Checked);
    // The refused text "doce" was reported by the return value alone, without a dialog.
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(GridTest, UserColumnsMoveAndTakeTheirWidth) {
    model.SetDataSet(&query);
    QTableView view;
    AttachGrid(view, model);
    // The field name is matched without regard to letter case. The width is set after the grid is
    // attached, so it has to reach a view that already exists.
    model.MoveColumn(QStringLiteral("alta"), 0);
    model.SetColumnWidth(QStringLiteral("Alta"), 123);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Alta"));
    EXPECT_EQ(Cell(0, "Alta"), QStringLiteral("01/03/2024"));
    EXPECT_EQ(view.columnWidth(0), 123);
    // The five fields take columns 0 to 4, so the added column gets number 5. A field name that
    // the dataset lacks is accepted.
    EXPECT_EQ(model.AddColumn(QStringLiteral("NoExiste"), QStringLiteral("Vacía")), 5);
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.data(model.index(0, 5)), QVariant()) << "a column without its field shows nothing";
}

// Gives the model's own column order, hidden columns included, which the checks below rely on to
// see where a hidden column stands.
QStringList FieldOrder(const DataSetTableModel& model) {
    QStringList names;
    for (const GridColumn& c : model.Columns()) {
        names << c.FieldName;
    }
    return names;
}

// A title dragged to another place moves the model's column: the model's order is the grid's order,
// the header maps one to one again, widths stay with their columns and hidden columns keep their place.
TEST_F(GridTest, DraggedTitleMovesTheModelColumn) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSet(&query);
    QTableView view;
    AttachGrid(view, model);
    QListWidget chooser;
    BindColumnChooser(chooser, model);
    QHeaderView* header = view.horizontalHeader();
    ASSERT_TRUE(header->sectionsMovable());
    // The width is set through the header, as a user would drag it, and then has to follow Saldo
    // through each move.
    header->resizeSection(model.ColumnOfField(QStringLiteral("Saldo")), 151);

    struct Move {
        const char* field;
        int to;
        const char* order;
    };
    // The moves build on one another: each starts from the order that the one before left. Saldo
    // goes from column 3 to 0 and then from 0 to 4.
    const Move moves[] = {
        {"Saldo", 0, "Saldo,ID_CLIENTES,Nombre,ConRE,Alta"},   // to the left
        {"Saldo", 4, "ID_CLIENTES,Nombre,ConRE,Alta,Saldo"},   // to the right end
        {"Nombre", 1, "ID_CLIENTES,Nombre,ConRE,Alta,Saldo"},  // onto itself: nothing
        {"ID_CLIENTES", 2, "Nombre,ConRE,ID_CLIENTES,Alta,Saldo"},
    };
    for (const Move& m : moves) {
        // moveSection takes positions on screen, while ColumnOfField gives a model column. The two
        // agree only because each move ends with the header mapping one to one again, which the
        // loop below checks.
        header->moveSection(model.ColumnOfField(QLatin1String(m.field)), m.to);
        EXPECT_EQ(FieldOrder(model).join(QLatin1Char(',')), QLatin1String(m.order)) << m.field << " to " << m.to;
        for (int i = 0; i < header->count(); ++i) {
            EXPECT_EQ(header->logicalIndex(i), i) << m.field;
        }
        EXPECT_EQ(model.ColumnOfField(QLatin1String(m.field)), m.to);
        EXPECT_EQ(header->sectionSize(model.ColumnOfField(QStringLiteral("Saldo"))), 151) << m.field;
    }
    // The chooser lists the columns in the grid's order.
    ASSERT_EQ(chooser.count(), 5);
    for (int i = 0; i < chooser.count(); ++i) {
        EXPECT_EQ(chooser.item(i)->data(Qt::UserRole).toString(), FieldOrder(model).at(i));
    }
    // With a column hidden, a move among the shown ones leaves it where it was.
    model.SetColumnVisible(QStringLiteral("ConRE"), false);
    // The shown columns are Nombre, ID_CLIENTES, Alta and Saldo, so Saldo moves from position 3 to
    // 0. ConRE stays right after Nombre in the full order and is item 2 of the chooser, still
    // unchecked.
    header->moveSection(model.ColumnOfField(QStringLiteral("Saldo")), 0);
    EXPECT_EQ(FieldOrder(model).join(QLatin1Char(',')), QStringLiteral("Saldo,Nombre,ConRE,ID_CLIENTES,Alta"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Saldo"));
    EXPECT_EQ(Cell(2, "Saldo"), QStringLiteral("-7,25 €"));
    EXPECT_EQ(chooser.item(2)->checkState(), Qt::Unchecked);
}

// A column marked as a picture shows the bytes of its field as an image and no text.
TEST_F(GridTest, ImageColumnShowsThePicture) {
    QImage signature(30, 10, QImage::Format_RGB32);
    signature.fill(Qt::blue);
    QByteArray png;
    // The buffer writes into png, so the picture is encoded in memory as the bytes a blob field
    // would hold.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(signature.save(&buffer, "PNG"));
    ClientDataSet cds;
    FieldDef id;
    id.Name = QStringLiteral("ID");
    FieldDef firma;
    firma.Name = QStringLiteral("Firma");
    firma.DataType = FieldType::Blob;
    cds.FieldDefs = {id, firma};
    cds.CreateDataSet();
    // One row has a real picture, one a null and one has bytes that are not an image.
    for (const QVariant& bytes : {QVariant(png), QVariant(), QVariant(QByteArray("no es una imagen"))}) {
        cds.Append();
        // The row being inserted is not counted yet: the first one sees a count of 0 and gets the
        // ID "1", as checked further down.
        cds.FieldByName(QStringLiteral("ID"))->SetAsString(QString::number(cds.RecordCount() + 1));
        cds.FieldByName(QStringLiteral("Firma"))->SetValue(bytes);
        cds.Post();
    }
    model.SetDataSet(&cds);
    QTableView view;
    AttachGrid(view, model);
    const int column = model.ColumnOfField(QStringLiteral("Firma"));
    ASSERT_GE(column, 0);
    EXPECT_FALSE(model.data(model.index(0, column), DataSetTableModel::ImageRole).isValid()) << "not marked yet";
    // A blob column is not taken for a picture by itself; it has to be marked. The picture is then
    // given by the decoration role as well as by ImageRole.
    model.SetColumnImage(QStringLiteral("Firma"), true);
    const QVariant image = model.data(model.index(0, column), DataSetTableModel::ImageRole);
    ASSERT_TRUE(image.canConvert<QPixmap>());
    const QPixmap pixmap = image.value<QPixmap>();
    EXPECT_EQ(pixmap.size(), QSize(30, 10));
    EXPECT_EQ(pixmap.toImage().pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(model.data(model.index(0, column), Qt::DecorationRole).value<QPixmap>().size(), QSize(30, 10));
    EXPECT_TRUE(model.data(model.index(0, column), Qt::DisplayRole).toString().isEmpty());
    // No picture, or bytes that are none: an empty cell, no failure.
    EXPECT_FALSE(model.data(model.index(1, column), DataSetTableModel::ImageRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, column), DataSetTableModel::ImageRole).isValid());
    EXPECT_EQ(model.data(model.index(0, model.ColumnOfField(QStringLiteral("ID")))).toString(), QStringLiteral("1"));
    // The grid draws it into the cell.
    view.resize(300, 200);
    // The cell is larger than the picture of 30 by 10, and the shot starts out white, so a pure
    // blue pixel at the cell's centre shows that the picture was drawn there.
    view.setColumnWidth(column, 60);
    view.setRowHeight(0, 20);
    QPixmap shot(view.viewport()->size());
    shot.fill(Qt::white);
    view.viewport()->render(&shot);
    const QRect cell = view.visualRect(model.index(0, column));
    EXPECT_EQ(shot.toImage().pixelColor(cell.center()), QColor(Qt::blue));
}

// A client dataset shows its rows filtered and ordered; the grid shows them the same way.
TEST_F(GridTest, ClientDataSetFilterAndOrderShowAsTheDatasetHasThem) {
    ClientDataSet cds;
    FieldDef n;
    n.Name = QStringLiteral("Numero");
    n.DataType = FieldType::Integer;
    FieldDef importe;
    importe.Name = QStringLiteral("Importe");
    importe.DataType = FieldType::Float;
    cds.FieldDefs = {n, importe};
    cds.CreateDataSet();
    // The rows are added out of order on purpose, as 3, 1, 2, so that the sorting below has
    // something to change.
    for (const auto& [num, amount] : {std::pair{3, 30.5}, std::pair{1, 10.0}, std::pair{2, 2000.0}}) {
        cds.Append();
        cds.FieldByName(QStringLiteral("Numero"))->SetAsInteger(num);
        cds.FieldByName(QStringLiteral("Importe"))->SetAsFloat(amount);
        cds.Post();
    }
    DataSetTableModel grid(&cds);
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Order and filter are set after the grid is attached, so the model has to follow the change.
    // Sorted by Numero, the last row is number 3 with its amount of 30.5.
    cds.SetIndexFieldNames(QStringLiteral("Numero"));
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.data(grid.index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(grid.data(grid.index(2, 1)).toString(), QStringLiteral("30,5"));
    cds.SetFilter(QStringLiteral("Numero = 2"));
    cds.SetFiltered(true);
    ASSERT_EQ(grid.rowCount(), 1);
    // The filter leaves record 2 as row 0. Its field has no display format, so 2000 appears
    // without a group separator.
    EXPECT_EQ(grid.data(grid.index(0, 1)).toString(), QStringLiteral("2000"));
}

TEST_F(GridTest, DestroyedDatasetEmptiesTheModel) {
    // The query is held by pointer so that it can be destroyed while the model still shows it. A
    // model that kept the dead pointer would read freed memory on the next row count.
    auto q = std::make_unique<Query>(&connection);
    q->SetSQL(QStringLiteral("SELECT * FROM CLIENTES"));
    q->Open();
    DataSetTableModel grid(q.get());
    EXPECT_EQ(grid.rowCount(), 3);
    q.reset();
    EXPECT_EQ(grid.DataSet(), nullptr);
    EXPECT_EQ(grid.rowCount(), 0);
}

// A column without a width of its own is as wide as its title, so the title is read whole (a title
// wider than the default width was cut at both ends); a column with a width keeps it, and a width the
// user gives a column stays after the rows are read again.
TEST_F(GridTest, ColumnsAreAsWideAsTheirTitles) {
    model.SetDataSet(&query);
    QTableView view;
    view.resize(900, 300);
    std::vector<GridColumn> columns(3);
    columns[0].FieldName = QStringLiteral("ID_CLIENTES");
    columns[0].Title = QStringLiteral("Código");
    columns[1].FieldName = QStringLiteral("Nombre");
    columns[1].Title = QStringLiteral("Nombre comercial del cliente");
    columns[2].FieldName = QStringLiteral("Saldo");
    columns[2].Title = QStringLiteral("Saldo pendiente de cobro a fin de mes");
    // This width is narrower than the title on purpose: a width that was given wins over the width
    // of the text.
    columns[2].Width = 60;
    model.SetColumns(columns);
    AttachGrid(view, model);
    QHeaderView* header = view.horizontalHeader();
    const int nameColumn = model.ColumnOfField(QStringLiteral("Nombre"));
    const int need = header->fontMetrics().horizontalAdvance(QStringLiteral("Nombre comercial del cliente"));
    // The section must be wider than the bare text, since the header also needs room for its
    // margins.
    EXPECT_GT(header->sectionSize(nameColumn), need);
    EXPECT_EQ(header->sectionSize(model.ColumnOfField(QStringLiteral("ID_CLIENTES"))), header->defaultSectionSize())
        << "a short title keeps the default width";
    EXPECT_EQ(header->sectionSize(model.ColumnOfField(QStringLiteral("Saldo"))), 60);
    // 50 is less than the title needs, so a reopen that fitted the column to its title again would
    // be noticed.
    header->resizeSection(nameColumn, 50);
    query.Close();
    query.Open();
    EXPECT_EQ(header->sectionSize(nameColumn), 50) << "the user's width stays";
}

}  // namespace
}  // namespace vx::ui
