// The document forms over a copy of the delivered database with a few customers, products and one
// invoice; a recording script stored under a list form's name takes the requests of the forms, and
// the database is read back with the sqlite3 command-line tool.
#pragma once

#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_registry.h"
#include "app/core/script_host.h"
#include "app/documents/forms/document_kinds.h"
#include "app/documents/forms/document_services.h"
#include "app/documents/forms/form_facturacion.h"
#include "platform/data/client_dataset.h"
#include "platform/data/peer.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/timer.h"
#include "support/qt_test_app.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vx::test {

// Customers (one without e-mail), a supplier, an agent, products and the invoice 19A00007 with
// two lines of quantities 2 and 5.
inline const char* kDocumentsFixture =
    "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, NombreComercial, Direccion, CodigoPostal, Ciudad, Provincia, NIF,"
    "  Email, ID_FORMAS_PAGO, NumeroCuenta, Descuento, ConRE, SinIVA, ID_COMERCIALES) VALUES"
    "  ('000001', 'Ferretería Ruiz S.L.', 'Ferretería Ruiz', 'Calle Mayor 1', '28001', 'Madrid', 'Madrid', 'B12345678',"
    "   'ruiz@example.com', '01', 'ES9121000418450200051332', 5, 0, 0, '001'),"
    "  ('000002', 'Ana Sin Correo', NULL, 'Plaza 2', '08001', 'Barcelona', 'Barcelona', '12345678Z', NULL, NULL, NULL,"
    "   0, 0, 0, NULL);"
    "INSERT INTO PROVEEDORES (ID_PROVEEDORES, Nombre, Email) VALUES ('000001', 'Suministros Sur', 'sur@example.com');"
    "INSERT INTO COMERCIALES (ID_COMERCIALES, Nombre, Comision) VALUES ('001', 'Laura Vende', 3), ('002', 'Pedro "
    "Ventas', 4);"
    "INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, Direccion, CodigoPostal, Ciudad, Provincia, NIF,"
    "  ID_FORMAS_PAGO, NumeroCuenta, SinIVA, ConRE, Descuento, TOTAL, Pagado, Observaciones, ID_COMERCIALES) VALUES"
    "  ('19A00007', '2019-03-04', '000001', 'Ferretería Ruiz S.L.', 'Calle Mayor 1', '28001', 'Madrid', 'Madrid',"
    "   'B12345678', '01', 'ES9121000418450200051332', 0, 1, 5, 84.7, 1, 'Pedido urgente', '001');"
    "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, Descuento, IVA,"
    "  Importe) VALUES ('19A00007', 0, 'P1', 'Tornillo', 2, 10, 0, 21, 24.2),"
    "  ('19A00007', 1, 'P2', 'Tuerca', 5, 4, 10, 10, 19.8);"
    "INSERT INTO INGRESOS_PLAZOS (ID_INGRESOS, Posicion, Fecha, Concepto, Importe, Pagado) VALUES"
    "  ('19A00007', 1, '2019-04-04', 'Vencimiento 1', 84.7, 1);";

// Every request the forms hand to a list's script, logged in Log.
inline const char* kRecordingScript =
    "var Log: String;\n"
    "function FormShow(s: String): Variant;\nbegin\n  Log := Log + 'FormShow(' + s + ')|';\n  Result := 0;\nend;\n"
    "function DataChange(s: String): Variant;\nbegin\n  Log := Log + 'DataChange(' + Trim(s) + ')|';\n  Result := "
    "0;\nend;\n"
    "function FormCloseQuery(s: String): Boolean;\nbegin\n  Log := Log + 'FormCloseQuery(' + s + ')|';\n"
    "  Result := True;\nend;\n"
    "function VerificarStock(s: String): Variant;\nbegin\n  Log := Log + 'VerificarStock(' + s + ')|';\n  Result := "
    "'';\nend;\n"
    "function SeleccionarTercero(s: String): Variant;\nbegin\n  Log := Log + 'SeleccionarTercero(' + s + ')|';\n"
    "  Result := 0;\nend;\n"
    "function SeleccionarProducto(s: String): Variant;\nbegin\n  Log := Log + 'SeleccionarProducto(' + s + ')|';\n"
    "  Result := 0;\nend;\n";

// Turns s into a SQL string literal. Inner apostrophes are doubled, so O'Hara becomes 'O''Hara'.
// Record depends on this, because the Pascal script is full of quoted strings and the first of
// them would otherwise end the literal.
inline QString SqlText(const QString& s) {
    QString quoted = s;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The current year in two digits, "19" in 2019. New document numbers begin with it, so a test can
// expect a number such as 19A00001 without fixing the year.
inline QString Year2() { return QDate::currentDate().toString(QStringLiteral("yy")); }

// Gives each test its own copy of the database in a temporary folder, with a data module opened
// over it. Tests make lists with Make or MakeKind, drive them through manual timers and check the
// stored rows through Peer. The message handler, dialog service, form services and registered list
// classes are shared by the whole process, so TearDown has to put them back for the next test.
class DocumentFormsTest : public ::testing::Test {
protected:
    // The order matters: the application must exist before any widget, the handlers must be in
    // place before the module can report something at start-up, and the rows must be in the file
    // before the module opens it.
    void SetUp() override {
        EnsureQtApplication();
        // Answers every message box with OK at once and keeps its text, so no test waits for a
        // user and messages can be compared afterwards.
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return int(mrOk);
        });
        previousDialogs = ui::SetDialogService(&quietDialogs);
        // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs, so
        // TearDown has to cope with a module that was never created.
        ASSERT_TRUE(dir.isValid());
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        Peer(QString::fromUtf8(kDocumentsFixture));
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        // Messages from start-up are dropped, so a test can compare the complete list with what
        // its own steps caused.
        messages.clear();
    }
    void TearDown() override {
        for (const QString& name : registered) {
            UnregisterListFormClass(name);
        }
        // The lists go before the data module they work with.
        forms.clear();
        // No event loop runs here, so objects given to deleteLater would linger. Sending the
        // deferred deletions by hand destroys them while the module still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
        // Tests install lambdas that capture their local variables by reference. Emptying both
        // service tables keeps a later test from calling into a stack frame that is gone.
        DocumentFormServices() = {};
        ScriptServices() = {};
        SetMessageBoxHandler(previous);
        ui::SetDialogService(previousDialogs);
    }

    // Stores the recording script as the own script of the list class named className.
    void Record(const QString& className) {
        // The script's name is the class name without its leading T, in lower case, plus ".fs":
        // TVxDBFormListTPV becomes vxdbformlisttpv.fs. Store it before making the list, since Make
        // and MakeKind compile the script.
        Peer(QStringLiteral("INSERT INTO SCRIPTS (Nombre, Script) VALUES (%1, %2)")
                 .arg(SqlText(className.mid(1).toLower() + QStringLiteral(".fs")),
                      SqlText(QString::fromUtf8(kRecordingScript))));
    }
    // The configuration after the database changed under the module.
    void Reconfigure(const QString& sql) {
        Peer(sql);
        // The module opened this query at start-up. Closing and opening runs it again, so that
        // values written from outside by the command-line tool are seen.
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }

    // Registers factory under className as start-up registers the kinds; unregistered at tear-down.
    void RegisterList(const QString& className, ListFormFactory factory) {
        RegisterListFormClass(className, std::move(factory));
        registered << className;
    }
    // Hands the forms timers that a test fires itself instead of waiting for. The form owns the
    // timer; the fixture keeps a plain pointer beside it, which is valid only while that form
    // lives.
    ui::TimerFactory Factory() {
        return [this](int ms) {
            auto t = std::make_unique<ui::ManualTimer>(ms);
            timers.push_back(t.get());
            return t;
        };
    }
    // A list of kind T with manual timers, its script compiled as after creation.
    template <class T>
    T& Make() {
        auto form = std::make_unique<T>(nullptr, Factory());
        T& f = *form;
        // The vector holds pointers, so the form itself does not move when it grows. The reference
        // f stays valid after later calls of Make, until TearDown.
        forms.push_back(std::move(form));
        EXPECT_TRUE(Manual(f.TimerAfterCreate()).Fire());
        return f;
    }
    // A list of the kind named className (a table of the kinds drives several tests).
    TVxDBFormListFacturacion& MakeKind(const QString& className) {
        // Picks the class by its exact name. The kinds have different types, so the result is
        // handed back as their common base.
        std::unique_ptr<TVxDBFormListFacturacion> form;
        const ui::TimerFactory t = Factory();
        if (className == QLatin1String("TVxDBFormListIngresos"))
            form = std::make_unique<TVxDBFormListIngresos>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListPresupuestos"))
            form = std::make_unique<TVxDBFormListPresupuestos>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListAlbaranes"))
            form = std::make_unique<TVxDBFormListAlbaranes>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListTPV")) form = std::make_unique<TVxDBFormListTPV>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListIngresosProgramados"))
            form = std::make_unique<TVxDBFormListIngresosProgramados>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListPedidosCompra"))
            form = std::make_unique<TVxDBFormListPedidosCompra>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListAlbaranesCompra"))
            form = std::make_unique<TVxDBFormListAlbaranesCompra>(nullptr, t);
        if (className == QLatin1String("TVxDBFormListGastos")) form = std::make_unique<TVxDBFormListGastos>(nullptr, t);
        EXPECT_TRUE(form) << className.toStdString();
        TVxDBFormListFacturacion& f = *form;
        forms.push_back(std::move(form));
        Manual(f.TimerAfterCreate()).Fire();
        return f;
    }
    // The cast to a reference throws std::bad_cast for a timer that did not come from Factory, so
    // a form built with real timers fails at once.
    static ui::ManualTimer& Manual(ui::OneShotTimer& t) { return dynamic_cast<ui::ManualTimer&>(t); }
    // Runs the pending script request, and those it leaves, as the 10 ms timer would.
    static void Requests(TVxDBFormListFacturacion& f) {
        // Stops as soon as no timer was pending. The limit of 20 keeps a request that always
        // leaves another one from looping for ever.
        for (int i = 0; i < 20 && Manual(f.TimerDataChanged()).Fire(); ++i) {
        }
    }
    // A button of the edit form, then the tick of its modal-result timer that closes it.
    static void Press(TVxDBFormFacturacion& e, QPushButton* button) {
        button->click();
        // The result of Fire is not checked here, so a caller that depends on the closing tests
        // isVisible itself.
        Manual(e.TimerModalResult()).Fire();
    }
    // Needs a list whose script was stored by Record. Entries stand in the order of the calls and
    // each ends with a bar, as in "FormShow(x)|".
    static QString Log(TVxDBFormListFacturacion& f) {
        return f.vxScript->GetVariable(QStringLiteral("Log")).ToString();
    }
    // Adds a line through the navigator and fills it.
    static void AddLine(TVxDBFormFacturacion& e, const QString& descripcion, double cantidad, double precio) {
        e.LiveBindingsBindNavigateInsert1->trigger();
        DataSet& lines = e.List()->ClientDataSetDetalles;
        // The fields are filled between Edit and Post, which stores the line in the client
        // dataset; the database gets it when the document is accepted.
        lines.Edit();
        lines.FieldByName(QStringLiteral("Descripcion"))->SetAsString(descripcion);
        lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(cantidad);
        lines.FieldByName(QStringLiteral("Precio"))->SetAsFloat(precio);
        lines.Post();
    }
    // Joins the field's values over all rows, as in "Tornillo,Tuerca" for two lines. The walk
    // moves the current row, so its number is kept and set again for the caller. An empty dataset
    // gives an empty string.
    static QString Column(DataSet& d, const QString& field) {
        QStringList values;
        const int rec = d.RecNo();
        for (d.First(); !d.Eof(); d.Next()) {
            values << d.FieldByName(field)->AsString();
        }
        d.SetRecNo(rec);
        return values.join(QLatin1Char(','));
    }

    // Works on the file through a separate process, so a check sees what was really stored and not
    // what a dataset still holds in memory. data must end with a path separator, as the file name
    // is simply appended.
    QString Peer(const QString& sql) { return Sqlite3(data + QStringLiteral("DB.db"), sql); }

    // Declared first and therefore destroyed last, so the folder is removed after the members that
    // use files in it.
    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    QStringList messages;
    MessageBoxHandler previous;
    // Installed by address, so it has to stay alive until TearDown has put previousDialogs back.
    ui::ScriptedDialogService quietDialogs;
    ui::DialogService* previousDialogs = nullptr;
    std::unique_ptr<TDataModuleMain> dm;
    // Not owned, and not cleared when the forms go: do not touch the entries after that.
    std::vector<ui::ManualTimer*> timers;
    std::vector<std::unique_ptr<TVxDBFormListFacturacion>> forms;
    QStringList registered;
};

}  // namespace vx::test
