// Printing and e-mailing one document: the report datasets against the same join run by sqlite3,
// the PDF's name in the data folder, the signature and the composer, all through recording services.
#include "document_fixture.h"

#include <QAction>
#include <QFileInfo>
#include <QProcess>

namespace vx::test {
namespace {

// The columns and the first row of a query run by sqlite3, repeated names told apart with "_1",
// "_2" as the program's data layer does.
std::pair<QStringList, QStringList> PeerRow(const QString& db, const QString& sql) {
    // The unit separator 0x1f divides columns and the record separator 0x1e divides rows, so
    // commas, bars and line breaks inside a value do not break the split.
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-batch"), QStringLiteral("-header"), QStringLiteral("-separator"), QStringLiteral("\x1f"),
             QStringLiteral("-newline"), QStringLiteral("\x1e"), db, sql});
    p.waitForFinished(60000);
    // The output ends with a separator, so the empty piece after it is dropped. Empty columns are
    // kept, since the splits by column below do not skip empty parts.
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QChar(0x1e), Qt::SkipEmptyParts);
    // The header and one row are the least that is usable. Otherwise both lists come back empty,
    // and the caller has to check that before it compares anything.
    if (lines.size() < 2) {
        return {};
    }
    QStringList names = lines[0].split(QChar(0x1f));
    QMap<QString, int> seen;
    for (QString& n : names) {
        // The count ignores case and rises after it is read: the first Nombre gets k = 0 and keeps
        // its name, the second becomes Nombre_1, the third Nombre_2.
        const int k = seen[n.toUpper()]++;
        if (k > 0) {
            n += QStringLiteral("_%1").arg(k);
        }
    }
    return {names, lines[1].split(QChar(0x1f))};
}

// A stored value in the form sqlite3 prints it.
QString Printed(const Field& f) {
    const QVariant v = f.Value();
    // sqlite3 prints NULL as nothing in its default mode, so a null field must give an empty
    // string and not the 0 or false of its variant.
    if (f.IsNull()) {
        return QString();
    }
    switch (v.typeId()) {
    // Qt's own text for dates and booleans differs from the stored form: a date must be
    // 2019-03-10, a time stamp needs a space and not a T before the hour, and a boolean is 1 or 0.
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default: return v.toString();
    }
}

// Compares as numbers only when both sides parse, so "21" equals "21.0". An empty string does not
// parse, so a null is still different from 0. Codes made of digits also compare by value here, so
// leading zeros make no difference.
bool SameValue(const QString& ours, const QString& peer) {
    bool a = false;
    bool b = false;
    const double x = ours.toDouble(&a);
    const double y = peer.toDouble(&b);
    return a && b ? x == y : ours == peer;
}

// What one print looked like at the moment the preview service was called. The contents are copied
// out because the QR datasets belong to the data module and the next print fills them again.
struct Report {
    TReportRequest request;
    QStringList datasets;
    QStringList qr1Names;
    QStringList qr1Values;
    QString qr2;
    int qr3 = 0;
};

// Replaces the preview, mail and signature services with recorders, so a test can trigger an
// action and then read what would have been shown, sent or signed.
class DocumentOutputTest : public DocumentFormsTest {
protected:
    void SetUp() override {
        DocumentFormsTest::SetUp();
        // 19RA00001 rectifies 19A00007, which the base fixture is expected to hold. 19A00008
        // belongs to the customer without an e-mail address, and '../x' is a document number that
        // would be a path if it were used as a file name unchanged.
        Peer(QStringLiteral(
            "INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, Rectificativa, ID_INGRESOSRectificacion)"
            " VALUES ('19RA00001', '2019-03-10', '000001', 'Ferretería Ruiz S.L.', 1, '19A00007'),"
            " ('19A00008', '2019-03-11', '000002', 'Ana Sin Correo', 0, NULL), ('../x', '2019-03-12', '000001', 'X', "
            "0, NULL);"
            "INSERT INTO GASTOS (ID_GASTOS, Fecha, ID_PROVEEDORES, Nombre, ID_FORMAS_PAGO) VALUES"
            " ('G1', '2019-02-01', '000001', 'Suministros Sur', '02');"
            "INSERT INTO ALBARANES (ID_ALBARANES, Fecha, ID_CLIENTES, Nombre) VALUES ('AL1', '2019-02-02', '000001', "
            "'Ruiz');"));
    }
    void RecordReports(bool writePdf = true) {
        // The lambda keeps a pointer to the fixture, so it may be called only while this test
        // object lives. It reads the datasets inside the call, when the form has just filled them.
        DocumentFormServices().vxPreview = [this, writePdf](const TReportRequest& r) {
            Report rep;
            rep.request = r;
            for (DataSet* d : r.DataSets) {
                rep.datasets << d->Name();
            }
            DataSet& qr1 = dm->QR1;
            rep.qr1Names = qr1.FieldNames();
            // With no current row there are no values to read, so qr1Values stays empty while
            // qr1Names still lists the columns.
            for (int i = 0; i < qr1.FieldCount() && !qr1.IsEmpty(); ++i) {
                rep.qr1Values << Printed(*qr1.Fields(i));
            }
            rep.qr2 = Column(dm->QR2, QStringLiteral("Descripcion"));
            rep.qr3 = dm->QR3.RecordCount();
            reports.push_back(rep);
            // Only an export gets a file. The stub holds just a PDF header line, enough for the
            // tests that check where the file ends up.
            if (writePdf && r.sFiltro == QLatin1String("PDF")) {
                QFile out(r.sExportarNombre);
                if (out.open(QIODevice::WriteOnly)) {
                    out.write("%PDF-1.4\n");
                }
            }
        };
    }
    void RecordMail() {
        // Recipient, subject and file are joined with bars into one string, so a single comparison
        // covers all three. The body is kept apart because the tests only look for a character in
        // it.
        DocumentFormServices().SendEmail = [this](const QString& to, const QString& subject, const QString& body,
                                                  const QString& file) {
            mails << to + QLatin1Char('|') + subject + QLatin1Char('|') + file;
            bodies << body;
        };
        // Answers true, so the form takes the signing as done and goes on to the mail. Input and
        // output path are recorded together to show whether the file is signed in place.
        DocumentFormServices().PDFSignature = [this](const QString& in, const QString& out) {
            signatures << in + QLatin1Char('|') + out;
            return true;
        };
    }
    template <class T>
    T& At(const QString& key) {
        // Opens a list form of type T and puts its cursor on the document with this key. The check
        // is an EXPECT because an ASSERT cannot be used in a function that returns a value, so on
        // a wrong key the test goes on with whatever row is current.
        T& f = Make<T>();
        EXPECT_TRUE(f.QueryMaster.Locate(f.sClave, key)) << key.toStdString();
        return f;
    }
    std::vector<Report> reports;
    QStringList mails;
    QStringList bodies;
    QStringList signatures;
};

TEST_F(DocumentOutputTest, PrintFillsTheReportDatasetsLikeTheJoin) {
    RecordReports();
    auto& f = At<TVxDBFormListIngresos>(QStringLiteral("19A00007"));
    // Triggering a disabled action does nothing in Qt, so without this check a disabled button
    // would show up only as a missing report.
    ASSERT_TRUE(f.ActionImprimir->isEnabled());
    f.ActionImprimir->trigger();
    ASSERT_EQ(reports.size(), 1u);
    const Report& r = reports[0];
    EXPECT_EQ(r.request.sInforme, QStringLiteral("2.fr3"));
    // An empty filter and an empty export name are what tells a print from the PDF export that
    // ActionEnviar asks for.
    EXPECT_TRUE(r.request.sFiltro.isEmpty());
    EXPECT_TRUE(r.request.sExportarNombre.isEmpty());
    EXPECT_FALSE(r.request.bExportar);
    EXPECT_TRUE(r.request.bVistaPrevia);
    EXPECT_TRUE(r.request.bDialogoImprimir);
    EXPECT_EQ(r.datasets, (QStringList{QStringLiteral("QueryConfiguracion"), QStringLiteral("QR1"),
                                       QStringLiteral("QR2"), QStringLiteral("QR3")}));
    // The order of the joined tables matters as much as the condition, because it decides the
    // suffixes: document, customer, payment method and agent each bring a Nombre, which become
    // Nombre, Nombre_1, Nombre_2 and Nombre_3.
    const auto [names, values] = PeerRow(
        data + QStringLiteral("DB.db"),
        QStringLiteral(
            "SELECT I.*, C.*, F.*, A.*, I.ID_INGRESOS AS Numero, '' AS Tipo FROM INGRESOS I"
            " LEFT JOIN CLIENTES C ON C.ID_CLIENTES = I.ID_CLIENTES"
            " LEFT JOIN FORMAS_PAGO F ON F.ID_FORMAS_PAGO = I.ID_FORMAS_PAGO"
            " LEFT JOIN COMERCIALES A ON A.ID_COMERCIALES = I.ID_COMERCIALES WHERE I.ID_INGRESOS = '19A00007'"));
    // Stops when sqlite3 gave no row, as the comparisons below would then say nothing about the
    // report.
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(r.qr1Names, names);
    // The loop indexes both lists with the same i, so a difference in length has to end the test
    // here.
    ASSERT_EQ(r.qr1Values.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(SameValue(r.qr1Values[i], values[i]))
            << names[i].toStdString() << ": " << r.qr1Values[i].toStdString() << " / " << values[i].toStdString();
    }
    // The names the templates read: the partner's name after the document's, the agent's after both.
    EXPECT_TRUE(names.contains(QStringLiteral("Nombre_1")));
    EXPECT_TRUE(names.contains(QStringLiteral("Nombre_3")));
    EXPECT_EQ(r.qr2, QStringLiteral("Tornillo,Tuerca"));
    EXPECT_EQ(r.qr3, 1);

    // A rectifying invoice prints with its own template; without preview the report prints at once.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET NoVistaPrevia = 1"));
    // This invoice has no lines of its own, so QR2 must come out empty below. Rows left from the
    // first print would show there.
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19RA00001")));
    f.ActionImprimir->trigger();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].request.sInforme, QStringLiteral("3.fr3"));
    EXPECT_FALSE(reports[1].request.bVistaPrevia);
    EXPECT_FALSE(reports[1].request.bDialogoImprimir);
    EXPECT_TRUE(reports[1].qr2.isEmpty());
}

TEST_F(DocumentOutputTest, PurchaseDocumentsPrintWithTheSupplierAndNoAgent) {
    RecordReports();
    auto& f = At<TVxDBFormListGastos>(QStringLiteral("G1"));
    f.ActionImprimir->trigger();
    ASSERT_EQ(reports.size(), 1u);
    const Report& r = reports[0];
    EXPECT_EQ(r.request.sInforme, QStringLiteral("14.fr3"));
    // indexOf answers -1 for a missing column, so the position is checked before it is used as an
    // index.
    const int email = r.qr1Names.indexOf(QStringLiteral("Email"));
    ASSERT_GE(email, 0);
    EXPECT_EQ(r.qr1Values[email], QStringLiteral("sur@example.com"));
    EXPECT_EQ(r.qr1Values[r.qr1Names.indexOf(QStringLiteral("Numero"))], QStringLiteral("G1"));
    // With the supplier in the place of the customer the numbering is the same: document,
    // supplier, then payment method, hence Nombre_2. No agent is joined, so the Comision column
    // must be absent.
    EXPECT_EQ(r.qr1Values[r.qr1Names.indexOf(QStringLiteral("Nombre_2"))], QStringLiteral("Transferencia a 30 días"));
    EXPECT_FALSE(r.qr1Names.contains(QStringLiteral("Comision")));
    // Tables come only from the document kinds.
    EXPECT_FALSE(f.ImprimirDocumento(QStringLiteral("2.fr3"), QStringLiteral("CLIENTES"), QStringLiteral("ID_CLIENTES"),
                                     QStringLiteral("000001"), QString(), QString()));
    // The table name carries a second statement. The call must answer false before a report is
    // made, and the row count read by sqlite3 below shows that GASTOS still exists with its one
    // row.
    EXPECT_FALSE(f.ImprimirDocumento(QStringLiteral("2.fr3"), QStringLiteral("GASTOS; DROP TABLE GASTOS"),
                                     QStringLiteral("ID_GASTOS"), QStringLiteral("G1"), QString(), QString()));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM GASTOS")), QStringLiteral("1"));
    // An instance never shown serves as well.
    TVxDBFormListFacturacion bare(nullptr, Factory());
    EXPECT_TRUE(bare.ImprimirDocumento(QStringLiteral("2.fr3"), QStringLiteral("INGRESOS"),
                                       QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007"), QString(),
                                       QString()));
    EXPECT_EQ(reports.back().qr2, QStringLiteral("Tornillo,Tuerca"));
}

TEST_F(DocumentOutputTest, EnviarWritesTheNumberedPdfSignsInvoicesAndOpensTheComposer) {
    RecordReports();
    RecordMail();
    // A certificate is configured first, since the test expects invoices to be signed with these
    // settings in place.
    Reconfigure(
        QStringLiteral("UPDATE CONFIGURACION SET FirmaCertificado = 'firma.p12', FirmaCertificadoPassword = 'clave'"));
    auto& f = At<TVxDBFormListIngresos>(QStringLiteral("19A00007"));
    f.ActionEnviar->trigger();
    const QString pdf = dm->sPath + QStringLiteral("19A00007.pdf");
    // The messages are printed on failure because a refused mail shows its reason there. The list
    // is indexed right after, so the count must hold.
    ASSERT_EQ(mails.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(mails[0], QStringLiteral("ruiz@example.com|Factura 19A00007|") + pdf);
    EXPECT_FALSE(bodies[0].contains(QLatin1Char('[')));
    EXPECT_TRUE(QFile::exists(pdf));
    // Compares the folders as absolute paths, so the result does not depend on how sPath and data
    // are spelled.
    EXPECT_EQ(QFileInfo(pdf).absolutePath(), QFileInfo(data + QStringLiteral("DB.db")).absolutePath());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request.sFiltro, QStringLiteral("PDF"));
    EXPECT_EQ(reports[0].request.sExportarNombre, pdf);
    // The same path appears on both sides of the bar: the exported PDF is signed in place, and
    // that file is the one attached to the mail.
    EXPECT_EQ(signatures, QStringList{pdf + QLatin1Char('|') + pdf});

    // A number that would leave the data folder is made a plain file name inside it.
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("../x")));
    f.ActionEnviar->trigger();
    ASSERT_EQ(mails.size(), 2);
    // The two dots become one underscore and the slash another, so "../x" gives "__x.pdf" directly
    // under sPath.
    EXPECT_TRUE(mails[1].endsWith(QStringLiteral("|") + dm->sPath + QStringLiteral("__x.pdf")))
        << mails[1].toStdString();
    EXPECT_FALSE(QFile::exists(QFileInfo(data).absolutePath() + QStringLiteral("/../x.pdf")));

    // Other kinds are never signed.
    auto& albaranes = At<TVxDBFormListAlbaranes>(QStringLiteral("AL1"));
    albaranes.ActionEnviar->trigger();
    ASSERT_EQ(mails.size(), 3);
    EXPECT_TRUE(mails[2].startsWith(QStringLiteral("ruiz@example.com|Albarán AL1|")));
    // The count stays at the two signatures of the two invoices, although the delivery note went
    // through the same action with the same certificate settings.
    EXPECT_EQ(signatures.size(), 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// The partner's address has to be checked before the report is made: neither a report nor a PDF
// may be left behind for a mail that cannot be sent.
TEST_F(DocumentOutputTest, PartnerWithoutEmailGetsTheMessageAndNothingIsSent) {
    RecordReports();
    RecordMail();
    auto& f = At<TVxDBFormListIngresos>(QStringLiteral("19A00008"));
    f.ActionEnviar->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Ana Sin Correo no dispone de dirección de correo electrónico.")});
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(QFile::exists(dm->sPath + QStringLiteral("19A00008.pdf")));
    // No partner row at all: the same message without a name.
    Peer(QStringLiteral(
        "INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES) VALUES ('19A00009', '2019-03-13', '999999')"));
    // The row was inserted through sqlite3, behind the open list, so the list has to be read again
    // before Locate can find it.
    f.ActionRefrescar->trigger();
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00009")));
    f.ActionEnviar->trigger();
    // The messages were not cleared, so this is the second one. value(1) gives an empty string if
    // it is missing, which fails the comparison without an index error.
    EXPECT_EQ(messages.value(1), QStringLiteral(" no dispone de dirección de correo electrónico."));
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(DocumentOutputTest, MissingServicesSaySoInsteadOfPretending) {
    // The recorders are not installed yet, so both actions meet empty services. Each must leave
    // one message naming the action, in the order of the triggers.
    auto& f = At<TVxDBFormListIngresos>(QStringLiteral("19A00007"));
    f.ActionImprimir->trigger();
    f.ActionEnviar->trigger();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("«Imprimir» todavía no está disponible."),
                                     QStringLiteral("«Enviar» todavía no está disponible.")}));
    // The composer of the script host serves when no own one is installed.
    RecordReports();
    QStringList hostMails;
    // This service takes its arguments in another order than the one of the document forms: files
    // come before the subject and the body is last. The expected string below follows that order.
    // The lambda refers to a local list, so it must not be called after this test.
    ScriptServices().SendEmail = [&hostMails](const QString& to, const QString& files, const QString& subject,
                                              const QString&) {
        hostMails << to + QLatin1Char('|') + files + QLatin1Char('|') + subject;
    };
    f.ActionEnviar->trigger();
    EXPECT_EQ(hostMails, QStringList{QStringLiteral("ruiz@example.com|") + dm->sPath +
                                     QStringLiteral("19A00007.pdf|Factura 19A00007")});
}

// Needs no form or database, because the file name depends only on the folder and the number
// passed in.
TEST(DocumentPdfFile, NumbersBecomeFileNamesInsideTheDataFolder) {
    const QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Each pair is a number and its expected file name. Two dots together become one underscore,
    // and a slash, backslash, control character or reserved character becomes one each: "....//"
    // gives four. A single dot stays, as in "19 A-1.2". An empty number still needs a name, so it
    // becomes "_". The guide's name is matched whole and without regard to case, which is why
    // Ayuda2 is left alone.
    const std::vector<std::pair<QString, QString>> cases = {
        {"19A00001", "19A00001.pdf"},
        {"19 A-1.2", "19 A-1.2.pdf"},
        {"../x", "__x.pdf"},
        {"a/b\\c", "a_b_c.pdf"},
        {"..", "_.pdf"},
        {"x\ny\tz", "x_y_z.pdf"},
        {"a:b*?\"<>|", "a_b______.pdf"},
        {"", "_.pdf"},
        {"/etc/passwd", "_etc_passwd.pdf"},
        {"....//", "____.pdf"},
        // The program's own guide keeps its name.
        {"Ayuda", "Documento-Ayuda.pdf"},
        {"AYUDA", "Documento-AYUDA.pdf"},
        {"Ayuda2", "Ayuda2.pdf"},
    };
    for (const auto& [number, name] : cases) {
        const QString file = vxDocumentPdfFile(folder, number);
        EXPECT_EQ(file, folder + name) << number.toStdString();
        // The text comparison alone would accept a name that climbs out of the folder, so the
        // parent of the result is also resolved and compared.
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(dir.path()).absoluteFilePath()) << number.toStdString();
    }
    // Without a trailing separator the folder is the same.
    EXPECT_EQ(vxDocumentPdfFile(dir.path(), QStringLiteral("1")), folder + QStringLiteral("1.pdf"));
}

}  // namespace
}  // namespace vx::test
