// The four grid exports, read back by tools we did not write: ssconvert (Gnumeric) for SYLK,
// xmllint for HTML and XML, Debian's python3 for the values.
#include "app/core/forms/list_export.h"
#include "support/small_disk.h"
#include "platform/data/connection.h"
#include "platform/data/peer.h"
#include "platform/data/query.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vx {
namespace {

// The rows carry the awkward values: quotes around a semicolon, a line break, markup characters,
// zero beside NULL, negative numbers, CR LF and a tab. Shown() repeats them by hand, so the two
// must change together.
const QString kTable = QStringLiteral(
    "CREATE TABLE ART (ID VARCHAR(4) PRIMARY KEY, Nombre VARCHAR(60), Importe FLOAT, Cantidad INTEGER,\n"
    "  Fecha DATE, Activo BIT, Notas MEMO, Oculto VARCHAR(10));\n"
    "INSERT INTO ART VALUES ('0001', 'O''Brien \"el; bueno\"', 1234.5, 3, '2019-03-05', 1,\n"
    "  'línea 1' || char(10) || 'línea 2', 'x');\n"
    "INSERT INTO ART VALUES ('0002', '<&> Peña €', 0, NULL, NULL, 0, '', 'y');\n"
    "INSERT INTO ART VALUES ('0003', NULL, -7.25, -12, '2024-12-31', NULL,\n"
    "  'a' || char(13) || char(10) || 'b;c' || char(9) || 'Tab', 'z');\n");

// The grid's columns in grid order (not field order); Oculto is not shown.
const std::vector<TExportColumn> kColumns = {
    {QStringLiteral("Nombre"), QStringLiteral("Nombre \"largo\"; <b>")},
    {QStringLiteral("ID"), QStringLiteral("Código")},
    {QStringLiteral("Importe"), QStringLiteral("Importe (€)")},
    {QStringLiteral("Cantidad"), QStringLiteral("Cantidad")},
    {QStringLiteral("Fecha"), QStringLiteral("Fecha")},
    {QStringLiteral("Activo"), QStringLiteral("Activo")},
    {QStringLiteral("Notas"), QStringLiteral("Notas")},
};

using Grid = std::vector<QStringList>;

// What the grid shows, written out by hand: money through the display format (zero shows nothing),
// dates dd/mm/yyyy, booleans Sí/No, nulls and empty texts as nothing.
Grid Shown() {
    // Row 0 holds the titles, so article 0001 is row 1. An Importe of 0 shows nothing, just as
    // NULL does, whereas an Activo of 0 shows No. QString() equals an empty text, so empty cells
    // read back match it.
    return {
        {QStringLiteral("Nombre \"largo\"; <b>"), QStringLiteral("Código"), QStringLiteral("Importe (€)"),
         QStringLiteral("Cantidad"), QStringLiteral("Fecha"), QStringLiteral("Activo"), QStringLiteral("Notas")},
        {QStringLiteral("O'Brien \"el; bueno\""), QStringLiteral("0001"), QStringLiteral("1.234,50 €"),
         QStringLiteral("3"), QStringLiteral("05/03/2019"), QStringLiteral("Sí"), QStringLiteral("línea 1\nlínea 2")},
        {QStringLiteral("<&> Peña €"), QStringLiteral("0002"), QString(), QString(), QString(), QStringLiteral("No"),
         QString()},
        {QString(), QStringLiteral("0003"), QStringLiteral("-7,25 €"), QStringLiteral("-12"),
         QStringLiteral("31/12/2024"), QString(), QStringLiteral("a\r\nb;c\tTab")},
    };
}

// The same grid after a line-based format has flattened each value to one line.
Grid OneLine(Grid g) {
    for (QStringList& row : g) {
        for (QString& v : row) {
            // CR LF has to go first: taken as a pair it gives one space, and the last note becomes
            // "a b;c Tab". Replacing LF before it would leave the CR behind.
            v.replace(QLatin1String("\r\n"), QLatin1String(" "));
            v.replace(QLatin1Char('\n'), QLatin1Char(' '));
            v.replace(QLatin1Char('\t'), QLatin1Char(' '));
        }
    }
    return g;
}

// Reads an export back with Debian's python3 and answers its table (titles first) as JSON rows.
const char* kReader = R"py(
import csv, html.parser, json, sys, xml.etree.ElementTree as ET
kind, path = sys.argv[1], sys.argv[2]
rows = []
if kind == 'xml':
    root = ET.parse(path).getroot()
    rows.append([c.get('titulo') for c in root.find('columnas')])
    fields = [c.get('campo') for c in root.find('columnas')]
    for f in root.find('filas'):
        assert [v.get('campo') for v in f] == fields
        rows.append([v.text or '' for v in f])
elif kind == 'html':
    class P(html.parser.HTMLParser):
        cell = None
        def handle_starttag(self, tag, attrs):
            if tag == 'tr': rows.append([])
            elif tag in ('td', 'th'): self.cell = ''
            elif tag == 'br': self.cell += '\n'
        def handle_endtag(self, tag):
            if tag in ('td', 'th'): rows[-1].append(self.cell); self.cell = None
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
    p = P(convert_charrefs=True)
    p.feed(open(path, encoding='utf-8').read())
elif kind == 'csv':
    # Gnumeric reads SYLK bytes as Latin-1; undo that to see the Windows-1252 text written.
    for r in csv.reader(open(path, encoding='utf-8', newline='')):
        rows.append([v.encode('latin-1').decode('cp1252') for v in r])
elif kind == 'txt':
    data = open(path, 'rb').read().decode('utf-8')
    assert data.endswith('\n') and '\r' not in data
    rows = [line.split('\t') for line in data[:-1].split('\n')]
print(json.dumps(rows))
)py";

struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessRun Execute(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    // exitCode() means something only after a normal exit, so a crash is turned into -1 and cannot
    // pass as 0.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Row 0 of the answer is the titles. If the script fails it prints no JSON, the grid comes back
// empty and the comparison in the test fails too.
Grid ReadBack(const QString& kind, const QString& path) {
    // With -c, Python puts the arguments that follow into sys.argv from index 1 on, so kind and
    // path arrive as argv[1] and argv[2].
    const ProcessRun r =
        Execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kReader), kind, path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    Grid g;
    // json.dumps writes characters outside ASCII as escapes, so accents and € survive whatever
    // encoding the child's output has.
    for (const QJsonValue& row : QJsonDocument::fromJson(r.out.toUtf8()).array()) {
        QStringList cells;
        for (const QJsonValue& c : row.toArray()) {
            cells << c.toString();
        }
        g.push_back(cells);
    }
    return g;
}

class ListExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString db = dir.filePath(QStringLiteral("DB.db"));
        test::MakeDatabase(db, kTable);
        connection.SetDatabase(db);
        connection.Open();
        grid.SetConnection(&connection);
        grid.SetSQL(QStringLiteral("SELECT * FROM ART ORDER BY ID"));
        grid.Open();
        // The sections are positive, negative and zero. The empty second one lets -7.25 use the
        // first with a minus sign, -7,25 €, and the quoted empty third one shows nothing for 0.
        // Comma and point are placeholders here: 1234.5 comes out as 1.234,50 €.
        grid.FieldByName(QStringLiteral("Importe"))->DisplayFormat = QStringLiteral("#,##0.00 €;;\"\"");
    }
    // The title has characters that markup must escape; the HTML test looks for the result. An
    // export that fails throws EExportError, which ends the test.
    QString Export(TExportFormat format, const QString& name) {
        const QString path = dir.filePath(name);
        vxExportGrid(grid, kColumns, format, path, QStringLiteral("Artículos & <precios>"));
        return path;
    }

    // Members are destroyed in reverse order: the query before its connection, and both before the
    // folder with the database file is deleted.
    QTemporaryDir dir;
    Connection connection;
    Query grid;
};

TEST_F(ListExport, GridTextIsWhatTheGridShows) {
    const TExportTable t = vxCaptureGrid(grid, kColumns);
    Grid g{t.Titles};
    for (const auto& row : t.Rows) {
        QStringList cells;
        for (const TExportCell& c : row) {
            cells << c.Text;
        }
        g.push_back(cells);
    }
    EXPECT_EQ(g, Shown());
}

TEST_F(ListExport, XmlIsWellFormedAndReadsBackExactly) {
    const QString path = Export(TExportFormat::XML, QStringLiteral("exp.xml"));
    const ProcessRun lint = Execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    // A warning need not change the exit code, so the error output must be empty as well.
    EXPECT_TRUE(lint.err.isEmpty()) << lint.err.toStdString();
    // An XML parser turns a raw CR LF into LF. The third article comes back with its CR, so the
    // writer has to give that character as a reference.
    EXPECT_EQ(ReadBack(QStringLiteral("xml"), path), Shown());
}

TEST_F(ListExport, HtmlIsValidAndReadsBack) {
    const QString path = Export(TExportFormat::HTML, QStringLiteral("exp.html"));
    const ProcessRun lint =
        Execute(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--noout"), path});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    EXPECT_TRUE(lint.err.isEmpty()) << lint.err.toStdString();
    // HTML has one kind of line break: CR LF inside a value comes back as LF.
    Grid expected = Shown();
    // Row 3 is the third article, counted below the titles, and column 6 is Notas; the other cells
    // are the same as for XML.
    expected[3][6] = QStringLiteral("a\nb;c\tTab");
    EXPECT_EQ(ReadBack(QStringLiteral("html"), path), expected);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The reader gathers text inside table cells only, so the title is looked up in the raw bytes.
    EXPECT_TRUE(f.readAll().contains("<title>Artículos &amp; &lt;precios&gt;</title>"));
}

TEST_F(ListExport, SylkConvertsWithGnumeric) {
    // Gnumeric is optional here, unlike python3 and xmllint: without ssconvert the test is
    // skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("ssconvert")).isEmpty()) {
        GTEST_SKIP() << "ssconvert (Debian gnumeric) is not installed";
    }
    const QString path = Export(TExportFormat::XLS, QStringLiteral("exp.slk"));
    const QString csv = dir.filePath(QStringLiteral("exp.csv"));
    const ProcessRun conv = Execute(QStringLiteral("ssconvert"), {path, csv});
    ASSERT_EQ(conv.exitCode, 0) << conv.err.toStdString();
    EXPECT_FALSE(conv.err.contains(QLatin1String("Unknown directive"))) << conv.err.toStdString();
    EXPECT_EQ(ReadBack(QStringLiteral("csv"), csv), OneLine(Shown()));

    // Plain numbers are numbers to the spreadsheet, shown texts (money, dates) stay texts.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("ID;P")) << bytes.left(20).toStdString();
    EXPECT_TRUE(bytes.endsWith("\r\nE\r\n"));
    // Y is the row and X the column, both from 1, and the titles are row 1. Thus Y2;X4 is the
    // Cantidad of article 0001, which is 3, and Y4;X4 that of 0003, -12.
    EXPECT_TRUE(bytes.contains("C;Y2;X4;K3\r\n"));
    EXPECT_TRUE(bytes.contains("C;Y4;X4;K-12\r\n"));
    // A semicolon separates the fields of a record, so one inside a text is doubled. The quotes
    // inside are written as they are.
    EXPECT_TRUE(bytes.contains("C;Y2;X1;K\"O'Brien \"el;; bueno\"\"\r\n"));
    EXPECT_TRUE(bytes.contains("C;Y2;X3;K\"1.234,50 \x80\"\r\n"));  // € in Windows-1252
}

TEST_F(ListExport, TextFileIsTabSeparatedUtf8) {
    const QString path = Export(TExportFormat::TXT, QStringLiteral("exp.txt"));
    // The reader splits at tabs and line breaks with no quoting, so either one left in a value
    // would change the number of cells or rows. It also refuses CR and requires a final LF.
    EXPECT_EQ(ReadBack(QStringLiteral("txt"), path), OneLine(Shown()));
}

TEST_F(ListExport, CursorAndHiddenColumns) {
    grid.SetRecNo(2);
    grid.FieldByName(QStringLiteral("Oculto"))->Visible = false;
    grid.FieldByName(QStringLiteral("ID"))->DisplayLabel = QStringLiteral("Código");
    const std::vector<TExportColumn> cols = vxVisibleColumns(grid);
    QStringList titles;
    for (const TExportColumn& c : cols) {
        titles << c.Title;
    }
    // Visible fields come in the order of the table, not of kColumns: ID stands before Nombre. The
    // title is the display label where one is set, otherwise the field name.
    EXPECT_EQ(titles.join(QLatin1Char(',')), QStringLiteral("Código,Nombre,Importe,Cantidad,Fecha,Activo,Notas"));
    const TExportTable t = vxCaptureGrid(grid, cols);
    EXPECT_EQ(t.Rows.size(), 3u);
    // Capturing walks all three rows and must put the cursor back on record 2, chosen above; the
    // key 0002 proves that its values are current again.
    EXPECT_EQ(grid.RecNo(), 2);
    EXPECT_EQ(grid.FieldByName(QStringLiteral("ID"))->AsString(), QStringLiteral("0002"));
}

// Values XML and HTML cannot hold (control characters) are replaced visibly, never written raw.
TEST_F(ListExport, ControlCharactersKeepFilesReadable) {
    TExportTable t;
    t.Titles << QStringLiteral("A");
    t.FieldNames << QStringLiteral("A");
    TExportCell c;
    // XML 1.0 allows neither U+0001 nor U+001B, not even as a character reference, so escaping
    // them would not help.
    c.Text = QStringLiteral("x") + QChar(0x01) + QStringLiteral("y") + QChar(0x1B);
    t.Rows.push_back({c});
    const QString xml = dir.filePath(QStringLiteral("c.xml"));
    const QString htm = dir.filePath(QStringLiteral("c.html"));
    // These two writers return bytes and write no file, so the test saves them for the tools.
    for (const auto& [path, bytes] : {std::pair{xml, vxExportXML(t)}, std::pair{htm, vxExportHTML(t, {})}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    EXPECT_EQ(Execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xml}).exitCode, 0);
    // Each control character becomes one U+FFFD, so the length of the text is kept.
    EXPECT_EQ(ReadBack(QStringLiteral("xml"), xml).at(1).at(0), QStringLiteral("x\uFFFDy\uFFFD"));
    EXPECT_EQ(ReadBack(QStringLiteral("html"), htm).at(1).at(0), QStringLiteral("x\uFFFDy\uFFFD"));
    EXPECT_FALSE(vxExportSYLK(t).contains('\x1B'));
}

TEST_F(ListExport, WriteFailuresAreReportedInSpanish) {
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("no-such-folder/exp.html")), "La carpeta no existe."},
        {dir.path(), "Ya existe una carpeta con ese nombre."},
    };
    for (const auto& c : cases) {
        try {
            vxExportGrid(grid, kColumns, TExportFormat::HTML, c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const EExportError& e) {
            // Start and end are compared apart because the path stands between them.
            EXPECT_TRUE(e.Message().startsWith(QLatin1String("No se ha podido escribir el archivo \"")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().endsWith(QLatin1String(c.reason))) << e.Message().toStdString();
        }
    }
    EXPECT_THROW(vxExportGrid(grid, kColumns, TExportFormat::XML, QString()), EExportError);

    // A full disk (the kernel's own, on a small tmpfs) says so and leaves the earlier export as it was.
    test::SmallDisk disk(dir.filePath(QStringLiteral("disco")), 64);
    // The checks above have already run when the disk cannot be mounted and the rest is skipped.
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why().toStdString();
    }
    const QString file = disk.Folder() + QStringLiteral("/exp.html");
    {
        // The block closes the file, so the old content is written out before the disk is filled
        // up.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("anterior");
    }
    disk.Fill(0);
    try {
        vxExportGrid(grid, kColumns, TExportFormat::HTML, file);
        ADD_FAILURE() << "exported onto a full disk";
    } catch (const EExportError& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("No se ha podido escribir el archivo \"%1\". No queda espacio en el disco.").arg(file));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("anterior"));
    // Nothing but the filler and the old export may remain, so a partly written file would be
    // noticed. QDir::Hidden is needed because .relleno starts with a dot.
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{".relleno", "exp.html"}));
}

// The other field kinds the grids show.
TEST_F(ListExport, GridTextOfEveryFieldKind) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through
    // one would turn its last digit into 2. Momento and Dia have the same type, and the value
    // without a time shows the date alone.
    test::Sqlite3(connection.Database(),
                  QStringLiteral("CREATE TABLE K (Momento DATETIME, Dia DATETIME, Hora TIME, Real FLOAT, Pct FLOAT,"
                                 " Grande BIGINT, Foto BLOB, Texto VARCHAR(5));"
                                 "INSERT INTO K VALUES ('2019-03-05 14:30:00', '2019-03-05', '08:05:09', 2.5, 21,"
                                 " 9007199254740993, x'00FF', 'abc');"));
    Query k;
    k.SetConnection(&connection);
    k.SetSQL(QStringLiteral("SELECT * FROM K"));
    k.Open();
    // The value is shown as stored: 21 gives 21 % and is not multiplied by 100.
    k.FieldByName(QStringLiteral("Pct"))->DisplayFormat = QStringLiteral("#0.## %;;\"\"");
    const struct {
        const char* field;
        const char* shown;
    } cases[] = {
        {"Momento", "05/03/2019 14:30:00"},
        {"Dia", "05/03/2019"},
        {"Hora", "08:05:09"},
        {"Real", "2,5"},
        {"Pct", "21 %"},
        {"Grande", "9007199254740993"},
        {"Foto", ""},
        {"Texto", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxGridText(*k.FieldByName(QString::fromUtf8(c.field))), QString::fromUtf8(c.shown)) << c.field;
    }
    // In the spreadsheet a plain number is a number with a decimal point; a formatted one stays as shown.
    const QByteArray slk = vxExportSYLK(vxCaptureGrid(k, vxVisibleColumns(k)));
    // The grid shows 2,5 for this value but SYLK gets 2.5; X4 is Real, the fourth column, in the
    // first row below the titles.
    EXPECT_TRUE(slk.contains("C;Y2;X4;K2.5\r\n")) << slk.toStdString();
    EXPECT_TRUE(slk.contains("C;Y2;X5;K\"21 %\"\r\n")) << slk.toStdString();
    EXPECT_TRUE(slk.contains("C;Y2;X6;K9007199254740993\r\n")) << slk.toStdString();
}

TEST(ListExportMenu, FormatsFiltersAndNames) {
    // An unknown caption such as Otro falls back to HTML. The Excel entry produces SYLK, hence the
    // .slk in its filter.
    const struct {
        const char* caption;
        TExportFormat format;
        const char* filter;
    } cases[] = {
        {"HTML", TExportFormat::HTML, "HTML (.html)|*.html"}, {"Excel", TExportFormat::XLS, "MS Excel (.slk)|*.slk"},
        {"Texto", TExportFormat::TXT, "Texto (.txt)|*.txt"},  {"XML", TExportFormat::XML, "XML (.xml)|*.xml"},
        {"Otro", TExportFormat::HTML, "HTML (.html)|*.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxExportFormatOf(QString::fromUtf8(c.caption)), c.format) << c.caption;
        EXPECT_EQ(vxExportFilter(vxExportFormatOf(QString::fromUtf8(c.caption))), QString::fromUtf8(c.filter));
    }
    EXPECT_STREQ(kExportFileName, "exp");
}

}  // namespace
}  // namespace vx
