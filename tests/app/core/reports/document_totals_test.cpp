// The totals block of every delivered document template, read back from the text of the exported
// PDF: a document with three VAT groups, surcharge and withholding prints every group's base, VAT
// and surcharge, and the printed figures add up to the printed TOTAL.
#include "reports_fixture.h"

#include <QRegularExpression>

namespace vx::test {
namespace {

// The money figures of a line ("1.234,50 €", "-172,50 €") as cents.
std::vector<qint64> Amounts(const QString& line) {
    static const QRegularExpression money(QStringLiteral("(-?)(\\d{1,3}(?:\\.\\d{3})*),(\\d\\d) €"));
    std::vector<qint64> out;
    for (auto it = money.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        const qint64 cents =
            QString(m.captured(2)).remove(QLatin1Char('.')).toLongLong() * 100 + m.captured(3).toLongLong();
        out.push_back(m.captured(1).isEmpty() ? cents : -cents);
    }
    return out;
}

// What pdftotext's word boxes show wrong on the pages: a word outside its page, with column a word of
// the line description column (38 to 116 mm) past its right side, two words overlapping (a long text
// cut at its box or drawn over the next line). Prints the count and the first few.
ToolResult WordFaults(const QString& pdf, bool column = false) {
    return RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"py(
import re, subprocess, sys
h = subprocess.run(['pdftotext', '-bbox', sys.argv[1], '-'], capture_output=True, text=True, check=True).stdout
mm = 72 / 25.4
faults = []
for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', h, re.S):
    w, ht = float(page.group(1)), float(page.group(2))
    words = [tuple(map(float, m.groups()[:4])) + (m.group(5),) for m in re.finditer(
        r'xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<', page.group(3))]
    for x0, y0, x1, y1, t in words:
        if x0 < 0 or y0 < 0 or x1 > w or y1 > ht:
            faults.append('outside the page: ' + t)
        if sys.argv[2] == 'column' and 38 * mm <= x0 < 110 * mm and x1 > 116 * mm + 0.5:
            faults.append('past the description: ' + t)
    for i, a in enumerate(words):
        for b in words[i + 1:]:
            if a[0] < b[2] - 0.5 and b[0] < a[2] - 0.5 and a[1] < b[3] - 0.5 and b[1] < a[3] - 0.5:
                faults.append('overlap: %s / %s' % (a[4], b[4]))
print(len(faults), faults[:5], end='')
)py"),
                                               pdf, column ? QStringLiteral("column") : QStringLiteral("-")});
}

struct Totals {
    QStringList lines;         // from the header of the block to the TOTAL line
    qint64 printedSum = 0;     // every figure above the TOTAL line
    qint64 printedTotal = -1;  // the figure on the TOTAL line
};

// The block starts at the line with the column titles ("Base", "% IVA") and ends at "TOTAL".
Totals ReadTotals(const QString& text) {
    Totals t;
    bool in = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!in) {
            in = line.contains(QStringLiteral("% IVA")) && line.contains(QStringLiteral("Base"));
            if (in) {
                t.lines << line;
            }
            continue;
        }
        t.lines << line;
        const std::vector<qint64> a = Amounts(line);
        if (line.contains(QStringLiteral("TOTAL"))) {
            if (a.size() == 1) {
                t.printedTotal = a[0];
            }
            break;
        }
        for (qint64 v : a) {
            t.printedSum += v;
        }
    }
    return t;
}

class DocumentTotalsTest : public ReportsTest {
protected:
    // Bases 1000, 100 and 50 at 21 %, 10 % and 4 % with surcharges 5.2 %, 1.4 % and 0.5 %, and 15 %
    // withholding: 1150 + 222 + 53.65 - 172.50 = 1253.15.
    QString AddDocument(const DocumentKind& k) {
        const QString t = QString::fromLatin1(k.table);
        const bool sale = QLatin1String(k.partnerTable) == QLatin1String("CLIENTES");
        const QString id = QStringLiteral("T%1").arg(++n_);
        Exec(QStringLiteral("INSERT INTO [%1] (ID_%1, Fecha, %2, Nombre, NIF, ID_FORMAS_PAGO, ConRE, ConIRPF, IRPF, "
                            "BaseImponible1, IVA1, RE1, BaseImponible2, IVA2, RE2, BaseImponible3, IVA3, RE3, "
                            "TotalIVA1, TotalIVA2, TotalIVA3, TotalRE1, TotalRE2, TotalRE3, TotalIRPF, TOTAL) VALUES "
                            "(?, '2024-03-20', ?, 'Cliente Primero S.A.', 'A11111111', 'TR', 1, 1, 15, "
                            "1000, 21, 5.2, 100, 10, 1.4, 50, 4, 0.5, 210, 10, 2, 52, 1.4, 0.25, 172.5, 1253.15)")
                 .arg(t, sale ? QStringLiteral("ID_CLIENTES") : QStringLiteral("ID_PROVEEDORES")),
             {id, sale ? QStringLiteral("000001") : QStringLiteral("P00001")});
        Exec(QStringLiteral(
                 "INSERT INTO [%1_DATOS] (ID_%1, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, IVA, "
                 "Importe) VALUES (?, 1, 'AGUA', 'Agua mineral', 2000, 0.5, 21, 1000), "
                 "(?, 2, 'ZUMO', 'Zumo natural', 40, 2.5, 10, 100), (?, 3, 'PAN', 'Pan de pueblo', 50, 1, 4, 50)")
                 .arg(t),
             {id, id, id});
        return id;
    }
    int n_ = 0;
};

TEST_F(DocumentTotalsTest, EveryTemplatePrintsEveryGroupAndTheFiguresAddUpToTheTotal) {
    std::vector<std::pair<DocumentKind, const char*>> runs;
    for (const DocumentKind& k : kKinds) {
        runs.emplace_back(k, k.templateName);
    }
    runs.emplace_back(kKinds[1], "2.Sencilla.fr3");
    runs.emplace_back(kKinds[1], "3.fr3");
    for (const auto& [kind, templ] : runs) {
        const QString id = AddDocument(kind);
        const QString pdf = dir.filePath(QStringLiteral("%1-%2.pdf").arg(QString::fromLatin1(templ), id));
        vxPreview(QString::fromLatin1(templ), false, pdf, QStringLiteral("PDF"), false, 4,
                  DocumentQueries(QString::fromLatin1(kind.table), QString::fromLatin1(kind.partnerTable), id), false);
        ASSERT_TRUE(QFile::exists(pdf)) << templ << ": " << messages.join(QLatin1Char('\n')).toStdString();
        const QString text = PdfText(pdf);
        const Totals t = ReadTotals(text);
        const std::string shown = t.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(t.printedTotal, 125315) << templ << "\n" << shown;
        EXPECT_EQ(t.printedSum, t.printedTotal) << templ << "\n" << shown;
        for (const char* figure : {"1.000,00 €", "210,00 €", "52,00 €", "100,00 €", "10,00 €", "1,40 €", "50,00 €",
                                   "2,00 €", "0,25 €", "-172,50 €", "Retención IRPF (15 %)"}) {
            EXPECT_TRUE(QString::fromStdString(shown).contains(QString::fromUtf8(figure)))
                << templ << ": " << figure << "\n"
                << shown;
        }
    }
}

// The lists of sale and purchase documents print, for every document and for the whole list, the
// bases, VAT, surcharge and (negative) withholding that add up to the total printed beside them. The
// list starts with a document whose amounts are empty: a column whose first figure is a whole
// number must still keep the cents of the ones after it.
TEST_F(DocumentTotalsTest, DocumentListsPrintFiguresThatAddUpToEachTotal) {
    for (const DocumentKind& k : kKinds) {
        const bool sale = QLatin1String(k.partnerTable) == QLatin1String("CLIENTES");
        const QString table = QString::fromLatin1(k.table);
        Exec(QStringLiteral(
                 "INSERT INTO [%1] (ID_%1, Fecha, Nombre, TOTAL) VALUES ('E1', '2024-01-05', 'Sin líneas', 0)")
                 .arg(table));
        AddDocument(k);
        vx::Query params(&dm->Connection);
        params.SetSQL(QStringLiteral("SELECT '%1' AS Documentos, '2024-01-01' AS FechaDesde, '2030-12-31' AS "
                                     "FechaHasta, '01/01/2024' AS FechaDesdeLABEL, '31/12/2030' AS FechaHastaLABEL")
                          .arg(table));
        params.Open();
        const QString report = sale ? QStringLiteral("6.fr3") : QStringLiteral("11.fr3");
        const QString pdf = dir.filePath(QStringLiteral("list-%1.pdf").arg(table));
        vxPreview(report, false, pdf, QStringLiteral("PDF"), false, 2, {&dm->QueryConfiguracion, &params}, false);
        ASSERT_TRUE(QFile::exists(pdf)) << k.table << ": " << messages.join(QLatin1Char('\n')).toStdString();
        const QString text = PdfText(pdf);
        int rows = 0;
        bool withholding = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const std::vector<qint64> a = Amounts(line);
            if (a.size() < 2) {
                continue;
            }
            ++rows;
            ASSERT_EQ(a.size(), 5u) << k.table << ": " << line.toStdString();
            EXPECT_EQ(a[0] + a[1] + a[2] + a[3], a[4]) << k.table << ": " << line.toStdString();
            withholding = withholding || a[3] == -17250;
        }
        // every document of the table (sqlite3 counts them) and the list's total
        EXPECT_EQ(rows, Peer(QStringLiteral("SELECT COUNT(*) FROM [%1]").arg(table)).trimmed().toInt() + 1)
            << k.table << "\n"
            << text.toStdString();
        EXPECT_TRUE(withholding) << k.table << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("R.E."))) << k.table;
    }
}

// An invoice of 90 lines over several pages, with four-decimal prices and decimal quantities, and
// twelve instalments, a description of several lines and long observations: every line is printed
// once, whole, with its price as stored, no word runs past the page's edges or over another, each page
// numbers itself, the totals block comes once, after the last line, and adds up; the printed
// instalments add up to the total.
TEST_F(DocumentTotalsTest, AMultiPageInvoicePrintsEveryLineWithinThePageAndTotalsThatAddUp) {
    // round(2.125 x 1.2345) + 89 x round(2.5 x 1.2345) = 2.62 + 89 x 3.09 = 277.63 base, 58.30 VAT,
    // 335.93 in all.
    Exec(
        QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, NIF, ID_FORMAS_PAGO, "
                       "BaseImponible1, IVA1, TotalIVA1, TOTAL) VALUES ('L1', '2024-03-20', '000001', "
                       "'Cliente Primero S.A.', 'A11111111', 'TR', 277.63, 21, 58.3, 335.93)"));
    for (int i = 1; i <= 90; ++i) {
        Exec(QStringLiteral("INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, "
                            "Precio, IVA, Importe) VALUES ('L1', ?, 'AGUA', ?, ?, 1.2345, 21, ?)"),
             {i,
              QStringLiteral("Línea número %1 añadida").arg(i, 3, 10, QLatin1Char('0')) +
                  (i == 45 ? QStringLiteral("\nde un producto cuya descripción ocupa varias líneas en la columna, "
                                            "con sus medidas, acabados y garantía FINDESC")
                           : QString()),
              i == 1 ? 2.125 : 2.5, i == 1 ? 3.1702 : 3.7389});
    }
    Exec(QStringLiteral("UPDATE INGRESOS SET Observaciones = ? WHERE ID_INGRESOS = 'L1'"),
         {QStringLiteral("Entrega en obra, ").repeated(30) + QStringLiteral("FINOBS")});
    for (int i = 1; i <= 12; ++i) {
        Exec(QStringLiteral("INSERT INTO INGRESOS_PLAZOS (ID_INGRESOS, Posicion, Fecha, Concepto, Importe, Pagado) "
                            "VALUES ('L1', ?, '2024-04-15', ?, ?, 0)"),
             {i, QStringLiteral("Plazo %1").arg(i), i == 1 ? 28.04 : 27.99});
    }
    const QString pdf = dir.filePath(QStringLiteral("largo.pdf"));
    vxPreview(QStringLiteral("2.fr3"), false, pdf, QStringLiteral("PDF"), false, 4,
              DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("L1")), false);
    ASSERT_TRUE(QFile::exists(pdf)) << messages.join(QLatin1Char('\n')).toStdString();
    ExpectSoundPdf(pdf);
    const QString text = PdfText(pdf);
    const int pages = PdfInfo(pdf, QStringLiteral("Pages")).toInt();
    EXPECT_GE(pages, 2);
    for (int p = 1; p <= pages; ++p) {
        EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %2").arg(p).arg(pages))) << p;
    }
    int lastLine = -1;
    for (int i = 1; i <= 90; ++i) {
        const QString d = QStringLiteral("Línea número %1 añadida").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(text.count(d), 1) << d.toStdString();
        lastLine = std::max(lastLine, static_cast<int>(text.indexOf(d)));
    }
    // The unit price and quantity as stored: quantity times the printed price gives the line's net
    // amount.
    EXPECT_EQ(text.count(QStringLiteral("1,2345 €")), 90) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Línea número 001 añadida +2,125 +1,2345 €"))))
        << text.toStdString();
    const Totals t = ReadTotals(text);
    EXPECT_EQ(t.printedTotal, 33593) << t.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.printedSum, t.printedTotal) << t.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(text.count(QStringLiteral("% IVA")), 1);
    EXPECT_GT(text.indexOf(QStringLiteral("% IVA")), lastLine);
    // No withholding (its amount left empty): no withholding line either.
    EXPECT_FALSE(text.contains(QStringLiteral("Retención"))) << t.lines.join(QLatin1Char('\n')).toStdString();
    qint64 instalments = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("Plazo "))) {
            const std::vector<qint64> a = Amounts(line);
            ASSERT_EQ(a.size(), 1u) << line.toStdString();
            instalments += a[0];
        }
    }
    EXPECT_EQ(instalments, 33593);
    // As pdftotext places the words: every one inside its page, none of the description column past
    // its right side, no two overlapping (a long text cut at its box, or drawn over the next line).
    EXPECT_EQ(text.count(QStringLiteral("FINDESC")), 1);
    EXPECT_EQ(text.count(QStringLiteral("FINOBS")), 1);
    const ToolResult boxes = WordFaults(pdf, true);
    EXPECT_EQ(boxes.exitCode, 0) << boxes.err.toStdString();
    EXPECT_TRUE(boxes.out.startsWith(QStringLiteral("0 "))) << boxes.out.toStdString();
}

// The sales by product: line amounts carry VAT unrounded (1.25 at 21 % is 1.5125); every row and
// the total are what the documents print, so the rows add up to the total (four rows of 1,51 made
// 6,05 from the unrounded sum).
TEST_F(DocumentTotalsTest, ProductStatisticsRowsAddUpToTheirTotal) {
    Exec(QStringLiteral("DELETE FROM INGRESOS_DATOS"));
    for (const char* product : {"P1", "P2", "P3", "P4"}) {
        Exec(QStringLiteral("INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, "
                            "Precio, IVA, Importe) VALUES ('A24002', 1, ?, 'Producto', 1, 1.25, 21, 1.5125)"),
             {QString::fromLatin1(product)});
    }
    vx::Query params(&dm->Connection);
    params.SetSQL(
        QStringLiteral("SELECT 'INGRESOS' AS Documentos, '2024-01-01' AS FechaDesde, '2030-12-31' AS FechaHasta, "
                       "'01/01/2024' AS FechaDesdeLABEL, '31/12/2030' AS FechaHastaLABEL"));
    params.Open();
    const QString pdf = dir.filePath(QStringLiteral("productos.pdf"));
    vxPreview(QStringLiteral("21.fr3"), false, pdf, QStringLiteral("PDF"), false, 2, {&dm->QueryConfiguracion, &params},
              false);
    ASSERT_TRUE(QFile::exists(pdf)) << messages.join(QLatin1Char('\n')).toStdString();
    const QString text = PdfText(pdf);
    std::vector<qint64> rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const std::vector<qint64> a = Amounts(line);
        if (a.size() == 1) {
            rows.push_back(a[0]);
        }
    }
    ASSERT_EQ(rows.size(), 5u) << text.toStdString();  // four products and the total
    EXPECT_EQ(rows[0] + rows[1] + rows[2] + rows[3], rows[4]) << text.toStdString();
}

// A rectifying invoice with a long reason prints the whole reason, its band grown to hold it.
TEST_F(DocumentTotalsTest, ARectifyingInvoicePrintsItsWholeReason) {
    Exec(QStringLiteral("UPDATE INGRESOS SET MotivoRectificacion = ? WHERE ID_INGRESOS = 'R24001'"),
         {QStringLiteral("Devolución de mercancía dañada en el transporte, ").repeated(6) +
          QStringLiteral("FINMOTIVO")});
    const QString pdf = dir.filePath(QStringLiteral("rectificativa.pdf"));
    vxPreview(QStringLiteral("3.fr3"), false, pdf, QStringLiteral("PDF"), false, 4,
              DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("R24001")), false);
    ASSERT_TRUE(QFile::exists(pdf)) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(PdfText(pdf).count(QStringLiteral("FINMOTIVO")), 1);
    const ToolResult boxes = WordFaults(pdf);
    EXPECT_EQ(boxes.exitCode, 0) << boxes.err.toStdString();
    EXPECT_TRUE(boxes.out.startsWith(QStringLiteral("0 "))) << boxes.out.toStdString();
}

// The monthly profit: a first month with sales only must not make the purchases of the later months
// lose their cents; every month's and the whole period's sales less purchases is the profit printed.
TEST_F(DocumentTotalsTest, ProfitByMonthAddsUp) {
    Exec(
        QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Fecha, Nombre, TOTAL) VALUES ('V1', '2024-01-10', 'Uno', "
                       "100.25)"));
    Exec(
        QStringLiteral("INSERT INTO GASTOS (ID_GASTOS, Fecha, Nombre, TOTAL) VALUES ('G1', '2024-03-10', 'Dos', "
                       "0.75)"));
    vx::Query params(&dm->Connection);
    params.SetSQL(
        QStringLiteral("SELECT '2024-01-01' AS FechaDesde, '2030-12-31' AS FechaHasta, '01/01/2024' AS "
                       "FechaDesdeLABEL, '31/12/2030' AS FechaHastaLABEL"));
    params.Open();
    const QString pdf = dir.filePath(QStringLiteral("profit.pdf"));
    vxPreview(QStringLiteral("5.fr3"), false, pdf, QStringLiteral("PDF"), false, 2, {&dm->QueryConfiguracion, &params},
              false);
    ASSERT_TRUE(QFile::exists(pdf)) << messages.join(QLatin1Char('\n')).toStdString();
    const QString text = PdfText(pdf);
    int rows = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const std::vector<qint64> a = Amounts(line);
        if (a.size() != 3) {
            continue;
        }
        ++rows;
        EXPECT_EQ(a[0] - a[1], a[2]) << line.toStdString();
    }
    EXPECT_EQ(rows, 4) << text.toStdString();  // January, March, May and the period
    EXPECT_TRUE(text.contains(QStringLiteral("1.235,25 €"))) << text.toStdString();  // March's purchases
}

}  // namespace
}  // namespace vx::test
