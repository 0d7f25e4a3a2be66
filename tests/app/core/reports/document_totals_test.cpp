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

}  // namespace
}  // namespace vx::test
