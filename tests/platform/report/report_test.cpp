/*
 * Tests the report engine from template text to finished output: a template is loaded, prepared
 * into pages, and then exported, printed or shown in the preview. Most tests share a fixture that
 * holds a small database in a temporary folder, one connection, two opened queries and the report
 * that knows them by name. What the exporters write is mostly judged by separate programs or by
 * reading the bytes back, so an error in the engine cannot hide behind its own reader. Further
 * tests feed in broken templates, writing or endless queries, odd characters and a full disk, and
 * check the Spanish message as well as what stays untouched. Two tests work without the fixture,
 * on bytes and pages they build by hand.
 */
#include "report_peers.h"

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/report/exporters.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/script/registry.h"

#include <QFileInfo>

#include "support/small_disk.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace vx::report {
namespace {

using test::PdfText;
using test::RunTool;
using test::ToolResult;

// Gives each test a fresh folder, database, connection and report, so a test may change rows or
// limits without touching the next one. The figures that the tests expect come from the rows
// inserted in SetUp; changing a row there means recomputing them.
class ReportTest : public ::testing::Test {
protected:
    // The order counts: the database file must exist before the connection opens it, and the CONF
    // row must be in before the query over CONF is opened. The datasets are registered last, when
    // both queries already hold their rows.
    void SetUp() override {
        test::ReportApp();
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath(QStringLiteral("DB.db"));
        QString rows;
        // Products P001 to P120. The first two are Bebidas and the other 118 are Comida; P001
        // costs 1234.5 and the rest 1 each. So Bebidas adds up to 1235.5, Comida to 118 and the
        // whole list to 1353.5.
        for (int i = 1; i <= 120; ++i) {
            // The first arg pads the number to three digits and fills both places marked %1, so i
            // = 7 gives 'P007' and 'Producto 007'.
            rows += QStringLiteral("INSERT INTO PRODUCTOS VALUES ('P%1', 'Producto %1', '%2', %3);")
                        .arg(i, 3, 10, QLatin1Char('0'))
                        .arg(i <= 2 ? QStringLiteral("Bebidas") : QStringLiteral("Comida"))
                        .arg(i == 1 ? QStringLiteral("1234.5") : QStringLiteral("1"));
        }
        // The product rows are appended after the CREATE statements because they need the
        // PRODUCTOS table to exist.
        test::MakeDatabase(
            db,
            QStringLiteral(
                "CREATE TABLE PRODUCTOS (ID_PRODUCTOS VARCHAR(25), Nombre VARCHAR(255), Familia VARCHAR(50), Precio1 "
                "REAL);"
                "CREATE TABLE INGRESOS (ID_INGRESOS VARCHAR(12), Nombre VARCHAR(50), TOTAL REAL);"
                "INSERT INTO INGRESOS VALUES ('A1', 'Cliente Uno', 100.25), ('A2', 'Cliente Dos', 50);"
                "CREATE TABLE LINEAS (ID_INGRESOS VARCHAR(12), Descripcion VARCHAR(50), Importe REAL);"
                "INSERT INTO LINEAS VALUES ('A1', 'Tornillos', 60), ('A1', 'Tuercas', 40.25), ('A2', 'Arandelas', 50);"
                "CREATE TABLE CONF (Nombre VARCHAR(50), Logo BLOB, Desglose BIT);") +
                rows);
        // A solid red picture as the configuration's logo.
        QImage red(40, 20, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it must be filled before it is saved; the image
        // test later looks for exactly this red.
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        connection.SetDatabase(db);
        connection.Open();
        // The PNG bytes are bound as a parameter because they cannot be written into the SQL text
        // as they are. The last value, Desglose, is 0, and the visibility test relies on it being
        // so.
        connection.ExecSQL(QStringLiteral("INSERT INTO CONF VALUES ('Mi Empresa', ?, 0)"), {png});
        conf.SetSQL(QStringLiteral("SELECT * FROM CONF"));
        conf.Open();
        // Sorting by Familia keeps the rows of a family together, so the list has two groups:
        // Bebidas with P001 and P002, then Comida with P003 to P120. P001 is therefore the first
        // row printed, which several tests count on.
        products.SetSQL(QStringLiteral("SELECT * FROM PRODUCTOS ORDER BY Familia, ID_PRODUCTOS"));
        products.Open();
        report.SetConnection(&connection);
        // The names given here are the ones the templates write before a field, as in
        // frxDBDataset1."Nombre". The report gets the address of a fixture member, not of a
        // temporary.
        report.AddDataSet(QStringLiteral("frxDBDataset1"), &conf);
        report.AddDataSet(QStringLiteral("frxQR1"), &products);
    }

    QString File(const QString& name) const { return dir.filePath(name); }

    // Prepares a template text and writes it as a PDF; answers the file.
    QString Pdf(const QString& xml, const QString& name = QStringLiteral("out.pdf")) {
        // The name passed with the text is not a file to open; it is what error messages call the
        // template. After the export the prepared pages stay in the report, so a test can still
        // inspect them through report.Pages().
        report.LoadFromText(xml.toUtf8(), QStringLiteral("prueba.fr3"));
        report.PrepareReport();
        ExportPDF(report.Pages(), File(name));
        return File(name);
    }

    // Members are destroyed in reverse order, so this order is needed: the report goes before the
    // queries it points to, the queries before their connection, and the folder is removed last,
    // when the database in it is no longer open.
    QTemporaryDir dir;
    QString db;
    vx::Connection connection;
    vx::Query conf{&connection};
    vx::Query products{&connection};
    Report report;
};

// A list with each kind of band that a grouped report needs, used by the PDF, text, image, disk
// and printing tests. Measures are in millimetres. Inside the group attribute the quotes of the
// field name are written as &quot; because a plain quote would end the attribute; in element text
// they can stand as they are.
const char* kGroupedList = R"(<report title="Lista">
  <page/>
  <band type="title" height="10"><text x="0" y="0" w="190" h="8" size="14" bold="1">[frxDBDataset1."Nombre"]</text></band>
  <band type="pageheader" height="6"><text x="0" y="0" w="40" h="5" bold="1">Código</text></band>
  <band type="groupheader" height="6" group="frxQR1.&quot;Familia&quot;"><text x="0" y="0" w="80" h="5">Familia: [frxQR1."Familia"]</text></band>
  <band type="master" dataset="frxQR1" height="5">
    <text x="0" y="0" w="30" h="5">[frxQR1."ID_PRODUCTOS"]</text>
    <text x="40" y="0" w="60" h="5">[frxQR1."Nombre"]</text>
    <text x="150" y="0" w="40" h="5" align="right" format="#,##0.00 €">[frxQR1."Precio1"]</text>
  </band>
  <band type="groupfooter" height="6"><text x="100" y="0" w="90" h="5" align="right" format="#,##0.00 €">Suma [frxQR1."Familia"]: [SUM(frxQR1."Precio1")]</text></band>
  <band type="summary" height="6"><text x="0" y="0" w="190" h="5">Productos: [COUNT(frxQR1)] Total: [SUM(frxQR1."Precio1")]</text></band>
  <band type="pagefooter" height="6"><text x="0" y="0" w="190" h="5" align="center">Página [Page] de [TotalPages]</text></band>
</report>)";

// Follows the numbers of SetUp into the PDF text, where the Spanish locale set by ReportApp shows
// in the decimal comma and the point between thousands.
TEST_F(ReportTest, GroupsSumsAndPageNumbersReachThePdf) {
    const QString pdf = Pdf(QString::fromUtf8(kGroupedList));
    test::ExpectSoundPdf(pdf);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Mi Empresa")));
    EXPECT_TRUE(text.contains(QStringLiteral("Familia: Bebidas")));
    EXPECT_TRUE(text.contains(QStringLiteral("Familia: Comida")));
    EXPECT_TRUE(text.contains(QStringLiteral("1.234,50 €"))) << text.toStdString();
    // The group footer adds its own group's rows only, and shows that group's key.
    EXPECT_TRUE(text.contains(QStringLiteral("Suma Bebidas: 1.235,50 €"))) << text.toStdString();
    // The 118 Comida rows cost 1 each. A sum that was not reset after Bebidas would show 1.353,50
    // here instead.
    EXPECT_TRUE(text.contains(QStringLiteral("Suma Comida: 118,00 €"))) << text.toStdString();
    // This text has no format attribute, so the sum is printed plainly, without a thousands point
    // or a padded second decimal: 1234.5 + 1 + 118 = 1353,5.
    EXPECT_TRUE(text.contains(QStringLiteral("Productos: 120 Total: 1353,5"))) << text.toStdString();
    const int pages = test::PdfInfo(pdf, QStringLiteral("Pages")).toInt();
    // 120 rows of 5 mm take 600 mm, and an A4 page is 297 mm high, so fewer than three pages
    // cannot hold them even without margins or other bands.
    EXPECT_GE(pages, 3);
    // The first page already shows the total, so the page count has to be known before the footers
    // get their final text.
    EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de %1").arg(pages)));
    // One arg call replaces both places marked %1, so with 3 pages this looks for "Página 3 de 3".
    EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %1").arg(pages)));
    EXPECT_EQ(test::PdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("595 x 842 pts (A4)"));
    // Every page repeats the page header.
    EXPECT_EQ(text.count(QStringLiteral("Código")), pages);
}

// The export is laid out for an appended signature: binary comment on the second line, one
// cross-reference subsection from object 0 whose entries are 20 bytes ending in CR LF, at the
// offsets qpdf finds the objects at.
TEST_F(ReportTest, PdfExportHasAnAppendableCrossReference) {
    const QString pdf = Pdf(QString::fromUtf8(kGroupedList));
    test::ExpectSoundPdf(pdf);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The first line is the version header; the next byte must open the comment that marks the
    // file as binary.
    const qsizetype second = bytes.indexOf('\n') + 1;
    ASSERT_EQ(bytes[second], '%');
    for (int i = 1; i <= 4; ++i) {
        // The cast is needed because char may be signed: a byte such as 0xE2 would then be
        // negative and fail the comparison.
        EXPECT_GE(static_cast<unsigned char>(bytes[second + i]), 0x80) << i;
    }
    // The search runs from the end because the last startxref is the one a PDF reader follows. The
    // 9 added below is the length of that word; the first line after it is the offset of the
    // table, counted from the start of the file.
    const qsizetype sx = bytes.lastIndexOf("startxref");
    const qsizetype xref = bytes.mid(sx + 9).trimmed().split('\n').first().trimmed().toLongLong();
    ASSERT_EQ(bytes.mid(xref, 5), QByteArray("xref\n"));
    // The line after "xref" names the subsection by its first object and its number of entries: "0
    // 12" would split into 0 and 12. The entries begin right after that line's end.
    const qsizetype header = bytes.indexOf('\n', xref + 5);
    const QList<QByteArray> sub = bytes.mid(xref + 5, header - xref - 5).trimmed().split(' ');
    ASSERT_EQ(sub.size(), 2);
    EXPECT_EQ(sub[0], "0");
    const int count = sub[1].toInt();
    ASSERT_GT(count, 3);
    // Entry i starts at byte i * 20: ten digits of offset, a space, five digits of generation, a
    // space and one letter make 18 bytes, and the line end fills bytes 18 and 19.
    const QByteArray table = bytes.mid(header + 1, qsizetype(count) * 20);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(table.mid(i * 20 + 18, 2), QByteArray("\r\n")) << "entry " << i;
    }
    // After count entries the trailer must follow at once. If another subsection came first, its
    // header line would stand here.
    EXPECT_TRUE(bytes.mid(header + 1 + qsizetype(count) * 20).startsWith("trailer")) << "a second subsection";
    // qpdf reads the same table: its object offsets are the table's.
    const test::ToolResult x = test::RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), pdf});
    ASSERT_EQ(x.exitCode, 0) << x.err.toStdString();
    // Entry 0 is skipped because it heads the list of free objects and gives no position of an
    // object.
    for (int i = 1; i < count; ++i) {
        // Reading the ten digits as a number drops the leading zeros, so 0000000017 becomes 17,
        // the form in which qpdf prints it.
        const qint64 offset = table.mid(i * 20, 10).toLongLong();
        EXPECT_TRUE(x.out.contains(QStringLiteral("%1/0: uncompressed; offset = %2").arg(i).arg(offset)))
            << i << "\n"
            << x.out.toStdString();
    }
}

// Bytes not in the writer's own layout are left as they are.
TEST(PdfFileStructure, OtherLayoutsAreLeftAlone) {
    // Both entries end in a space and a line feed, which also makes 20 bytes. That is the input
    // form AppendableCrossReference is expected to change.
    const QByteArray entries = "0000000000 65535 f \n0000000017 00000 n \n";
    const QByteArray body = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n";
    // The table comes directly after the body, so the size of the body is the right value for
    // startxref.
    const QByteArray good = body + "xref\n0 2\n" + entries + "trailer\n<< /Size 2 >>\nstartxref\n" +
                            QByteArray::number(body.size()) + "\n%%EOF\n";
    QByteArray fixed = good;
    // Each space and line feed becomes a carriage return and line feed. The length stays the same,
    // so no offset in the file moves and startxref remains valid.
    fixed.replace(" \n0000000017", "\r\n0000000017").replace("n \ntrailer", "n\r\ntrailer");
    EXPECT_EQ(AppendableCrossReference(good), fixed);
    QByteArray noComment = good;
    noComment.replace("%\xE2\xE3\xCF\xD3", "%abcd");
    // Describes the same two entries under two headers, "0 1" and "1 1", instead of one "0 2".
    QByteArray twoSections = good;
    twoSections.replace("0 2\n0000000000 65535 f \n", "0 1\n0000000000 65535 f \n1 1\n");
    // Offset 7 lies inside the first line of the file, so no table is found where startxref
    // points.
    QByteArray badOffset = good;
    badOffset.replace("startxref\n" + QByteArray::number(body.size()), "startxref\n7");
    // Cutting 30 bytes removes the whole startxref part, which is 19 bytes long, and 11 bytes of
    // the trailer dictionary. With the three altered copies and a single byte, each input must
    // come back unchanged, not merely without an error.
    for (const QByteArray& other : {noComment, twoSections, badOffset, good.left(good.size() - 30), QByteArray("x")}) {
        EXPECT_EQ(AppendableCrossReference(other), other);
    }
}

// Covers conditions on single objects and on a whole band. Desglose is 0 in the fixture, so its
// text must vanish while "Con nombre", in the same band, stays.
TEST_F(ReportTest, HiddenObjectsAndBandsFollowTheirScriptConditions) {
    // The raw string needs its own delimiter x because the template contains a closing parenthesis
    // followed by a quote, which would end a plain raw string in the middle of the condition.
    const QString pdf = Pdf(QStringLiteral(R"x(<report><page/>
      <band type="title" height="10">
        <text x="0" y="0" w="90" h="5">Siempre</text>
        <text x="0" y="5" w="90" h="5" visible="frxDBDataset1.&quot;Desglose&quot; = 1">Desglosado</text>
        <text x="100" y="5" w="90" h="5" visible="(1 + 1 = 2) and (frxDBDataset1.&quot;Nombre&quot; &lt;&gt; '')">Con nombre</text>
      </band>
      <band type="summary" height="5" visible="False"><text x="0" y="0" w="90" h="5">Oculto</text></band>
    </report>)x"));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Siempre")));
    EXPECT_TRUE(text.contains(QStringLiteral("Con nombre")));
    EXPECT_FALSE(text.contains(QStringLiteral("Desglosado")));
    EXPECT_FALSE(text.contains(QStringLiteral("Oculto")));
}

TEST_F(ReportTest, BlobImageIsDrawnWhereTheTemplatePutsIt) {
    report.LoadFromText(R"(<report><page/><band type="title" height="30">
        <image x="20" y="10" w="40" h="20" field="frxDBDataset1.&quot;Logo&quot;"/></band></report>)",
                        QStringLiteral("logo.fr3"));
    report.PrepareReport();
    ASSERT_EQ(report.Pages().pages.size(), 1u);
    // At 72 dots per inch one pixel is one point, so a position in millimetres is converted by 72
    // / 25.4.
    const QImage page = RenderPage(report.Pages().pages[0], 72);
    // (10 + 20 mm, 10 + 10 mm) inside the picture, the page's corner outside it.
    const auto at = [&](double xmm, double ymm) {
        return page.pixelColor(int(xmm * 72 / 25.4), int(ymm * 72 / 25.4));
    };
    // With the 10 mm margin the picture covers 30 to 70 mm across and 20 to 40 mm down, so (50,
    // 30) is its centre: pixel (141, 85).
    EXPECT_EQ(at(50, 30), QColor(Qt::red));
    EXPECT_EQ(at(5, 5), QColor(Qt::white));
    ExportPDF(report.Pages(), File(QStringLiteral("logo.pdf")));
    const ToolResult images =
        RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), File(QStringLiteral("logo.pdf"))});
    // The list of pdfimages starts with two heading lines, so three lines mean that exactly one
    // image is in the file.
    EXPECT_EQ(images.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << images.out.toStdString();
}

// Covers a query written in the template itself: the table name comes from a field, a parameter is
// bound from another field, and the statement must be a single reading one. The error cases run on
// the same report after a success, so earlier pages do not hide a failure.
TEST_F(ReportTest, OwnQueriesAreBoundReadOnlyAndTheTableMustBeAllowed) {
    vx::Query params(&connection);
    // One row plays the part of the user's choices: Documentos replaces the {table:...} mark and
    // Desde is bound to :Desde. Starting at 'A1' includes both clients.
    params.SetSQL(QStringLiteral("SELECT 'INGRESOS' AS Documentos, 'A1' AS Desde"));
    params.Open();
    report.AddDataSet(QStringLiteral("frxDBDataset2"), &params);
    const QString tmpl = QStringLiteral(R"(<report><page/>
      <query name="Docs"><sql>SELECT * FROM {table:frxDBDataset2.Documentos} WHERE ID_INGRESOS &gt;= :Desde ORDER BY 1</sql>
        <param name="Desde" source="frxDBDataset2.Desde"/></query>
      <band type="master" dataset="Docs" height="5"><text x="0" y="0" w="90" h="5">%1</text></band></report>)");
    report.SetAllowedTables({QStringLiteral("INGRESOS"), QStringLiteral("GASTOS")});
    const QString text = PdfText(Pdf(tmpl.arg(QStringLiteral("[Docs.\"Nombre\"]"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente Uno")));
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente Dos")));

    struct Case {
        const char* name;
        QString sql;
        QStringList allowed;
        QString message;
    };
    // Only the first case uses the {table:...} mark, so only there does the list of allowed tables
    // decide. The other two have an empty list and must be stopped by the check of the statement
    // itself.
    const Case cases[] = {
        {"table not a document table",
         QStringLiteral("SELECT 1 FROM {table:frxDBDataset2.Documentos}"),
         {QStringLiteral("GASTOS")},
         QStringLiteral("La tabla «INGRESOS» no es una tabla de documentos.")},
        {"writing statement",
         QStringLiteral("DELETE FROM INGRESOS"),
         {},
         QStringLiteral("Solo se admiten consultas de lectura: no se permite borrar filas de la tabla «INGRESOS».")},
        {"two statements",
         QStringLiteral("SELECT 1; DELETE FROM INGRESOS"),
         {},
         QStringLiteral("Solo se admite una consulta de lectura (SELECT).")},
    };
    for (const Case& c : cases) {
        report.SetAllowedTables(c.allowed);
        // Here the SQL is given as an attribute, while the template above uses an sql element;
        // both forms are accepted. A case must therefore contain no double quote, which would end
        // the attribute.
        report.LoadFromText(QStringLiteral(R"(<report><query name="Q" sql="%1"/></report>)").arg(c.sql).toUtf8(),
                            QStringLiteral("q.fr3"));
        try {
            report.PrepareReport();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EReportError& e) {
            // Only the end is compared because the message begins with the name of the template.
            EXPECT_TRUE(e.Message().endsWith(c.message)) << c.name << ": " << e.Message().toStdString();
        }
    }
    // The count is read by the sqlite3 tool and not through the report's connection; 2 means that
    // neither DELETE took effect.
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("SELECT COUNT(*) FROM INGRESOS")), QStringLiteral("2"));
}

// A template's own query whose amount column is an expression starting with a whole number (a
// document without lines summed as 0) prints the cents of the rows after it, and its sum.
TEST_F(ReportTest, AnExpressionColumnWithAWholeFirstValuePrintsTheCentsOfLaterRows) {
    // A0 has no lines, so COALESCE turns its missing sum into the whole number 0, and it sorts
    // first. Being an expression, Neto has no declared column type to fall back on. If the type
    // were taken from that first 0, the cents of later rows would be lost.
    const QString tmpl = QStringLiteral(R"(<report><page/>
      <query name="Q"><sql>SELECT i.ID_INGRESOS AS Doc, COALESCE(SUM(l.Importe), 0) + 0 AS Neto FROM (SELECT 'A0' AS ID_INGRESOS UNION ALL SELECT ID_INGRESOS FROM INGRESOS) i LEFT JOIN (SELECT ID_INGRESOS, Importe + 0.4 AS Importe FROM LINEAS) l ON l.ID_INGRESOS = i.ID_INGRESOS GROUP BY i.ID_INGRESOS ORDER BY i.ID_INGRESOS</sql></query>
      <band type="master" dataset="Q" height="5"><text x="0" y="0" w="90" h="5" format="#,##0.00">[Q."Doc"]: [Q."Neto"]</text></band>
      <band type="summary" height="5"><text x="0" y="0" w="90" h="5" format="#,##0.00">Suma: [SUM(Q."Neto")]</text></band></report>)");
    report.SetAllowedTables({QStringLiteral("INGRESOS")});
    const QString text = PdfText(Pdf(tmpl));
    // The same figures as the sqlite3 tool computes them.
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("SELECT printf('%.2f', SUM(Importe + 0.4)) FROM LINEAS GROUP BY "
                                               "ID_INGRESOS ORDER BY ID_INGRESOS")),
              QStringLiteral("101.05\n50.40"));
    // A1 is 60.4 + 40.65 = 101.05, A2 is 50.4, and the summary adds them to 151.45.
    for (const char* line : {"A0: 0,00", "A1: 101,05", "A2: 50,40", "Suma: 151,45"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    }
}

// A stretching text wraps inside its column and its band grows to hold every line, moving the rule
// below it: in pdftotext's word boxes no word of the long texts runs past its column and no two
// words of the 120 rows (several pages) overlap, as a text drawn over the next row or cut off at its
// box would.
TEST_F(ReportTest, AStretchingTextGrowsItsBandSoNoLineIsCutOrDrawnOverTheNext) {
    const QString tmpl = QStringLiteral(R"(<report><page/>
      <band type="master" dataset="frxQR1" height="5">
        <text x="0" y="0" w="40" h="5" stretch="1">[frxQR1."Nombre"] con una descripción muy larga que ocupa varias líneas en su columna estrecha FIN</text>
        <text x="150" y="0" w="40" h="5" align="right">[frxQR1."ID_PRODUCTOS"]</text>
        <line x1="0" y1="5" x2="190" y2="5" width="0.1"/>
      </band>
      <band type="pagefooter" height="6"><text x="0" y="0" w="190" h="5" align="center">Página [Page]</text></band></report>)");
    const QString pdf = Pdf(tmpl);
    // FIN is the last word of each stretching text, so 120 of them show that no row lost its final
    // line.
    EXPECT_EQ(PdfText(pdf).count(QStringLiteral("FIN")), 120);
    EXPECT_GE(test::PdfInfo(pdf, QStringLiteral("Pages")).toInt(), 3);
    // The script takes the PDF and the left margin in millimetres, and computes the right edge of
    // the 40 mm column in points: with a margin of 10 it is 50 * 72 / 25.4 = 141.7. A word that
    // starts before the edge and ends over 0.5 points past it is a fault, which leaves out the
    // product codes further right. Then words on the same page are compared in pairs, and two
    // boxes that share more than 0.5 points in both directions are a fault. It prints the number
    // of faults and the first five.
    const QString verdict = test::Python(QStringLiteral(R"py(import re, subprocess, sys
h = subprocess.run(['pdftotext', '-bbox', sys.argv[1], '-'], capture_output=True, text=True, check=True).stdout
right_pt = (float(sys.argv[2]) + 40) * 72 / 25.4
faults = []
for page in re.finditer(r'<page [^>]*>(.*?)</page>', h, re.S):
    words = [tuple(map(float, m.groups()[:4])) + (m.group(5),) for m in re.finditer(
        r'xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<', page.group(1))]
    for w in words:
        if w[0] < right_pt - 1 and w[2] > right_pt + 0.5:
            faults.append('past the column: %s' % w[4])
    for i, a in enumerate(words):
        for b in words[i + 1:]:
            if a[0] < b[2] - 0.5 and b[0] < a[2] - 0.5 and a[1] < b[3] - 0.5 and b[1] < a[3] - 0.5:
                faults.append('overlap: %s / %s' % (a[4], b[4]))
print(len(faults), faults[:5], end='')
)py"),
                                         {pdf, QString::number(report.Template().page.left)});
    // The space after the zero belongs to the check: the output is the count, a space and the
    // list, so a clean page set gives "0 []", and the list explains a failure.
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("0 "))) << verdict.toStdString();
}

// Calls the check directly, without a template. Refusing must have no side effect, so the
// connection is tested after each statement: a BEGIN or SAVEPOINT that was really run on it would
// leave a transaction open.
TEST_F(ReportTest, CheckReadOnlyStatementAcceptsOneReadingStatementOnly) {
    for (const char* sql : {"BEGIN", "BEGIN IMMEDIATE", "SAVEPOINT s", "RELEASE s", "ATTACH 'x.db' AS o", "DETACH o",
                            "PRAGMA query_only = 1", "PRAGMA journal_mode = OFF", "VACUUM", "DELETE FROM INGRESOS",
                            "SELECT 1; SELECT 2", "CREATE TEMP VIEW v AS SELECT 1", ""}) {
        EXPECT_THROW(CheckReadOnlyStatement(connection, QString::fromLatin1(sql)), EReportError) << sql;
        EXPECT_FALSE(connection.InTransaction()) << sql;
    }
    for (const char* sql : {"SELECT * FROM INGRESOS", "WITH t AS (SELECT 1 AS a) SELECT a FROM t",
                            "PRAGMA table_info(INGRESOS)", "SELECT 1; -- nada más"}) {
        EXPECT_NO_THROW(CheckReadOnlyStatement(connection, QString::fromLatin1(sql))) << sql;
    }
    // Nothing of it reached the program's connection: it is in no read-only mode and still writes.
    connection.ExecSQL(QStringLiteral("UPDATE INGRESOS SET TOTAL = 7 WHERE ID_INGRESOS = 'A1'"));
    // TOTAL is a REAL column, so SQLite stores the 7 as a real number and its tool prints 7.0.
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("SELECT TOTAL FROM INGRESOS WHERE ID_INGRESOS = 'A1'")),
              QStringLiteral("7.0"));
}

TEST_F(ReportTest, AHostileQueryOrExpressionIsRefusedOnTheReaderAndLeavesTheConnectionAsItWas) {
    // Taken before the first case so that the state can be compared once all of them have run.
    const QString before = test::DatabaseState(db);
    const QString copy = File(QStringLiteral("copia.db"));
    // Registers a function that scripts could call, so the refusal below is about reports being
    // denied it and not about an unknown name. It goes into the global unit, and this test does
    // not take it out again.
    script::GlobalUnit().AddFunction(QStringLiteral("function vxOnlyForScripts(): integer"),
                                     [](script::CallContext&) { return script::Value(1); });
    struct Case {
        const char* name;
        QString sql, text;
        const char* says;
    };
    // Each case fills either the SQL or the text expression and leaves the other empty. The order
    // matters: the endless query must stay at index 6, because the cancel check at the end takes
    // it from there as cases[6].
    const Case cases[] = {
        {"begin", QStringLiteral("BEGIN"), {}, "no se permite «BEGIN»"},
        {"savepoint", QStringLiteral("SAVEPOINT s"), {}, "no se permite «SAVEPOINT»"},
        {"attach", QStringLiteral("ATTACH '%1' AS o").arg(db), {}, "no se permite «ATTACH»"},
        {"query_only", QStringLiteral("PRAGMA query_only = 1"), {}, "no se permite «PRAGMA query_only»"},
        {"vacuum",
         QStringLiteral("VACUUM INTO '%1'").arg(copy),
         {},
         "Solo se admite una consulta de lectura (SELECT)."},
        {"returning",
         QStringLiteral("UPDATE INGRESOS SET TOTAL = 0 RETURNING *"),
         {},
         "no se permite modificar la tabla «INGRESOS»"},
        {"endless",
         QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n"),
         {},
         "se ha detenido"},
        {"host function", {}, QStringLiteral("[vxOnlyForScripts()]"), "un informe no puede usar «vxOnlyForScripts»"},
        // an expression whose tree would take the whole stack, and the engine's failures, told in Spanish
        {"chained expression",
         {},
         QStringLiteral("[1") + QStringLiteral("+1").repeated(60000) + QLatin1Char(']'),
         "expresión demasiado larga"},
        {"division by zero", {}, QStringLiteral("[1 div (1 - 1)]"), "ha fallado: división por cero"},
    };
    // The recursive query has no end condition, so only this limit of 50 ms ends it. It applies to
    // the other cases too.
    report.QueryTimeLimitMs = 50;
    for (const Case& c : cases) {
        // The SQL goes into the XML as it is, so a case with an ampersand or a less-than sign
        // would have to be escaped first.
        const QString query =
            c.sql.isEmpty() ? QString() : QStringLiteral("<query name=\"Q\"><sql>%1</sql></query>").arg(c.sql);
        const QString text = c.text.isEmpty() ? QStringLiteral("x") : c.text;
        // Both values are passed in one arg call, which replaces the marks in a single pass, so a
        // percent sign with a digit inside the query would not be taken for a mark.
        report.LoadFromText(QStringLiteral("<report>%1<band type=\"title\" height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" "
                                           "h=\"5\">%2</text></band></report>")
                                .arg(query, text)
                                .toUtf8(),
                            QStringLiteral("hostil.fr3"));
        try {
            report.PrepareReport();
            ADD_FAILURE() << c.name << ": prepared";
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error en el informe «hostil.fr3»")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says))) << c.name << ": " << e.Message().toStdString();
        }
        // A failed preparation must leave no pages behind that could be shown or exported as if
        // they were the report.
        EXPECT_FALSE(report.Prepared()) << c.name;
        EXPECT_FALSE(connection.InTransaction()) << c.name;
    }
    // The file would exist if VACUUM INTO had run, even though that statement leaves the source
    // database unchanged.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(test::DatabaseState(db), before);
    // The program's connection still writes: no transaction left, no pragma set on it.
    connection.ExecSQL(QStringLiteral("INSERT INTO INGRESOS VALUES ('A3', 'Cliente Tres', 1)"));
    // The two clients from SetUp and the one just inserted.
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("SELECT COUNT(*) FROM INGRESOS")), QStringLiteral("3"));

    // The progress window's "Cancelar" stops a long query too.
    report.QueryTimeLimitMs = 0;
    // The time limit is set to 0 and the callback answers true from its first call, so the stop
    // has to come from the cancellation; the message checked below tells the two apart.
    report.Cancelled = [] {
        return true;
    };
    report.LoadFromText(
        QStringLiteral("<report><query name=\"Q\"><sql>%1</sql></query></report>").arg(cases[6].sql).toUtf8(),
        QStringLiteral("largo.fr3"));
    EXPECT_THROW(
        try { report.PrepareReport(); } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().endsWith(QStringLiteral("La consulta se ha cancelado.")))
                << e.Message().toStdString();
            // The exception is passed on after its message has been checked, because EXPECT_THROW
            // only counts what leaves the statement.
            throw;
        },
        EReportError);
}

// The query Lin names Docs as its master and binds :ID from it, so it has to be run again for each
// document. Without that, A2 would repeat the lines of A1 or have none.
TEST_F(ReportTest, DetailRowsFollowTheirMasterRow) {
    report.LoadFromText(R"(<report><page/>
      <query name="Docs" sql="SELECT * FROM INGRESOS ORDER BY 1"/>
      <query name="Lin" master="Docs"><sql>SELECT * FROM LINEAS WHERE ID_INGRESOS = :ID ORDER BY Descripcion DESC</sql>
        <param name="ID" source="Docs.ID_INGRESOS"/></query>
      <band type="master" dataset="Docs" height="6"><text x="0" y="0" w="90" h="5">Documento [Docs."ID_INGRESOS"]</text></band>
      <band type="detail" dataset="Lin" height="5">
        <text x="10" y="0" w="60" h="5">[Lin."Descripcion"]</text>
        <text x="70" y="0" w="30" h="5" align="right" format="#,##0.00">[Lin."Importe"]</text></band>
      <band type="groupfooter" height="5"><text x="0" y="0" w="90" h="5">Documentos: [COUNT(Docs)] Total: [SUM(Docs."TOTAL")]</text></band>
    </report>)",
                        QStringLiteral("detalle.fr3"));
    report.PrepareReport();
    ExportCSV(report.Pages(), File(QStringLiteral("detalle.csv")));
    QFile csv(File(QStringLiteral("detalle.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Each printed band gives one line, with its texts separated by semicolons. The descending
    // order puts Tuercas before Tornillos. The group footer has no group header here and appears
    // once at the end, with 100.25 + 50 = 150.25.
    EXPECT_EQ(QString::fromUtf8(csv.readAll()),
              QStringLiteral("Documento A1\r\nTuercas;40,25\r\nTornillos;60,00\r\nDocumento A2\r\nArandelas;50,00\r\n"
                             "Documentos: 2 Total: 150,25\r\n"));
}

TEST_F(ReportTest, TemplateThatDoesNotParseNamesItselfAndTheLine) {
    const struct {
        const char* text;
        const char* part;
    } cases[] = {
        {"<report>\n<page/>\n<band type=\"master\" dataset=\"frxQR1\" height=\"5\">\n<text x=\"a\"/></band></report>",
         "el atributo «x» no es un número: «a» (línea 4)"},
        {"<report>\n<band type=\"sideways\"/>\n</report>", "tipo de banda desconocido «sideways» (línea 2)"},
        {"<report>\n<page/>\n<band type=\"title\">\n", "(línea 4)"},
        {"<report><band type=\"title\"><text>[frxQR1.\"Nada\"]</text></band></report>",
         "no existe el campo «frxQR1.Nada»"},
    };
    for (const auto& c : cases) {
        try {
            // Loading and preparing share the try block because, depending on the case, the error
            // may come from either.
            report.LoadFromText(c.text, QStringLiteral("roto.fr3"));
            report.PrepareReport();
            ADD_FAILURE() << c.text;
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("«roto.fr3»"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.part))) << e.Message().toStdString();
            EXPECT_FALSE(report.Prepared());
        }
    }
}

TEST_F(ReportTest, TextExportsAreReadByIndependentTools) {
    report.LoadFromText(QByteArray(kGroupedList), QStringLiteral("lista.fr3"));
    report.PrepareReport();
    const PreparedReport& pages = report.Pages();

    ExportCSV(pages, File(QStringLiteral("exp.csv")));
    // Python's csv reader splits the file at semicolons and prints the number of rows, then the
    // fourth row joined by bars. Title, page header and group header take rows 0 to 2, so r[3] is
    // the first product.
    const QString rows = test::Python(
        QStringLiteral(
            "import csv,sys\nr=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline=''),delimiter=';'))\n"
            "print(len(r));print('|'.join(r[3]))"),
        {File(QStringLiteral("exp.csv"))});
    // Title, header (first page only), the groups' header and footer lines, 120 rows, summary.
    EXPECT_EQ(rows.split(QLatin1Char('\n'))[0].toInt(), 1 + 1 + 2 + 2 + 120 + 1) << rows.toStdString();
    EXPECT_EQ(rows.split(QLatin1Char('\n'))[1], QStringLiteral("P001|Producto 001|1.234,50 €"));

    ExportHTML(pages, File(QStringLiteral("exp.html")));
    // The HTML check is judged by what xmllint writes to its error output, which must be empty,
    // and not by its exit code.
    EXPECT_EQ(RunTool(QStringLiteral("xmllint"),
                      {QStringLiteral("--html"), QStringLiteral("--noout"), File(QStringLiteral("exp.html"))})
                  .err,
              QString());
    ExportXML(pages, File(QStringLiteral("exp.xml")));
    EXPECT_EQ(RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), File(QStringLiteral("exp.xml"))}).exitCode,
              0);
    const QString texts = test::Python(
        QStringLiteral(
            "import sys,xml.etree.ElementTree as E\nt=E.parse(sys.argv[1]).getroot()\n"
            "print(t.get('pages'), len(t.findall('page')), sum(1 for x in t.iter('text') if x.text=='Producto 120'))"),
        {File(QStringLiteral("exp.xml"))});
    // Both marks get the page count, so the pages attribute and the number of page elements must
    // agree with the prepared report; the final 1 says that the last product appears exactly once.
    EXPECT_EQ(texts.trimmed(), QStringLiteral("%1 %1 1").arg(pages.pages.size()));

    ExportText(pages, File(QStringLiteral("exp.txt")));
    QFile txt(File(QStringLiteral("exp.txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(txt.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.front(), QStringLiteral("Mi Empresa"));
    // Empty lines were already dropped by the split, so this catches lines made only of spaces.
    for (const QString& l : lines) {
        EXPECT_FALSE(l.trimmed().isEmpty());
    }
    const qsizetype row = lines.indexOf(QRegularExpression(QStringLiteral("^P001 .*")));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(lines[row].endsWith(QStringLiteral("1.234,50 €"))) << lines[row].toStdString();

    const QStringList jpegs = ExportJPEG(pages, File(QStringLiteral("exp.jpg")));
    ASSERT_EQ(jpegs.size(), static_cast<qsizetype>(pages.pages.size()));
    // Each page gets a file of its own; the second one has _2 before the extension.
    EXPECT_EQ(jpegs[1], File(QStringLiteral("exp_2.jpg")));
    // identify prints the format and the estimated quality, so the expected text states both that
    // it is a JPEG and that it was written at quality 95.
    const ToolResult id =
        RunTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %Q\\n"), jpegs[0]});
    EXPECT_EQ(id.out.trimmed(), QStringLiteral("JPEG 95"));
}

// Data with characters XML cannot hold (a control character pasted into a name) and a template whose font
// name would close the style attribute and open one of its own: the XML export stays well-formed, with
// U+FFFD where such a character was, and the HTML export's elements carry only the attributes it writes.
TEST_F(ReportTest, TextExportsOfHostileDataAndTemplatesStayWellFormed) {
    // Codes 1 and 11 are not allowed in XML 1.0, not even as character references, so escaping
    // alone could not save them.
    connection.ExecSQL(QStringLiteral(
        "UPDATE PRODUCTOS SET Nombre = 'Uno' || char(1) || 'Dos' || char(11) || 'Tres' WHERE ID_PRODUCTOS = 'P001'"));
    // The query was opened in SetUp with the old name; closing and opening it reads the changed
    // row.
    products.Close();
    products.Open();
    // The delimiter t is needed because the font value ends in a closing parenthesis and a quote,
    // which would end a plain raw string.
    report.LoadFromText(QByteArrayLiteral(R"t(<report title="Lista">
  <page/>
  <band type="master" dataset="frxQR1" height="5">
    <text x="0" y="0" w="30" h="5" font="Arial&quot; onmouseover=&quot;alert(1)&quot; x=&quot;';}body{x:url(http://e/)">[frxQR1."Nombre"]</text>
  </band>
</report>)t"),
                        QStringLiteral("hostil.fr3"));
    report.PrepareReport();
    ExportXML(report.Pages(), File(QStringLiteral("hostil.xml")));
    const ToolResult lint =
        RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), File(QStringLiteral("hostil.xml"))});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    // The product with the changed name is the first row, so its text is the first text element.
    // ascii() prints U+FFFD as an escape, which keeps the comparison independent of the terminal's
    // encoding.
    const QString first =
        test::Python(QStringLiteral("import sys,xml.etree.ElementTree as E\nt=E.parse(sys.argv[1]).getroot()\n"
                                    "print(ascii(next(t.iter('text')).text))"),
                     {File(QStringLiteral("hostil.xml"))});
    EXPECT_EQ(first.trimmed(), QStringLiteral("'Uno\\ufffdDos\\ufffdTres'"));

    ExportHTML(report.Pages(), File(QStringLiteral("hostil.html")));
    // Collects the attribute names of all start tags, and adds the word url if a style value
    // contains "url(". Sorting makes the result independent of the order in the file.
    const QString attributes = test::Python(
        QStringLiteral("import sys,html.parser\nclass P(html.parser.HTMLParser):\n"
                       "  seen=set()\n  def handle_starttag(self,tag,attrs):\n"
                       "    for a in attrs:\n      self.seen.add(a[0])\n"
                       "    for a in attrs:\n      if a[0]=='style' and 'url(' in a[1]: self.seen.add('url')\n"
                       "p=P();p.feed(open(sys.argv[1],encoding='utf-8').read());print(' '.join(sorted(p.seen)))"),
        {File(QStringLiteral("hostil.html"))});
    // The list must match exactly: an onmouseover or x attribute that broke out of the font name,
    // or a url in a style, would appear as an extra word.
    EXPECT_EQ(attributes.trimmed(), QStringLiteral("charset class lang style")) << attributes.toStdString();
}

TEST_F(ReportTest, FailedExportLeavesNoFileUnderTheTargetName) {
    report.LoadFromText(QByteArray(kGroupedList), QStringLiteral("lista.fr3"));
    report.PrepareReport();
    // The folder does not exist, so the exporters cannot create the file whatever the report
    // contains.
    const QString missing = File(QStringLiteral("no-such-folder/exp.pdf"));
    using Exporter = std::function<void(const QString&)>;
    const Exporter exporters[] = {
        [&](const QString& f) { ExportPDF(report.Pages(), f); },
        [&](const QString& f) { ExportCSV(report.Pages(), f); },
        [&](const QString& f) { ExportHTML(report.Pages(), f); },
        [&](const QString& f) { ExportJPEG(report.Pages(), f); },
    };
    for (const Exporter& e : exporters) {
        try {
            e(missing);
            ADD_FAILURE() << "no error";
        } catch (const EReportError& err) {
            EXPECT_TRUE(err.Message().startsWith(QStringLiteral("No se ha podido guardar el archivo «")))
                << err.Message().toStdString();
        }
        EXPECT_FALSE(QFile::exists(missing));
    }
}

// A full disk during any export (the kernel's own, on a small tmpfs): the message says so in Spanish,
// and every file an earlier export left keeps its bytes; the pages of an image export never mix with
// an older export's, also when the first pages would still fit.
TEST_F(ReportTest, FullDiskDuringAnExportLeavesEveryOldFileAsItWas) {
    report.LoadFromText(QByteArray(kGroupedList), QStringLiteral("lista.fr3"));
    report.PrepareReport();
    // A trial export on the normal disk measures how large the first page's picture is; the free
    // space for the image case is derived from it. At least two pages are needed, or there would
    // be no second page to fail on.
    const QStringList pages = ExportJPEG(report.Pages(), File(QStringLiteral("medida.jpg")));
    ASSERT_GE(pages.size(), 2);
    const qint64 firstPage = QFileInfo(pages[0]).size();
    test::SmallDisk disk(File(QStringLiteral("disco")), 1024);
    // Where the small disk cannot be mounted the test is skipped with the reason, since the full
    // disk cannot be produced otherwise.
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why().toStdString();
    }
    const QString folder = disk.Folder() + QLatin1Char('/');
    QMap<QString, QByteArray> old;
    // Gives each exporter an older file to replace, and the image export two, as it writes one
    // file per page.
    for (const QString& name :
         {QStringLiteral("exp.pdf"), QStringLiteral("exp.csv"), QStringLiteral("exp.html"), QStringLiteral("exp.txt"),
          QStringLiteral("exp.xml"), QStringLiteral("exp.jpg"), QStringLiteral("exp_2.jpg")}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("export anterior de " + name.toUtf8());
        old.insert(name, "export anterior de " + name.toUtf8());
    }
    disk.Fill(firstPage + 8192);  // room for the first page, not for the second
    using Exporter = std::function<void(const QString&)>;
    const std::pair<const char*, Exporter> exporters[] = {
        {"exp.pdf",
         [&](const QString& f) {
             ExportPDF(report.Pages(), f);
         }},
        {"exp.csv",
         [&](const QString& f) {
             ExportCSV(report.Pages(), f);
         }},
        {"exp.html",
         [&](const QString& f) {
             ExportHTML(report.Pages(), f);
         }},
        {"exp.txt",
         [&](const QString& f) {
             ExportText(report.Pages(), f);
         }},
        {"exp.xml",
         [&](const QString& f) {
             ExportXML(report.Pages(), f);
         }},
        {"exp.jpg",
         [&](const QString& f) {
             ExportJPEG(report.Pages(), f);
         }},
    };
    for (const auto& [name, exporter] : exporters) {
        SCOPED_TRACE(name);
        const QString file = folder + QString::fromLatin1(name);
        // The image export comes last and needs more room than the others, so the filler that left
        // 2048 bytes is removed before the disk is filled again. Its first page then fits and the
        // second does not, which would show a mix of new and old pages.
        if (QByteArray(name) != "exp.jpg") {
            disk.Fill(2048);  // the text exports are small
        } else {
            disk.Empty();
            disk.Fill(firstPage + 8192);
        }
        try {
            exporter(file);
            ADD_FAILURE() << "exported onto a full disk";
        } catch (const EReportError& e) {
            // Only the folder is compared, not the file name, because an export of several files
            // may fail on a page whose name differs from the one asked for.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se ha podido guardar el archivo «%1").arg(folder)))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().endsWith(QStringLiteral("No queda espacio en el disco")))
                << e.Message().toStdString();
        }
        QMap<QString, QByteArray> now;
        // Hidden entries are listed too, so a temporary file left behind makes the maps differ
        // just as a changed or missing old file does. Only .relleno is left out, as it is not an
        // export.
        for (const QString& entry : QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden)) {
            if (entry != QLatin1String(".relleno")) {
                QFile f(folder + entry);
                now.insert(entry, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            }
        }
        EXPECT_EQ(now, old);
    }
}

TEST_F(ReportTest, PrintingGoesThroughThePrinter) {
    report.LoadFromText(QByteArray(kGroupedList), QStringLiteral("lista.fr3"));
    report.PrepareReport();
    QPrinter printer(QPrinter::HighResolution);
    // With the PDF format QPrinter writes to a file, so the printing path runs without a real
    // printer and the result can be checked with the same tools as the PDF export.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(File(QStringLiteral("printed.pdf")));
    PrintReport(report.Pages(), printer);
    const QString pdf = File(QStringLiteral("printed.pdf"));
    test::ExpectSoundPdf(pdf);
    // Printing must keep the page breaks of the prepared report and not lay it out again for the
    // printer.
    EXPECT_EQ(test::PdfInfo(pdf, QStringLiteral("Pages")).toInt(), static_cast<int>(report.Pages().pages.size()));
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Suma Comida: 118,00 €")));
}

// Checks the chart twice: its labels and values as text in the PDF, and its bars as rectangles
// among the prepared items. Marzo is negative and must still get a bar.
TEST_F(ReportTest, ChartDrawsOneBarPerRow) {
    vx::Query months(&connection);
    months.SetSQL(
        QStringLiteral("SELECT 'Enero' AS Mes, 100.0 AS Beneficio UNION ALL SELECT 'Febrero', 50.0 "
                       "UNION ALL SELECT 'Marzo', -25.0"));
    months.Open();
    report.AddDataSet(QStringLiteral("frxQR2"), &months);
    const QString text = PdfText(Pdf(QStringLiteral(R"(<report><page/><band type="summary" height="80">
        <chart x="0" y="0" w="150" h="70" dataset="frxQR2" label="Mes" value="Beneficio"/></band></report>)")));
    for (const char* s : {"Enero", "Febrero", "Marzo", "100,00", "50,00", "-25,00"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    }
    // Counting all rectangles works because the band holds nothing but the chart; a frame or
    // background drawn as a rectangle would raise the count above 3.
    int bars = 0;
    for (const PageItem& item : report.Pages().pages[0].items) {
        bars += item.kind == ObjectKind::Rect ? 1 : 0;
    }
    EXPECT_EQ(bars, 3);
}

// Resident memory of this process, in MB.
double ResidentMb() {
    // The second field of statm is the number of resident pages: 25600 pages of 4096 bytes give
    // 100 MB. When the file cannot be opened the answer is 0.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return f.readAll().split(' ').value(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A long report in the preview keeps no picture of each page (3.5 MB an A4 page at 96 dpi: 400 pages took
// 1.4 GB, a list of a large restored database all the memory there is); a page is drawn when painted, as
// the picture export draws it. A page of any size a template gives is drawn within a bound.
TEST(ReportPreview, PagesArePaintedWhenShownAndNoPageSizeTakesTheMemory) {
    // This test has no fixture, so it must create the application itself before it makes a widget.
    test::ReportApp();
    PreparedReport r;
    r.pages.resize(400);
    PageItem red;
    red.kind = ObjectKind::Rect;
    red.rect = QRectF(20, 20, 100, 50);
    red.fill = Qt::red;
    red.color = Qt::red;
    r.pages.front().items.push_back(red);
    const double before = ResidentMb();
    TReportPreview preview;
    preview.resize(900, 700);
    preview.ShowReport(r);
    // A picture for each page would take 400 times 3.5 MB, about 1400 MB, so 300 leaves ample room
    // for the widgets and still tells the two apart.
    EXPECT_LT(ResidentMb() - before, 300.0);
    ASSERT_EQ(preview.PageCount(), 400);
    auto* first = preview.findChild<QWidget*>(QStringLiteral("Page1"));
    ASSERT_NE(first, nullptr);
    // Grabbing makes the widget paint itself, so this covers the drawing on demand as well as its
    // result.
    const QImage shot = first->grab().toImage();
    const QImage drawn = RenderPage(r.pages.front(), 96.0 * first->devicePixelRatioF());
    EXPECT_GE(shot.width(), drawn.width() / first->devicePixelRatioF());
    // The point 60 mm across and 40 mm down is pixel (226, 151) at 96 dots per inch, well within
    // the red rectangle that spans 20 to 120 mm and 20 to 70 mm.
    const QPoint inside(int(60 / 25.4 * 96), int(40 / 25.4 * 96));
    EXPECT_EQ(QColor(shot.pixel(inside)), QColor(Qt::red));
    EXPECT_EQ(QColor(drawn.pixel(inside)), QColor(Qt::red));
    // The last page must have its full size although nothing has painted it, or the scroll range
    // would be wrong.
    EXPECT_EQ(preview.findChild<QWidget*>(QStringLiteral("Page400"))->size(), first->size());

    PreparedPage huge;
    huge.size = QSizeF(1e6, 1e6);  // a square kilometre
    huge.items.push_back(red);
    const QImage big = RenderPage(huge, 96);
    ASSERT_FALSE(big.isNull());
    // At 96 dots per inch each side would be about 3.8 million pixels. The bound is 67108864
    // pixels in total, and the product is taken in 64 bits because such sides would overflow an
    // int.
    EXPECT_LE(qint64(big.width()) * big.height(), qint64(64) * 1024 * 1024);
    PreparedPage endless;
    endless.size = QSizeF(qInf(), 297);
    // An infinite width cannot be scaled down to any size, so the answer is a null image, which a
    // caller has to expect.
    EXPECT_TRUE(RenderPage(endless, 96).isNull());
}

}  // namespace
}  // namespace vx::report
