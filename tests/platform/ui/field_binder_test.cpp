/*
 * Exercises the two-way link between dataset fields and Qt editors: a record move or field change
 * refreshes the editors, and an editor's own signal or UpdateRecord writes back, putting the
 * dataset in edit state when auto edit allows it. The fixture binds one editor of each kind to a
 * dataset of two records, and the tests drive them through signals or simulated keys. Further
 * tests cover the key filter, which turns a typed point into a decimal comma and lets Enter move
 * the focus, both in forms and in grid cell editors. Texts are expected in Spanish number format.
 */
#include "platform/data/client_dataset.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/field_binder.h"
#include "ui_test_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx::ui {
namespace {

FieldDef Def(const char* name, FieldType type, int size = 0) {
    FieldDef d;
    d.Name = QString::fromUtf8(name);
    d.DataType = type;
    d.Size = size;
    return d;
}

// The one-record client dataset of an edit form, with one editor of each kind.
class BinderTest : public test::UiTest {
protected:
    // Builds the data first, then fills the combo and widens the range, and binds last, so the
    // first display of the record already finds its item and fits its box. Leaves the dataset on
    // the first record, in browse state.
    void SetUp() override {
        cds.SetName(QStringLiteral("ClientDataSetMaster"));
        cds.FieldDefs = {Def("Nombre", FieldType::String, 50),   Def("Importe", FieldType::Float),
                         Def("Cantidad", FieldType::Integer),    Def("Activo", FieldType::Boolean),
                         Def("Alta", FieldType::Date),           Def("Notas", FieldType::Memo),
                         Def("ID_PAISES", FieldType::String, 2), Def("Clave", FieldType::String, 6)};
        cds.CreateDataSet();
        cds.Append();
        Set("Nombre", QStringLiteral("Ana"));
        Set("Importe", 1234.5);
        Set("Cantidad", 3);
        Set("Activo", true);
        Set("Alta", QDate(2024, 3, 1));
        Set("Notas", QStringLiteral("línea 1\nlínea 2"));
        Set("ID_PAISES", QStringLiteral("FR"));
        cds.Post();
        cds.Append();  // a second record with every field null
        // Clave is the one field set here, and it stays null in the first record, so the unbind
        // test can tell the two records apart by it.
        Set("Clave", QStringLiteral("2"));
        cds.Post();
        cds.First();
        // A QDoubleSpinBox stops at 99.99 by default, which would clamp the 1234.5 of the first
        // record.
        dspin->setRange(-1e9, 1e9);
        pais->addItem(QStringLiteral("España"), QStringLiteral("ES"));
        pais->addItem(QStringLiteral("Francia"), QStringLiteral("FR"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{nombre, importe, cantidad, activo, alta, notas, pais, spin, dspin}) {
            layout->addWidget(w);
        }
        binder.SetDataSet(&cds);
        // Cantidad and Importe each get a line edit and a spin box, so a write through one can be
        // seen arriving in the other.
        const std::pair<QWidget*, const char*> bindings[] = {
            {nombre, "Nombre"}, {importe, "Importe"}, {cantidad, "Cantidad"}, {activo, "Activo"}, {alta, "Alta"},
            {notas, "Notas"},   {pais, "ID_PAISES"},  {spin, "Cantidad"},     {dspin, "Importe"}};
        for (const auto& [w, field] : bindings) {
            // A fatal failure in SetUp keeps the test body from running, so no test works on a
            // half-bound form.
            ASSERT_TRUE(binder.Bind(w, QLatin1String(field))) << field;
        }
    }
    void Set(const char* field, const QVariant& v) { cds.FieldByName(QLatin1String(field))->SetValue(v); }
    QVariant Get(const char* field) { return cds.FieldByName(QLatin1String(field))->Value(); }
    // Setting the text from code does not emit editingFinished, so the signal is sent by hand to
    // stand for the user leaving the edit.
    void Type(QLineEdit* e, const QString& text) {
        e->setText(text);
        emit e->editingFinished();
    }

    // Members are destroyed in reverse order, so the binder declared last goes first, while the
    // dataset and the editors it refers to still exist.
    ClientDataSet cds;
    QWidget form;
    QVBoxLayout* layout = new QVBoxLayout(&form);
    // The editors have no parent until SetUp adds them to the layout; from then on the form owns
    // and deletes them.
    QLineEdit* nombre = new QLineEdit;
    QLineEdit* importe = new QLineEdit;
    QLineEdit* cantidad = new QLineEdit;
    QCheckBox* activo = new QCheckBox;
    QDateEdit* alta = new QDateEdit;
    QPlainTextEdit* notas = new QPlainTextEdit;
    QComboBox* pais = new QComboBox;
    QSpinBox* spin = new QSpinBox;
    QDoubleSpinBox* dspin = new QDoubleSpinBox;
    FieldBinder binder;
};

TEST_F(BinderTest, RecordReachesEveryEditorAndNullsShowEmpty) {
    EXPECT_EQ(nombre->text(), QStringLiteral("Ana"));
    // Edit text takes the decimal comma but no thousands separator, unlike the display format
    // tested further down.
    EXPECT_EQ(importe->text(), QStringLiteral("1234,5"));
    EXPECT_EQ(cantidad->text(), QStringLiteral("3"));
    EXPECT_TRUE(activo->isChecked());
    EXPECT_EQ(alta->date(), QDate(2024, 3, 1));
    EXPECT_EQ(notas->toPlainText(), QStringLiteral("línea 1\nlínea 2"));
    EXPECT_EQ(pais->currentText(), QStringLiteral("Francia")) << "the item whose data is the key";
    EXPECT_EQ(spin->value(), 3);
    EXPECT_DOUBLE_EQ(dspin->value(), 1234.5);

    cds.Next();  // the record of nulls
    EXPECT_EQ(nombre->text(), QString());
    EXPECT_EQ(importe->text(), QString());
    EXPECT_FALSE(activo->isChecked());
    // The text is trimmed, so a special text made of blanks counts as empty; Qt treats a truly
    // empty special text as not set.
    EXPECT_EQ(alta->text().trimmed(), QString()) << "a null date shows the special text";
    EXPECT_EQ(notas->toPlainText(), QString());
    EXPECT_EQ(pais->currentIndex(), -1);
    EXPECT_EQ(spin->value(), 0);

    // Touching nothing writes nothing: the record stays null after a pass through the editors.
    auto* typed = new QComboBox(&form);
    typed->setEditable(true);
    typed->addItems({QStringLiteral("Ana"), QStringLiteral("Luis")});
    ASSERT_TRUE(binder.Bind(typed, QStringLiteral("Nombre")));
    EXPECT_EQ(typed->currentText(), QString());
    binder.UpdateRecord();
    // A write would have moved the dataset to Edit, so Browse shows that no editor wrote, not even
    // the same value.
    EXPECT_EQ(cds.State(), DataSetState::Browse);
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("Nombre"))->IsNull());
}

TEST_F(BinderTest, EditorsWriteTheirFields) {
    Type(nombre, QStringLiteral("O'Brien"));
    EXPECT_EQ(cds.State(), DataSetState::Edit) << "the first write puts the record in edit state";
    EXPECT_EQ(Get("Nombre").toString(), QStringLiteral("O'Brien"));
    Type(importe, QStringLiteral("12,75"));
    EXPECT_DOUBLE_EQ(Get("Importe").toDouble(), 12.75);
    EXPECT_DOUBLE_EQ(dspin->value(), 12.75) << "another editor of the same field follows";
    Type(cantidad, QStringLiteral("7"));
    EXPECT_EQ(Get("Cantidad").toLongLong(), 7);
    EXPECT_EQ(spin->value(), 7);

    activo->click();
    EXPECT_FALSE(Get("Activo").toBool());
    alta->setDate(QDate(2025, 1, 31));
    EXPECT_EQ(Get("Alta").toDate(), QDate(2025, 1, 31));
    notas->setPlainText(QStringLiteral("nueva"));
    // The memo's text is collected by UpdateRecord here, with no signal sent by hand, so this is
    // the path a save takes for text still sitting in an editor.
    binder.UpdateRecord();
    EXPECT_EQ(Get("Notas").toString(), QStringLiteral("nueva"));
    pais->setCurrentIndex(0);
    // Qt emits activated only for a choice by the user, so setting the index from code needs the
    // signal sent by hand.
    emit pais->activated(0);
    EXPECT_EQ(Get("ID_PAISES").toString(), QStringLiteral("ES")) << "the hidden key, not the shown name";
    // Unlike the combo, a spin box emits valueChanged when set from code, so both boxes write
    // without further help.
    spin->setValue(9);
    EXPECT_EQ(Get("Cantidad").toLongLong(), 9);
    dspin->setValue(0.5);
    EXPECT_DOUBLE_EQ(Get("Importe").toDouble(), 0.5);

    // Emptying writes null.
    Type(nombre, QString());
    Type(importe, QStringLiteral("  "));
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("Nombre"))->IsNull());
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("Importe"))->IsNull());
    // The minimum date is where a QDateEdit shows its special text, so the binder reads that date
    // as null and not as a real day.
    alta->setDate(alta->minimumDate());
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("Alta"))->IsNull());
    // With a special text set, the minimum means no value. The minimum is 0 by default, so the
    // field must end null and not hold 0.
    spin->setSpecialValueText(QStringLiteral("-"));
    spin->setValue(spin->minimum());
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("Cantidad"))->IsNull());
    cds.Post();
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("Nombre"))->IsNull());
}

TEST_F(BinderTest, BadNumberIsRefusedWithAMessage) {
    ScriptedDialogService dialogs;
    // Must be in place before the bad text is entered: the scripted service records the message,
    // where a real box would wait for a user.
    ScopedDialogService scope(dialogs);
    // "doce" cannot be read as a number, so the write is dropped, one error is shown, and the text
    // goes back to the field's 1234,5.
    Type(importe, QStringLiteral("doce"));
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].Message, MessageKind::Error);
    EXPECT_EQ(dialogs.Calls()[0].Text, QStringLiteral("'doce' no es un valor numérico válido."));
    EXPECT_DOUBLE_EQ(Get("Importe").toDouble(), 1234.5);
    EXPECT_EQ(importe->text(), QStringLiteral("1234,5")) << "the editor shows the field again";
}

TEST_F(BinderTest, FieldChangesFromCodeReachTheEditors) {
    cds.Edit();
    Set("Nombre", QStringLiteral("Luis"));
    Set("ID_PAISES", QStringLiteral("ES"));
    Set("Activo", false);
    EXPECT_EQ(nombre->text(), QStringLiteral("Luis"));
    EXPECT_EQ(pais->currentText(), QStringLiteral("España"));
    EXPECT_FALSE(activo->isChecked());
    // Cancel brings back the posted values in one go, without a SetValue for each field, and the
    // editors have to follow that too.
    cds.Cancel();
    EXPECT_EQ(nombre->text(), QStringLiteral("Ana"));
}

TEST_F(BinderTest, ReadOnlyFieldsAndBrowseWithoutAutoEdit) {
    cds.FieldByName(QStringLiteral("Nombre"))->ReadOnly = true;
    // Refresh makes the editors take up the changed flag; the lock is per field, so importe stays
    // writable.
    binder.Refresh();
    EXPECT_TRUE(nombre->isReadOnly());
    EXPECT_FALSE(importe->isReadOnly());

    // Without auto edit, typing may not start an edit, so editors are locked in browse state and
    // open up when the code calls Edit. A check box has no read-only mode and is disabled instead.
    binder.SetAutoEdit(false);
    EXPECT_TRUE(importe->isReadOnly());
    EXPECT_FALSE(activo->isEnabled());
    cds.Edit();
    EXPECT_FALSE(importe->isReadOnly());
    EXPECT_TRUE(activo->isEnabled());
    cds.Cancel();

    // A check box the window disabled itself stays disabled.
    binder.SetAutoEdit(true);
    activo->setEnabled(false);
    binder.Refresh();
    EXPECT_FALSE(activo->isEnabled());
}

TEST_F(BinderTest, FormattedEditShowsTheFormatUntilFocused) {
    // In the pattern the comma marks thousands and the point marks decimals; the output uses the
    // Spanish characters, so 1234.5 becomes 1.234,50 €.
    importe->setProperty(kDisplayFormatProperty, QStringLiteral("#,##0.00 €"));
    binder.Refresh();
    EXPECT_EQ(importe->text(), QStringLiteral("1.234,50 €"));
    binder.UpdateRecord();
    EXPECT_EQ(cds.State(), DataSetState::Browse) << "a formatted text is not read back";
}

TEST_F(BinderTest, FormattedEditShowsTheEditTextWhileFocused) {
    importe->setProperty(kDisplayFormatProperty, QStringLiteral("#,##0.00 €"));
    binder.Refresh();
    form.show();
    // A widget gets the keyboard focus only in an active window, so the form is shown and
    // activated first; the assertion below stops the test if that did not work.
    QApplication::setActiveWindow(&form);
    importe->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), importe);
    EXPECT_EQ(importe->text(), QStringLiteral("1234,5"));
    // No editingFinished is sent by hand here: the focus change itself has to cause the write.
    importe->setText(QStringLiteral("2000,25"));
    nombre->setFocus();  // leaving the edit writes it and shows the format again
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(Get("Importe").toDouble(), 2000.25);
    EXPECT_EQ(importe->text(), QStringLiteral("2.000,25 €"));
}

TEST_F(BinderTest, PointTypedIntoNumericEditorsBecomesTheDecimalComma) {
    EditKeyFilter::Install(&form);
    auto* plain = new QLineEdit;
    layout->addWidget(plain);  // added after the filter was installed
    importe->clear();
    QTest::keyClicks(importe, QStringLiteral("12.5"));
    EXPECT_EQ(importe->text(), QStringLiteral("12,5"));
    // Simulated typing does not finish the edit, so the field is written only with this signal.
    emit importe->editingFinished();
    EXPECT_DOUBLE_EQ(Get("Importe").toDouble(), 12.5);

    QTest::keyClicks(plain, QStringLiteral("a.b"));
    EXPECT_EQ(plain->text(), QStringLiteral("a.b")) << "a text editor keeps its point";
    QTest::keyClicks(nombre, QStringLiteral("."));
    EXPECT_EQ(nombre->text(), QStringLiteral("Ana."));

    // Selecting everything lets the typing replace the old number instead of being inserted into
    // it.
    dspin->selectAll();
    QTest::keyClicks(dspin, QStringLiteral("3.25"));
    EXPECT_EQ(dspin->text(), QStringLiteral("3,25"));
    dspin->interpretText();  // what Enter or leaving the box does
    EXPECT_DOUBLE_EQ(dspin->value(), 3.25);
    EXPECT_DOUBLE_EQ(Get("Importe").toDouble(), 3.25);
}

// The expected stops follow the order in which SetUp adds the editors to the form: nombre,
// importe, cantidad. Shift with Enter goes one back, as Shift with Tab does.
TEST_F(BinderTest, EnterMovesTheFocusLikeTab) {
    EditKeyFilter::Install(&form);
    form.show();
    QApplication::setActiveWindow(&form);
    nombre->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), nombre);
    QTest::keyClick(nombre, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), importe);
    QTest::keyClick(importe, Qt::Key_Enter);
    EXPECT_EQ(QApplication::focusWidget(), cantidad);
    QTest::keyClick(cantidad, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), importe);

    notas->setFocus();
    notas->clear();
    QTest::keyClick(notas, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), notas) << "a memo takes Enter as a new line";
    EXPECT_EQ(notas->toPlainText(), QStringLiteral("\n"));

    // A button the keyboard has reached is pressed by Enter, as by Space ("Aceptar", "Ver"); a check
    // box is no button to press and moves on.
    auto* aceptar = new QPushButton(QStringLiteral("Aceptar"));
    auto* herramienta = new QToolButton;
    auto* marca = new QCheckBox(QStringLiteral("Pagado"));
    auto* despues = new QLineEdit;
    // The order matters: marca is added right before aceptar, so Enter on the check box must land
    // on aceptar.
    for (QWidget* w : std::initializer_list<QWidget*>{marca, aceptar, herramienta, despues}) {
        w->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(w);
        // The form is already visible, so widgets added now are shown by hand; a hidden widget
        // cannot take the focus.
        w->show();
    }
    int pressed = 0;
    QObject::connect(aceptar, &QPushButton::clicked, [&] { ++pressed; });
    // Adding 10 instead of 1 lets the total tell which button was pressed: 11 means each once,
    // while a double press would give 2 or 21.
    QObject::connect(herramienta, &QToolButton::clicked, [&] { pressed += 10; });
    aceptar->setFocus();
    QTest::keyClick(aceptar, Qt::Key_Return);
    EXPECT_EQ(pressed, 1) << "Enter on a focused button presses it";
    EXPECT_EQ(QApplication::focusWidget(), aceptar);
    herramienta->setFocus();
    QTest::keyClick(herramienta, Qt::Key_Enter);
    EXPECT_EQ(pressed, 11);
    marca->setFocus();
    QTest::keyClick(marca, Qt::Key_Return);
    EXPECT_FALSE(marca->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), aceptar) << "from a check box Enter moves on";
    EXPECT_EQ(pressed, 11);
}

TEST_F(BinderTest, BindChildrenByPropertyAndUnbind) {
    QWidget panel;
    auto* clave = new QLineEdit(&panel);
    // The lower-case name still finds the field Clave, so the match ignores case; FieldNameOf
    // gives the name back as it was written here.
    clave->setProperty(kDataFieldProperty, QStringLiteral("clave"));
    new QLineEdit(&panel);  // no field: left alone
    // A second binder on the same dataset works beside the fixture's. Declared after the panel, it
    // is also destroyed before the editors it holds.
    FieldBinder other(&cds);
    EXPECT_EQ(other.BindChildren(&panel), 1);
    EXPECT_EQ(other.FieldNameOf(clave), QStringLiteral("clave"));
    cds.Last();
    EXPECT_EQ(clave->text(), QStringLiteral("2"));
    other.Unbind(clave);
    cds.First();
    EXPECT_EQ(clave->text(), QStringLiteral("2")) << "an unbound editor no longer follows";
    // A plain QWidget has no value to show or write, so Bind refuses it by returning false.
    EXPECT_FALSE(other.Bind(new QWidget(&panel), QStringLiteral("Nombre")));
}

}  // namespace
}  // namespace vx::ui

namespace vx::ui {
namespace {

class GridKeysTest : public test::UiTest {};

// A "." typed into a grid cell: the decimal comma in a floating-point column, a point elsewhere.
TEST_F(GridKeysTest, PointTypedIntoGridCellsFollowsTheColumnsField) {
    ClientDataSet cds;
    cds.FieldDefs = {Def("Cantidad", FieldType::Float), Def("Unidades", FieldType::Integer),
                     Def("Referencia", FieldType::String, 20), Def("Precio", FieldType::Currency)};
    cds.CreateDataSet();
    // One blank record gives the model the row 0 whose cells are opened below.
    cds.Append();
    cds.Post();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* grid = new QTableView;
    layout->addWidget(grid);
    // Cell editors do not exist yet and are created each time a cell opens, so the filter has to
    // reach widgets that join the form later.
    EditKeyFilter::Install(&form);
    DataSetTableModel model(&cds);
    model.SetEditable(true);
    AttachGrid(*grid, model);
    form.show();
    // The open cell editor: the visible editor widget in the grid's viewport.
    auto openEditor = [grid]() -> QWidget* {
        // Direct children only: a spin box holds a line edit of its own, which would otherwise be
        // a candidate too.
        for (QWidget* w : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    };
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    };
    // Precio is numeric too, yet it keeps its point: the swap goes by the Float type of the
    // column, not by whether it holds numbers.
    const Case cases[] = {{"Cantidad", "2.5", "2,5"}, {"Referencia", "A.1", "A.1"}, {"Precio", "3.5", "3.5"}};
    for (const Case& c : cases) {
        const QModelIndex cell = model.index(0, model.ColumnOfField(QLatin1String(c.field)));
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(openEditor());
        ASSERT_NE(editor, nullptr) << c.field;
        editor->clear();
        QTest::keyClicks(editor, QLatin1String(c.typed));
        EXPECT_EQ(editor->text(), QLatin1String(c.shown)) << c.field;
        // Escape closes the editor without storing the text, so the next visible editor found
        // belongs to the next cell.
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    // An integer cell never takes the comma, whatever editor the grid gives it.
    const QModelIndex units = model.index(0, model.ColumnOfField(QStringLiteral("Unidades")));
    grid->setCurrentIndex(units);
    grid->edit(units);
    QWidget* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("7."));
    auto* line = qobject_cast<QLineEdit*>(editor);
    // The integer editor may be a line edit itself or a spin box with one inside, so both are
    // accepted.
    if (!line) {
        line = editor->findChild<QLineEdit*>();
    }
    ASSERT_NE(line, nullptr);
    // The point itself may be refused or kept; the test only rules out a comma and asks that the 7
    // came through.
    EXPECT_FALSE(line->text().contains(QLatin1Char(','))) << line->text().toStdString();
    EXPECT_TRUE(line->text().startsWith(QLatin1Char('7'))) << line->text().toStdString();
}

}  // namespace
}  // namespace vx::ui
