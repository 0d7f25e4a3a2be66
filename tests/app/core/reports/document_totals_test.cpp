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
                                   "2,00 €", "0,25 €", "-172,50 €"}) {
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
