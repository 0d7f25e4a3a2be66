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

#include <QCryptographicHash>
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
    // Every file of the data folder with its bytes, and the database's rows and soundness.
    QString DataFolderState() {
        QString state;
        for (const QString& name : QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                        QDir::Name)) {
            const QFileInfo info(data + name);
            state += name + QLatin1Char('=') +
                     (info.isSymLink() ? QStringLiteral("link")
                                       : QString::fromLatin1(QCryptographicHash::hash(ReadAll(data + name), QCryptographicHash::Sha256).toHex())) +
                     QLatin1Char('\n');
        }
        const QString db = data + QStringLiteral("DB.db");
        QStringList counts;
        for (const QString& table : test::Sqlite3(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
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
    const char* const chosen[] = {"../../../etc/passwd", "/home/ana/DB.db", "Ayuda.pdf", "/home/ana/factura.xml.t",
                                  "certs/..", "/tmp/enlace.p12"};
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
        EXPECT_TRUE(RunTool(QStringLiteral("pdfsig"), {"-nocert", pdf}).out.contains(QStringLiteral("Signature is Valid")));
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
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se puede escribir el archivo «%1").arg(dir.filePath(QStringLiteral("no-existe")))))
            << e.Message().toStdString();
    }
    EXPECT_THROW(dm->PDFSignature(ExportPdf(QStringLiteral("F-0004.pdf")), data + QStringLiteral("F-0004.pdf")), ESigningError);
    qputenv("TMPDIR", QFile::encodeName(temp));
    EXPECT_EQ(ReadAll(xml), kInvoice);
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral(".*.??????"), QStringLiteral("*.t")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The output a stored script names for vxSignXMLFile: never a link, a program file, a file of another
// kind or one without an XML name. Each refusal reaches the script in Spanish and nothing changes.
TEST_F(SigningBindingTest, ScriptOutputsAreConfined) {
    DeliverLibraries();
    StoreCertificate(QStringLiteral("firma.p12"));
    ScriptServices().XMLSignature = [this](const QString& in, const QString& o) { dm->XMLSignature(in, o); };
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
            QStringLiteral("function F: Variant;\nbegin\n  Result := vxSignXMLFile('%1', '%2');\nend;\n").arg(invoice, r.out)));
        EXPECT_TRUE(RunScript(*script, QStringLiteral("F"), QString()).IsNull());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(QStringLiteral("No se puede escribir el archivo «%1»: %2.").arg(r.out, QString::fromUtf8(r.reason))))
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
        QStringLiteral("function F: Variant;\nbegin\n  Result := vxSignXMLFile('%1', '%2');\nend;\n").arg(invoice, again)));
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

}  // namespace
}  // namespace vx
