// The whole road of a signed invoice: the report window exports the invoice as PDF and hands it to the
// real binding, which signs it in place with the configured certificate; without the library beside
// the executable the same export stays unsigned and says nothing.
#include "app/core/reports/reports_fixture.h"
#include "app/core/signing/signing_binding.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace vx::test {
namespace {

QString Pdfsig(const QString& pdf, int* rc) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("pdfsig"), {QStringLiteral("-nocert"), pdf});
    p.waitForFinished(60000);
    *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

class SignedExportTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_PDF_LIBRARY), vxPDFLibraryFile(env.exeDir)));
        // A PEM file with certificate and encrypted key; the password kept in the clear, as an older
        // database holds it.
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.setWorkingDirectory(dir.path());
        openssl.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 30 "
                            "-passout pass:clave -subj '/C=ES/CN=Firma Factura' && cat cert.pem key.pem > firma.pem")});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();
        QFile pem(dir.filePath(QStringLiteral("firma.pem")));
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
        Exec(QStringLiteral(
                 "UPDATE CONFIGURACION SET FirmaCertificado = '/home/ana/firma.pem', FirmaCertificadoBlob = ?1, "
                 "FirmaCertificadoPassword = 'clave', FirmaCampo = '', FirmaRazon = 'Factura'"),
             {pem.readAll()});
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
        Reports().PDFSignature = [this](const QString& in, const QString& out) {
            QFile exported(in);
            if (exported.open(QIODevice::ReadOnly)) {
                exportedBytes = exported.readAll();
            }
            dm->PDFSignature(in, out);
            return true;
        };
    }
    QByteArray exportedBytes;  // the export as the binding received it, before it was signed
};

TEST_F(SignedExportTest, ExportedInvoiceIsSignedInPlaceAndUnsignedWithoutTheLibrary) {
    TFormPreview* w =
        OpenPreview(QStringLiteral("2.fr3"),
                    DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002")));
    ASSERT_NE(w, nullptr);
    saveAnswers << std::pair{dir.filePath(QStringLiteral("factura")), 1};
    w->ActionExportar->trigger();
    const QString pdf = dir.filePath(QStringLiteral("factura.pdf"));
    int rc = 0;
    QString out = Pdfsig(pdf, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Signature is Valid"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Firma Factura"))) << out.toStdString();
    // An empty field name takes the library's numbered default.
    EXPECT_TRUE(out.contains(QStringLiteral("Field Name: Signature"))) << out.toStdString();
    // Neither the unsigned copy nor the certificate stays behind.
    EXPECT_FALSE(QFileInfo::exists(pdf + QStringLiteral(".t")));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("firma.pem")));
    ExpectSoundPdf(pdf);
    // The signature is appended to the export, not a rewrite of it: the export's bytes (as the
    // binding received them) are the start of the signed file.
    QFile signedFile(pdf);
    ASSERT_TRUE(signedFile.open(QIODevice::ReadOnly));
    const QByteArray before = exportedBytes;
    const QByteArray after = signedFile.readAll();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_GT(after.size(), before.size());
    EXPECT_TRUE(after.startsWith(before)) << "the signed file shares its first " << [&] {
        qsizetype i = 0;
        while (i < before.size() && i < after.size() && before[i] == after[i])
            ++i;
        return i;
    }() << " bytes with the export of " << before.size();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(QFile::remove(vxPDFLibraryFile(env.exeDir)));
    saveAnswers << std::pair{dir.filePath(QStringLiteral("sin-firma")), 1};
    w->ActionExportar->trigger();
    const QString plain = dir.filePath(QStringLiteral("sin-firma.pdf"));
    ExpectSoundPdf(plain);
    out = Pdfsig(plain, &rc);
    EXPECT_FALSE(out.contains(QStringLiteral("Signature #1"))) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(plain + QStringLiteral(".t")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace vx::test
