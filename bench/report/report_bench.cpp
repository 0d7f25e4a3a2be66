// Report 8 (the product list) over 2,000 products to PDF: our engine against Ghostscript's
// pdfwrite on a PostScript listing of the same rows, measured in the same run.
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/report/exporters.h"
#include "platform/report/report.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 2000;
// Used for the PostScript listing only: 2,000 rows at 55 a page make 37 pages, the last with 20
// rows. The pages of our engine follow from its own template.
constexpr int kRowsPerPage = 55;

// Runs a program to its end, feeding it input and, if out is given, collecting its standard
// output. True only for a normal exit with code 0.
bool Run(const QString& program, const QStringList& args, const QByteArray& input = {}, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(20000)) {
        return false;
    }
    p.write(input);
    // Closing the channel gives the program its end of input; sqlite3, which reads its statements
    // from there, would otherwise wait for more.
    p.closeWriteChannel();
    p.waitForFinished(600000);
    if (out) {
        *out = p.readAllStandardOutput();
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Name(int i) { return QStringLiteral("Producto de prueba numero %1").arg(i); }

// Takes a copy because it sorts. v must not be empty; of three runs it returns v[1].
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts the text that Name puts in every row, so the two literals must change together. If
// pdftotext fails to start the text is empty and the count is 0.
int PdfRows(const QString& pdf) {
    QByteArray text;
    Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, {}, &text);
    return static_cast<int>(QString::fromUtf8(text).count(QStringLiteral("Producto de prueba numero")));
}

// Takes the number after "Pages:" in the output of pdfinfo, or 0 when there is no such line.
int PdfPages(const QString& pdf) {
    QByteArray info;
    Run(QStringLiteral("pdfinfo"), {pdf}, {}, &info);
    for (const QByteArray& line : info.split('\n')) {
        if (line.startsWith("Pages:")) {
            return line.mid(6).trimmed().toInt();
        }
    }
    return 0;
}

QByteArray PostScriptListing() {
    // R takes a string, x in centimetres and y in points; 28.35 points make a centimetre, so
    // column 4 starts at 113.4.
    QByteArray ps =
        "%!PS-Adobe-3.0\n/F { /Helvetica findfont exch scalefont setfont } def\n"
        "/R { exch 28.35 mul exch moveto show } def\n";
    // The backslash is doubled first; done last, it would also double the ones put before the
    // parentheses.
    auto esc = [](QString s) {
        return s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('('), QStringLiteral("\\("))
            .replace(QLatin1Char(')'), QStringLiteral("\\)"))
            .toLatin1();
    };
    for (int first = 0; first < kRows; first += kRowsPerPage) {
        ps += "<< /PageSize [595 842] >> setpagedevice\n14 F (Lista de productos) 1 800 R\n9 F\n";
        for (int i = first; i < std::min(kRows, first + kRowsPerPage); ++i) {
            // Rows are 13.5 points apart going down from 770, so the 55th stands at 770 - 54 *
            // 13.5 = 41, still on the page.
            const double y = 770 - (i - first) * 13.5;
            ps += "(" + esc(QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0'))) + ") 1 " + QByteArray::number(y) +
                  " R ";
            ps += "(" + esc(Name(i)) + ") 4 " + QByteArray::number(y) + " R ";
            ps += "(" + esc(QStringLiteral("%1,00").arg(i % 100)) + ") 16 " + QByteArray::number(y) + " R\n";
        }
        ps += "showpage\n";
    }
    return ps;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QGuiApplication is built, which picks its platform then. Offscreen lets
    // the program run without a display, unless the caller chose another.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("DB.db"));
    // The rows go in between one BEGIN and one COMMIT, so sqlite3 does not commit each insert by
    // itself.
    QByteArray sql =
        "CREATE TABLE FAMILIAS (ID_FAMILIAS VARCHAR(3), Nombre VARCHAR(50));"
        "INSERT INTO FAMILIAS VALUES ('A', 'Alimentación'), ('B', 'Bebidas'), ('L', 'Limpieza');"
        "CREATE TABLE PRODUCTOS (ID_PRODUCTOS VARCHAR(25), Nombre VARCHAR(255), Familia VARCHAR(50), "
        "Precio1 REAL, IVA REAL, Stock REAL);BEGIN;";
    for (int i = 0; i < kRows; ++i) {
        // Row 1999 becomes 'P01999', family 'B' (1999 % 3 = 1), price 99 and stock 39.
        sql += QStringLiteral("INSERT INTO PRODUCTOS VALUES ('P%1', '%2', '%3', %4, 21, %5);")
                   .arg(i, 5, 10, QLatin1Char('0'))
                   .arg(Name(i))
                   .arg(QLatin1Char("ABL"[i % 3]))
                   .arg(i % 100)
                   .arg(i % 40)
                   .toUtf8();
    }
    sql += "COMMIT;";
    if (!Run(QStringLiteral("sqlite3"), {db}, sql)) {
        std::fprintf(stderr, "sqlite3 failed\n");
        return 1;
    }
    QFile t(QStringLiteral(VX_SOURCE_DIR "/app/resources/INFORMES/8.fr3"));
    if (!t.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "8.fr3 missing\n");
        return 1;
    }
    const QByteArray templ = t.readAll();
    vx::Connection connection;
    connection.SetDatabase(db);
    connection.Open();
    vx::ClientDataSet config, params;
    const std::pair<vx::ClientDataSet*, QStringList> fields[] = {
        {&config, {QStringLiteral("Nombre"), QStringLiteral("RegistroMercantil")}},
        {&params, {QStringLiteral("Familia"), QStringLiteral("FamiliaLABEL")}}};
    // Each of the two sets gets its text fields, which must be defined before CreateDataSet, and
    // then a single record with no values assigned.
    for (const auto& [ds, names] : fields) {
        for (const QString& n : names) {
            vx::FieldDef def;
            def.Name = n;
            def.Size = 255;
            ds->FieldDefs.push_back(def);
        }
        ds->CreateDataSet();
        ds->Append();
        ds->Post();
    }
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString ps = dir.filePath(QStringLiteral("listing.ps"));
    const QString theirs = dir.filePath(QStringLiteral("gs.pdf"));
    {
        // The block closes the file at its end, so the whole listing is on disk before gs reads
        // it.
        QFile f(ps);
        f.open(QIODevice::WriteOnly);
        f.write(PostScriptListing());
    }
    std::vector<double> engine, ghost;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        // Our time covers building the report, parsing the template, preparing the pages and
        // writing the PDF. Reading the template from disk and opening the connection were done
        // above and are not counted.
        timer.start();
        vx::report::Report report;
        report.SetConnection(&connection);
        report.AddDataSet(QStringLiteral("frxDBDataset1"), &config);
        report.AddDataSet(QStringLiteral("frxDBDataset2"), &params);
        report.LoadFromText(templ, QStringLiteral("8.fr3"));
        report.PrepareReport();
        vx::report::ExportPDF(report.Pages(), ours);
        engine.push_back(timer.nsecsElapsed() / 1e9);
        // The time of gs includes starting its process, whereas our engine runs inside this one.
        timer.restart();
        if (!Run(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                        QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                                        QStringLiteral("-sOutputFile=") + theirs, ps})) {
            std::fprintf(stderr, "gs failed\n");
            return 1;
        }
        ghost.push_back(timer.nsecsElapsed() / 1e9);
    }
    // Each run overwrites the same two files, so the pages and rows counted are those of the last
    // run.
    const int ourPages = PdfPages(ours), gsPages = PdfPages(theirs);
    const double e = Median(engine), g = Median(ghost);
    std::printf(
        "report 8, %d rows: engine %.3f s (%d pages, %.1f pages/s, %d rows found); "
        "gs pdfwrite %.3f s (%d pages, %.1f pages/s, %d rows found); ratio engine/gs %.2f\n",
        kRows, e, ourPages, ourPages / e, PdfRows(ours), g, gsPages, gsPages / g, PdfRows(theirs), e / g);
    // Only our own PDF decides the exit code: it must show all 2,000 rows. The rows found in the
    // file from gs are just printed.
    return PdfRows(ours) == kRows ? 0 : 1;
}
