// The signing binding over the real libraries: a data module over a copy of the delivered database,
// a certificate made by openssl stored in its configuration, and the signed files checked by xmlsec1
// (key pinned) and pdfsig. The libraries are copied beside a scratch "executable folder", so a test
// can leave them out.
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/script_host.h"
#include "app/core/secret_store.h"
#include "app/core/signing/signing_binding.h"
#include "platform/data/peer.h"

#include "support/delivered_data_folder.h"
#include "support/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

using script::TVxScript;

struct RunResult {
    int rc = -1;
    QString out;
};

// A peer tool, started without a shell.
RunResult RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted() || !p.waitForFinished(60000)) {
        r.out = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Whether a library of that file name is mapped into this process.
bool Mapped(const char* fileName) {
    return ReadAll(QStringLiteral("/proc/self/maps")).contains(fileName);
}

QFile::Permissions OwnerOnly() { return QFile::ReadOwner | QFile::WriteOwner; }

const QByteArray kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
    "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion><Modality>I</Modality></FileHeader>\n"
    "  <Parties><SellerParty><Name>Ca\xC3\xB1" "adas S.L.</Name></SellerParty></Parties>\n"
    "</fe:Facturae>\n";

class SigningBindingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::EnsureQtApplication();
        certs = new QTemporaryDir;
        const QString d = certs->path();
        // One key, its certificate, the public key to pin and a PKCS#12 file both libraries read.
        const RunResult key = RunTool(QStringLiteral("openssl"),
                                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/key.pem", "-out",
                                   d + "/cert.pem", "-days", "30", "-subj", "/C=ES/O=Talvoran Pruebas/CN=Firma Prueba"});
        ASSERT_EQ(key.rc, 0) << key.out.toStdString();
        const RunResult pub = RunTool(QStringLiteral("openssl"), {"pkey", "-in", d + "/key.pem", "-pubout", "-out", d + "/pub.pem"});
        ASSERT_EQ(pub.rc, 0) << pub.out.toStdString();
        const RunResult p12 =
            RunTool(QStringLiteral("openssl"), {"pkcs12", "-export", "-in", d + "/cert.pem", "-inkey", d + "/key.pem", "-out",
                                            d + "/firma.p12", "-passout", QStringLiteral("pass:") + kPassword});
        ASSERT_EQ(p12.rc, 0) << p12.out.toStdString();
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        vxSetSecretKeyFile(dir.filePath(QStringLiteral("talvoran.key")));
        data = test::MakeDeliveredDataFolder(dir, env);
        ASSERT_FALSE(HasFailure());
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            shown << text;
            return mrOk;
        });
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        ASSERT_EQ(dm->sPath, data);
    }
    void TearDown() override {
        script.reset();
        dm.reset();
        ScriptServices() = {};
        SetMessageBoxHandler(previous);
        vxSetSecretKeyFile(QString());
        EXPECT_FALSE(Mapped("libvxPDF.so"));
        EXPECT_FALSE(Mapped("libvxXades.so"));
    }

    // The delivered libraries beside the scratch executable folder, as the build places them.
    void DeliverLibraries() {
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_PDF_LIBRARY), vxPDFLibraryFile(env.exeDir)));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_XADES_LIBRARY), vxXadesLibraryFile(env.exeDir)));
    }
    // The configuration's certificate as the configuration window stores it: the path the user
    // chose, the file's bytes and the sealed password; then the record read again.
    void StoreCertificate(const QString& chosen, const QString& password = QString::fromLatin1(kPassword),
                          const QVariant& blob = ReadAll(certs->filePath(QStringLiteral("firma.p12")))) {
        dm->Connection.ExecSQL(
            QStringLiteral("UPDATE CONFIGURACION SET FirmaCertificado = ?1, FirmaCertificadoBlob = ?2, "
                           "FirmaCertificadoPassword = ?3, FirmaCampo = 'FirmaFactura', FirmaRazon = 'Factura emitida', "
                           "FirmaLocalizacion = 'Zaragoza', FirmaContacto = 'Ana Peña'"),
            {chosen, blob, vxProtectSecret(password)});
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }
    bool XmlsecVerifies(const QString& file, QString* log) {
        const RunResult r = RunTool(QStringLiteral("xmlsec1"), {"--verify", "--enabled-key-data", "key-name", "--pubkey-pem",
                                                            certs->filePath(QStringLiteral("pub.pem")), file});
        *log = r.out;
        return r.rc == 0;
    }
    // An exported document: a one-page PDF as the report export writes it.
    QString ExportPdf(const QString& name) {
        const QString file = data + name;
        {
            QPdfWriter writer(file);
            writer.setTitle(QStringLiteral("Factura F-0001"));
            QPainter painter(&writer);
            painter.drawText(QPointF(200, 400), QStringLiteral("Factura F-0001 · Cañadas S.L. · 1.210,00 €"));
        }
        EXPECT_TRUE(QFileInfo(file).size() > 0);
        return file;
    }

    static constexpr const char* kPassword = "secreto de firma";
    static QTemporaryDir* certs;
    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    QStringList shown;
    MessageBoxHandler previous;
    std::unique_ptr<TDataModuleMain> dm;
    std::unique_ptr<TVxScript> script;
};
QTemporaryDir* SigningBindingTest::certs = nullptr;

// Signed onto itself: read from the ".t" copy, written under its own name, verified with the pinned
// key; the certificate lies in the data folder under its own name, readable by the owner only, and
// nothing of the library stays loaded.
TEST_F(SigningBindingTest, XmlSignedOntoItselfVerifiesAndKeepsTheUnsignedCopy) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("/home/ana/Certificados/firma.p12"));
    const QString invoice = data + QStringLiteral("factura.xml");
    WriteAll(invoice, kInvoice);

    dm->XMLSignature(invoice, invoice);

    QString log;
    EXPECT_TRUE(XmlsecVerifies(invoice, &log)) << log.toStdString();
    EXPECT_TRUE(ReadAll(invoice).contains("SignaturePolicyIdentifier"));
    EXPECT_EQ(ReadAll(invoice + QStringLiteral(".t")), kInvoice);
    const QString cert = data + QStringLiteral("firma.p12");
    EXPECT_EQ(ReadAll(cert), ReadAll(certs->filePath(QStringLiteral("firma.p12"))));
    EXPECT_EQ(QFileInfo(cert).permissions() & 0777, OwnerOnly() & 0777);
    EXPECT_FALSE(Mapped("libvxXades.so"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();

    // Into another file the input is read as it stands and gets no copy.
    const QString other = data + QStringLiteral("otra.xml");
    const QString signedOther = data + QStringLiteral("otra-firmada.xml");
    WriteAll(other, kInvoice);
    dm->XMLSignature(other, signedOther);
    EXPECT_TRUE(XmlsecVerifies(signedOther, &log)) << log.toStdString();
    EXPECT_EQ(ReadAll(other), kInvoice);
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral(".t")));
}

// A wrong password: the library's own text travels out as the program's error, after the library is
// gone, and a script that asked for the signature fails with it; no output is written.
TEST_F(SigningBindingTest, XmlFailureRaisesTheLibraryTextUpToTheScript) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"), QStringLiteral("otra contraseña"));
    const QString invoice = data + QStringLiteral("factura.xml");
    const QString out = data + QStringLiteral("factura-firmada.xml");
    WriteAll(invoice, kInvoice);

    QString message;
    try {
        dm->XMLSignature(invoice, out);
        ADD_FAILURE() << "a wrong password signed";
    } catch (const ESigningError& e) {
        message = e.Message();
    }
    EXPECT_FALSE(Mapped("libvxXades.so"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("No se ha podido firmar el archivo XML «%1»: ").arg(invoice)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("password"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // The same through the script host, wired as the program wires it.
    ScriptServices().XMLSignature = [this](const QString& in, const QString& o) { dm->XMLSignature(in, o); };
    script = std::make_unique<TVxScript>();
    ASSERT_TRUE(script->CompileScript(
        QStringLiteral("function F: Variant;\nbegin\n  Result := vxSignXMLFile('%1', '%1');\nend;\n").arg(invoice)));
    EXPECT_TRUE(RunScript(*script, QStringLiteral("F"), QString()).IsNull());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("No se ha podido firmar el archivo XML"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("password"), Qt::CaseInsensitive)) << shown[0].toStdString();
    EXPECT_EQ(ReadAll(invoice), kInvoice);
}

// An exported PDF signed in place: pdfsig finds one valid signature with the configured field,
// reason and location; the ".t" copy holds the unsigned export, which the signed file extends.
TEST_F(SigningBindingTest, PdfSignedInPlaceIsValidAndKeepsTheUnsignedCopy) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("C:\\Users\\ana\\firma.p12"));
    const QString pdf = ExportPdf(QStringLiteral("F-0001.pdf"));
    const QByteArray unsignedPdf = ReadAll(pdf);

    dm->PDFSignature(pdf, pdf);

    EXPECT_FALSE(Mapped("libvxPDF.so"));
    EXPECT_EQ(ReadAll(pdf + QStringLiteral(".t")), unsignedPdf);
    const QByteArray signedPdf = ReadAll(pdf);
    EXPECT_GT(signedPdf.size(), unsignedPdf.size());
    const RunResult check = RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf});
    EXPECT_EQ(check.rc, 0) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("Signature #1"))) << check.out.toStdString();
    EXPECT_FALSE(check.out.contains(QStringLiteral("Signature #2"))) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("Signature is Valid"))) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("FirmaFactura"))) << check.out.toStdString();
    // pdfsig does not print them: the signature dictionary holds them.
    EXPECT_TRUE(signedPdf.contains("/Reason (Factura emitida)"));
    EXPECT_TRUE(signedPdf.contains("/Location (Zaragoza)"));
    EXPECT_EQ(ReadAll(data + QStringLiteral("firma.p12")), ReadAll(certs->filePath(QStringLiteral("firma.p12"))));

    // A second signature reads the signed file again, replacing the copy with it.
    dm->PDFSignature(pdf, pdf);
    EXPECT_EQ(ReadAll(pdf + QStringLiteral(".t")), signedPdf);
    EXPECT_TRUE(RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf}).out.contains(QStringLiteral("Signature #2")));

    // A wrong password leaves the file as it was; the library's answer makes no error.
    StoreCertificate(QStringLiteral("firma.p12"), QStringLiteral("otra"));
    const QByteArray twice = ReadAll(pdf);
    EXPECT_EQ(vxSignPDFFile(vxSignatureSettings(*dm), pdf, pdf), TSignatureOutcome::NotSigned);
    EXPECT_EQ(ReadAll(pdf), twice);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
}

// Missing pieces skip the signature without a word and without touching anything: no library beside
// the executable, a library without the function, no certificate stored.
TEST_F(SigningBindingTest, MissingLibraryFunctionOrCertificateLeavesTheFileUnsigned) {
    StoreCertificate(QStringLiteral("firma.p12"));
    const QString pdf = ExportPdf(QStringLiteral("F-0002.pdf"));
    const QString xml = data + QStringLiteral("factura.xml");
    WriteAll(xml, kInvoice);
    const QByteArray unsignedPdf = ReadAll(pdf);
    auto untouched = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(ReadAll(pdf), unsignedPdf);
        EXPECT_EQ(ReadAll(xml), kInvoice);
        EXPECT_FALSE(QFileInfo::exists(pdf + QStringLiteral(".t")));
        EXPECT_FALSE(QFileInfo::exists(xml + QStringLiteral(".t")));
        EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("firma.p12")));
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    };

    EXPECT_EQ(vxSignPDFFile(vxSignatureSettings(*dm), pdf, pdf), TSignatureOutcome::LibraryMissing);
    EXPECT_EQ(vxSignXMLFile(vxSignatureSettings(*dm), xml, xml), TSignatureOutcome::LibraryMissing);
    dm->PDFSignature(pdf, pdf);
    dm->XMLSignature(xml, xml);
    untouched("no library");

    // Each library in the other's place: loads, but holds no such function.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VX_XADES_LIBRARY), vxPDFLibraryFile(env.exeDir)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VX_PDF_LIBRARY), vxXadesLibraryFile(env.exeDir)));
    EXPECT_EQ(vxSignPDFFile(vxSignatureSettings(*dm), pdf, pdf), TSignatureOutcome::FunctionMissing);
    EXPECT_EQ(vxSignXMLFile(vxSignatureSettings(*dm), xml, xml), TSignatureOutcome::FunctionMissing);
    untouched("no function");

    // A file that is no library at all.
    QFile::remove(vxPDFLibraryFile(env.exeDir));
    WriteAll(vxPDFLibraryFile(env.exeDir), "no soy una biblioteca");
    EXPECT_EQ(vxSignPDFFile(vxSignatureSettings(*dm), pdf, pdf), TSignatureOutcome::LibraryMissing);
    untouched("not a library");

    QFile::remove(vxPDFLibraryFile(env.exeDir));
    QFile::remove(vxXadesLibraryFile(env.exeDir));
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"), QString::fromLatin1(kPassword), QVariant());
    EXPECT_EQ(vxSignPDFFile(vxSignatureSettings(*dm), pdf, pdf), TSignatureOutcome::NoCertificate);
    EXPECT_EQ(vxSignXMLFile(vxSignatureSettings(*dm), xml, xml), TSignatureOutcome::NoCertificate);
    untouched("no certificate");
}

TEST(CertificateFileName, LastPartOfThePathOrNothing) {
    const struct {
        const char* chosen;
        const char* name;  // empty: refused
    } cases[] = {
        {"firma.p12", "firma.p12"},
        {"/Users/ana/Documents/Certificados/firma.pfx", "firma.pfx"},
        {"C:\\Users\\ana\\firma.p12", "firma.p12"},
        {"../x", "x"},
        {"../../../etc/passwd", "passwd"},
        {"..\\..\\x.pem", "x.pem"},
        {"certificado con espacios ñ.p12", "certificado con espacios ñ.p12"},
        {"", ""},
        {"..", ""},
        {"certs/..", ""},
        {"certs/.", ""},
        {"/home/ana/", ""},
        {"/otra/DB.db", ""},
        {"db.DB-wal", ""},
        {"DB.db-journal", ""},
        {"cfg.ini", ""},
        {"INFORMES.zip", ""},
        {"Ayuda.pdf", ""},
        {"blank.html", ""},
        {"a\nb.p12", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxCertificateFileName(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.name)) << c.chosen;
    }
}

// A chosen path never writes outside the data folder, a link already standing under the name is
// replaced rather than written through, and a name the data folder cannot take refuses the signature
// before anything is written.
TEST_F(SigningBindingTest, CertificateIsWrittenOnlyUnderItsLastPartInTheDataFolder) {
    DeliverLibraries();
    const QString xml = data + QStringLiteral("factura.xml");
    const QByteArray blob = ReadAll(certs->filePath(QStringLiteral("firma.p12")));
    const QString outside = dir.filePath(QStringLiteral("bin/x"));

    StoreCertificate(QStringLiteral("../x"));
    WriteAll(xml, kInvoice);
    dm->XMLSignature(xml, xml);
    EXPECT_EQ(ReadAll(data + QStringLiteral("x")), blob);
    EXPECT_FALSE(QFileInfo::exists(outside));

    // A link in the data folder pointing out of it.
    const QString target = dir.filePath(QStringLiteral("ajeno.txt"));
    WriteAll(target, "no tocar");
    ASSERT_TRUE(QFile::link(target, data + QStringLiteral("enlace.p12")));
    StoreCertificate(QStringLiteral("/tmp/enlace.p12"));
    WriteAll(xml, kInvoice);
    dm->XMLSignature(xml, xml);
    EXPECT_EQ(ReadAll(target), "no tocar");
    EXPECT_FALSE(QFileInfo(data + QStringLiteral("enlace.p12")).isSymLink());
    EXPECT_EQ(ReadAll(data + QStringLiteral("enlace.p12")), blob);

    // The database's own name, and the document's own name.
    const struct {
        QString chosen;
        QString document;
    } refused[] = {
        {QStringLiteral("/home/ana/DB.db"), xml},
        {QStringLiteral("/home/ana/factura.xml"), xml},
        {QStringLiteral("/home/ana/factura.xml.t"), xml},
        {QStringLiteral("certs/.."), xml},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.chosen.toStdString());
        StoreCertificate(r.chosen);
        WriteAll(r.document, kInvoice);
        QFile::remove(r.document + QStringLiteral(".t"));
        EXPECT_THROW(dm->XMLSignature(r.document, r.document), ESigningError);
        EXPECT_THROW(dm->PDFSignature(r.document, r.document), ESigningError);
        EXPECT_EQ(ReadAll(r.document), kInvoice);
        EXPECT_FALSE(QFileInfo::exists(r.document + QStringLiteral(".t")));
    }
    // The database is still the program's, not the certificate's bytes.
    const QByteArray database = ReadAll(data + QStringLiteral("DB.db"));
    EXPECT_TRUE(database.startsWith("SQLite format 3"));
    EXPECT_NE(database, blob);
    EXPECT_EQ(test::Sqlite3(data + QStringLiteral("DB.db"), QStringLiteral("SELECT FirmaCertificado FROM CONFIGURACION")),
              QStringLiteral("certs/.."));
}

// The certificate or the copy cannot be written (a folder stands under the name): the file system's
// error reaches the caller, the library is released (checked after every test) and nothing is signed.
TEST_F(SigningBindingTest, WriteFailuresReachTheCaller) {
    DeliverLibraries();
    const QString xml = data + QStringLiteral("factura.xml");
    WriteAll(xml, kInvoice);
    for (const char* folder : {"firma.p12", "factura.xml.t"}) {
        SCOPED_TRACE(folder);
        StoreCertificate(QStringLiteral("firma.p12"));
        ASSERT_TRUE(QDir().mkpath(data + QLatin1String(folder)));
        try {
            dm->XMLSignature(xml, xml);
            ADD_FAILURE() << "signed although a file could not be written";
        } catch (const ESigningError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se puede escribir el archivo «%1»: ")
                                                   .arg(data + QLatin1String(folder))))
                << e.Message().toStdString();
        }
        EXPECT_THROW(dm->PDFSignature(xml, xml), ESigningError);
        EXPECT_EQ(ReadAll(xml), kInvoice);
        ASSERT_TRUE(QDir(data + QLatin1String(folder)).removeRecursively());
    }
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("*.XXXXXX"), QStringLiteral("*.p12.*"), QStringLiteral("*.t.*")},
                                     QDir::Files)
                    .isEmpty());
}

// A password sealed under another key file cannot be opened: the signature stops with the store's
// message before the certificate is written, and the library is released.
TEST_F(SigningBindingTest, UnopenablePasswordStopsBeforeTheCertificateIsWritten) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"));
    vxSetSecretKeyFile(dir.filePath(QStringLiteral("otra.key")));
    const QString xml = data + QStringLiteral("factura.xml");
    WriteAll(xml, kInvoice);
    EXPECT_THROW(dm->XMLSignature(xml, xml), ESecretError);
    EXPECT_THROW(dm->PDFSignature(xml, xml), ESecretError);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("firma.p12")));
    EXPECT_FALSE(QFileInfo::exists(xml + QStringLiteral(".t")));
}

}  // namespace
}  // namespace vx
