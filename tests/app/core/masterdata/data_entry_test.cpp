// Data entry in the master-data edit forms as the keyboard meets it: the focus order of every form,
// the provinces of the chosen country, typed dates, the question on closing a changed record and the
// refusal to delete what documents still name. The database is read back with sqlite3.
#include "fixture.h"

#include "app/core/forms/form_registry.h"
#include "platform/ui/date_edit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

namespace vx::test {
namespace {

// Works the edit forms with key presses, choices and closings as a user causes them, and compares
// the result with rows read back through sqlite3. Walk and Reachable look at the same page from
// two sides, one following the focus from key to key and the other collecting the editors that
// accept it, and the tests expect both to name the same ones. Both go by object name, so editors
// need distinct names. The rows that the tests change, delete or fail to delete are put in before
// the data module starts, and edit forms are reached through the actions of their list form, which
// holds them in pFormEdit.
QString NameOf(const QWidget* w) { return w ? w->objectName() : QStringLiteral("(nada)"); }

// The chain the keyboard walks from the form's first editor with the key given, up to the first
// editor outside the page shown (the buttons) or a widget met again.
QStringList Walk(TVxDBForm& form, Qt::Key key) {
    // On a form with tabs only the page in front counts; a form without them is taken whole.
    auto* tabs = form.findChild<QTabWidget*>();
    QWidget* page = tabs ? tabs->currentWidget() : &form;
    QWidget* first = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // A widget with a focus proxy passes the focus on to another one, so it is no stop of its
        // own. Positions are mapped to the form because editors in different group boxes have
        // different origins; of two at the same height the one found first stays.
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            (!first || w->mapTo(&form, QPoint()).y() < first->mapTo(&form, QPoint()).y())) {
            first = w;  // the top editor: the code
        }
    }
    QStringList chain;
    // A page without editors gives an empty chain.
    if (!first) {
        return chain;
    }
    first->setFocus();
    // Sixty steps are a ceiling against a chain that never closes; the walk is meant to end at the
    // break below. A page with more editors than that would be cut short and differ from
    // Reachable.
    for (int i = 0; i < 60; ++i) {
        QWidget* now = QApplication::focusWidget();
        // Names are compared, not widgets, so two editors with the same name, or two without any,
        // end the walk at the second.
        if (!now || !page->isAncestorOf(now) || chain.contains(NameOf(now))) {
            break;
        }
        chain << NameOf(now);
        // The key goes to the widget that has the focus now, and the next turn asks where it went;
        // the form's own handling of the key is what moves it.
        QTest::keyClick(now, key);
    }
    return chain;
}

// Every editor of the page that the user can reach, in no order.
QStringList Reachable(TVxDBForm& form) {
    auto* tabs = form.findChild<QTabWidget*>();
    QWidget* page = tabs ? tabs->currentWidget() : &form;
    QStringList names;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // The conditions of Walk's starting editor, less the labels, which can accept Tab too when
        // their text is selectable but are not editors.
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            !qobject_cast<QLabel*>(w)) {
            names << NameOf(w);
        }
    }
    // Sorted so that it can be compared with a sorted chain; the order in which findChildren meets
    // the widgets says nothing about the keyboard.
    names.sort();
    return names;
}

class DataEntryTest : public MasterDataTest {
protected:
    // Called by SetUp after the data folder is made and before the data module opens it, so the
    // program finds these rows on starting and needs no refresh.
    void Fixture() override {
        // A Portuguese province beside the delivered Spanish ones; a customer, a supplier and a
        // product named by documents, and one of each that nothing names.
        Peer(QStringLiteral(
            "INSERT INTO PROVINCIAS (ID_PAISES, ID_PROVINCIAS, Nombre, ID_IDIOMAS) VALUES ('PT', '1', 'Lisboa', 'ES');"
            "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, Pais, Provincia) VALUES ('0001', 'Usado', 'España', 'Madrid'),"
            "  ('0002', 'Libre', 'España', NULL);"
            "INSERT INTO PROVEEDORES (ID_PROVEEDORES, Nombre) VALUES ('0001', 'Usado'), ('0002', 'Libre');"
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre) VALUES ('001', 'Usado'), ('002', 'Libre');"
            "INSERT INTO INGRESOS (ID_INGRESOS, ID_CLIENTES) VALUES ('26A00001', '0001'), ('26A00002', '0001');"
            "INSERT INTO PRESUPUESTOS (ID_PRESUPUESTOS, ID_CLIENTES) VALUES ('26P00001', '0001');"
            "INSERT INTO GASTOS (ID_GASTOS, ID_PROVEEDORES) VALUES ('26G00001', '0001');"
            "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, ID_PRODUCTOS, Importe) VALUES ('26A00001', '001', 1),"
            "  ('26A00001', '001', 2), ('26A00002', '001', 3);"
            "INSERT INTO ALBARANES_COMPRA_DATOS (ID_ALBARANES_COMPRA, ID_PRODUCTOS) VALUES ('26C00001', '001');"));
    }
    // The action is passed as a pointer to a member of the list form, inserting by default. Each
    // call makes a new list, which the fixture owns, and the edit form returned is that list's.
    TVxDBForm& Open(const QString& className, QAction* TVxDBFormList::*action = &TVxDBFormList::DataSetInsert1) {
        TVxDBFormList& f = List(className);
        (f.*action)->trigger();
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(f.pFormEdit && f.pFormEdit->isVisible()) << Messages().toStdString();
        // Qt reports a focus widget only for the active window. Without this and the pending
        // events handled, Walk could find no focus and return an empty chain.
        QApplication::setActiveWindow(f.pFormEdit);
        QCoreApplication::processEvents();
        return *f.pFormEdit;
    }
};

TEST_F(DataEntryTest, TabAndEnterFollowTheLayoutOfEveryEditForm) {
    // The customers' general page as it reads: left column top to bottom, then the billing group.
    const QStringList customer = {"DBEditID_CLIENTES",
                                  "DBEditNombre",
                                  "DBEditNombreComercial",
                                  "DBEditNIF",
                                  "DBEditDireccion",
                                  "DBEditCodigoPostal",
                                  "DBEditCiudad",
                                  "DBLookupComboBoxProvincia",
                                  "DBLookupComboBoxPais",
                                  "DBEditTelefono",
                                  "DBEditMovil",
                                  "DBEditFax",
                                  "DBEditEmail",
                                  "DBEditWeb",
                                  "DBEditContacto",
                                  "DBEditNumeroCuenta",
                                  "DBEditBIC",
                                  "DBEditEntidad",
                                  "DBCheckBoxSinIVA",
                                  "DBCheckBoxConRE",
                                  "DBComboBoxTarifa",
                                  "DBEditDescuento",
                                  "DBLookupComboBoxID_FORMAS_PAGO",
                                  "DBEditDiaPago"};
    // The order is exact: an editor added to the product page has to be entered here at the place
    // where Tab meets it.
    const QStringList product = {"DBEditID_PRODUCTOS", "DBEditNombre",  "DBLookupComboBoxFamilia",
                                 "DBEditPrecioCompra", "DBEditStock",   "DBEditStockMinimo",
                                 "DBCheckBoxSinStock", "DBEditIVA",     "DBEditDescuento",
                                 "DBEditComision",     "DBEditPrecio1", "DBEditPrecio2",
                                 "DBEditPrecio3",      "DBEditPVP1",    "DBEditPVP2",
                                 "DBEditPVP3"};
    for (const char* name :
         {"TVxDBFormListClientes", "TVxDBFormListProveedores", "TVxDBFormListProductos", "TVxDBFormListComerciales",
          "TVxDBFormListFamilias", "TVxDBFormListFormasPago", "TVxDBFormListPaises", "TVxDBFormListProvincias"}) {
        SCOPED_TRACE(name);
        TVxDBForm& edit = Open(QLatin1String(name));
        const QStringList tab = Walk(edit, Qt::Key_Tab);
        QStringList sorted = tab;
        sorted.sort();
        // An editor that Tab reaches only after the buttons is missing from the chain, because
        // Walk stops on leaving the page, but Reachable still lists it; so a wrong tab order shows
        // even on forms with no fixed list here.
        EXPECT_EQ(sorted, Reachable(edit)) << "every editor once: " << tab.join(' ').toStdString();
        // Walk starts again from the top editor, so both chains begin at the same place and can be
        // compared in order.
        EXPECT_EQ(Walk(edit, Qt::Key_Return), tab) << "Enter moves as Tab does";
        // Only customers and products have their order written out; for the other forms it is
        // enough that no editor is missed and Enter agrees with Tab.
        if (QLatin1String(name) == QLatin1String("TVxDBFormListClientes")) {
            EXPECT_EQ(tab, customer);
        } else if (QLatin1String(name) == QLatin1String("TVxDBFormListProductos")) {
            EXPECT_EQ(tab, product);
        }
        if (QLatin1String(name) == QLatin1String("TVxDBFormListClientes")) {
            Shot(edit, QStringLiteral("clientes_focus"));
        }
        // Open began an insert, so the form is cancelled and no half-entered record is left when
        // the next list is made.
        Press(edit, "ButtonCancelar");
    }
}

TEST_F(DataEntryTest, ProvinceListsTheProvincesOfTheChosenCountry) {
    TVxDBFormList& list = List(QStringLiteral("TVxDBFormListClientes"));
    // Customer 0001 is the one stored with España and Madrid, so the form opens with a province
    // that must be found in the list.
    ASSERT_TRUE(list.QueryMaster.Locate(QStringLiteral("ID_CLIENTES"), QStringLiteral("0001")));
    list.DataSetEdit1->trigger();
    ASSERT_TRUE(list.pFormEdit && list.pFormEdit->isVisible());
    TVxDBForm& edit = *list.pFormEdit;
    auto* prov = edit.findChild<QComboBox*>(QStringLiteral("DBLookupComboBoxProvincia"));
    auto* pais = edit.findChild<QComboBox*>(QStringLiteral("DBLookupComboBoxPais"));
    ASSERT_TRUE(prov && pais);
    // Reads the combo box anew at each call, because its entries are replaced when the country
    // changes.
    auto items = [prov] {
        QStringList l;
        for (int i = 0; i < prov->count(); ++i) {
            l << prov->itemText(i);
        }
        return l;
    };
    const QStringList spanish =
        Peer(QStringLiteral("SELECT Nombre FROM PROVINCIAS WHERE ID_PAISES = 'ES' ORDER BY Nombre")).split('\n');
    // Stops here if the query brought back something else, as comparing the window with a wrong or
    // empty list would prove nothing. The Portuguese row added by Fixture is not counted.
    ASSERT_EQ(spanish.size(), 52);
    QStringList shown = items();
    // The order is the database's collation; compared as sets.
    shown.sort();
    QStringList expected = spanish;
    expected.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(pais->currentText(), QStringLiteral("España"));
    EXPECT_EQ(prov->currentText(), QStringLiteral("Madrid")) << "the record's province is shown";
    Shot(edit, QStringLiteral("clientes_provincias"));

    // Another country: its provinces only, and the Spanish province goes.
    const int portugal = pais->findText(QStringLiteral("Portugal"));
    ASSERT_GE(portugal, 0);
    pais->setCurrentIndex(portugal);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice made by the user,
    // so it is raised by hand to have the form react.
    emit pais->activated(portugal);
    EXPECT_EQ(items(), QStringList{QStringLiteral("Lisboa")});
    // Minus one means nothing chosen: Madrid is not in the new list, and Lisboa must not be taken
    // for the user even though it is the only entry.
    EXPECT_EQ(prov->currentIndex(), -1);
    prov->setCurrentIndex(0);
    emit prov->activated(0);
    Press(edit, "ButtonAceptar");
    // The customer's row holds the names of country and province, not their codes, so 'Portugal'
    // is expected and not 'PT'.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Pais || '|' || Provincia FROM CLIENTES WHERE ID_CLIENTES = '0001'")),
              QStringLiteral("Portugal|Lisboa"));
}

TEST_F(DataEntryTest, DatesAreTypedAndAnImpossibleOneIsRefusedInSpanish) {
    // No row is located first: the edit opens on the row where the new list stands, and the last
    // check expects that to be customer 0002.
    TVxDBForm& edit = Open(QStringLiteral("TVxDBFormListClientes"), &TVxDBFormList::DataSetEdit1);
    auto* fecha = edit.findChild<QDateEdit*>(QStringLiteral("DBDateEditSEPAMndDate"));
    ASSERT_TRUE(fecha);
    // The date box is on the second page, which must be in front before the box can take the
    // focus.
    edit.findChild<QTabWidget*>()->setCurrentIndex(1);
    fecha->setFocus();
    // Day and month are each within their range, and only together do they fail, as February 2026
    // has 28 days. The refusal therefore cannot come from checking the parts one by one.
    QTest::keyClicks(fecha, QStringLiteral("31/02/2026"));
    QTest::keyClick(fecha, Qt::Key_Return);
    // An ASSERT, because back() on an empty list of calls is undefined.
    ASSERT_FALSE(dialogs.Calls().empty());
    // The example in the message is today's date, so it is worked out here. In Qt's format MM is
    // the month and mm the minutes, while the message itself writes dd/mm/aaaa for the reader.
    EXPECT_EQ(dialogs.Calls().back().Text,
              QStringLiteral("La fecha 31/02/2026 no existe. Escriba la fecha como dd/mm/aaaa, por ejemplo %1.")
                  .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
    // This warning comes through the dialog service and not the message box handler, so it is
    // looked for in dialogs and not in messages.
    EXPECT_EQ(dialogs.Calls().back().Message, ui::MessageKind::Warning);
    EXPECT_EQ(QApplication::focusWidget(), fecha) << "the box keeps the focus to be typed again";
    // The box is not cleared first: the new date has to replace the refused one as it is typed.
    QTest::keyClicks(fecha, QStringLiteral("05/03/2026"));
    QTest::keyClick(fecha, Qt::Key_Tab);
    // Both parts are below 13, so a month-first reading would give 3 May and fail here.
    EXPECT_EQ(fecha->date(), QDate(2026, 3, 5));
    Shot(edit, QStringLiteral("clientes_fecha"));
    Press(edit, "ButtonAceptar");
    // date() cuts the stored value to year, month and day, so a time kept beside it would make no
    // difference.
    EXPECT_EQ(Peer(QStringLiteral("SELECT date(SEPAMndDate) FROM CLIENTES WHERE ID_CLIENTES = '0002'")),
              QStringLiteral("2026-03-05"));
}

TEST_F(DataEntryTest, ClosingAChangedRecordAsksYesNoCancel) {
    // Stays tells whether the form remains open after the answer, and Stored is the customer's
    // name in the database at that moment.
    struct Case {
        const char* How;  // "esc" or "close"
        int Answer;
        bool Stays;
        const char* Stored;
    };
    // Only Yes writes the new name. Cancel is tried by both ways of closing, since each must be
    // able to stop.
    const Case cases[] = {{"esc", mrCancel, true, "Libre"},
                          {"close", mrCancel, true, "Libre"},
                          {"esc", mrNo, false, "Libre"},
                          {"close", mrYes, false, "Cambiado"}};
    TVxDBFormList& f = List(QStringLiteral("TVxDBFormListClientes"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.How) + " " + std::to_string(c.Answer));
        ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_CLIENTES"), QStringLiteral("0002")));
        f.DataSetEdit1->trigger();
        // The reference is used again after the second DataSetEdit1, so it relies on the list
        // showing the same form object each time.
        TVxDBForm& edit = *f.pFormEdit;
        QCoreApplication::processEvents();
        // Unchanged: closing asks nothing.
        messages.clear();
        if (QLatin1String(c.How) == QLatin1String("esc")) {
            edit.findChild<QAction*>(QStringLiteral("ActionClose"))->trigger();
        } else {
            edit.close();
        }
        EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
        EXPECT_FALSE(edit.isVisible());

        // The unchanged form was closed just before, so the record is opened again for the part
        // that changes it.
        f.DataSetEdit1->trigger();
        QCoreApplication::processEvents();
        auto* nombre = edit.findChild<QLineEdit*>(QStringLiteral("DBEditNombre"));
        nombre->setFocus();
        nombre->clear();
        QTest::keyClicks(nombre, QStringLiteral("Cambiado"));  // typed, as the user changes it
        // Queued just before closing, so it answers this question. With an empty queue the fixture
        // would say Yes and the Cancel and No cases would save.
        answers = {c.Answer};
        if (QLatin1String(c.How) == QLatin1String("esc")) {
            edit.findChild<QAction*>(QStringLiteral("ActionClose"))->trigger();
        } else {
            edit.close();
        }
        // The whole list is compared, so asking twice, or showing anything besides the question,
        // fails too.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Ha modificado el registro. ¿Desea guardar los cambios?")});
        EXPECT_EQ(edit.isVisible(), c.Stays);
        EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM CLIENTES WHERE ID_CLIENTES = '0002'")),
                  QLatin1String(c.Stored));
        if (c.Stays) {
            Press(edit, "ButtonCancelar");  // the button discards without asking
            EXPECT_FALSE(edit.isVisible());
        }
        // The Yes case leaves "Cambiado" in the table. The name is put back from outside, so the
        // list must be refreshed before the next round opens the record.
        Peer(QStringLiteral("UPDATE CLIENTES SET Nombre = 'Libre' WHERE ID_CLIENTES = '0002'"));
        f.ActionRefrescar->trigger();
    }
}

TEST_F(DataEntryTest, DeletingWhatDocumentsNameIsRefusedWithTheirCount) {
    struct Case {
        const char* Class;
        const char* Table;
        const char* Key;
        const char* Message;
    };
    // The counts are of documents, not lines. Customer 0001 has two INGRESOS and one PRESUPUESTOS,
    // which makes 3. Product 001 stands on four lines, but two belong to 26A00001, so with
    // 26A00002 and 26C00001 it is 3 as well. The supplier's single GASTOS row tests the wording in
    // the singular.
    const Case cases[] = {
        {"TVxDBFormListClientes", "CLIENTES", "ID_CLIENTES",
         "No se puede eliminar el cliente «0001»: 3 documentos lo usan. Elimine antes esos documentos o cambie su "
         "cliente en ellos."},
        {"TVxDBFormListProveedores", "PROVEEDORES", "ID_PROVEEDORES",
         "No se puede eliminar el proveedor «0001»: 1 documento lo usa. Elimine antes ese documento o cambie su "
         "proveedor."},
        {"TVxDBFormListProductos", "PRODUCTOS", "ID_PRODUCTOS",
         "No se puede eliminar el producto «001»: 3 documentos lo usan. Elimine antes esos documentos o cambie su "
         "producto en ellos."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Class);
        TVxDBFormList& f = List(QLatin1String(c.Class));
        // The rows put in by Fixture have three-digit product codes and four-digit ones for
        // customers and suppliers.
        const QString used =
            QLatin1String(c.Key) == QLatin1String("ID_PRODUCTOS") ? QStringLiteral("001") : QStringLiteral("0001");
        const QString free =
            QLatin1String(c.Key) == QLatin1String("ID_PRODUCTOS") ? QStringLiteral("002") : QStringLiteral("0002");
        ASSERT_TRUE(f.QueryMaster.Locate(QLatin1String(c.Key), used));
        messages.clear();
        f.DataSetDelete1->trigger();
        // One message and no more: the refusal comes instead of a question, not after it.
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.Message)});
        EXPECT_FALSE(f.pFormEdit->isVisible());
        // The refusal must not leave the list marked as busy with an action, since the same list
        // is asked to delete another row next.
        EXPECT_EQ(f.Tag, raNone);
        EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = '%3'")
                           .arg(QLatin1String(c.Table), QLatin1String(c.Key), used)),
                  QStringLiteral("1"));
        // What nothing names is deleted as before.
        ASSERT_TRUE(f.QueryMaster.Locate(QLatin1String(c.Key), free));
        f.DataSetDelete1->trigger();
        // A deletion that is allowed opens the edit form first, and the row goes only when Aceptar
        // is pressed there.
        ASSERT_TRUE(f.pFormEdit->isVisible()) << Messages().toStdString();
        Press(*f.pFormEdit, "ButtonAceptar");
        EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = '%3'")
                           .arg(QLatin1String(c.Table), QLatin1String(c.Key), free)),
                  QStringLiteral("0"));
    }
}

}  // namespace
}  // namespace vx::test
