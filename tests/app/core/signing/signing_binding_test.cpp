// The signing binding over the real libraries: a data module over a copy of the delivered database,
// a certificate made by openssl stored in its configuration, and the signed files checked by xmlsec1
// (key pinned) and pdfsig. The libraries are copied beside a scratch "executable folder", so a test
// can leave them out.
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/script_host.h"
#include "app/core/secret_store.h"
#include "app/core/signing/signing_binding.h"
#include "app/core/signing/signing_errors.h"
#include "app/core/signing/signing_prompts.h"
#include "platform/data/peer.h"
#include "signing/include/vx_signing.h"

#include "support/delivered_data_folder.h"
#include "support/qt_test_app.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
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
bool Mapped(const char* fileName) { return ReadAll(QStringLiteral("/proc/self/maps")).contains(fileName); }

const QByteArray kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
    "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion><Modality>I</Modality></FileHeader>\n"
    "  <Parties><SellerParty><Name>Ca\xC3\xB1"
    "adas S.L.</Name></SellerParty></Parties>\n"
    "</fe:Facturae>\n";

class SigningBindingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::EnsureQtApplication();
        certs = new QTemporaryDir;
        const QString d = certs->path();
        // One key, its certificate, the public key to pin and a PKCS#12 file both libraries read.
        const RunResult key =
            RunTool(QStringLiteral("openssl"),
                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/key.pem", "-out",
                     d + "/cert.pem", "-days", "30", "-subj", "/C=ES/O=Talvoran Pruebas/CN=Firma Prueba"});
        ASSERT_EQ(key.rc, 0) << key.out.toStdString();
        const RunResult pub =
            RunTool(QStringLiteral("openssl"), {"pkey", "-in", d + "/key.pem", "-pubout", "-out", d + "/pub.pem"});
        ASSERT_EQ(pub.rc, 0) << pub.out.toStdString();
        const RunResult p12 = RunTool(QStringLiteral("openssl"),
                                      {"pkcs12", "-export", "-in", d + "/cert.pem", "-inkey", d + "/key.pem", "-out",
                                       d + "/firma.p12", "-passout", QStringLiteral("pass:") + kPassword});
        ASSERT_EQ(p12.rc, 0) << p12.out.toStdString();
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The signatures' private folders go here, so a test sees whether any stays.
        temp = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temp));
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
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
        EXPECT_TRUE(QDir(temp).isEmpty()) << "a signature left its private folder";
        qputenv("TMPDIR", previousTemp);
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
            QStringLiteral(
                "UPDATE CONFIGURACION SET FirmaCertificado = ?1, FirmaCertificadoBlob = ?2, "
                "FirmaCertificadoPassword = ?3, FirmaCampo = 'FirmaFactura', FirmaRazon = 'Factura emitida', "
                "FirmaLocalizacion = 'Zaragoza', FirmaContacto = 'Ana Peña'"),
            {chosen, blob, vxProtectSecret(password)});
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }
    bool XmlsecVerifies(const QString& file, QString* log) {
        const RunResult r =
            RunTool(QStringLiteral("xmlsec1"), {"--verify", "--enabled-key-data", "key-name", "--pubkey-pem",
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

    // The message as the user sees it, when VX_SCREENSHOT_DIR names a folder.
    static void Picture(MsgKind kind, const QString& text, const QString& name) {
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            vxMessagePicture(kind, QStringLiteral("Talvoran"), text).save(QDir(folder).filePath(name));
        }
    }

    static constexpr const char* kPassword = "secreto de firma";
    static QTemporaryDir* certs;
    // Every file of the data folder with its bytes, and the database's rows and soundness.
    QString DataFolderState() {
        QString state;
        for (const QString& name :
             QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
            const QFileInfo info(data + name);
            state += name + QLatin1Char('=') +
                     (info.isSymLink()
                          ? QStringLiteral("link")
                          : QString::fromLatin1(
                                QCryptographicHash::hash(ReadAll(data + name), QCryptographicHash::Sha256).toHex())) +
                     QLatin1Char('\n');
        }
        const QString db = data + QStringLiteral("DB.db");
        QStringList counts;
        for (const QString& table :
             test::Sqlite3(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            counts << QStringLiteral("SELECT '%1=' || count(*) FROM [%1]").arg(table);
        }
        return state + test::Sqlite3(db, counts.join(QStringLiteral(" UNION ALL "))) + QLatin1Char('\n') +
               test::Sqlite3(db, QStringLiteral("PRAGMA integrity_check"));
    }

    QTemporaryDir dir;
    QString temp;
    QByteArray previousTemp;
    StartupEnvironment env;
    QString data;
    QStringList shown;
    MessageBoxHandler previous;
    std::unique_ptr<TDataModuleMain> dm;
    std::unique_ptr<TVxScript> script;
};
QTemporaryDir* SigningBindingTest::certs = nullptr;

// Signed onto itself: read from a ".t" copy, written under its own name, verified with the pinned
// key; neither the certificate nor the copy stays anywhere (the fixture checks the temporary folder),
// and nothing of the library stays loaded.
TEST_F(SigningBindingTest, XmlSignedOntoItselfVerifiesAndLeavesNoCopies) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("/home/ana/Certificados/firma.p12"));
    const QString invoice = data + QStringLiteral("factura.xml");
    WriteAll(invoice, kInvoice);

    dm->XMLSignature(invoice, invoice);

    QString log;
    EXPECT_TRUE(XmlsecVerifies(invoice, &log)) << log.toStdString();
    EXPECT_TRUE(ReadAll(invoice).contains("SignaturePolicyIdentifier"));
    EXPECT_FALSE(QFileInfo::exists(invoice + QStringLiteral(".t")));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("firma.p12")));
    EXPECT_TRUE(QDir(temp).isEmpty());
    EXPECT_FALSE(Mapped("libvxXades.so"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();

    // Into another file the input is read as it stands.
    const QString other = data + QStringLiteral("otra.xml");
    const QString signedOther = data + QStringLiteral("otra-firmada.xsig");
    WriteAll(other, kInvoice);
    dm->XMLSignature(other, signedOther);
    EXPECT_TRUE(XmlsecVerifies(signedOther, &log)) << log.toStdString();
    EXPECT_EQ(ReadAll(other), kInvoice);
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral(".t")));
}

// A wrong password: the library's cause travels out in Spanish as the program's error, after the library is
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
    EXPECT_TRUE(message.contains(QStringLiteral("La contraseña del certificado de firma «firma.p12» no es correcta.")))
        << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // The same through the script host, wired as the program wires it.
    ScriptServices().XMLSignature = [this](const QString& in, const QString& o) {
        dm->XMLSignature(in, o);
    };
    script = std::make_unique<TVxScript>();
    ASSERT_TRUE(script->CompileScript(
        QStringLiteral("function F: Variant;\nbegin\n  Result := vxSignXMLFile('%1', '%1');\nend;\n").arg(invoice)));
    EXPECT_TRUE(RunScript(*script, QStringLiteral("F"), QString()).IsNull());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("No se ha podido firmar el archivo XML"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("La contraseña del certificado de firma «firma.p12» no es correcta.")))
        << shown[0].toStdString();
    EXPECT_EQ(ReadAll(invoice), kInvoice);
}

// An exported PDF signed in place: pdfsig finds one valid signature with the configured field,
// reason and location; the signed file extends the unsigned export, and no copy stays beside it.
TEST_F(SigningBindingTest, PdfSignedInPlaceIsValidAndLeavesNoCopies) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("C:\\Users\\ana\\firma.p12"));
    const QString pdf = ExportPdf(QStringLiteral("F-0001.pdf"));
    const QByteArray unsignedPdf = ReadAll(pdf);

    dm->PDFSignature(pdf, pdf);

    EXPECT_FALSE(Mapped("libvxPDF.so"));
    EXPECT_FALSE(QFileInfo::exists(pdf + QStringLiteral(".t")));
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
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("firma.p12")));

    // A second signature reads the signed file again.
    dm->PDFSignature(pdf, pdf);
    EXPECT_TRUE(RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf}).out.contains(QStringLiteral("Signature #2")));
    EXPECT_FALSE(QFileInfo::exists(pdf + QStringLiteral(".t")));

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

// Whatever name the certificate was chosen under (one climbing out, one of the program's files, the
// document's own, a link standing in the data folder), the signature works in its private folder:
// the data folder and the database are as they were but for the signed document, nothing is left in
// the temporary folder, and a link's target is never written.
TEST_F(SigningBindingTest, SigningTemporariesNeverTouchTheDataFolder) {
    DeliverLibraries();
    const QString xml = data + QStringLiteral("factura.xml");
    const QString target = dir.filePath(QStringLiteral("ajeno.txt"));
    WriteAll(target, "no tocar");
    ASSERT_TRUE(QFile::link(target, data + QStringLiteral("enlace.p12")));
    const char* const chosen[] = {"../../../etc/passwd",     "/home/ana/DB.db", "Ayuda.pdf",
                                  "/home/ana/factura.xml.t", "certs/..",        "/tmp/enlace.p12"};
    for (const char* name : chosen) {
        SCOPED_TRACE(name);
        StoreCertificate(QString::fromUtf8(name));
        WriteAll(xml, kInvoice);
        const QString before = DataFolderState();
        dm->XMLSignature(xml, xml);
        QString log;
        EXPECT_TRUE(XmlsecVerifies(xml, &log)) << log.toStdString();
        const QString pdf = ExportPdf(QStringLiteral("F-0003.pdf"));
        dm->PDFSignature(pdf, pdf);
        EXPECT_TRUE(
            RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf}).out.contains(QStringLiteral("Signature is Valid")));
        QFile::remove(pdf);
        WriteAll(xml, kInvoice);
        EXPECT_EQ(DataFolderState(), before);
        EXPECT_TRUE(QDir(temp).isEmpty());
    }
    EXPECT_EQ(ReadAll(target), "no tocar");
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("enlace.p12")).isSymLink());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
}

// What cannot be written (a folder under the output's name, a missing folder, a temporary folder that
// cannot be made) reaches the caller in Spanish, the library is released (checked after every test),
// the document is unchanged and no temporary is left, also when the library itself fails.
TEST_F(SigningBindingTest, WriteFailuresReachTheCallerAndLeaveNothing) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"));
    const QString xml = data + QStringLiteral("factura.xml");
    WriteAll(xml, kInvoice);
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("carpeta.xml")));
    const struct {
        QString out;
        const char* reason;
    } rows[] = {
        {data + QStringLiteral("carpeta.xml"), "ya existe y no es un archivo normal"},
        {data + QStringLiteral("no/existe/firmada.xml"), "La carpeta no existe"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.out.toStdString());
        try {
            dm->XMLSignature(xml, r.out);
            ADD_FAILURE() << "signed although the output cannot be written";
        } catch (const ESigningError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(r.reason))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(r.out)) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(xml), kInvoice);
        EXPECT_TRUE(QDir(temp).isEmpty());
    }
    // The library fails (wrong password): its private folder goes all the same.
    StoreCertificate(QStringLiteral("firma.p12"), QStringLiteral("otra"));
    EXPECT_THROW(dm->XMLSignature(xml, xml), ESigningError);
    EXPECT_TRUE(QDir(temp).isEmpty());
    // No temporary folder can be made.
    StoreCertificate(QStringLiteral("firma.p12"));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("no-existe"))));
    try {
        dm->XMLSignature(xml, xml);
        ADD_FAILURE() << "signed without a private folder";
    } catch (const ESigningError& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("No se puede escribir el archivo «%1").arg(dir.filePath(QStringLiteral("no-existe")))))
            << e.Message().toStdString();
    }
    EXPECT_THROW(dm->PDFSignature(ExportPdf(QStringLiteral("F-0004.pdf")), data + QStringLiteral("F-0004.pdf")),
                 ESigningError);
    qputenv("TMPDIR", QFile::encodeName(temp));
    EXPECT_EQ(ReadAll(xml), kInvoice);
    EXPECT_TRUE(QDir(data)
                    .entryList({QStringLiteral(".*.??????"), QStringLiteral("*.t")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// The output a stored script names for vxSignXMLFile: never a link, a program file, a file of another
// kind or one without an XML name. Each refusal reaches the script in Spanish and nothing changes.
TEST_F(SigningBindingTest, ScriptOutputsAreConfined) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"));
    ScriptServices().XMLSignature = [this](const QString& in, const QString& o) {
        dm->XMLSignature(in, o);
    };
    const QString invoice = data + QStringLiteral("factura.xml");
    WriteAll(invoice, kInvoice);
    ASSERT_TRUE(QDir().mkpath(env.homeDir));
    const QString bashrc = env.homeDir + QStringLiteral("/.bashrc");
    WriteAll(bashrc, "export PATH=$HOME/bin:$PATH\n");
    const QString outside = dir.filePath(QStringLiteral("ajeno.xml"));
    WriteAll(outside, "<ajeno/>");
    ASSERT_TRUE(QFile::link(outside, data + QStringLiteral("enlace.xml")));
    WriteAll(data + QStringLiteral("notas.xml"), "no es XML");
    WriteAll(data + QStringLiteral("cfg.ini"), "[Directory]\n");
    const struct {
        QString out;
        const char* reason;
    } rows[] = {
        {bashrc, "solo se pueden escribir archivos .xml o .xsig"},
        {data + QStringLiteral("DB.db"), "solo se pueden escribir archivos .xml o .xsig"},
        {data + QStringLiteral("cfg.ini"), "solo se pueden escribir archivos .xml o .xsig"},
        {data + QStringLiteral("Ayuda.pdf"), "solo se pueden escribir archivos .xml o .xsig"},
        {data + QStringLiteral("INFORMES.zip"), "solo se pueden escribir archivos .xml o .xsig"},
        {vxXadesLibraryFile(env.exeDir), "solo se pueden escribir archivos .xml o .xsig"},
        {data + QStringLiteral("enlace.xml"), "es un enlace simbólico"},
        {data + QStringLiteral("notas.xml"), "ya existe y no es un archivo .xml"},
        {data, "no se ha indicado el nombre del archivo"},
    };
    const QByteArray bashrcBytes = ReadAll(bashrc);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.out.toStdString());
        const QString before = DataFolderState();
        shown.clear();
        script = std::make_unique<TVxScript>();
        ASSERT_TRUE(script->CompileScript(
            QStringLiteral("function F: Variant;\nbegin\n  Result := vxSignXMLFile('%1', '%2');\nend;\n")
                .arg(invoice, r.out)));
        EXPECT_TRUE(RunScript(*script, QStringLiteral("F"), QString()).IsNull());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(
            QStringLiteral("No se puede escribir el archivo «%1»: %2.").arg(r.out, QString::fromUtf8(r.reason))))
            << shown[0].toStdString();
        EXPECT_EQ(DataFolderState(), before);
        EXPECT_EQ(ReadAll(bashrc), bashrcBytes);
        EXPECT_EQ(ReadAll(outside), "<ajeno/>");
    }
    // An XML file already there is replaced by its signed form, as before.
    shown.clear();
    const QString again = data + QStringLiteral("firmada.xml");
    WriteAll(again, "<?xml version=\"1.0\"?>\n<vieja/>");
    script = std::make_unique<TVxScript>();
    ASSERT_TRUE(script->CompileScript(
        QStringLiteral("function F: Variant;\nbegin\n  Result := vxSignXMLFile('%1', '%2');\nend;\n")
            .arg(invoice, again)));
    RunScript(*script, QStringLiteral("F"), QString());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    QString log;
    EXPECT_TRUE(XmlsecVerifies(again, &log)) << log.toStdString();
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

// Each cause the libraries report reaches the user as one Spanish sentence, the same from both
// libraries: the XML library's code and English text, and the PDF library's bare 0 with its text.
TEST_F(SigningBindingTest, EachLibraryCauseIsToldInSpanishByBothLibraries) {
    DeliverLibraries();
    const QByteArray p12 = ReadAll(certs->filePath(QStringLiteral("firma.p12")));
    const QByteArray certOnly = ReadAll(certs->filePath(QStringLiteral("cert.pem")));
    const QString xml = data + QStringLiteral("factura.xml");
    const QString pdf = data + QStringLiteral("F-0003.pdf");
    struct Case {
        const char* what;
        QString chosen;
        QString password;
        QByteArray blob;
        QByteArray xmlText;  // empty: no such file
        bool pdfExists;
        bool pdfBroken;
        QString expected;  // for both, %1 standing for the document
    };
    const QString password = QString::fromLatin1(kPassword);
    const std::vector<Case> cases = {
        {"wrong password", QStringLiteral("firma.p12"), QStringLiteral("otra contraseña"), p12, kInvoice, true, false,
         QStringLiteral("La contraseña del certificado de firma «firma.p12» no es correcta. Escríbala de nuevo en la "
                        "configuración.")},
        {"not a certificate", QStringLiteral("notas.p12"), password, QByteArray("esto no es un certificado\n"),
         kInvoice, true, false,
         QStringLiteral("El archivo «notas.p12» no es un certificado de firma que se pueda leer. Elija en la "
                        "configuración el archivo .p12 o .pfx del certificado.")},
        {"no key", QStringLiteral("solo-certificado.pem"), password, certOnly, kInvoice, true, false,
         QStringLiteral("El certificado «solo-certificado.pem» no contiene la clave privada con la que se firma. Elija "
                        "en la configuración el archivo .p12 o .pfx que incluye la clave.")},
        {"missing document", QStringLiteral("firma.p12"), password, p12, QByteArray(), false, false,
         QStringLiteral("No se encuentra el archivo «%1».")},
        {"unreadable document", QStringLiteral("firma.p12"), password, p12, QByteArray("no es <xml"), true, true,
         QStringLiteral("El archivo «%1» está dañado o no tiene el formato esperado, y no se puede firmar.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreCertificate(c.chosen, c.password, c.blob);
        QFile::remove(xml);
        QFile::remove(pdf);
        if (!c.xmlText.isEmpty()) {
            WriteAll(xml, c.xmlText);
        }
        if (c.pdfBroken) {
            WriteAll(pdf, "%PDF-1.4\nesto no es un PDF\n");
        } else if (c.pdfExists) {
            ExportPdf(QStringLiteral("F-0003.pdf"));
        }
        const QString out = data + QStringLiteral("factura-firmada.xml");
        try {
            vxSignXMLFile(vxSignatureSettings(*dm), xml, out);
            ADD_FAILURE() << "the XML was signed";
        } catch (const ESigningError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("No se ha podido firmar el archivo XML «%1»: ").arg(xml) +
                                       QString(c.expected).replace(QStringLiteral("%1"), xml));
        }
        // Signed in place without a copy beside it, so the library itself meets a missing file.
        QString why;
        EXPECT_EQ(vxSignPDFFile(vxSignatureSettings(*dm), data + QStringLiteral("origen.pdf"), pdf, &why),
                  TSignatureOutcome::NotSigned);
        EXPECT_EQ(why, QString(c.expected).replace(QStringLiteral("%1"), pdf));
        Picture(MsgKind::Error,
                QStringLiteral("No se ha podido firmar el archivo XML «%1»: ").arg(xml) +
                    QString(c.expected).replace(QStringLiteral("%1"), xml),
                QStringLiteral("firma-%1.png").arg(QString::fromLatin1(c.what).replace(' ', '-')));
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
}

// The classification itself over the answers the libraries give (codes of the certificate layer, the
// PDF library's texts); what is neither keeps the library's text behind a Spanish lead.
TEST(SigningErrorText, CodesAndTextsOfBothLibraries) {
    const struct {
        int32_t code;
        const char* text;
        TSigningCause cause;
    } cases[] = {
        {7955, "Invalid password for the certificate file", TSigningCause::WrongPassword},
        {7426, "Invalid passphrase", TSigningCause::WrongPassword},
        {0, "The certificate file could not be read (error 7955)", TSigningCause::WrongPassword},
        {0, "The certificate file could not be read (error 7953)", TSigningCause::WrongPassword},
        {0, "The certificate file could not be read (error 20483)", TSigningCause::NoKey},
        {0, "The certificate file could not be read (error 1234)", TSigningCause::NotACertificate},
        {20489, "Unrecognized certificate format", TSigningCause::NotACertificate},
        {0, "The certificate file is neither PEM nor PKCS#12", TSigningCause::NotACertificate},
        {725773, "RSA key data expected.", TSigningCause::NoKey},
        {0, "No signing certificate found", TSigningCause::NoKey},
        {1, "Cannot open file \"/datos/factura.xml\". No such file or directory", TSigningCause::MissingFile},
        {0, "open /datos/F-1.pdf: No such file or directory", TSigningCause::MissingFile},
        {725042, "XML parse error at position 1 (0x1): element expected", TSigningCause::UnreadableInput},
        {0, "Bad document trailer", TSigningCause::UnreadableInput},
        {1, "Out of memory", TSigningCause::Other},
        // The codes both libraries give today (the PDF library through VxLastErrorCode).
        {VX_ERROR_WRONG_PASSWORD, "The password does not open the certificate file \"/c/año/firma ñ.p12\".",
         TSigningCause::WrongPassword},
        {VX_ERROR_CANNOT_OPEN_FILE, "Cannot open file \"/datos/F-1.pdf\". No such file or directory",
         TSigningCause::MissingFile},
        {VX_ERROR_NOT_A_CERTIFICATE, "The file \"notas.p12\" is not a certificate file.",
         TSigningCause::NotACertificate},
        {VX_ERROR_CERTIFICATE_DAMAGED, "The certificate file is damaged and cannot be read (error 7941).",
         TSigningCause::NotACertificate},
        {VX_ERROR_NO_CERTIFICATE, "No certificate found", TSigningCause::NotACertificate},
        {VX_ERROR_KEY_MISMATCH, "The private key in the certificate file belongs to another certificate.",
         TSigningCause::NoKey},
        {VX_ERROR_NO_PRIVATE_KEY, "RSA key data expected.", TSigningCause::NoKey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxSigningCause(c.code, QString::fromUtf8(c.text)), c.cause) << c.text;
    }
    EXPECT_EQ(
        vxSigningErrorText(1, QStringLiteral("Out of memory"), QStringLiteral("firma.p12"), QStringLiteral("f.xml")),
        QStringLiteral("la biblioteca de firma ha respondido «Out of memory»."));
    // The certificate named by a "cannot open" text is told as the certificate.
    EXPECT_EQ(vxSigningErrorText(0, QStringLiteral("open /nohay/datos/firma.p12: No such file or directory"),
                                 QStringLiteral("C:\\certs\\firma.p12"), QStringLiteral("/nohay/datos/F-1.pdf")),
              QStringLiteral("No se encuentra el archivo del certificado de firma «/nohay/datos/firma.p12»."));
}

// The validity period is read from the configured file as openssl reads it; outside it a Spanish
// warning comes before the signature, which still goes ahead (both libraries sign with it).
TEST_F(SigningBindingTest, CertificateOutsideItsValidityIsWarnedBeforeSigning) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"));
    const TSignatureSettings settings = vxSignatureSettings(*dm);
    const std::optional<TCertificateValidity> validity =
        vxCertificateValidity(settings.FirmaCertificadoBlob, QString::fromLatin1(kPassword));
    ASSERT_TRUE(validity.has_value());
    const RunResult dates =
        RunTool(QStringLiteral("openssl"), {"x509", "-in", certs->filePath(QStringLiteral("cert.pem")), "-noout",
                                            "-startdate", "-enddate", "-dateopt", "iso_8601"});
    ASSERT_EQ(dates.rc, 0) << dates.out.toStdString();
    EXPECT_TRUE(dates.out.contains(QStringLiteral("notBefore=") +
                                   validity->notBefore.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << dates.out.toStdString();
    EXPECT_TRUE(dates.out.contains(QStringLiteral("notAfter=") +
                                   validity->notAfter.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << dates.out.toStdString();
    // The same from the PEM certificate alone, and nothing from what is no certificate.
    EXPECT_EQ(vxCertificateValidity(ReadAll(certs->filePath(QStringLiteral("cert.pem"))), QString())->notAfter,
              validity->notAfter);
    EXPECT_FALSE(vxCertificateValidity("esto no", QString()).has_value());
    EXPECT_FALSE(vxCertificateValidity(settings.FirmaCertificadoBlob, QStringLiteral("otra")).has_value());

    const QString expiredDay =
        QLocale(QLocale::Spanish).toString(validity->notAfter.toLocalTime().date(), QStringLiteral("dd/MM/yyyy"));
    const QString validDay =
        QLocale(QLocale::Spanish).toString(validity->notBefore.toLocalTime().date(), QStringLiteral("dd/MM/yyyy"));
    const QString pdf = ExportPdf(QStringLiteral("F-0004.pdf"));
    const struct {
        const char* what;
        QDateTime now;
        QString warning;  // empty: none
    } moments[] = {
        {"valid", validity->notBefore.addDays(1), QString()},
        {"expired", validity->notAfter.addSecs(1),
         QStringLiteral(
             "El certificado de firma caducó el %1: los documentos firmados con él no tendrán una firma válida. "
             "Renueve el certificado y elíjalo en la configuración.")
             .arg(expiredDay)},
        {"not yet valid", validity->notBefore.addSecs(-1),
         QStringLiteral("El certificado de firma no es válido hasta el %1: los documentos firmados con él antes de esa "
                        "fecha no tendrán una firma válida. Revise la fecha del equipo.")
             .arg(validDay)},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.what);
        shown.clear();
        EXPECT_TRUE(vxSignPDFBeforeUse(settings, pdf, pdf, m.now));
        EXPECT_EQ(shown, m.warning.isEmpty() ? QStringList() : QStringList{m.warning});
        if (!m.warning.isEmpty()) {
            Picture(MsgKind::Warning, m.warning,
                    QStringLiteral("certificado-%1.png").arg(QString::fromLatin1(m.what).replace(' ', '-')));
        }
    }
    EXPECT_TRUE(RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf}).out.contains(QStringLiteral("Signature #3")));
    // Without the library nothing would be signed: nothing to warn about.
    QFile::remove(vxPDFLibraryFile(env.exeDir));
    shown.clear();
    EXPECT_TRUE(vxSignPDFBeforeUse(settings, pdf, pdf, validity->notAfter.addDays(1)));
    EXPECT_TRUE(shown.isEmpty());
}

// A PDF that could not be signed before it is saved or sent: one Spanish question with the cause;
// "No" stops (false), "Sí" goes on unsigned (true). A signed one asks nothing.
TEST_F(SigningBindingTest, UnsignedPdfIsOneQuestionAndTheUserMayStop) {
    DeliverLibraries();
    std::deque<int> answers;
    SetMessageBoxHandler([&](MsgKind kind, const QString&, const QString& text) {
        shown << text;
        EXPECT_EQ(kind, MsgKind::Confirmation);
        const int a = answers.empty() ? mrNo : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return a;
    });
    const QString pdf = ExportPdf(QStringLiteral("F-0005.pdf"));
    StoreCertificate(QStringLiteral("firma.p12"), QStringLiteral("otra contraseña"));
    const QString question = QStringLiteral(
        "No se ha podido firmar el documento PDF «F-0005.pdf».\n\nLa contraseña del "
        "certificado de firma «firma.p12» no es correcta. Escríbala de nuevo en la "
        "configuración.\n\n¿Desea continuar con el documento sin firmar?");
    answers = {mrNo};
    EXPECT_FALSE(vxSignPDFBeforeUse(vxSignatureSettings(*dm), pdf, pdf));
    EXPECT_EQ(shown, QStringList{question});
    Picture(MsgKind::Confirmation, question, QStringLiteral("pdf-sin-firmar.png"));
    answers = {mrYes};
    EXPECT_TRUE(vxSignPDFBeforeUse(vxSignatureSettings(*dm), pdf, pdf));
    EXPECT_EQ(shown, (QStringList{question, question}));

    // A failure on the program's side (the password's seal) is one question too.
    vxSetSecretKeyFile(dir.filePath(QStringLiteral("otra.key")));
    shown.clear();
    EXPECT_FALSE(vxSignPDFBeforeUse(vxSignatureSettings(*dm), pdf, pdf));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("No se ha podido firmar el documento PDF «F-0005.pdf».\n\n")));
    vxSetSecretKeyFile(dir.filePath(QStringLiteral("talvoran.key")));

    shown.clear();
    StoreCertificate(QStringLiteral("firma.p12"));
    EXPECT_TRUE(vxSignPDFBeforeUse(vxSignatureSettings(*dm), pdf, pdf));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf}).out.contains(QStringLiteral("Signature is Valid")));
}

}  // namespace
}  // namespace vx
