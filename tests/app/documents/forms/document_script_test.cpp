// The delivered document script f.fs run by the document forms over a copy of the delivered
// database: prices and taxes against a decimal oracle, instalments against the calendar, stock
// through whole save, modify and delete sequences, and the dispatcher's own rules.
#include "document_fixture.h"

#include "app/core/masterdata/master_forms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>

namespace vx::test {
namespace {

using Edit = TVxDBFormFacturacion;

// VX_SOURCE_DIR is a string literal given by the build, joined to the path at compile time, so the
// oracles are found whatever the working directory is.
QString OracleDir() { return QStringLiteral(VX_SOURCE_DIR "/tests/app/documents/forms"); }

// Runs /usr/bin/python3 with a script of this folder; answers its standard output.
QString Python(const QStringList& args, bool* ok = nullptr) {
    // A failed script is reported as a test failure here, with its error output. Callers still get
    // the standard output and can ask for the outcome through ok.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    p.waitForFinished(120000);
    if (ok) *ok = p.exitCode() == 0;
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Fixture for tests that drive the document script in two ways: by calling DataChange directly
// through Run, or by changing fields and letting Requests handle what the form asked for. Results
// are read back through a separate sqlite3 process, so they show what really reached the database
// file.
class DocumentScriptTest : public DocumentFormsTest {
protected:
    void SetUp() override {
        DocumentFormsTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves only that function, so without this line
        // the inserts would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The products cover the different stock cases: T1 has 3 units and runs short easily, T2
        // has 100 and never does here, and T3 is marked SinStock. Their three tariff prices all
        // differ, so a price read from the wrong column is noticed, and several have three or four
        // decimals to exercise rounding. Payment methods T3, T2 and T0 give three, two and no
        // instalments.
        Peer(QStringLiteral(
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, IVA, Descuento, Precio1, Precio2, Precio3, PrecioCompra, "
            "Stock,"
            "  StockMinimo, SinStock) VALUES"
            "  ('T1', 'Tornillo', 21, 0, 10, 9.5, 8.125, 6, 3, 0, 0),"
            "  ('T2', 'Tuerca', 10, 5, 3.3333, 3, 2.755, 1.5, 100, 0, 0),"
            "  ('T3', 'Arandela', 4, 12.5, 0.015, 0.0149, 1.005, 0.01, 0, 0, 1);"
            "INSERT INTO FORMAS_PAGO (ID_FORMAS_PAGO, Nombre, NumeroRecibos, PrimerRecibo, RestoRecibos) VALUES"
            "  ('T3', 'Tres plazos', 3, 30, 30), ('T0', 'Sin recibos', 0, 0, 0), ('T2', 'Dos plazos', 2, 30, 30);"));
        // The forms' confirmations answer what the test scripted (Yes 6 / No 7), in order.
        SetMessageBoxHandler([this](MsgKind kind, const QString&, const QString& text) {
            messages << text;
            if (kind == MsgKind::Confirmation) {
                // A question the test did not expect is answered No. The form then stays open and
                // the test fails, where a default Yes would let the save go through unnoticed.
                return answers.isEmpty() ? 7 : answers.takeFirst();
            }
            return int(mrOk);
        });
    }

    QString Run(TVxDBFormListFacturacion& f, const QString& dataSet, const QString& field) {
        // The argument is one line of text in the form the script's GetArg splits, ending in a
        // line break. The call is made at once, so the result is ready when it returns.
        const script::Value v = RunScript(*f.vxScript, QStringLiteral("DataChange"),
                                          QStringLiteral("DataSet=%1, Field=%2\n").arg(dataSet, field));
        return v.ToString();
    }
    // Writes a line with the exact values of a test case, without the product lookup that
    // ProductLine goes through.
    static void SetLine(DataSet& lines, const QJsonObject& ln) {
        lines.Append();
        for (const char* name : {"ID_PRODUCTOS", "Cantidad", "Precio", "Descuento", "IVA", "Importe"}) {
            const QString key = QString::fromLatin1(name);
            Field* f = lines.FieldByName(key);
            if (!ln.contains(key)) {
                // A value missing from the case means null, so what Append put there is cleared.
                // Quantity and VAT are the exception and keep what the new row came with.
                if (key != QLatin1String("Cantidad") && key != QLatin1String("IVA")) f->Clear();
            } else if (key == QLatin1String("ID_PRODUCTOS")) {
                f->SetAsString(ln[key].toString());
            } else {
                f->SetAsFloat(ln[key].toDouble());
            }
        }
        // A text that is not the name of any product inserted above, so the description cannot be
        // taken for one of them.
        lines.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QStringLiteral("Línea"));
        lines.Post();
    }
    // Adds a line of product id with quantity q, as the user picks it.
    void ProductLine(TVxDBFormListFacturacion& f, const QString& id, double q) {
        // Works in two rounds. The first Requests lets the script fill price, discount and VAT
        // from the product. Only then is the quantity entered, and the second Requests
        // recalculates the totals with it.
        DataSet& lines = f.ClientDataSetDetalles;
        lines.Append();
        lines.FieldByName(QStringLiteral("ID_PRODUCTOS"))->SetAsString(id);
        Requests(f);
        // The script has worked on this row in between, so it is put into edit mode again before
        // the quantity is written.
        lines.Edit();
        lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(q);
        lines.Post();
        Requests(f);
    }
    QString Stock(const QString& id) {
        // Read from the database file and not from a dataset of the form, so a change the form has
        // not committed is not seen. The column holds real numbers, hence texts such as "-2.0".
        return Peer(QStringLiteral("SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = '%1'").arg(id));
    }
    // The whole database as SQL text. Two equal dumps show that no table changed, including those
    // a test would not think of checking.
    QString Dump() { return Peer(QStringLiteral(".dump")); }

    // Replies for the confirmations to come, taken from the front one by one. Replies that are not
    // used stay until the list is assigned again.
    QList<int> answers;
};

// --- prices and taxes ----------------------------------------------------------------------------

TEST_F(DocumentScriptTest, CalculationAgreesWithTheDecimalOracleOnGeneratedDocuments) {
    // The oracle script makes up the cases and later checks the results. The text is kept as it
    // came, so both steps work on the same input.
    const QString cases = Python({OracleDir() + QStringLiteral("/price_oracle.py"), QStringLiteral("cases")});
    const QJsonObject table = QJsonDocument::fromJson(cases.toUtf8()).object();
    // With no cases the loop would not run and the test would pass without checking anything.
    ASSERT_FALSE(table[QStringLiteral("cases")].toArray().isEmpty());
    // Turns off the questions about stock and instalments. The handler would answer them with No,
    // and every such document would fail to save.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET NoStockMsg = 1, AvisoPlazos = 0"));
    auto& f = Make<TVxDBFormListIngresos>();
    ASSERT_TRUE(f.vxScript);
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    QJsonObject results;
    for (const QJsonValue& cv : table[QStringLiteral("cases")].toArray()) {
        const QJsonObject c = cv.toObject();
        const QString name = c[QStringLiteral("name")].toString();
        // Currency decimals and the way income tax is calculated are settings of the whole
        // program, so they are written before each document is opened.
        Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET DecimalesMoneda = %1, CalcularIRPFGlobal = %2")
                        .arg(c[QStringLiteral("DecimalesMoneda")].toInt())
                        .arg(c[QStringLiteral("CalcularIRPFGlobal")].toBool() ? 1 : 0));
        f.DataSetInsert1->trigger();
        Edit& e = *f.FormEdit();
        // Taken while the form is open, because this number is the key under which the saved rows
        // are read back below.
        const QString number = e.EditNumero->text();
        DataSet& m = f.ClientDataSetMaster;
        // The header values go in before the lines and before Run, so the one calculation
        // triggered below sees the complete document.
        m.FieldByName(QStringLiteral("Descuento"))->SetAsFloat(c[QStringLiteral("Descuento")].toDouble());
        m.FieldByName(QStringLiteral("ConRE"))->SetAsBoolean(c[QStringLiteral("ConRE")].toBool());
        m.FieldByName(QStringLiteral("ConIRPF"))->SetAsBoolean(c[QStringLiteral("ConIRPF")].toBool());
        m.FieldByName(QStringLiteral("IRPF"))->SetAsFloat(c[QStringLiteral("IRPF")].toDouble());
        m.FieldByName(QStringLiteral("SinIVA"))->SetAsBoolean(c[QStringLiteral("SinIVA")].toBool());
        for (const QJsonValue& lv : c[QStringLiteral("lines")].toArray()) {
            SetLine(f.ClientDataSetDetalles, lv.toObject());
        }
        // Each case starts exactly one recalculation. A tariff change comes first, then the switch
        // to no VAT, and otherwise the line field named by the case. A case with both a tariff and
        // SinIVA goes only through the tariff.
        if (c.contains(QStringLiteral("Tarifa"))) {
            m.FieldByName(QStringLiteral("Tarifa"))->SetAsInteger(c[QStringLiteral("Tarifa")].toInt());
            Run(f, QStringLiteral("ClientDataSetMaster"), QStringLiteral("Tarifa"));
        } else if (c[QStringLiteral("SinIVA")].toBool()) {
            Run(f, QStringLiteral("ClientDataSetMaster"), QStringLiteral("SinIVA"));
        } else {
            Run(f, QStringLiteral("ClientDataSetDetalles"), c[QStringLiteral("Field")].toString());
        }
        Press(e, e.ButtonAceptar);
        // If the form is still visible the save was refused and there is no row to read, so the
        // test ends with the name of the case and the messages.
        ASSERT_FALSE(e.isVisible()) << name.toStdString() << ": " << messages.join(QLatin1Char('\n')).toStdString();
        QJsonObject got;
        // The values come back from the stored row as JSON numbers, so the oracle judges what was
        // saved and not what the form displayed, and no decimal comma gets in the way.
        got[QStringLiteral("header")] =
            QJsonDocument::fromJson(
                Peer(QStringLiteral(
                         "SELECT json_object('BaseImponible1', BaseImponible1, 'BaseImponible2', BaseImponible2,"
                         " 'BaseImponible3', BaseImponible3, 'IVA1', IVA1, 'IVA2', IVA2, 'IVA3', IVA3, 'RE1', RE1,"
                         " 'RE2', RE2, 'RE3', RE3, 'TotalIVA1', TotalIVA1, 'TotalIVA2', TotalIVA2, 'TotalIVA3',"
                         " TotalIVA3, 'TotalRE1', TotalRE1, 'TotalRE2', TotalRE2, 'TotalRE3', TotalRE3,"
                         " 'TotalDescuento', TotalDescuento, 'TotalIRPF', TotalIRPF, 'IRPF', IRPF, 'TOTAL', TOTAL)"
                         " FROM INGRESOS WHERE ID_INGRESOS = '%1'")
                         .arg(number))
                    .toUtf8())
                .object();
        // The aggregate takes the rows as they arrive, so the inner query puts them in line order.
        // The oracle can then match them to the lines of the case by position.
        got[QStringLiteral("lines")] =
            QJsonDocument::fromJson(
                Peer(QStringLiteral(
                         "SELECT json_group_array(json_object('Precio', Precio, 'Importe', Importe, 'IVA', IVA))"
                         " FROM (SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1' ORDER BY Posicion)")
                         .arg(number))
                    .toUtf8())
                .array();
        results[name] = got;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    QTemporaryDir tmp;
    QFile casesFile(tmp.filePath(QStringLiteral("cases.json"))),
        resultsFile(tmp.filePath(QStringLiteral("results.json")));
    ASSERT_TRUE(casesFile.open(QIODevice::WriteOnly) && resultsFile.open(QIODevice::WriteOnly));
    casesFile.write(cases.toUtf8());
    resultsFile.write(QJsonDocument(results).toJson());
    // Closing writes out the buffered data. The oracle is another process and would otherwise read
    // incomplete files.
    casesFile.close();
    resultsFile.close();
    const QString problems = Python({OracleDir() + QStringLiteral("/price_oracle.py"), QStringLiteral("check"),
                                     casesFile.fileName(), resultsFile.fileName()});
    // The check prints one thing only, the differences it finds, so no output means agreement.
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(DocumentScriptTest, AFourthVatRateIsRefusedAtSaveAndTheInputStays) {
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET NoStockMsg = 1"));
    auto& f = Make<TVxDBFormListIngresos>();
    // Taken before the insert is started, so the later comparison also shows that opening a new
    // document and entering lines writes nothing.
    const QString before = Dump();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // Four lines of 100 at 21, 10, 4 and 0 percent. The groups follow the order of the lines, so
    // the fourth rate, 0, is the one with no place in the header.
    for (double rate : {21.0, 10.0, 4.0, 0.0}) {
        SetLine(f.ClientDataSetDetalles, QJsonObject{{QStringLiteral("Cantidad"), 1},
                                                     {QStringLiteral("Precio"), 100},
                                                     {QStringLiteral("Descuento"), 0},
                                                     {QStringLiteral("IVA"), rate}});
    }
    Run(f, QStringLiteral("ClientDataSetDetalles"), QStringLiteral("Cantidad"));
    DataSet& m = f.ClientDataSetMaster;
    // No rate is folded into another group: three groups as they are, the total of all four.
    EXPECT_EQ(m.FieldByName(QStringLiteral("IVA3"))->AsFloat(), 4.0);
    EXPECT_EQ(m.FieldByName(QStringLiteral("BaseImponible3"))->AsFloat(), 100.0);
    // 400 of base plus 21 + 10 + 4 of VAT. The fourth line counts in the total although it has no
    // group.
    EXPECT_DOUBLE_EQ(m.FieldByName(QStringLiteral("TOTAL"))->AsFloat(), 435.0);
    Press(e, e.ButtonAceptar);
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("El documento tiene más tipos de IVA de los que se pueden guardar.")});
    // For a look at what the user sees: VX_SCREENSHOT_DIR=/tmp/... writes the form and the message.
    if (const QString shots = qEnvironmentVariable("VX_SCREENSHOT_DIR"); !shots.isEmpty() && !messages.isEmpty()) {
        e.resize(1100, 760);
        e.grab().save(shots + QStringLiteral("/documento_tres_grupos.png"));
        vxMessagePicture(MsgKind::Information, QStringLiteral("Talvoran"), messages[0])
            .save(shots + QStringLiteral("/tipos_iva.png"));
    }
    // The refusal must come before anything is written: the database is as it was, and the form
    // still holds all four lines for the user to correct.
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(f.ClientDataSetDetalles.RecordCount(), 4);
    // With the fourth rate gone the same form saves.
    f.ClientDataSetDetalles.Last();
    f.ClientDataSetDetalles.Edit();
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("IVA"))->SetAsFloat(21);
    f.ClientDataSetDetalles.Post();
    Requests(f);
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT BaseImponible1 || '|' || BaseImponible2 || '|' || BaseImponible3 || '|' || TOTAL"
                            " FROM INGRESOS WHERE ID_INGRESOS = '%1'")
                 .arg(e.EditNumero->text())),
        QStringLiteral("200.0|100.0|100.0|456.0"));
}

// --- dispatch and filling ------------------------------------------------------------------------

TEST_F(DocumentScriptTest, ProductsFillLinesByCodeOrNameWithTheTariffPriceAndVat) {
    Peer(
        QStringLiteral("UPDATE CLIENTES SET Tarifa = 2, ID_FORMAS_PAGO = 'T3', Observaciones = 'Nota del cliente'"
                       " WHERE ID_CLIENTES = '000001'"));
    // The customer was changed through sqlite3, so the open query still holds the old values.
    // Reopening it makes the new tariff, payment method and notes visible.
    dm->QueryClientes.Close();
    dm->QueryClientes.Open();
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    DataSet& m = f.ClientDataSetMaster;
    DataSet& lines = f.ClientDataSetDetalles;
    // A description equal to a product's name fills the line; any other text stays free.
    for (const char* text : {"Tuerca", "Tuerca de otro tipo"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QString::fromUtf8(text));
        Requests(f);
        // Posts the row if it is still being edited, so the next Append starts from a finished
        // line.
        lines.CheckBrowseMode();
    }
    // Column joins the rows with commas, so the trailing comma stands for the second line, which
    // got no product code.
    EXPECT_EQ(Column(lines, QStringLiteral("ID_PRODUCTOS")), QStringLiteral("T2,"));
    // The decimal comma and the separator between rows are the same character. Replacing both with
    // a bar turns 3,3333 followed by an empty price into "3|3333|".
    EXPECT_EQ(Column(lines, QStringLiteral("Precio")).replace(QLatin1Char(','), QLatin1Char('|')),
              QStringLiteral("3|3333|"));
    EXPECT_EQ(Column(lines, QStringLiteral("Descuento")), QStringLiteral("5,"));
    // A customer chosen by name brings payment method, tariff, discount and notes, no instalments.
    const int instalments = f.ClientDataSetPlazos.RecordCount();
    // Written in lower case on purpose. The customer is found all the same, and the name stays as
    // typed and is not replaced by the stored one.
    m.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("ferretería ruiz s.l."));
    Requests(f);
    EXPECT_EQ(m.FieldByName(QStringLiteral("ID_CLIENTES"))->AsString(), QStringLiteral("000001"));
    EXPECT_EQ(m.FieldByName(QStringLiteral("ID_FORMAS_PAGO"))->AsString(), QStringLiteral("T3"));
    EXPECT_EQ(m.FieldByName(QStringLiteral("Tarifa"))->AsString(), QStringLiteral("2"));
    EXPECT_EQ(m.FieldByName(QStringLiteral("Observaciones"))->AsString(), QStringLiteral("Nota del cliente"));
    EXPECT_EQ(m.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("ferretería ruiz s.l."));
    EXPECT_EQ(f.ClientDataSetPlazos.RecordCount(), instalments);
    // A product entered now takes the tariff's price; with SinIVA it gets VAT 0 ...
    ProductLine(f, QStringLiteral("T1"), 2);
    // Tariff 2 came with the customer, so T1 costs 9.5 and not the 10 of tariff 1.
    EXPECT_EQ(lines.FieldByName(QStringLiteral("Precio"))->AsFloat(), 9.5);
    m.FieldByName(QStringLiteral("SinIVA"))->SetAsBoolean(true);
    Requests(f);
    ProductLine(f, QStringLiteral("T3"), 1);
    // Four rows: the two entered by description, T1, which had 21 before the switch, and T3, which
    // was added after it. So SinIVA reaches existing lines as well as new ones.
    EXPECT_EQ(Column(lines, QStringLiteral("IVA")), QStringLiteral("0,0,0,0"));
    // ... and a tariff change brings the products' VAT back, free lines keep theirs.
    m.FieldByName(QStringLiteral("Tarifa"))->SetAsInteger(3);
    Requests(f);
    EXPECT_EQ(Column(lines, QStringLiteral("IVA")), QStringLiteral("10,0,21,4"));
    // Read as four values: 2,755 for T2, nothing for the free line, 8,125 for T1 and 1,005 for T3.
    EXPECT_EQ(Column(lines, QStringLiteral("Precio")), QStringLiteral("2,755,,8,125,1,005"));  // decimal commas
    // The sales agent's commission, 0 for an unknown agent.
    m.FieldByName(QStringLiteral("ID_COMERCIALES"))->SetAsString(QStringLiteral("002"));
    Requests(f);
    EXPECT_EQ(m.FieldByName(QStringLiteral("Comision"))->AsFloat(), 4.0);
    m.FieldByName(QStringLiteral("ID_COMERCIALES"))->SetAsString(QStringLiteral("999"));
    Requests(f);
    EXPECT_EQ(m.FieldByName(QStringLiteral("Comision"))->AsFloat(), 0.0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DocumentScriptTest, PurchaseLinesTakeThePurchasePrice) {
    auto& f = Make<TVxDBFormListGastos>();
    f.DataSetInsert1->trigger();
    ProductLine(f, QStringLiteral("T1"), 1);
    // PrecioCompra of T1 is 6, while its sales prices are 10, 9.5 and 8.125, so the value shows
    // which column was read. With 21 percent VAT the total is 7.26.
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Precio"))->AsFloat(), 6.0);
    EXPECT_DOUBLE_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("TOTAL"))->AsFloat(), 7.26);
}

TEST_F(DocumentScriptTest, UnknownFieldsChangeNothingAndTicketChangeUsesThisDocumentsTotal) {
    auto& f = Make<TVxDBFormListTPV>();
    f.DataSetInsert1->trigger();
    DataSet& m = f.ClientDataSetMaster;
    // The script's own calculation gives 3 x 100 plus 21 percent, 363. It is run once so that the
    // script has a total that could wrongly be reused later.
    SetLine(f.ClientDataSetDetalles,
            QJsonObject{{QStringLiteral("Cantidad"), 3}, {QStringLiteral("Precio"), 100}, {QStringLiteral("IVA"), 21}});
    Run(f, QStringLiteral("ClientDataSetDetalles"), QStringLiteral("Cantidad"));  // the script's TOTAL is 363
    // The header shows another total than the script's last calculation.
    m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(23.40);
    // Every header field as text, so one comparison shows that none of them changed.
    auto snapshot = [&m] {
        QStringList values;
        for (int i = 0; i < m.FieldCount(); ++i)
            values << m.Fields(i)->AsString();
        return values;
    };
    const QStringList before = snapshot();
    // A header field without a rule, an unknown dataset, a line field without a rule, and text
    // without any name and value. Each has to end quietly with 0.
    for (const char* arg :
         {"DataSet=ClientDataSetMaster, Field=Observaciones\n", "DataSet=ClientDataSetOtro, Field=TOTAL\n",
          "DataSet=ClientDataSetDetalles, Field=Lote\n", "Campo raro"}) {
        EXPECT_EQ(RunScript(*f.vxScript, QStringLiteral("DataChange"), QString::fromLatin1(arg)).ToInt(), 0) << arg;
    }
    EXPECT_EQ(snapshot(), before);
    m.FieldByName(QStringLiteral("TotalEntrega"))->SetAsFloat(50);
    Requests(f);
    // 50 handed over minus the 23.40 in the header. With the script's remembered 363 the change
    // would be -313.
    EXPECT_DOUBLE_EQ(m.FieldByName(QStringLiteral("TotalCambio"))->AsFloat(), 26.60);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DocumentScriptTest, AFailingLookupIsReportedOnceAndTheNextChangeRecalculates) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    DataSet& lines = f.ClientDataSetDetalles;
    // Taking the table away makes the product lookup fail inside the script, in the middle of
    // handling a change.
    Peer(QStringLiteral("ALTER TABLE PRODUCTOS RENAME TO PRODUCTOS_FUERA"));
    lines.Append();
    lines.FieldByName(QStringLiteral("ID_PRODUCTOS"))->SetAsString(QStringLiteral("T1"));
    Requests(f);
    // One failure gives one message, even though entering a product touches several fields. The
    // text must name the table so the cause can be found.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("PRODUCTOS"))) << messages[0].toStdString();
    // The script has to leave this flag false even when it stops with an error. The second half of
    // the test depends on it, as the next change must be handled normally.
    EXPECT_FALSE(f.vxScript->GetVariable(QStringLiteral("bUpdating")).ToBool());
    Peer(QStringLiteral("ALTER TABLE PRODUCTOS_FUERA RENAME TO PRODUCTOS"));
    // The row from the failed lookup is still there. It gets its values by hand, and the total of
    // 2 x 10 plus 21 percent, 24.20, shows that the script calculates again.
    lines.Edit();
    lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(2);
    lines.FieldByName(QStringLiteral("Precio"))->SetAsFloat(10);
    lines.FieldByName(QStringLiteral("IVA"))->SetAsFloat(21);
    Requests(f);
    EXPECT_DOUBLE_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("TOTAL"))->AsFloat(), 24.20);
    // Still the one message from the failed lookup, so the recovery was silent.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(DocumentScriptTest, ArgumentsAreSplitIntoNamedItems) {
    auto& f = Make<TVxDBFormListIngresos>();
    // Values may contain spaces, and a line end after the last item is not part of its value. NULL
    // is passed on as plain text. Names match without regard to case, and a missing name gives an
    // empty string just like an empty value, so a caller cannot tell the two apart.
    struct Case {
        const char* args;
        const char* name;
        const char* value;
    } cases[] = {
        {"DataSet=ClientDataSetMaster, Field=TOTAL\n", "Field", "TOTAL"},
        {"Tabla=INGRESOS, Clave=19 A 00001", "Clave", "19 A 00001"},
        {"Tabla=INGRESOS, Clave=NULL\r\n", "Clave", "NULL"},
        {"Tabla=INGRESOS, Clave=", "Clave", ""},
        {"Tabla=INGRESOS", "clave", ""},
        {"tabla=TPV, Clave=1", "Tabla", "TPV"},
    };
    for (const Case& c : cases) {
        std::vector<script::Value> args{script::Value(QString::fromLatin1(c.args)),
                                        script::Value(QString::fromLatin1(c.name))};
        // Calls the script function directly, without going through DataChange, so a failure here
        // points at the splitting itself.
        EXPECT_EQ(f.vxScript->FS().Call(QStringLiteral("GetArg"), args)->ToString(), QString::fromLatin1(c.value))
            << c.args;
    }
    // Each single quote is doubled for use inside an SQL literal, also one that already stands
    // next to another: one becomes two, and two become four.
    std::vector<script::Value> quote{script::Value(QStringLiteral("O'Brien ''x"))};
    EXPECT_EQ(f.vxScript->FS().Call(QStringLiteral("ParseQuery"), quote)->ToString(), QStringLiteral("O''Brien ''''x"));
}

// --- stock ---------------------------------------------------------------------------------------

TEST_F(DocumentScriptTest, StockFollowsSaveModifyAndDeleteAndNoLeavesTheDatabaseAsItWas) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // Five units against a stock of 3, so saving has to ask.
    ProductLine(f, QStringLiteral("T1"), 5);
    const QString before = Dump();
    // First the answer is No. The form must stay open with its line, and the dump must show that
    // neither stock nor document was written.
    answers = {7};
    Press(e, e.ButtonAceptar);
    EXPECT_EQ(messages, QStringList{QStringLiteral("No hay stock suficiente. ¿Desea continuar?.")});
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Cantidad"))->AsFloat(), 5.0);
    // The same form is accepted again with Yes, and the stock is allowed to go below zero: 3 - 5 =
    // -2.
    answers = {6};
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(Stock(QStringLiteral("T1")), QStringLiteral("-2.0"));
    const QString number = e.EditNumero->text();

    // Modify 5 -> 7 with the product at 5 (10 before this document): no question.
    Peer(QStringLiteral("UPDATE PRODUCTOS SET Stock = 5 WHERE ID_PRODUCTOS = 'T1'"));
    messages.clear();
    f.DataSetEdit1->trigger();
    ASSERT_TRUE(e.isVisible());
    f.ClientDataSetDetalles.Edit();
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(7);
    f.ClientDataSetDetalles.Post();
    Requests(f);
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The stored 5 go back and the new 7 are taken: 5 + 5 - 7 = 3.
    EXPECT_EQ(Stock(QStringLiteral("T1")), QStringLiteral("3.0"));

    // Deleting takes back what the stored lines took out, without a question.
    f.DataSetDelete1->trigger();
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Stock(QStringLiteral("T1")), QStringLiteral("10.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(number)),
              QStringLiteral("0"));
}

TEST_F(DocumentScriptTest, ARefusedApplyRollsBackTheStockWithTheDocument) {
    // The trigger makes SQLite refuse the invoice row itself, a failure the form cannot foresee,
    // so it arrives while the document is being saved.
    Peer(
        QStringLiteral("CREATE TRIGGER DOCUMENTO_PROHIBIDO BEFORE INSERT ON INGRESOS"
                       " BEGIN SELECT RAISE(ABORT, 'documento rechazado'); END;"));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // Four of 100 units, so no stock question comes up and the only message left is the one from
    // the refused insert.
    ProductLine(f, QStringLiteral("T2"), 4);
    // Taken after the trigger was created, because the dump contains the trigger too.
    const QString before = Dump();
    Press(e, e.ButtonAceptar);
    EXPECT_TRUE(e.isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("documento rechazado"))) << messages[0].toStdString();
    // Stock and document have to be written in one transaction. If the stock were committed on its
    // own, T2 would be left at 96 without an invoice to explain it.
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Stock(QStringLiteral("T2")), QStringLiteral("100.0"));
}

TEST_F(DocumentScriptTest, PurchasesAddStockAndRecordThePriceSinStockProductsOnlyThePrice) {
    auto& f = Make<TVxDBFormListAlbaranesCompra>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    ProductLine(f, QStringLiteral("T1"), 10);
    // The current row is still the T1 line just added. Its price is changed by hand from 6 to 4.5,
    // so the recorded purchase price can be told from the one the product had before.
    f.ClientDataSetDetalles.Edit();
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("Precio"))->SetAsFloat(4.5);
    f.ClientDataSetDetalles.Post();
    ProductLine(f, QStringLiteral("T3"), 2);
    Requests(f);
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    // T1 goes from 3 to 13 and takes the price 4.5. T3 is marked SinStock, so its 2 units are not
    // added and the stock remains 0. The inner query fixes the order of the two parts.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_PRODUCTOS || ':' || Stock || ':' || PrecioCompra, ' ') FROM"
                                  " (SELECT * FROM PRODUCTOS WHERE ID_PRODUCTOS IN ('T1', 'T3') ORDER BY 1)")),
              QStringLiteral("T1:13.0:4.5 T3:0.0:0.01"));
}

TEST_F(DocumentScriptTest, ConvertedDocumentsMoveNoStock) {
    // The delivery note is stored with Traspasado = 1 and a line of 9 units of T2. If its lines
    // were counted, the edit or the delete would move the stock away from 100.
    Peer(QStringLiteral(
        "INSERT INTO ALBARANES (ID_ALBARANES, Fecha, Traspasado, TOTAL) VALUES ('19A00001', '2019-01-01', 1, 0);"
        "INSERT INTO ALBARANES_DATOS (ID_ALBARANES, Posicion, ID_PRODUCTOS, Cantidad) VALUES ('19A00001', 0, 'T2', "
        "9);"));
    auto& f = Make<TVxDBFormListAlbaranes>();
    f.ActionRefrescar->trigger();
    Edit& e = *f.FormEdit();
    // Editing has to come first, as the deletion takes the document away. The stock is checked
    // after each step, so an error in one cannot be hidden by the opposite error in the other.
    for (QAction* action : {f.DataSetEdit1, f.DataSetDelete1}) {
        action->trigger();
        ASSERT_TRUE(e.isVisible());
        Press(e, e.ButtonAceptar);
        EXPECT_FALSE(e.isVisible());
        EXPECT_EQ(Stock(QStringLiteral("T2")), QStringLiteral("100.0"));
    }
}

TEST_F(DocumentScriptTest, VerificarStockListsShortLinesWithTwoDecimals) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    ProductLine(f, QStringLiteral("T2"), 1);
    // The click only asks for the script to be run, and Requests carries it out, so the message is
    // there only after both.
    e.ButtonStock->click();
    Requests(f);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Hay disponibilidad para todos los conceptos.")});
    messages.clear();
    // The document now has three lines. T2 is covered by its 100 units and T3 keeps no stock, so
    // only T1 is listed, with 3 available and 5 needed.
    ProductLine(f, QStringLiteral("T1"), 5);
    ProductLine(f, QStringLiteral("T3"), 50);  // keeps no stock
    e.ButtonStock->click();
    Requests(f);
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("T1 Tornillo => Unidades disponibles: 3,00, Unidades necesitadas: 5,00\n")});
    // The table name goes into SQL text: only document tables pass, anything else is a script error.
    messages.clear();
    const QString before = Dump();
    // The table argument carries a whole DELETE statement and a comment mark. The script must stop
    // with its own message before any SQL is built from it, and the dump shows that PRODUCTOS kept
    // its rows.
    RunScript(*f.vxScript, QStringLiteral("VerificarStock"),
              QStringLiteral("Tabla=PRODUCTOS; DELETE FROM PRODUCTOS; --, Clave=1"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no es una tabla de documentos"))) << messages[0].toStdString();
    EXPECT_EQ(Dump(), before);
}

// --- instalments ---------------------------------------------------------------------------------

class InstalmentTest : public DocumentScriptTest {
protected:
    // A new invoice of customer 000002 for total, dated date, its script's instalments as
    // "position:date:amount" items.
    TVxDBFormListFacturacion& Invoice(double total) {
        // The total is written straight into the header, without lines, so the instalments can be
        // tested with any amount. Nothing is generated here: the script runs only when Generate is
        // called, after the test has set up the method.
        auto& f = Make<TVxDBFormListIngresos>();
        f.DataSetInsert1->trigger();
        DataSet& m = f.ClientDataSetMaster;
        m.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("000002"));
        m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(total);
        m.FieldByName(QStringLiteral("ID_FORMAS_PAGO"))->SetAsString(QStringLiteral("T3"));
        return f;
    }
    // Rewrites payment method T3 in place: number of instalments, days to the first one and days
    // between the others. The change is made in the database, so it takes effect at the next
    // Generate.
    void Method(int n, int d1, int dn) {
        Peer(QStringLiteral("UPDATE FORMAS_PAGO SET NumeroRecibos = %1, PrimerRecibo = %2, RestoRecibos = %3"
                            " WHERE ID_FORMAS_PAGO = 'T3'")
                 .arg(n)
                 .arg(d1)
                 .arg(dn));
    }
    QString Generate(TVxDBFormListFacturacion& f) {
        // Reports the payment method as changed, which is what makes the script rebuild the
        // instalments. The rows are then listed in dataset order, which puts paid ones that were
        // kept before the new ones.
        Run(f, QStringLiteral("ClientDataSetMaster"), QStringLiteral("ID_FORMAS_PAGO"));
        QStringList items;
        DataSet& p = f.ClientDataSetPlazos;
        for (p.First(); !p.Eof(); p.Next()) {
            items << QStringLiteral("%1:%2:%3%4")
                         .arg(p.FieldByName(QStringLiteral("Posicion"))->AsInteger())
                         .arg(p.FieldByName(QStringLiteral("Fecha"))->AsDateTime().date().toString(Qt::ISODate))
                         .arg(p.FieldByName(QStringLiteral("Importe"))->AsFloat(), 0, 'f', 2)
                         .arg(p.FieldByName(QStringLiteral("Pagado"))->AsBoolean() ? QStringLiteral(":pagado")
                                                                                   : QString());
        }
        return items.join(QLatin1Char(' '));
    }
    // Takes the part between the first and second colon. This works because ISO dates contain
    // dashes and no colons.
    static QString Dates(const QString& items) {
        QStringList dates;
        for (const QString& item : items.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            dates << item.section(QLatin1Char(':'), 1, 1);
        return dates.join(QLatin1Char(' '));
    }
};

TEST_F(InstalmentTest, DueDatesFollowTheCalendarAndThePayday) {
    // The columns are the invoice date, days to the first instalment, days between the others,
    // number of instalments and the customer's payday, with 0 for none. The dates are chosen
    // around month ends, a leap February and the turn of the year.
    struct Case {
        const char* date;
        int d1, dn, n, payday;
    } cases[] = {
        {"2019-01-01", 30, 30, 3, 0}, {"2019-01-20", 0, 0, 1, 5},    {"2019-02-10", 0, 0, 1, 31},
        {"2019-01-31", 0, 0, 1, 30},  {"2020-02-10", 0, 30, 3, 31},  {"2019-12-15", 20, 45, 4, 10},
        {"2019-03-31", 0, 30, 2, 31}, {"2019-11-30", 31, 31, 3, 29}, {"2021-01-29", 1, 1, 2, 29},
    };
    auto& f = Invoice(100);
    QString input, got;
    for (const Case& c : cases) {
        Method(c.n, c.d1, c.dn);
        Peer(QStringLiteral("UPDATE CLIENTES SET DiaPago = %1 WHERE ID_CLIENTES = '000002'").arg(c.payday));
        // The date is set without a time of day, so adding days cannot be affected by hours.
        f.ClientDataSetMaster.FieldByName(QStringLiteral("Fecha"))
            ->SetAsDateTime(QDateTime(QDate::fromString(QString::fromLatin1(c.date), Qt::ISODate), QTime()));
        got += Dates(Generate(f)) + QLatin1Char('\n');
        // One line per case in the order date, first delay, further delay, count, payday. The
        // oracle answers one line per case too, so the two texts can be compared as a whole.
        input += QStringLiteral("%1 %2 %3 %4 %5\n")
                     .arg(QString::fromLatin1(c.date))
                     .arg(c.d1)
                     .arg(c.dn)
                     .arg(c.n)
                     .arg(c.payday);
    }
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), {OracleDir() + QStringLiteral("/instalment_oracle.py")});
    oracle.write(input.toUtf8());
    // The oracle reads its standard input to the end, so the channel has to be closed before
    // waiting, or both sides would wait for each other.
    oracle.closeWriteChannel();
    oracle.waitForFinished(60000);
    ASSERT_EQ(oracle.exitCode(), 0) << oracle.readAllStandardError().toStdString();
    EXPECT_EQ(got, QString::fromUtf8(oracle.readAllStandardOutput()));
    // The documented paydays, spelled out.
    const QStringList lines = got.split(QLatin1Char('\n'));
    // 30 days after 1 January is 31 January, 30 more pass over the 28 days of February to 2 March,
    // and 30 more give 1 April.
    EXPECT_EQ(lines[0], QStringLiteral("2019-01-31 2019-03-02 2019-04-01"));
    // 20 January is past payday 5, so the instalment moves to 5 February. In the next case payday
    // 31 does not exist in February 2019 and becomes the 28th.
    EXPECT_EQ(lines[1], QStringLiteral("2019-02-05"));
    EXPECT_EQ(lines[2], QStringLiteral("2019-02-28"));
    EXPECT_EQ(lines[3], QStringLiteral("2019-03-30"));
}

TEST_F(InstalmentTest, SharesRestPaidInstalmentsAndNothingToShare) {
    Peer(QStringLiteral("UPDATE CLIENTES SET DiaPago = 0 WHERE ID_CLIENTES = '000002'"));
    auto& f = Invoice(100);
    DataSet& m = f.ClientDataSetMaster;
    m.FieldByName(QStringLiteral("Fecha"))->SetAsDateTime(QDateTime(QDate(2019, 1, 1), QTime()));
    Method(3, 0, 30);
    // 100 in three parts is 33.33 each, which leaves one cent. It goes to the first instalment, so
    // the sum is exactly 100.
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:33.34 2:2019-01-31:33.33 3:2019-03-02:33.33"));
    EXPECT_EQ(f.ClientDataSetPlazos.FieldByName(QStringLiteral("Concepto"))->AsString().isEmpty(), false);
    // A paid instalment of 40 stays; two new ones share the rest from position 1.
    DataSet& p = f.ClientDataSetPlazos;
    // Turns the first instalment into a paid one of 40, which the following calls have to keep as
    // it is.
    p.First();
    p.Edit();
    p.FieldByName(QStringLiteral("Importe"))->SetAsFloat(40);
    p.FieldByName(QStringLiteral("Pagado"))->SetAsBoolean(true);
    p.Post();
    Method(2, 0, 30);
    // 100 - 40 leaves 60 for two instalments of 30. Positions are counted again for the new ones
    // only, so position 1 appears twice.
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:40.00:pagado 1:2019-01-01:30.00 2:2019-01-31:30.00"));
    // A negative total gets negative instalments, the rest on the first.
    m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(-90.55 + 40);
    Method(4, 0, 0);
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:40.00:pagado 1:2019-01-01:-22.63 2:2019-01-01:-22.64 "
                                          "3:2019-01-01:-22.64 4:2019-01-01:-22.64"));
    // Fully paid: only the paid instalment is left. No instalments in the method, a zero total or
    // no method: the instalments stay as they are.
    m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(40);
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:40.00:pagado"));
    m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(100);
    Method(0, 0, 0);
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:40.00:pagado"));
    // The method gets two instalments again, so the zero total is the only reason left for nothing
    // to happen. In the same way the total returns to 100 before the method is cleared.
    Method(2, 0, 0);
    m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(0);
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:40.00:pagado"));
    m.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(100);
    m.FieldByName(QStringLiteral("ID_FORMAS_PAGO"))->Clear();
    EXPECT_EQ(Generate(f), QStringLiteral("1:2019-01-01:40.00:pagado"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(InstalmentTest, PaidFlagsKeepThePendingAmount) {
    auto& f = Invoice(100);
    f.ClientDataSetMaster.FieldByName(QStringLiteral("Fecha"))->SetAsDateTime(QDateTime(QDate(2019, 1, 1), QTime()));
    Method(3, 0, 30);
    Generate(f);
    DataSet& m = f.ClientDataSetMaster;
    DataSet& p = f.ClientDataSetPlazos;
    p.First();
    p.Edit();
    // The first instalment is raised from 33.34 to 40, so the instalments no longer add up to the
    // total. That separates the two ways of working out what is pending.
    p.FieldByName(QStringLiteral("Importe"))->SetAsFloat(40);
    p.Post();
    p.Next();
    p.Edit();
    p.FieldByName(QStringLiteral("Pagado"))->SetAsBoolean(true);
    p.Post();
    Requests(f);
    // Total minus paid: 100 - 33.33 = 66.67. Adding up the unpaid instalments would give 40 +
    // 33.33 = 73.33.
    EXPECT_DOUBLE_EQ(m.FieldByName(QStringLiteral("TotalPendiente"))->AsFloat(), 66.67);
    EXPECT_FALSE(m.FieldByName(QStringLiteral("Pagado"))->AsBoolean());
    EXPECT_EQ(Column(p, QStringLiteral("Pagado")), QStringLiteral("False,True,False"));
    // Regenerating keeps the paid instalment and leaves the pending amount as it was.
    EXPECT_EQ(Generate(f),
              QStringLiteral("2:2019-01-31:33.33:pagado 1:2019-01-01:22.23 2:2019-01-31:22.22 3:2019-03-02:22.22"));
    EXPECT_DOUBLE_EQ(m.FieldByName(QStringLiteral("TotalPendiente"))->AsFloat(), 66.67);
    // The header's flag marks every instalment.
    m.FieldByName(QStringLiteral("Pagado"))->SetAsBoolean(true);
    Requests(f);
    // Four rows, the one paid before and the three just generated.
    EXPECT_EQ(Column(p, QStringLiteral("Pagado")), QStringLiteral("True,True,True,True"));
    EXPECT_DOUBLE_EQ(m.FieldByName(QStringLiteral("TotalPendiente"))->AsFloat(), 0.0);
    EXPECT_TRUE(m.FieldByName(QStringLiteral("Pagado"))->AsBoolean());
}

TEST_F(InstalmentTest, SavingAsksWhenInstalmentsAndTotalDifferByMoreThanTwoCents) {
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET AvisoPlazos = 1"));
    // One instalment for the whole total, so the amount written below is also the sum of all
    // instalments.
    Method(1, 0, 0);
    // 99.97 is three cents short of 100 and must ask, 99.99 is only one cent short and must not.
    // Each round opens its own invoice and starts with an empty message list.
    for (double sum : {99.97, 99.99}) {
        messages.clear();
        auto& f = Invoice(100);
        Edit& e = *f.FormEdit();
        Generate(f);
        // Generate leaves the cursor on the last row, here the only one, so it can be edited
        // directly.
        f.ClientDataSetPlazos.Edit();
        f.ClientDataSetPlazos.FieldByName(QStringLiteral("Importe"))->SetAsFloat(sum);
        f.ClientDataSetPlazos.Post();
        // Set in both rounds. If the second one asked by mistake, the Yes would let the save
        // through, and the comparison of messages would catch it.
        answers = {6};
        Press(e, e.ButtonAceptar);
        EXPECT_FALSE(e.isVisible());
        const QStringList asked =
            sum < 99.98 ? QStringList{QStringLiteral(
                              "El importe del documento no coincide con la suma de vencimientos. ¿Desea que el sistema "
                              "genere automáticamente los vencimientos?.")}
                        : QStringList{};
        EXPECT_EQ(messages, asked) << sum;
        // Yes regenerated them from the total.
        EXPECT_EQ(Peer(QStringLiteral("SELECT Importe FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1'")
                           .arg(e.EditNumero->text())),
                  sum < 99.98 ? QStringLiteral("100.0") : QStringLiteral("99.99"));
    }
}

// --- delivery --------------------------------------------------------------------------------------

TEST_F(DocumentScriptTest, TheDeliveredDatabaseAndAMigratedOneHoldTheDocumentScriptAsRowOne) {
    const QString file = QStringLiteral(VX_SOURCE_DIR "/app/resources/scripts/f.fs");
    // Gives row id, name and whether the stored text equals the file. readfile returns a BLOB,
    // which SQLite never treats as equal to a text, so it is cast first. A second row with the
    // same name would add a line and fail the comparison.
    const QString same = QStringLiteral(
                             "SELECT ID_SCRIPTS || '|' || Nombre || '|' || (Script = CAST(readfile(%1) AS TEXT))"
                             " FROM SCRIPTS WHERE Nombre = 'f.fs' ORDER BY ID_SCRIPTS")
                             .arg(SqlText(file));
    EXPECT_EQ(Sqlite3(QStringLiteral(VX_DELIVERED_DIR "/DB.db"), same), QStringLiteral("1|f.fs|1"));
    // An old database: the migration writes the earlier text and then this one.
    dm.reset();
    Peer(QStringLiteral(
        "UPDATE SCRIPTS SET Script = 'begin end.' WHERE ID_SCRIPTS = 1; UPDATE CONFIGURACION SET DBVersion = 0"));
    dm = std::make_unique<TDataModuleMain>(nullptr, env);
    // Checked before reading the result, because a failed migration reports its reason here.
    ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
    EXPECT_EQ(Peer(same), QStringLiteral("1|f.fs|1"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("6"));
}

TEST_F(DocumentScriptTest, PickersFillTheLineAndThePartnerOnlyWhenSomethingWasChosen) {
    // The pickers are the master data lists, which have to be registered before the document form
    // can open them.
    RegisterMasterDataForms();
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    auto picker = [](const char* className) -> TVxDBFormList* {
        // Searches the visible top-level windows by their full class name, namespace included. The
        // null result has to be checked before use, as it means the picker did not open.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits(className) && w->isVisible()) return qobject_cast<TVxDBFormList*>(w);
        }
        return nullptr;
    };
    // Closed without choosing: nothing changes.
    e.EditButtonProductos->click();
    // The click only asks for the picker, and Requests opens it. After closing or choosing,
    // Requests is called again so the form can take over the result.
    Requests(f);
    TVxDBFormList* products = picker("vx::TVxDBFormListProductos");
    ASSERT_NE(products, nullptr) << messages.join(QLatin1Char('\n')).toStdString();
    products->close();
    Requests(f);
    EXPECT_TRUE(f.ClientDataSetDetalles.IsEmpty());
    // "Seleccionar" on a row: an empty line list gets a line with that product.
    e.EditButtonProductos->click();
    Requests(f);
    // Looked up again and not reused, as the earlier pointer belongs to the window that was
    // closed.
    products = picker("vx::TVxDBFormListProductos");
    ASSERT_NE(products, nullptr);
    products->ActionRefrescar->trigger();
    ASSERT_TRUE(products->QueryMaster.Locate(QStringLiteral("ID_PRODUCTOS"), QStringLiteral("T2")));
    ASSERT_TRUE(products->ActionSeleccionar->isEnabled());
    products->ActionSeleccionar->trigger();
    EXPECT_FALSE(products->isVisible());
    // A result of 1 tells the document form that something was chosen.
    EXPECT_EQ(products->ModalResult, 1);
    // The line already exists before Requests is called. The script fills in its description
    // afterwards, which is why that is checked only below.
    EXPECT_EQ(f.ClientDataSetDetalles.RecordCount(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    Requests(f);
    EXPECT_EQ(Column(f.ClientDataSetDetalles, QStringLiteral("ID_PRODUCTOS")), QStringLiteral("T2"));
    EXPECT_EQ(Column(f.ClientDataSetDetalles, QStringLiteral("Descripcion")), QStringLiteral("Tuerca"));
    // The customer picker sets the header's customer and the partner's data follow.
    e.EditButtonClientes->click();
    Requests(f);
    TVxDBFormList* customers = picker("vx::TVxDBFormListClientes");
    ASSERT_NE(customers, nullptr);
    customers->ActionRefrescar->trigger();
    ASSERT_TRUE(customers->QueryMaster.Locate(QStringLiteral("ID_CLIENTES"), QStringLiteral("000001")));
    customers->ActionSeleccionar->trigger();
    Requests(f);
    // The tax number is not part of what was picked. It can only come from the customer's row, so
    // it shows that the partner lookup ran after the code was set.
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("NIF"))->AsString(), QStringLiteral("B12345678"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace vx::test
