// The eight master-data pairs from the main window's names, the IBAN mark and bank lookup, the map
// address, and the bulk price and VAT tools, checked against the database with sqlite3.
#include "fixture.h"
#include "platform/ui/dataset_model.h"

#include "app/core/forms/form_registry.h"
#include "app/core/forms/main_form.h"
#include "app/core/masterdata/bulk_tools.h"
#include "app/core/masterdata/master_edit.h"
#include "app/core/masterdata/master_forms.h"
#include "app/core/utilities.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>

namespace vx::test {
namespace {

// Runs a snippet with args as sys.argv[1] onwards and returns its trimmed output, so that expected
// values come from an independent implementation. A non-zero exit code marks the test as failed
// and prints the script's error output, but the caller still carries on with whatever text was
// returned.
QString Python(const QString& code, const QStringList& args = {}) {
    QProcess p;
    // The Debian interpreter, with the packaged modules (python3-stdnum).
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Finds the line edit by the naming rule "DBEdit" plus field name, so "Nombre" looks for
// "DBEditNombre". The result is null when the form has no such edit.
QLineEdit* EditOf(QWidget* form, const char* field) {
    return form->findChild<QLineEdit*>(QStringLiteral("DBEdit") + QLatin1String(field));
}

using MasterFormsTest = MasterDataTest;

// Walks each list through the same steps: insert, check the proposed key, name the record, accept,
// and read the row back from the database. It then opens a second insert to see how the numbering
// goes on.
TEST_F(MasterFormsTest, EveryPairCreatesItsFirstRecordWithItsDefaults) {
    // Empty tables, so each list numbers from its first key.
    Peer(QStringLiteral(
        "DELETE FROM CLIENTES; DELETE FROM PROVEEDORES; DELETE FROM PRODUCTOS; DELETE FROM FAMILIAS;"
        "DELETE FROM COMERCIALES; DELETE FROM FORMAS_PAGO; DELETE FROM PAISES; DELETE FROM PROVINCIAS;"));
    struct Case {
        const char* Class;
        const char* Caption;
        const char* Table;
        const char* Key;
        // The proposed key, leading zeros included; its length also serves as the expected width
        // of the following key.
        const char* First;
        const char* Extra;  // a further check on the new row, as SQL, answering 1
    };
    const Case cases[] = {
        {"TVxDBFormListClientes", "Clientes", "CLIENTES", "ID_CLIENTES", "0001", "Pais = 'España'"},
        {"TVxDBFormListProveedores", "Proveedores", "PROVEEDORES", "ID_PROVEEDORES", "0001", "Pais = 'España'"},
        {"TVxDBFormListProductos", "Productos", "PRODUCTOS", "ID_PRODUCTOS", "001", "1"},
        {"TVxDBFormListComerciales", "Comerciales", "COMERCIALES", "ID_COMERCIALES", "001", "Pais IS NULL"},
        {"TVxDBFormListFamilias", "Familias", "FAMILIAS", "ID_FAMILIAS", "001", "1"},
        {"TVxDBFormListFormasPago", "Formas de pago", "FORMAS_PAGO", "ID_FORMAS_PAGO", "01", "1"},
        {"TVxDBFormListPaises", "Países", "PAISES", "ID_PAISES", "1", "ID_IDIOMAS = 'ES'"},
        {"TVxDBFormListProvincias", "Provincias", "PROVINCIAS", "ID_PROVINCIAS", "1", "ID_IDIOMAS = 'ES'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Class);
        ASSERT_TRUE(IsListFormClassRegistered(QLatin1String(c.Class)));
        TVxDBFormList& f = List(QLatin1String(c.Class));
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(c.Caption));
        f.DataSetInsert1->trigger();
        ASSERT_TRUE(f.pFormEdit && f.pFormEdit->isVisible());
        // Asserted before use because a wrong Key in the table above would otherwise end in a null
        // dereference instead of a readable failure.
        QLineEdit* key = EditOf(f.pFormEdit, c.Key);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->text(), QLatin1String(c.First));
        EditOf(f.pFormEdit, "Nombre")->setText(QStringLiteral("Primero"));
        Shot(*f.pFormEdit, QString::fromLatin1(c.Table).toLower() + QStringLiteral("_edit"));
        Press(*f.pFormEdit, "ButtonAceptar");
        EXPECT_FALSE(f.pFormEdit->isVisible()) << Messages().toStdString();
        // For customers the condition becomes ID_CLIENTES = '0001' AND Nombre = 'Primero' AND
        // (Pais = 'España'). The parentheses keep a compound Extra in one piece, and an Extra of 1
        // adds no condition. The count proves both that the row was stored and that it was stored
        // once.
        EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = '%3' AND Nombre = 'Primero' AND (%4)")
                           .arg(QLatin1String(c.Table), QLatin1String(c.Key), QLatin1String(c.First),
                                QString::fromUtf8(c.Extra))),
                  QStringLiteral("1"));
        // The next record continues the number with the same width.
        f.DataSetInsert1->trigger();
        // Compares the length alone: after "0001" the next key must again have four characters,
        // whatever its number.
        EXPECT_EQ(EditOf(f.pFormEdit, c.Key)->text().size(), qsizetype(strlen(c.First)));
        // Cancelling leaves a single row in each table, and the country check at the end relies on
        // that, since its SELECT has no WHERE.
        Press(*f.pFormEdit, "ButtonCancelar");
        f.resize(900, 420);
        Shot(f, QString::fromLatin1(c.Table).toLower() + QStringLiteral("_list"));
    }
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
    // Changing a customer does not bring the company's country back.
    Peer(QStringLiteral("UPDATE CLIENTES SET Pais = 'Francia'"));
    TVxDBFormList& clientes = List(QStringLiteral("TVxDBFormListClientes"));
    // The country was changed behind the form's dataset, so the list has to read the row again
    // before it is edited; otherwise the form would start from the old value.
    clientes.ActionRefrescar->trigger();
    clientes.DataSetEdit1->trigger();
    // Accepted without touching a field: if the default country were applied on editing as well as
    // on inserting, "Francia" would be replaced here.
    Press(*clientes.pFormEdit, "ButtonAceptar");
    EXPECT_EQ(Peer(QStringLiteral("SELECT Pais FROM CLIENTES")), QStringLiteral("Francia"));
}

TEST_F(MasterFormsTest, ProvinceChoosesItsCountryByNameAndStoresTheKey) {
    TVxDBFormList& f = List(QStringLiteral("TVxDBFormListProvincias"));
    f.DataSetInsert1->trigger();
    auto* pais = f.pFormEdit->findChild<QComboBox*>(QStringLiteral("DBLookupComboBoxID_PAISES"));
    ASSERT_TRUE(pais);
    const int portugal = pais->findText(QStringLiteral("Portugal"));
    ASSERT_GE(portugal, 0);
    pais->setCurrentIndex(portugal);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the test emits it to make the form take the new value.
    emit pais->activated(portugal);
    EditOf(f.pFormEdit, "ID_PROVINCIAS")->setText(QStringLiteral("99"));
    EditOf(f.pFormEdit, "Nombre")->setText(QStringLiteral("Lisboa"));
    Press(*f.pFormEdit, "ButtonAceptar");
    // Joining with || yields NULL when either part is NULL, so a missing country key or a missing
    // default language fails the comparison too. "PT" is the stored key behind the displayed
    // "Portugal".
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_PAISES || '|' || ID_IDIOMAS FROM PROVINCIAS WHERE Nombre = 'Lisboa'")),
              QStringLiteral("PT|ES"));
}

// Compares the validity mark with an independent IBAN checker for several accounts, then runs the
// bank lookup for a good one and follows the result into the stored customer.
TEST_F(MasterFormsTest, IbanMarkAndBankLookupOfTheCustomer) {
    TVxDBFormList& f = List(QStringLiteral("TVxDBFormListClientes"));
    f.DataSetInsert1->trigger();
    auto* edit = dynamic_cast<TVxDBFormPartner*>(f.pFormEdit);
    ASSERT_TRUE(edit);
    struct Case {
        const char* Account;
        bool Mark;
    };
    // The second account differs from the first in its last digit. In the modulo 97 check that
    // digit weighs 1000000, which leaves 27, so the remainder moves from the required 1 to 28 and
    // the account is invalid.
    const Case cases[] = {{"ES91 2100 0418 4502 0005 1332", true},
                          {"ES91 2100 0418 4502 0005 1333", false},
                          {"es91 2100 0418 4502 0005 1332", false},
                          {"", false},
                          {"GB82 WEST 1234 5698 7654 32", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Account);
        // The table's own expectation is tested against the oracle first, so a wrong Mark in a
        // case shows up as such and not as a fault of the form. The account travels as one
        // argument, spaces included.
        const QString oracle =
            Python(QStringLiteral("import sys\nfrom stdnum import iban\nprint(iban.is_valid(sys.argv[1]))"),
                   {QString::fromLatin1(c.Account)});
        // The lower-case text is one stdnum accepts; the program only hides the mark, without a box.
        if (QLatin1String(c.Account).startsWith(QLatin1String("es"))) {
            EXPECT_EQ(oracle, QStringLiteral("True"));
        } else {
            EXPECT_EQ(oracle, c.Mark ? QStringLiteral("True") : QStringLiteral("False"));
        }
        // Setting the text from code does not emit editingFinished, the signal a user causes by
        // leaving the field, so it is emitted by hand.
        edit->DBEditNumeroCuenta->setText(QString::fromLatin1(c.Account));
        emit edit->DBEditNumeroCuenta->editingFinished();
        // isVisibleTo asks whether the mark would show if the form were shown, so the result does
        // not depend on the form's own visibility on screen.
        EXPECT_EQ(edit->ImageIBAN->isVisibleTo(edit), c.Mark);
    }
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
    edit->DBEditNumeroCuenta->setText(QStringLiteral("ES91 2100 0418 4502 0005 1332"));
    emit edit->DBEditNumeroCuenta->editingFinished();
    // The lookup is called directly, so BIC and Entidad can be read on the next lines without
    // waiting. The account must already be in the field, as its entity code, 2100, is what
    // identifies the bank.
    vxRunIBANLookup();
    EXPECT_EQ(EditOf(edit, "BIC")->text(), QStringLiteral("CAIXESBB"));
    EXPECT_EQ(EditOf(edit, "Entidad")->text(), QStringLiteral("CAIXABANK, S.A."));
    EditOf(edit, "Nombre")->setText(QStringLiteral("Con banco"));
    Shot(*edit, QStringLiteral("clientes_iban"));
    Press(*edit, "ButtonAceptar");
    // The account is expected with its spaces, exactly as typed; accepting the record must not
    // compact it.
    EXPECT_EQ(Peer(QStringLiteral(
                  "SELECT BIC || '|' || Entidad || '|' || NumeroCuenta FROM CLIENTES WHERE Nombre = 'Con banco'")),
              QStringLiteral("CAIXESBB|CAIXABANK, S.A.|ES91 2100 0418 4502 0005 1332"));
}

// First compares the address builder with Python's quoting, then follows the map page of a form:
// building the link, opening it, and building it again when the page is selected a second time.
TEST_F(MasterFormsTest, MapPageLinksTheAddressAsEncodedForTheSearch) {
    const QString base = QStringLiteral("https://mapas.example/buscar");
    struct Case {
        const char* Direccion;
        const char* CP;
        const char* Ciudad;
    };
    // A comma inside a part must be escaped so it cannot pass for the separator: "Calle Mayor, 5"
    // becomes "Calle%20Mayor%2C%205". Empty parts keep their place, so the last case ends in
    // "?q=,,".
    const Case cases[] = {
        {"Calle Mayor, 5 - 3º B", "28013", "Madrid"}, {"Plaça de l'Àngel & Cía?", "", "Barcelona"}, {"", "", ""}};
    for (const Case& c : cases) {
        // safe='' makes quote escape the slash too, which it leaves alone by default. The parts
        // are quoted one by one and joined afterwards, so the joining commas stay bare.
        const QString expected =
            Python(QStringLiteral("import sys\nfrom urllib.parse import quote\n"
                                  "print(sys.argv[1] + '?q=' + ','.join(quote(a, safe='') for a in sys.argv[2:]))"),
                   {base, QString::fromUtf8(c.Direccion), QString::fromUtf8(c.CP), QString::fromUtf8(c.Ciudad)});
        EXPECT_EQ(vxMapURL(base, QString::fromUtf8(c.Direccion), QString::fromUtf8(c.CP), QString::fromUtf8(c.Ciudad)),
                  expected);
    }
    // "Mapa" twice: the second selection replaces the first link.
    TVxDBFormList& f = List(QStringLiteral("TVxDBFormListComerciales"));
    f.DataSetInsert1->trigger();
    auto* edit = dynamic_cast<TVxDBFormPartner*>(f.pFormEdit);
    ASSERT_TRUE(edit);
    EditOf(edit, "Direccion")->setText(QStringLiteral("Gran Vía 1"));
    emit EditOf(edit, "Direccion")->editingFinished();
    auto* tabs = edit->findChild<QTabWidget*>(QStringLiteral("TabControl"));
    // The map page is the last tab, and selecting it is what creates the label. The address has to
    // be in its field before this point to be part of the link.
    tabs->setCurrentIndex(tabs->count() - 1);
    // A QPointer turns null when its object is destroyed, which lets the test see later that the
    // first label is really gone and not just hidden.
    QPointer<QLabel> first = edit->WebBrowserMapa;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisibleTo(edit));
    // The link opens with the system, no browser inside the program.
    QUrl opened;
    // The opener is replaced so that no browser starts. The lambda holds a reference to a local
    // variable, so the previous opener must be put back before the test ends.
    const ShellOpener previousOpener = SetShellOpener([&opened](const QUrl& url) { opened = url; });
    emit first->linkActivated(first->property("URL").toString());
    SetShellOpener(previousOpener);
    // The fully encoded form keeps the percent escapes; the default text form of a QUrl may decode
    // some of them and the comparison would fail.
    EXPECT_EQ(opened.toString(QUrl::FullyEncoded), first->property("URL").toString());
    // "í" is two bytes in UTF-8, hence %C3%AD, and the two trailing commas stand for the empty
    // postal code and city.
    EXPECT_TRUE(first->property("URL").toString().endsWith(QStringLiteral("?q=Gran%20V%C3%ADa%201,,")));
    Shot(*edit, QStringLiteral("comerciales_mapa"));
    // Selecting the tab that is already current emits nothing, so the test leaves the page first
    // to make the second selection count.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(tabs->count() - 1);
    EXPECT_FALSE(first);
    EXPECT_TRUE(edit->WebBrowserMapa);
    Press(*edit, "ButtonCancelar");
}

// Triggers the actions by their object names and then looks for the resulting windows among the
// main window's children, so both the names and the parentage are part of what is checked.
TEST_F(MasterFormsTest, MainWindowOpensTheWindowsThatWereNotYetThere) {
    TMainForm main;
    main.show();
    for (const char* action :
         {"ActionConfiguracion", "ActionActualizarPrecios", "ActionActualizarIVA", "ActionCalendario"}) {
        SCOPED_TRACE(action);
        auto* a = main.findChild<QAction*>(QLatin1String(action));
        ASSERT_TRUE(a);
        // Cleared for each action, so a message is blamed on the action named in the trace and not
        // on an earlier one.
        messages.clear();
        a->trigger();
        EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
    }
    const char* windowsShown[] = {"FormConfiguracion", "FormActualizarPrecios", "FormActualizarIVA", "FormCalendario"};
    for (const char* name : windowsShown) {
        QWidget* w = main.findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(w) << name;
        EXPECT_TRUE(w->isVisible());
        Shot(*w, QString::fromLatin1(name).toLower());
        w->close();
    }
    auto* clientes = main.findChild<QAction*>(QStringLiteral("ActionListClientes"));
    clientes->trigger();
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
    main.resize(1000, 600);
    Shot(main, QStringLiteral("main_clientes"));
}

// --- bulk tools -----------------------------------------------------------------------------------------

class BulkToolsTest : public MasterDataTest {
protected:
    // The rows cover the inputs of the price rule: two families, three VAT rates, and discounts
    // both present and NULL. Retail prices start at 0, so one that a tool recalculates stands out
    // from one it left alone.
    void Fixture() override {
        Peer(
            QStringLiteral("INSERT INTO FAMILIAS VALUES ('001', 'Herramientas'), ('002', 'Jardín');"
                           "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Familia, IVA, PrecioCompra, Descuento, "
                           "Precio1, Precio2, Precio3)"
                           " VALUES ('001', 'Martillo', 'Herramientas', 21, 10, NULL, 20, 30, 40),"
                           " ('002', 'Sierra', 'Herramientas', 10, 8, 5, 16, 24, 32),"
                           " ('003', 'Maceta', 'Jardín', 4, 2, 10, 5, 6, 7),"
                           " ('004', 'Pala', 'Jardín', 21, 12, NULL, 25, 26, 27);"
                           "UPDATE PRODUCTOS SET PVP1 = 0, PVP2 = 0, PVP3 = 0;"));
    }
    // Puts the whole table in one line, a product per word, in key order, for example
    // "001:21.0:10.0:20.0:30.0:40.0:0.0:0.0:0.0". Rounding the retail prices to six decimals hides
    // floating-point noise that would break a text comparison.
    QString Products() {
        return Peer(QStringLiteral(
            "SELECT group_concat(ID_PRODUCTOS || ':' || IVA || ':' || PrecioCompra || ':' || Precio1 || ':' ||"
            " Precio2 || ':' || Precio3 || ':' || round(PVP1, 6) || ':' || round(PVP2, 6) || ':' ||"
            " round(PVP3, 6), ' ') FROM (SELECT * FROM PRODUCTOS ORDER BY 1)"));
    }
    // Retail prices that disagree with their rule, by sqlite3's own arithmetic.
    QString WrongRetail(int n) {
        // The rule is price less discount plus VAT, a NULL discount counting as 0. For product 002
        // with Precio1 = 16, a discount of 5 and VAT of 10 it gives 16 * 0.95 * 1.1 = 16.72. Both
        // %1 are replaced by n, so each price is compared with its own PVP.
        return Peer(
            QStringLiteral("SELECT count(*) FROM PRODUCTOS WHERE abs(Precio%1*((100-IFNULL(Descuento,0))/100.0)*"
                           "(IVA/100.0+1)-PVP%1) > 1e-9")
                .arg(n));
    }
    // The whole database as SQL text, so that equal dumps before and after a step mean no row or
    // table definition was altered.
    QString Dump() { return Peer(QStringLiteral(".dump")); }
};

TEST_F(BulkToolsTest, PriceMarginByTheTable) {
    struct Case {
        const char* Margin;
        bool Compra, P1, P2, P3;
        const char* Family;
        const char* Expected;  // the rows that change, the other ones stay
    };
    // Worked through for the first case: 20 less 10 % is 18, and 18 * 1.21 = 21.78; product 002
    // goes from 16 to 14.4, and 14.4 * 0.95 * 1.1 = 15.048. In the last case the price stays at 7
    // and the retail price is 7 * 0.9 * 1.04 = 6.552.
    const Case cases[] = {
        // -10 % on Precio 1 of one family: Precio1 and PVP1 of its products only.
        {"-10", false, true, false, false, "Herramientas",
         "001:21.0:10.0:18.0:30.0:40.0:21.78:0.0:0.0 002:10.0:8.0:14.4:24.0:32.0:15.048:0.0:0.0 "
         "003:4.0:2.0:5.0:6.0:7.0:0.0:0.0:0.0 004:21.0:12.0:25.0:26.0:27.0:0.0:0.0:0.0"},
        // A decimal comma; only the purchase price: no retail price changes.
        {"2,5", true, false, false, false, "",
         "001:21.0:10.25:20.0:30.0:40.0:0.0:0.0:0.0 002:10.0:8.2:16.0:24.0:32.0:0.0:0.0:0.0 "
         "003:4.0:2.05:5.0:6.0:7.0:0.0:0.0:0.0 004:21.0:12.3:25.0:26.0:27.0:0.0:0.0:0.0"},
        // An empty margin is 0: the retail prices of the ticked rate are brought in line all the same.
        {"", false, false, false, true, "Jardín",
         "001:21.0:10.0:20.0:30.0:40.0:0.0:0.0:0.0 002:10.0:8.0:16.0:24.0:32.0:0.0:0.0:0.0 "
         "003:4.0:2.0:5.0:6.0:7.0:0.0:0.0:6.552 004:21.0:12.0:25.0:26.0:27.0:0.0:0.0:32.67"},
    };
    const QString before = Dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Margin);
        // Undoes the previous case. Precio2 and Precio3 are not reset because no case moves them:
        // Precio3 is ticked just with an empty margin. A new case that changes either of them has
        // to restore it here.
        Peer(
            QStringLiteral("UPDATE PRODUCTOS SET PrecioCompra = CASE ID_PRODUCTOS WHEN '001' THEN 10 WHEN '002' THEN 8 "
                           "WHEN '003' THEN 2 ELSE 12 END, Precio1 = CASE ID_PRODUCTOS WHEN '001' THEN 20 WHEN '002' "
                           "THEN 16 WHEN '003' THEN 5 ELSE 25 END, PVP1 = 0, PVP2 = 0, PVP3 = 0"));
        auto* w = new TFormActualizarPrecios;
        windows.emplace_back(w);
        w->EditMargen->setText(QString::fromUtf8(c.Margin));
        w->CheckBoxPrecioCompra->setChecked(c.Compra);
        w->CheckBoxPrecio[0]->setChecked(c.P1);
        w->CheckBoxPrecio[1]->setChecked(c.P2);
        w->CheckBoxPrecio[2]->setChecked(c.P3);
        // An empty family leaves the filter unticked, and the tool then covers products of both
        // families.
        if (*c.Family) {
            w->ComboFamilia->setCurrentText(QString::fromUtf8(c.Family));
            w->CheckBoxFamilia->setChecked(true);
        }
        w->show();
        w->ButtonActualizarClick();
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(Products(), QString::fromUtf8(c.Expected));
        EXPECT_EQ(messages.size(), 1);  // the confirmation only
        messages.clear();
    }
    Q_UNUSED(before);
}

// Goes through the ways an update can stop: no price ticked, a margin that is not a number, and a
// "No" to the question. A single dump at the end of these steps covers them all.
TEST_F(BulkToolsTest, PriceToolRefusalsChangeNothing) {
    const QString before = Dump();
    auto* w = new TFormActualizarPrecios;
    windows.emplace_back(w);
    w->ButtonActualizarClick();
    // With nothing ticked the refusal is the sole message, so it comes before the confirmation
    // question.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Elija al menos una tarifa.")});
    w->CheckBoxPrecio[0]->setChecked(true);
    for (const char* bad : {"abc", "1,2,3", "10 5"}) {
        messages.clear();
        w->EditMargen->setText(QString::fromLatin1(bad));
        w->ButtonActualizarClick();
        // The confirmation comes first and the complaint second: the margin is found to be bad
        // after the user has agreed, and still before any price is written.
        ASSERT_EQ(messages.size(), 2) << bad;
        EXPECT_TRUE(messages[1].contains(QStringLiteral("no es un número"))) << messages[1].toStdString();
    }
    // A "No" to the question stops as well.
    messages.clear();
    // The answer has to be queued before the click, because the question is asked and answered
    // inside that call.
    answers.push_back(mrNo);
    w->EditMargen->setText(QStringLiteral("50"));
    w->ButtonActualizarClick();
    EXPECT_EQ(Dump(), before);
    // A family name with a quote is a bound value, not SQL.
    PriceTargets all;
    // All targets are set and the margin is 50 %, so a single product matched by the odd family
    // name would be enough to change the dump.
    all.PrecioCompra = all.Precio[0] = all.Precio[1] = all.Precio[2] = true;
    vxUpdatePrices(dm->Connection, 50, all, QStringLiteral("x' OR '1'='1"));
    EXPECT_EQ(Dump(), before);
    Shot(*w, QStringLiteral("actualizar_precios"));
}

// Each case resets rates and retail prices, fills the three pairs of current and new rate, and
// then checks the products, the configuration and the retail prices.
TEST_F(BulkToolsTest, VatRatesMapEachProductOnceAndStoreNumbers) {
    struct Case {
        const char* Name;
        // The three positions of both arrays are the general, reduced and super-reduced rate, in
        // the order in which the configuration columns are read below.
        const char* Current[3];
        const char* New[3];
        const char* Rates;   // IVA of products 001..004 afterwards
        const char* Config;  // IVAGeneral|IVAReducido|IVASuperReducido and their types
    };
    // In the first case two pairs are empty and their rates stay as they were. In the cascade the
    // products at 21, 10, 4 and 21 must end at 10, 4, 2 and 10, which needs each product to be
    // matched by the rate it had at the start.
    const Case cases[] = {
        {"21 to 22", {"21", "", ""}, {"22", "", ""}, "22.0 10.0 4.0 22.0", "22.0|10.0|4.0|real"},
        // The cascade: 21 becomes 10 and the old 10 becomes 4; a product at 21 ends at 10, not 4.
        {"cascade", {"21", "10", "4"}, {"10", "4", "2"}, "10.0 4.0 2.0 10.0", "10.0|4.0|2.0|real"},
        // A decimal comma is stored as the number, an emptied new rate skips its row.
        {"comma", {"21", "10", "4"}, {"10,5", "", "3"}, "10.5 10.0 3.0 10.5", "10.5|10.0|3.0|real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer(QStringLiteral(
            "UPDATE PRODUCTOS SET IVA = CASE ID_PRODUCTOS WHEN '002' THEN 10 WHEN '003' THEN 4 ELSE 21 END,"
            " PVP1 = 0, PVP2 = 0, PVP3 = 0; UPDATE CONFIGURACION SET IVAGeneral = 21, IVAReducido = 10,"
            " IVASuperReducido = 4"));
        // The UPDATE went past the module's open record, and the window fills its current rates
        // from the configuration; without the refresh it could start with the rates of the
        // previous case.
        dm->QueryConfiguracion.Refresh();
        auto* w = new TFormActualizarIVA;
        windows.emplace_back(w);
        EXPECT_EQ(w->EditActual[0]->text(), QStringLiteral("21"));
        for (int r = 0; r < 3; ++r) {
            w->EditActual[r]->setText(QString::fromUtf8(c.Current[r]));
            w->EditNuevo[r]->setText(QString::fromUtf8(c.New[r]));
        }
        w->show();
        w->ButtonActualizarClick();
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(Peer(QStringLiteral(
                      "SELECT group_concat(IVA, ' ') FROM (SELECT IVA FROM PRODUCTOS ORDER BY ID_PRODUCTOS)")),
                  QString::fromLatin1(c.Rates));
        // typeof guards the storage class: a rate saved as the text '22' would look much the same
        // when read but give "text" instead of "real".
        EXPECT_EQ(Peer(QStringLiteral("SELECT IVAGeneral || '|' || IVAReducido || '|' || IVASuperReducido || '|' || "
                                      "typeof(IVAGeneral) FROM CONFIGURACION")),
                  QString::fromLatin1(c.Config));
        // The retail prices were set to 0 and the count covers the whole table, so products whose
        // rate did not change must be recalculated as well, such as 002 in the comma case.
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(WrongRetail(n), QStringLiteral("0")) << n;
        }
        // The module's record follows.
        EXPECT_EQ(QString::number(dm->QueryConfiguracion.FieldByName(QStringLiteral("IVAGeneral"))->AsFloat(), 'f', 1),
                  Peer(QStringLiteral("SELECT IVAGeneral FROM CONFIGURACION")));
    }
    EXPECT_EQ(Peer(QStringLiteral("SELECT round(PVP1, 6) FROM PRODUCTOS WHERE ID_PRODUCTOS = '001'")),
              QStringLiteral("22.1"));  // 20 at 10.5 %, no discount
    // A rate that is not a number: the message, and nothing changes.
    const QString before = Dump();
    auto* w = new TFormActualizarIVA;
    windows.emplace_back(w);
    w->EditNuevo[1]->setText(QStringLiteral("diez"));
    messages.clear();
    w->ButtonActualizarClick();
    // As in the price tool, the first message is the confirmation and the second names the bad
    // text.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("«diez» no es un número")));
    EXPECT_EQ(Dump(), before);
    Shot(*w, QStringLiteral("actualizar_iva"));
    TFormCalendario calendario;
    EXPECT_EQ(calendario.windowTitle(), QStringLiteral("Calendario"));
    EXPECT_EQ(calendario.Calendar->selectedDate(), QDate::currentDate());
    Shot(calendario, QStringLiteral("calendario"));
}

// A grid column without a title of its own is called as the edit form calls its field, never by the
// bare field name; where the form has no caption for a field, its name stays.
TEST_F(MasterFormsTest, GridTitlesAreTheEditFormsCaptions) {
    const struct {
        const char* list;
        const char* field;
        const char* title;
    } expected[] = {
        {"TVxDBFormListClientes", "Direccion", "Dirección"},
        {"TVxDBFormListClientes", "Telefono", "Teléfono"},
        {"TVxDBFormListClientes", "ConRE", "Aplicar RE (Recargo de equivalencia)"},
        {"TVxDBFormListProductos", "PrecioCompra", "Precio de compra"},
        {"TVxDBFormListProductos", "StockMinimo", "Stock mínimo"},
        {"TVxDBFormListProductos", "SinStock", "Sin control de Stock"},
        {"TVxDBFormListProveedores", "Direccion", "Dirección"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.list) + " " + e.field);
        TVxDBFormList& f = List(QLatin1String(e.list));
        QString title;
        // title starts empty, so a column missing from the grid fails the comparison instead of
        // passing unnoticed.
        for (const ui::GridColumn& c : f.BindSourceDB->Columns()) {
            if (c.FieldName == QLatin1String(e.field)) {
                title = c.Title;
            }
        }
        EXPECT_EQ(title, QString::fromUtf8(e.title));
    }
    // No visible title of any master list is a field name written together ("PrecioCompra").
    static const QRegularExpression joined(QStringLiteral("^[A-Z][a-z]+[A-Z]"));
    for (const char* list :
         {"TVxDBFormListClientes", "TVxDBFormListProveedores", "TVxDBFormListProductos", "TVxDBFormListComerciales",
          "TVxDBFormListFamilias", "TVxDBFormListFormasPago", "TVxDBFormListPaises", "TVxDBFormListProvincias"}) {
        TVxDBFormList& f = List(QLatin1String(list));
        for (const ui::GridColumn& c : f.BindSourceDB->Columns()) {
            // Hidden columns are left out, since the user never reads their titles.
            if (c.Visible) {
                // The pattern wants a capital, small letters and another capital from the very
                // start: "PrecioCompra" matches, while "Precio de compra" and "NIF" do not.
                EXPECT_FALSE(joined.match(c.Title).hasMatch()) << list << ": " << c.Title.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace vx::test
