// The delivered document script f.fs run by the document forms over a copy of the delivered
// database: prices and taxes against a decimal oracle, instalments against the calendar, stock
// through whole save, modify and delete sequences, and the dispatcher's own rules.
#include "document_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>

namespace vx::test {
namespace {

using Edit = TVxDBFormFacturacion;

QString OracleDir() { return QStringLiteral(VX_SOURCE_DIR "/tests/app/documents/forms"); }

// Runs /usr/bin/python3 with a script of this folder; answers its standard output.
QString Python(const QStringList& args, bool* ok = nullptr) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    p.waitForFinished(120000);
    if (ok) *ok = p.exitCode() == 0;
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class DocumentScriptTest : public DocumentFormsTest {
protected:
    void SetUp() override {
        DocumentFormsTest::SetUp();
        if (HasFatalFailure()) return;
        Peer(QStringLiteral(
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, IVA, Descuento, Precio1, Precio2, Precio3, PrecioCompra, Stock,"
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
                return answers.isEmpty() ? 7 : answers.takeFirst();
            }
            return int(mrOk);
        });
    }

    QString Run(TVxDBFormListFacturacion& f, const QString& dataSet, const QString& field) {
        const script::Value v = RunScript(*f.vxScript, QStringLiteral("DataChange"),
                                          QStringLiteral("DataSet=%1, Field=%2\n").arg(dataSet, field));
        return v.ToString();
    }
    static void SetLine(DataSet& lines, const QJsonObject& ln) {
        lines.Append();
        for (const char* name : {"ID_PRODUCTOS", "Cantidad", "Precio", "Descuento", "IVA", "Importe"}) {
            const QString key = QString::fromLatin1(name);
            Field* f = lines.FieldByName(key);
            if (!ln.contains(key)) {
                if (key != QLatin1String("Cantidad") && key != QLatin1String("IVA")) f->Clear();
            } else if (key == QLatin1String("ID_PRODUCTOS")) {
                f->SetAsString(ln[key].toString());
            } else {
                f->SetAsFloat(ln[key].toDouble());
            }
        }
        lines.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QStringLiteral("Línea"));
        lines.Post();
    }
    // Adds a line of product id with quantity q, as the user picks it.
    void ProductLine(TVxDBFormListFacturacion& f, const QString& id, double q) {
        DataSet& lines = f.ClientDataSetDetalles;
        lines.Append();
        lines.FieldByName(QStringLiteral("ID_PRODUCTOS"))->SetAsString(id);
        Requests(f);
        lines.Edit();
        lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(q);
        lines.Post();
        Requests(f);
    }
    QString Stock(const QString& id) { return Peer(QStringLiteral("SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = '%1'").arg(id)); }
    QString Dump() { return Peer(QStringLiteral(".dump")); }

    QList<int> answers;
};

// --- prices and taxes ----------------------------------------------------------------------------

TEST_F(DocumentScriptTest, CalculationAgreesWithTheDecimalOracleOnGeneratedDocuments) {
    const QString cases = Python({OracleDir() + QStringLiteral("/price_oracle.py"), QStringLiteral("cases")});
    const QJsonObject table = QJsonDocument::fromJson(cases.toUtf8()).object();
    ASSERT_FALSE(table[QStringLiteral("cases")].toArray().isEmpty());
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET NoStockMsg = 1, AvisoPlazos = 0"));
    auto& f = Make<TVxDBFormListIngresos>();
    ASSERT_TRUE(f.vxScript);
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    QJsonObject results;
    for (const QJsonValue& cv : table[QStringLiteral("cases")].toArray()) {
        const QJsonObject c = cv.toObject();
        const QString name = c[QStringLiteral("name")].toString();
        Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET DecimalesMoneda = %1, CalcularIRPFGlobal = %2")
                        .arg(c[QStringLiteral("DecimalesMoneda")].toInt())
                        .arg(c[QStringLiteral("CalcularIRPFGlobal")].toBool() ? 1 : 0));
        f.DataSetInsert1->trigger();
        Edit& e = *f.FormEdit();
        const QString number = e.EditNumero->text();
        DataSet& m = f.ClientDataSetMaster;
        m.FieldByName(QStringLiteral("Descuento"))->SetAsFloat(c[QStringLiteral("Descuento")].toDouble());
        m.FieldByName(QStringLiteral("ConRE"))->SetAsBoolean(c[QStringLiteral("ConRE")].toBool());
        m.FieldByName(QStringLiteral("ConIRPF"))->SetAsBoolean(c[QStringLiteral("ConIRPF")].toBool());
        m.FieldByName(QStringLiteral("IRPF"))->SetAsFloat(c[QStringLiteral("IRPF")].toDouble());
        m.FieldByName(QStringLiteral("SinIVA"))->SetAsBoolean(c[QStringLiteral("SinIVA")].toBool());
        for (const QJsonValue& lv : c[QStringLiteral("lines")].toArray()) {
            SetLine(f.ClientDataSetDetalles, lv.toObject());
        }
        if (c.contains(QStringLiteral("Tarifa"))) {
            m.FieldByName(QStringLiteral("Tarifa"))->SetAsInteger(c[QStringLiteral("Tarifa")].toInt());
            Run(f, QStringLiteral("ClientDataSetMaster"), QStringLiteral("Tarifa"));
        } else if (c[QStringLiteral("SinIVA")].toBool()) {
            Run(f, QStringLiteral("ClientDataSetMaster"), QStringLiteral("SinIVA"));
        } else {
            Run(f, QStringLiteral("ClientDataSetDetalles"), c[QStringLiteral("Field")].toString());
        }
        Press(e, e.ButtonAceptar);
        ASSERT_FALSE(e.isVisible()) << name.toStdString() << ": " << messages.join(QLatin1Char('\n')).toStdString();
        QJsonObject got;
        got[QStringLiteral("header")] = QJsonDocument::fromJson(
            Peer(QStringLiteral("SELECT json_object('BaseImponible1', BaseImponible1, 'BaseImponible2', BaseImponible2,"
                                " 'BaseImponible3', BaseImponible3, 'IVA1', IVA1, 'IVA2', IVA2, 'IVA3', IVA3, 'RE1', RE1,"
                                " 'RE2', RE2, 'RE3', RE3, 'TotalIVA1', TotalIVA1, 'TotalIVA2', TotalIVA2, 'TotalIVA3',"
                                " TotalIVA3, 'TotalRE1', TotalRE1, 'TotalRE2', TotalRE2, 'TotalRE3', TotalRE3,"
                                " 'TotalDescuento', TotalDescuento, 'TotalIRPF', TotalIRPF, 'IRPF', IRPF, 'TOTAL', TOTAL)"
                                " FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(number)).toUtf8()).object();
        got[QStringLiteral("lines")] = QJsonDocument::fromJson(
            Peer(QStringLiteral("SELECT json_group_array(json_object('Precio', Precio, 'Importe', Importe, 'IVA', IVA))"
                                " FROM (SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1' ORDER BY Posicion)")
                     .arg(number)).toUtf8()).array();
        results[name] = got;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    QTemporaryDir tmp;
    QFile casesFile(tmp.filePath(QStringLiteral("cases.json"))), resultsFile(tmp.filePath(QStringLiteral("results.json")));
    ASSERT_TRUE(casesFile.open(QIODevice::WriteOnly) && resultsFile.open(QIODevice::WriteOnly));
    casesFile.write(cases.toUtf8());
    resultsFile.write(QJsonDocument(results).toJson());
    casesFile.close();
    resultsFile.close();
    const QString problems = Python({OracleDir() + QStringLiteral("/price_oracle.py"), QStringLiteral("check"),
                                     casesFile.fileName(), resultsFile.fileName()});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace vx::test
