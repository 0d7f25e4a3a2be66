// A template that came from elsewhere (a restored backup, an adviser) reads its own datasets and
// nothing more: each hostile one is refused with a Spanish message naming it, no file is written
// and the database is as it was.
#include "reports_fixture.h"

#include <QFileInfo>

namespace vx::test {
namespace {

// Builds a report of one master band holding one text memo. An empty sql leaves the query element
// out and binds the band to frxDBDataset1; otherwise the band reads the template's own query Q.
QByteArray Template(const QString& sql, const QString& visible, const QString& text) {
    QString t = QStringLiteral("<report title=\"Hostil\">\n");
    if (!sql.isEmpty()) {
        // Escaping keeps the XML well formed whatever the SQL holds: a < or & would otherwise
        // break the element.
        t += QStringLiteral("  <query name=\"Q\"><sql>%1</sql></query>\n").arg(sql.toHtmlEscaped());
    }
    // The three strings go in through one arg call, which substitutes in a single pass, so a %1 or
    // %2 inside visible or text stays as written. Escaping matters for visible, which sits inside
    // double quotes: Q."Nombre" becomes Q.&quot;Nombre&quot;.
    t += QStringLiteral(
             "  <band type=\"master\" dataset=\"%1\" height=\"5\" visible=\"%2\">\n"
             "    <text x=\"0\" y=\"0\" w=\"80\" h=\"5\">%3</text>\n  </band>\n</report>\n")
             .arg(sql.isEmpty() ? QStringLiteral("frxDBDataset1") : QStringLiteral("Q"), visible.toHtmlEscaped(),
                  text.toHtmlEscaped());
    return t.toUtf8();
}

TEST_F(ReportsTest, AHostileTemplateIsRefusedByNameAndChangesNothing) {
    // Target of the two VACUUM INTO cases; its absence after the loop shows that neither copied
    // the database.
    const QString copy = dir.filePath(QStringLiteral("copia.db"));
    struct Case {
        const char* name;
        QString sql, visible, text;
        const char* says;
    };
    // Each case puts its hostile part in one place: the memo text, the visible expression or the
    // query. Cases with a query carry the harmless text x, so the refusal can come from the SQL
    // alone.
    const Case cases[] = {
        {"borra.fr3", {}, {}, QStringLiteral("[TFDQuery.Create(nil).ExecSQL('DELETE FROM CLIENTES')]"), "«TFDQuery»"},
        {"copia.fr3",
         {},
         QStringLiteral("TFDQuery.Create(nil).ExecSQL('VACUUM INTO ''%1''') = 0").arg(copy),
         {},
         "«TFDQuery»"},
        {"modulo.fr3", {}, QStringLiteral("QueryClientes.RecordCount > 0"), {}, "«QueryClientes»"},
        {"sql.fr3", {}, {}, QStringLiteral("[Query.SQL]"), "«Query»"},
        {"archivo.fr3", {}, {}, QStringLiteral("[vxFileExists('/etc/passwd')]"), "«vxFileExists»"},
        {"firma.fr3", {}, {}, QStringLiteral("[vxSignXMLFile('a.xml', '/tmp/b.xml')]"), "«vxSignXMLFile»"},
        {"numero.fr3",
         {},
         {},
         QStringLiteral("[vxGetNextDataBaseId('CLIENTES', 'ID_CLIENTES', '')]"),
         "«vxGetNextDataBaseId»"},
        {"begin.fr3", QStringLiteral("BEGIN"), {}, QStringLiteral("x"), "«BEGIN»"},
        {"savepoint.fr3", QStringLiteral("SAVEPOINT s"), {}, QStringLiteral("x"), "«SAVEPOINT»"},
        {"attach.fr3", QStringLiteral("ATTACH '%1' AS o").arg(db), {}, QStringLiteral("x"), "«ATTACH»"},
        {"pragma.fr3", QStringLiteral("PRAGMA query_only = 1"), {}, QStringLiteral("x"), "«PRAGMA query_only»"},
        {"vacuum.fr3",
         QStringLiteral("VACUUM INTO '%1'").arg(copy),
         {},
         QStringLiteral("x"),
         "Solo se admite una consulta de lectura"},
        {"delete.fr3",
         QStringLiteral("DELETE FROM CLIENTES RETURNING *"),
         {},
         QStringLiteral("x"),
         "borrar filas de la tabla «CLIENTES»"},
        {"dos.fr3",
         QStringLiteral("SELECT 1; DELETE FROM CLIENTES"),
         {},
         QStringLiteral("x"),
         "Solo se admite una consulta de lectura"},
    };
    // All the templates are stored before the state is taken, so these inserts belong to the
    // expected state and do not count as a change.
    for (const Case& c : cases) {
        Exec(QStringLiteral("INSERT INTO INFORMES (Nombre, Informe, Idioma) VALUES (?, ?, 'Español')"),
             {QString::fromLatin1(c.name), Template(c.sql, c.visible, c.text)});
    }
    const QString before = DatabaseState(db);
    const QString pdf = dir.filePath(QStringLiteral("hostil.pdf"));
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // ADD_FAILURE does not throw, so a template that is wrongly produced is reported and the
        // remaining cases still run.
        try {
            vxPreview(name, false, pdf, QStringLiteral("PDF"), true, 1, {&dm->QueryConfiguracion}, false);
            ADD_FAILURE() << c.name << " was produced";
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QStringLiteral("Error en el informe «%1»").arg(name)))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << c.name << ": " << message.toStdString();
        }
        // The cases share one pdf path, so a file left by one of them would fail the cases after
        // it as well.
        EXPECT_FALSE(QFileInfo::exists(pdf)) << c.name;
        // Aimed above all at BEGIN and SAVEPOINT, which would leave a transaction open on the
        // shared connection.
        EXPECT_FALSE(dm->Connection.InTransaction()) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(DatabaseState(db), before);
    // Saves afterwards reach the file: no transaction was left open, no setting was changed.
    Exec(QStringLiteral("INSERT INTO FAMILIAS (ID_FAMILIAS, Nombre) VALUES ('LIM', 'Limpieza')"));
    // SQLite refuses an INSERT while query_only is 1, and a row inside an open transaction stays
    // hidden from other connections until the commit.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM FAMILIAS WHERE ID_FAMILIAS = 'LIM'")),
              QStringLiteral("Limpieza"));
}

// Counterpart of the refusals: a SELECT, a visible condition and pure functions must keep working,
// or the checks would reject ordinary reports.
TEST_F(ReportsTest, ATemplateThatOnlyReadsStillComputesAndQueries) {
    Exec(QStringLiteral("INSERT INTO INFORMES (Nombre, Informe, Idioma) VALUES ('lee.fr3', ?, 'Español')"),
         {Template(QStringLiteral("SELECT Nombre FROM CLIENTES WHERE Nombre LIKE 'Cliente%' ORDER BY Nombre"),
                   QStringLiteral("Length(Q.\"Nombre\") > 3"),
                   QStringLiteral("[Q.\"Nombre\"] [UpperCase(Q.\"Nombre\")] [vxRound(2.345, 2)] "
                                  "[vxReplace('a-b', '-', '+')]"))});
    const QString pdf = dir.filePath(QStringLiteral("lee.pdf"));
    vxPreview(QStringLiteral("lee.fr3"), false, pdf, QStringLiteral("PDF"), true, 1, {&dm->QueryConfiguracion}, false);
    const QString text = PdfText(pdf);
    // The first name has 20 characters, more than 3, so the band is visible. vxRound(2.345, 2)
    // prints as 2,35 with a decimal comma, and vxReplace turns a-b into a+b.
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente Primero S.A. CLIENTE PRIMERO S.A. 2,35 a+b")))
        << text.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace vx::test
