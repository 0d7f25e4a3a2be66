// libvxXades.so through dlopen, as the program uses it: a table of invoices signed and checked by
// xmlsec1 (key pinned) and by the lxml verifier of this folder; failures that leave no output.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "signing/include/vx_signing.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace xstest;

namespace {

// Owns one load of the signing library for the length of a test. The constructor does not throw,
// so each test asserts Ok() before its first call; otherwise the wrappers would call through null
// pointers.
class Library {
public:
    Library() {
        // RTLD_NOW resolves the library's undefined functions at load, so a missing one shows up
        // here and not in the middle of signing. RTLD_LOCAL keeps its symbols from serving other
        // libraries in the process.
        handle_ = ::dlopen(VX_XADES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            sign_ = reinterpret_cast<VxSignXMLFn>(::dlsym(handle_, "VxSignXML"));
            stream_ = reinterpret_cast<VxSignXMLStreamFn>(::dlsym(handle_, "VxSignXMLStream"));
            text_ = reinterpret_cast<VxLastErrorTextFn>(::dlsym(handle_, "VxLastErrorText"));
        }
    }
    // Drops this object's reference to the library; the unload test at the end relies on that. The
    // function pointers are invalid afterwards.
    ~Library() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    bool Ok() const { return sign_ != nullptr && stream_ != nullptr && text_ != nullptr; }
    // Takes UTF-8 and converts it to the UTF-16 that the export expects. The converted strings are
    // named locals so that their pointers stay valid through the call.
    int32_t Sign(const std::string& cert, const std::string& pass, const std::string& in, const std::string& out) {
        const vr::String c = U16(cert), p = U16(pass), i = U16(in), o = U16(out);
        return sign_(c.c_str(), p.c_str(), i.c_str(), o.c_str());
    }
    // Passes the UTF-16 on unchanged, for the tests in which the exact characters of the pass
    // phrase matter.
    int32_t SignWide(const vr::String& cert, const vr::String& pass, const vr::String& in, const vr::String& out) {
        return sign_(cert.c_str(), pass.c_str(), in.c_str(), out.c_str());
    }
    std::string LastError() {
        char16_t buf[4096];
        text_(buf, 4096);
        return U8(vr::String(buf));
    }
    // Public because the stream test calls it directly; the other two have wrappers.
    VxSignXMLStreamFn stream_ = nullptr;

private:
    void* handle_ = nullptr;
    VxSignXMLFn sign_ = nullptr;
    VxLastErrorTextFn text_ = nullptr;
};

struct Files {
    std::string pemWithKey, pemEncrypted, derOnly;
};

// Built on first use and then shared by the tests of the process. In both PEM files the
// certificate comes first and the key follows.
const Files& CertFiles() {
    static const Files f = [] {
        Files x;
        const TestPKI& p = PKI();
        x.pemWithKey = vxtest::Path("cert-and-key.pem");
        x.pemEncrypted = vxtest::Path("cert-and-encrypted-key.pem");
        x.derOnly = p.certDer;
        Shell("cat " + p.cert + " " + p.key + " > " + x.pemWithKey);
        // The pass phrase holds a blank and a letter outside ASCII. The shell hands openssl its
        // UTF-8 bytes, while Sign passes the same text as UTF-16.
        Shell("openssl pkey -in " + p.key + " -aes256 -passout pass:'clave ñ' -out " + vxtest::Path("enc.pem"));
        Shell("cat " + p.cert + " " + vxtest::Path("enc.pem") + " > " + x.pemEncrypted);
        return x;
    }();
    return f;
}

std::string ReadText(const std::string& path) {
    const Bytes b = vxtest::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Asks for existence alone, whatever the permissions. A link whose target is missing counts as not
// existing.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Unlike XmlsecVerifies, needs a log: it is overwritten on each call with what the verifier
// printed. The exit code alone decides the result.
bool PythonVerifies(const std::string& file, std::string* log) {
    int rc = 0;
    *log = Shell(
        "/usr/bin/python3 " + VerifierScript() + " " + file + " " + PKI().pub + " " + PKI().cert + " " + PKI().key,
        &rc);
    return rc == 0;
}

// The literals are split after \xB1 and \xAD because a hex escape takes in every hex digit that
// follows: unsplit, the "ada" of "adas" would become part of the character.
const std::string kBody =
    "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion><Modality>I</Modality></FileHeader>\n"
    "  <Parties><SellerParty><Name>Ca\xC3\xB1"
    "adas &amp; C\xC3\xAD"
    "a, S.L.</Name></SellerParty></Parties>\n"
    "  <Invoices><Invoice><Total>1210.00</Total></Invoice></Invoices>\n";
// Leaves the root open; each user adds the content and the closing tag, and so decides what stands
// last in the root, which is where the signature goes.
const std::string kRootOpen =
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n";

// A row holds the file's raw bytes, not always UTF-8: the latin1 and utf16 rows are in the
// encoding that they declare.
struct Case {
    const char* name;
    std::string bytes;
};

// Each row holds one feature that parsing, canonicalising or placing the signature could get
// wrong: a missing declaration, characters beyond the BMP, carriage returns and tabs written as
// references, entities, attributes typed by the DTD, other encodings.
std::vector<Case> Invoices() {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::vector<Case> cases = {
        {"indented", decl + kRootOpen + kBody + "</fe:Facturae>\n"},
        {"ends-with-element", decl + kRootOpen + kBody + "<Last/></fe:Facturae>"},
        {"no-declaration", kRootOpen + kBody + "</fe:Facturae>"},
        {"euro-and-astral", decl + kRootOpen +
                                "<Note>10 \xE2\x82\xAC \xF0\x9F\x98\x80 ma\xC3\xB1"
                                "ana</Note>\n</fe:Facturae>\n"},
        {"carriage-return", decl + kRootOpen + "<Note>l\xC3\xADnea&#13;\nsegunda</Note>\n</fe:Facturae>\n"},
        {"tab-in-attribute", decl + kRootOpen + "<Note a=\"x\ty\" b=\"&#9;z\">t</Note>\n</fe:Facturae>\n"},
        {"comment-and-pi-before-root",
         decl + "<!-- factura -->\n<?app go?>\n" + kRootOpen + kBody + "</fe:Facturae>\n"},
        {"internal-entity", decl + "<!DOCTYPE fe:Facturae [<!ENTITY emp \"Empresa &#233;jemplo\">]>\n" + kRootOpen +
                                "<Name>&emp;</Name>\n</fe:Facturae>\n"},
        // Entities that hold elements, one of them the root's last child, where the signature goes.
        {"markup-entity", decl +
                              "<!DOCTYPE fe:Facturae [<!ENTITY nota \"<Note n='1'>Compa\xC3\xB1\xC3\xAD"
                              "a &amp; hijos</Note>\">"
                              "<!ENTITY pie \"<Last>fin</Last>\">]>\n" +
                              kRootOpen + kBody + "&nota;\n&pie;</fe:Facturae>"},
        {"xml-attributes-on-root",
         decl + "<fe:Facturae xmlns:fe=\"urn:f\" xml:lang=\"es\" xml:id=\"F1\">\n" + kBody + "</fe:Facturae>\n"},
        {"dtd-typed-attribute", decl + "<!DOCTYPE fe:Facturae [<!ATTLIST Note t NMTOKENS #IMPLIED>]>\n" + kRootOpen +
                                    "<Note t=\"  a   b  \" u=\"  c  \">t</Note>\n</fe:Facturae>\n"},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + kRootOpen +
                       "<Name>Ca\xF1"
                       "adas</Name>\n</fe:Facturae>\n"},
        // A declaration of the xml prefix, legal and never written by canonicalisation.
        {"xml-prefix-declared-on-root",
         decl + "<fe:Facturae xmlns:fe=\"urn:f\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\">\n" + kBody +
             "</fe:Facturae>\n"},
    };
    // UTF-16 little-endian with a byte-order mark.
    const std::string u8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + kRootOpen + kBody + "</fe:Facturae>\n";
    // Converted first and then split into bytes, so a character beyond the BMP would already be a
    // surrogate pair.
    const std::u16string u16 = U16(u8);
    std::string utf16("\xFF\xFE", 2);
    // Low byte first, as the mark FF FE announces: "<" (U+003C) becomes 3C 00.
    for (char16_t c : u16) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    cases.push_back({"utf16", utf16});
    return cases;
}

}  // namespace

TEST(XAdESExport, TableOfInvoicesVerifiesWithBothPeers) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    for (const Case& c : Invoices()) {
        SCOPED_TRACE(c.name);
        const std::string in = vxtest::Path(std::string(c.name) + ".xml");
        const std::string out = vxtest::Path(std::string(c.name) + "-signed.xml");
        vxtest::WriteText(in, c.bytes);
        // ASSERT leaves the whole test, since the checks below need the output file; the rows
        // after a failed one do not run.
        ASSERT_EQ(lib.Sign(CertFiles().pemWithKey, "", in, out), 0) << lib.LastError();
        EXPECT_EQ(ReadText(in), c.bytes);
        std::string log;
        // xmlsec1 does not canonicalise entity references itself: it gets the same document with its
        // entities expanded (the infoset does not change).
        std::string forXmlsec = out;
        // Only the copy for xmlsec1 is expanded. The other verifier gets the signed file itself,
        // so the entity references are checked as they were written.
        if (c.bytes.find("<!ENTITY") != std::string::npos) {
            forXmlsec = out + ".noent.xml";
            Shell("xmllint --noent --output " + forXmlsec + " " + out);
        }
        EXPECT_TRUE(XmlsecVerifies(forXmlsec, PKI().pub, &log)) << log;
        EXPECT_TRUE(PythonVerifies(out, &log)) << log;
        const std::string signedText = ReadText(out);
        // The output is UTF-8 with a byte-order mark whatever the input's encoding was. The mark
        // takes three bytes, which is why the declaration is expected at offset 3 below.
        EXPECT_EQ(signedText.rfind("\xEF\xBB\xBF", 0), 0u);
        if (std::string(c.name) != "no-declaration") {
            EXPECT_EQ(signedText.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), 3u) << signedText.substr(0, 80);
        }
        // Input that ends in white space keeps it after the signature, so the closing tag stays on
        // its own line.
        if (std::string(c.name) == "indented") {
            EXPECT_NE(signedText.find("</ds:Signature>\n</fe:Facturae>"), std::string::npos);
        }
        // With no closing white space the signature follows the last element directly.
        if (std::string(c.name) == "ends-with-element") {
            EXPECT_NE(signedText.find("<Last/><ds:Signature"), std::string::npos);
        }
        if (std::string(c.name) == "markup-entity") {
            // The references stay as they were written.
            EXPECT_NE(signedText.find("&nota;\n&pie;<ds:Signature"), std::string::npos) << signedText;
        }
    }
}

// The signature's references point at the fixed identifiers "Ref1" and "Certificate1": a document that
// already holds one (any document signed before with this profile) would make them ambiguous, so it
// is refused and the output left alone. Identifiers that only resemble them sign.
TEST(XAdESExport, DocumentHoldingTheSignaturesIdentifiersIsRefused) {
    // The four spellings Id, ID, id and xml:id all count as identifiers, on the root, on a
    // descendant and inside an entity's replacement text.
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Real output of the signer serves as the first case, so the check is also tried against what
    // a signature leaves in a document.
    const std::string signedOnce = vxtest::Path("signed-once.xml");
    vxtest::WriteText(vxtest::Path("plain-once.xml"), decl + kRootOpen + kBody + "</fe:Facturae>\n");
    ASSERT_EQ(lib.Sign(CertFiles().pemWithKey, "", vxtest::Path("plain-once.xml"), signedOnce), 0) << lib.LastError();
    struct Taken {
        const char* name;
        std::string bytes;
        const char* id;  // the identifier named in the refusal; empty: the document signs
    };
    const std::vector<Taken> cases = {
        {"signed before", ReadText(signedOnce), "Certificate1"},
        {"Ref1 on an element", decl + kRootOpen + "<Note Id=\"Ref1\">x</Note>\n</fe:Facturae>\n", "Ref1"},
        {"ID spelling", decl + kRootOpen + "<Note ID=\"Certificate1\">x</Note>\n</fe:Facturae>\n", "Certificate1"},
        {"lower-case id on the root",
         decl + "<fe:Facturae xmlns:fe=\"urn:f\" id=\"Ref1\">\n" + kBody + "</fe:Facturae>\n", "Ref1"},
        {"xml:id", decl + kRootOpen + "<Note xml:id=\"Certificate1\">x</Note>\n</fe:Facturae>\n", "Certificate1"},
        {"inside an entity",
         decl + "<!DOCTYPE fe:Facturae [<!ENTITY n \"<Note Id='Ref1'/>\">]>\n" + kRootOpen + "&n;\n</fe:Facturae>\n",
         "Ref1"},
        {"similar identifiers",
         decl + kRootOpen + "<Note Id=\"Ref10\" ID=\"certificate1\" Name=\"Ref1\">Ref1</Note>\n</fe:Facturae>\n", ""},
    };
    // The rows share their paths, so both files are written afresh each time. The old output text
    // lets the end of the loop tell "refused before writing" from "overwritten".
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = vxtest::Path("taken-in.xml");
        const std::string out = vxtest::Path("taken-out.xml");
        vxtest::WriteText(in, c.bytes);
        vxtest::WriteText(out, "previous output");
        const int32_t rc = lib.Sign(CertFiles().pemWithKey, "", in, out);
        EXPECT_EQ(ReadText(in), c.bytes);
        // The row that signs: its values differ by a further digit or by case, and the exact
        // "Ref1" stands only in a Name attribute and in text, neither of which is an identifier.
        if (std::string(c.id).empty()) {
            EXPECT_EQ(rc, 0) << lib.LastError();
            std::string log;
            EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
            continue;
        }
        // The code is left open; the message must name the identifier that is taken.
        EXPECT_NE(rc, 0);
        EXPECT_NE(lib.LastError().find(std::string("already holds an element with the identifier \"") + c.id + "\""),
                  std::string::npos)
            << lib.LastError();
        EXPECT_TRUE(ReadText(out) == "previous output") << "the output was replaced";
    }
}

TEST(XAdESExport, ChangedContentFailsBothPeers) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string in = vxtest::Path("tamper.xml");
    const std::string out = vxtest::Path("tamper-signed.xml");
    vxtest::WriteText(in, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kRootOpen + kBody + "</fe:Facturae>\n");
    ASSERT_EQ(lib.Sign(CertFiles().pemWithKey, "", in, out), 0) << lib.LastError();
    const std::string good = ReadText(out);
    // Each edit is made where it is meant to be: the year of the signing time also turns up, now and
    // then, in a random Id before it (the Signature's own, which nothing signs), and an edit there
    // would leave a signature that rightly verifies.
    struct Edit {
        const char* what;
        size_t at;
        std::string from, to;
    };
    // The tag is 18 characters long, so t is the first digit of the year.
    const size_t t = good.find("<etsi:SigningTime>") + 18;
    // The tag takes 20 of the 40 characters, so c lies 20 characters into the Base64 text.
    const size_t c = good.find("<ds:X509Certificate>") + 40;
    // Each edit touches a different signed part. Where the text varies from run to run, its last
    // character is swapped for one that surely differs: 2026 becomes 2029, and 2029 would become
    // 2028. The result stays well-formed, so what the peers reject is the content and not the
    // syntax.
    const std::vector<Edit> edits = {
        {"amount", good.find("1210.00"), "1210.00", "1210.01"},
        {"signing time", t, good.substr(t, 4), good.substr(t, 3) + (good[t + 3] == '9' ? "8" : "9")},
        {"claimed role", good.find(">emisor<"), ">emisor<", ">receptor<"},
        {"certificate", c, good.substr(c, 4), good.substr(c, 3) + (good[c + 3] == 'A' ? "B" : "A")},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Each edit starts from the good document, so no failure can come from an edit before it.
        std::string bad = good;
        ASSERT_NE(e.at, std::string::npos);
        // Proves that the position holds the expected text; a misplaced edit would make the
        // rejections below meaningless.
        ASSERT_EQ(bad.compare(e.at, e.from.size(), e.from), 0);
        bad.replace(e.at, e.from.size(), e.to);
        const std::string file = vxtest::Path("tampered.xml");
        vxtest::WriteText(file, bad);
        std::string log;
        EXPECT_FALSE(XmlsecVerifies(file, PKI().pub, &log)) << log;
        EXPECT_FALSE(PythonVerifies(file, &log)) << log;
    }
}

TEST(XAdESExport, EncryptedKeyWithTheRightPassPhraseSigns) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string in = vxtest::Path("enc-in.xml");
    const std::string out = vxtest::Path("enc-out.xml");
    vxtest::WriteText(in, kRootOpen + kBody + "</fe:Facturae>");
    // No declaration stands in this input, so it is read as UTF-8 by default.
    ASSERT_EQ(lib.Sign(CertFiles().pemEncrypted, "clave ñ", in, out), 0) << lib.LastError();
    std::string log;
    EXPECT_TRUE(PythonVerifies(out, &log)) << log;
    // The key as openssl pkcs8 seals it, PKCS#12 schemes included; openssl reads each back.
    const char* const schemes[] = {"-v1 PBE-SHA1-3DES", "-v1 PBE-SHA1-2DES", "-v2 aes-256-cbc"};
    int i = 0;
    // Each scheme seals the same key again, so the pinned public key fits every result.
    for (const char* scheme : schemes) {
        SCOPED_TRACE(scheme);
        const std::string key = vxtest::Path("p8-" + std::to_string(i) + ".key");
        // The number goes up here, after its second use, so that the key and the combined file of
        // one scheme share it.
        const std::string both = vxtest::Path("p8-" + std::to_string(i++) + ".pem");
        int rc = 0;
        Shell("openssl pkcs8 -topk8 -in " + PKI().key + " " + scheme + " -passout pass:secreto -out " + key, &rc);
        ASSERT_EQ(rc, 0);
        // Shows first that openssl opens the file with this pass phrase; a failure below then lies
        // with the library and not with the fixture.
        Shell("openssl pkey -in " + key + " -passin pass:secreto -noout", &rc);
        ASSERT_EQ(rc, 0);
        Shell("cat " + PKI().cert + " " + key + " > " + both);
        ASSERT_EQ(lib.Sign(both, "secreto", in, out), 0) << lib.LastError();
        EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
        // Goes to a path of its own, so the good output is not touched. The message has to blame
        // the password, not the file.
        EXPECT_NE(lib.Sign(both, "otra", in, out + ".wrong"), 0);
        EXPECT_NE(lib.LastError().find("The password does not open the certificate file"), std::string::npos)
            << lib.LastError();
    }
}

// Certificate files of the other kinds the program is given: PKCS#12 in the legacy and in openssl 3's
// default form (the key sealed with PBES2 and AES) sign and verify with the pinned key; a wrong
// password and a PKCS#7 set (certificates without a key) fail without output.
TEST(XAdESExport, PKCS12FilesSignAndOtherKindsFailCleanly) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string legacy = vxtest::Path("cert-legacy.p12");
    const std::string modern = vxtest::Path("cert-modern.p12");
    const std::string p7 = vxtest::Path("cert-set.p7b");
    const std::string pass = "secreto";
    // The -legacy option makes openssl 3 use the older PKCS#12 algorithms; without it, as in the
    // next command, its present defaults apply.
    Shell("openssl pkcs12 -export -legacy -in " + PKI().cert + " -inkey " + PKI().key + " -out " + legacy +
          " -passout 'pass:" + pass + "'");
    Shell("openssl pkcs12 -export -in " + PKI().cert + " -inkey " + PKI().key + " -out " + modern +
          " -passout 'pass:" + pass + "'");
    // With -nocrl and a certificate file the result is a PKCS#7 set that holds certificates and
    // nothing else, so no key can be found in it.
    Shell("openssl crl2pkcs7 -nocrl -certfile " + PKI().cert + " -outform DER -out " + p7);
    const std::string in = vxtest::Path("p12-in.xml");
    vxtest::WriteText(in, kRootOpen + kBody + "</fe:Facturae>");
    for (const auto& [file, password] : {std::pair{legacy, pass}, {modern, pass}}) {
        SCOPED_TRACE(file);
        const std::string out = file + ".signed.xml";
        ASSERT_EQ(lib.Sign(file, password, in, out), 0) << lib.LastError();
        std::string log;
        EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
        EXPECT_TRUE(PythonVerifies(out, &log)) << log;
    }
    struct Refused {
        std::string file, password;
    };
    // The two PKCS#12 files fail by the password alone, having just signed with the right one. The
    // PKCS#7 set has no password to get wrong and fails for want of a key.
    for (const Refused& r : {Refused{legacy, "otra"}, Refused{modern, "otra"}, Refused{p7, ""}}) {
        SCOPED_TRACE(r.file + " / " + r.password);
        // Another name than in the loop above, so the output of a successful signing cannot be
        // taken for one left by a refusal.
        const std::string out = r.file + ".refused.xml";
        EXPECT_NE(lib.Sign(r.file, r.password, in, out), 0);
        EXPECT_FALSE(lib.LastError().empty());
        EXPECT_FALSE(Exists(out));
    }
}

// A pass phrase with a letter outside ASCII reaches the file's maker and this library in more than one
// byte form: openssl seals with the text's UTF-8 (its BMPString for the MAC and the legacy safes), older
// tools with the UTF-8 bytes read as Latin-1, and a host may hand its UTF-8 C string over widened byte by
// byte. Each pairing signs a file that verifies with the pinned key; a different word still fails.
TEST(XAdESExport, PKCS12PassPhraseOutsideASCIISignsInEachByteForm) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string word = "contraseña";
    vr::String byteWise;  // each UTF-8 byte of the word as one character: "contraseÃ±a"
    // The loop variable has to be unsigned: with a signed char the byte C3 would widen to FFC3 and
    // not to 00C3.
    for (unsigned char b : word) {
        byteWise.push_back(b);
    }
    // The widened word written as UTF-8 again: the two bytes of the ñ, C3 B1, have become the four
    // bytes C3 83 C2 B1.
    const std::string widened = U8(byteWise);
    const std::string in = vxtest::Path("nonascii-in.xml");
    vxtest::WriteText(in, kRootOpen + kBody + "</fe:Facturae>");
    // The password is quoted for the shell, and options selects the legacy or the default
    // algorithms.
    auto make = [&](const std::string& name, const std::string& options, const std::string& pass) {
        const std::string file = vxtest::Path(name);
        Shell("openssl pkcs12 -export " + options + " -in " + PKI().cert + " -inkey " + PKI().key + " -out " + file +
              " -passout 'pass:" + pass + "'");
        return file;
    };
    const std::string legacy = make("nonascii-legacy.p12", "-legacy", word);
    const std::string modern = make("nonascii-modern.p12", "", word);
    // Sealed with the widened word, as such a tool would do it. The host passes the word as typed,
    // so the library has to arrive at the widened form by itself.
    const std::string oldTool = make("nonascii-widened.p12", "-legacy", widened);
    struct Case {
        // The second string only labels the row in the trace; what is passed on is the field
        // below.
        std::string file, typed;
        vr::String given;  // what the host passes
        bool signs;
    };
    const vr::String asTyped = U16(word);
    // The last two rows differ from the word by a plain n and by an added letter. They show that
    // trying several byte forms does not let a merely similar word through.
    const Case cases[] = {
        {legacy, "typed", asTyped, true},
        {modern, "typed", asTyped, true},
        {legacy, "byte-wise", byteWise, true},
        {modern, "byte-wise", byteWise, true},
        {oldTool, "typed", asTyped, true},
        {legacy, "other word", U16("contrasena"), false},
        {modern, "other word", U16("contraseñas"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.typed);
        // Each row has its own output, because the same PKCS#12 file occurs in rows that sign and
        // in rows that must leave nothing.
        const std::string out = vxtest::Path("nonascii-out-" + std::to_string(n++) + ".xml");
        const int32_t rc = lib.SignWide(U16(c.file), c.given, U16(in), U16(out));
        if (c.signs) {
            ASSERT_EQ(rc, 0) << lib.LastError();
            std::string log;
            EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
            EXPECT_TRUE(PythonVerifies(out, &log)) << log;
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_NE(lib.LastError().find("password"), std::string::npos) << lib.LastError();
            EXPECT_FALSE(Exists(out));
        }
    }
}

TEST(XAdESExport, FailuresLeaveNoOutputAndTheInputUnchanged) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string good = vxtest::Path("fail-in.xml");
    const std::string goodText = "<?xml version=\"1.0\"?>\n" + kRootOpen + kBody + "</fe:Facturae>\n";
    vxtest::WriteText(good, goodText);
    const std::string malformed = vxtest::Path("malformed.xml");
    vxtest::WriteText(malformed, kRootOpen + "<a></b></fe:Facturae>");
    const std::string bomb = vxtest::Path("bomb.xml");
    // Each entity from b to k refers ten times to the one before it: b stands for 10 copies of a,
    // c for 100, and k, the tenth step, for 10^10. A few hundred bytes would expand past any
    // memory, so this must be refused and not expanded.
    std::string b = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (char n = 'b'; n <= 'k'; ++n) {
        b += std::string("<!ENTITY ") + n + " \"";
        for (int i = 0; i < 10; ++i)
            b += std::string("&") + static_cast<char>(n - 1) + ";";
        b += "\">";
    }
    b += "]>\n<r>&k;</r>";
    vxtest::WriteText(bomb, b);
    const std::string external = vxtest::Path("external.xml");
    // The entity names a local file. The refusal must say that it is not read, so no content of
    // that file can reach the signed output.
    vxtest::WriteText(external,
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<r>&x;</r>");
    const std::string notCertificate = vxtest::Path("nota.p12");
    vxtest::WriteText(notCertificate, "esto no es un certificado\n");
    const std::string folder = vxtest::Path("folder.xml");
    Shell("mkdir -p " + folder);
    // Documents no verifier reads as they would be signed: each is refused, and xmllint refuses it too.
    auto refused = [](const std::string& name, const std::string& text) {
        // Also checks the fixture: xmllint has to report an error for the same text. Its messages
        // go to standard error, hence the redirection, and --nonet keeps it from fetching
        // anything.
        const std::string path = vxtest::Path("refused-" + name + ".xml");
        vxtest::WriteText(path, text);
        const std::string said = Shell("xmllint --noout --nonet " + path + " 2>&1");
        EXPECT_NE(said.find("error"), std::string::npos) << name << ": " << said;
        return path;
    };
    const std::string locked = vxtest::Path("locked.pem");
    vxtest::WriteText(locked, ReadText(CertFiles().pemWithKey));
    // The lock belongs to this open file and lasts until the descriptor is closed after the loop.
    // It also holds against another open in the same process, where the library runs. As flock is
    // advisory, a plain open would succeed: the refusal shows that the library asks for a lock
    // itself.
    const int lockFd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    struct Failing {
        const char* what;
        std::string cert, pass, in;
        int32_t code;  // 0: any non-zero code
        // An empty message is found in every text, so those rows check only that some error text
        // exists.
        const char* message;
    };
    const std::vector<Failing> cases = {
        {"wrong pass phrase", CertFiles().pemEncrypted, "otra", good, 7955,
         "The password does not open the certificate file"},
        {"certificate without key", CertFiles().derOnly, "", good, 725773, "RSA key data expected."},
        {"no certificate at all", notCertificate, "", good, 20489, "is not a certificate file"},
        {"missing certificate", vxtest::Path("none.pem"), "", good, 0, "Cannot open file"},
        {"locked certificate", locked, "", good, 0, "Cannot open file"},
        {"missing input", CertFiles().pemWithKey, "", vxtest::Path("none.xml"), 0, "Cannot open file"},
        {"malformed input", CertFiles().pemWithKey, "", malformed, 0, ""},
        {"entity expansion", CertFiles().pemWithKey, "", bomb, 0, ""},
        {"external entity", CertFiles().pemWithKey, "", external, 0,
         "the external entity \"x\" (\"file:///etc/passwd\") is not read"},
        {"input is a folder", CertFiles().pemWithKey, "", folder, 0, "It is a folder, not a file"},
        {"unknown encoding", CertFiles().pemWithKey, "",
         refused("encoding", "<?xml version=\"1.0\" encoding=\"x-latin\"?>\n" + kRootOpen +
                                 "<Name>Jos\xC3\xA9</Name></fe:Facturae>"),
         0, "unknown encoding \"x-latin\""},
        {"undeclared prefix", CertFiles().pemWithKey, "",
         refused("prefix", kRootOpen + "<x:Name>a</x:Name></fe:Facturae>"), 0,
         "the namespace prefix \"x\" of the element \"x:Name\" is not declared"},
        {"external DTD", CertFiles().pemWithKey, "",
         refused("dtd",
                 "<!DOCTYPE fe:Facturae SYSTEM \"facturae.dtd\">\n" + kRootOpen + "<Name>&emp;</Name></fe:Facturae>"),
         0, "the external DTD \"facturae.dtd\""},
        {"U+0000", CertFiles().pemWithKey, "", refused("nul", kRootOpen + "<Name>a&#0;b</Name></fe:Facturae>"), 0,
         "the character U+0000 in \"Name\", which XML 1.0 does not allow"},
        {"control character", CertFiles().pemWithKey, "",
         refused("control", kRootOpen + "<Name a=\"\x01\"/></fe:Facturae>"), 0, "U+0001"},
    };
    for (const Failing& f : cases) {
        SCOPED_TRACE(f.what);
        // A folder has no content to compare; for every other input the text is kept to show that
        // it is unchanged.
        const std::string before = f.in == folder ? std::string() : ReadText(f.in);
        // All rows share this path and none may create it, so a file left by one row also shows in
        // the rows after it.
        const std::string out = vxtest::Path("fail-out.xml");
        const int32_t rc = lib.Sign(f.cert, f.pass, f.in, out);
        EXPECT_NE(rc, 0);
        if (f.code != 0) {
            EXPECT_EQ(rc, f.code);
        }
        // 725773 means that the certificate came without a key, and only the row for that case may
        // return it: for 725773 this compares with 0, for every other row with 725773.
        EXPECT_NE(rc, 725773 == f.code ? 0 : 725773);
        EXPECT_FALSE(lib.LastError().empty());
        EXPECT_NE(lib.LastError().find(f.message), std::string::npos) << lib.LastError();
        EXPECT_FALSE(Exists(out));
        if (f.in != folder) {
            EXPECT_EQ(ReadText(f.in), before);
        }
    }
    ::close(lockFd);
    // An output folder that cannot hold the file: nothing is created, the input stays.
    const std::string blocker = vxtest::Path("not-a-folder");
    // A regular file stands where the path needs a folder. This fails for root as well, which a
    // folder without write permission would not.
    vxtest::WriteText(blocker, "x");
    EXPECT_NE(lib.Sign(CertFiles().pemWithKey, "", good, blocker + "/out.xml"), 0);
    EXPECT_NE(lib.LastError().find("Cannot create file"), std::string::npos) << lib.LastError();
    EXPECT_EQ(ReadText(good), goodText);
    EXPECT_EQ(ReadText(blocker), "x");
}

TEST(XAdESExport, ExportsExactlyFourFunctionsAndLinksNoCryptoOrXMLLibrary) {
    const std::string lib = VX_XADES_LIBRARY;
    // Compares the full sorted list of defined dynamic symbols, so an added export fails as surely
    // as a missing one.
    const std::string symbols = Shell("nm -D --defined-only " + lib + " | awk '{print $3}' | sort");
    EXPECT_EQ(symbols, "VxLastErrorCode\nVxLastErrorText\nVxSignXML\nVxSignXMLStream\n");
    // ldd also lists what the dependencies need in turn, so a library drawn in indirectly is
    // caught. The names are matched as substrings: "libQt" covers every Qt library.
    const std::string deps = Shell("ldd " + lib);
    for (const char* banned : {"libcrypto", "libssl", "libxml2", "libQt", "libxmlsec"}) {
        EXPECT_EQ(deps.find(banned), std::string::npos) << deps;
    }
}

TEST(XAdESExport, LoadSignUnloadThreeTimesLeavesNothingMapped) {
    const std::string in = vxtest::Path("cycle.xml");
    vxtest::WriteText(in, kRootOpen + kBody + "</fe:Facturae>");
    for (int round = 0; round < 3; ++round) {
        // Declared inside the loop, so each round loads the library, signs and unloads it before
        // the next begins.
        Library lib;
        ASSERT_TRUE(lib.Ok());
        EXPECT_EQ(lib.Sign(CertFiles().pemWithKey, "", in, vxtest::Path("cycle-out.xml")), 0) << lib.LastError();
    }
    // RTLD_NOLOAD loads nothing and returns a handle only if the library is still in the process,
    // so null means that it is gone. A handle still held elsewhere in the process would fail this
    // too.
    EXPECT_EQ(::dlopen(VX_XADES_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

namespace {
// Permissions do not stop root: the child gives up the rights that pass over them.
bool DropPermissionOverride() {
    // Version 3 splits the capability sets over two 32-bit structures. Both capabilities have
    // numbers below 32, so their bits lie in caps[0]. Pid 0 in the header means the caller itself.
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &h, caps) != 0) return false;
    // Clears only the effective bits, which are the ones that the kernel consults when a file is
    // opened. The other sets go back as they were read.
    for (int c : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        caps[0].effective &= ~(1u << c);
    return ::syscall(SYS_capset, &h, caps) == 0;
}
}  // namespace

// The output is created, or written where it stands: a read-only file is refused as an open for
// writing refuses it (not replaced behind its back), and a link keeps pointing at its target, which
// receives the signed document.
TEST(XAdESExport, OutputIsWrittenWhereItStandsOrRefused) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string in = vxtest::Path("out-in.xml");
    vxtest::WriteText(in, "<?xml version=\"1.0\"?>\n" + kRootOpen + kBody + "</fe:Facturae>\n");
    const std::string dir = vxtest::Path("outputs");
    // Leftovers of an earlier run would get in the way: symlink does not replace an existing name.
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/elsewhere'");

    // Read-only: signed in a child without the rights that pass over permissions.
    const std::string readOnly = dir + "/read-only.xml";
    vxtest::WriteText(readOnly, "kept");
    ::chmod(readOnly.c_str(), 0444);
    // The child's only way to report: a gtest check that failed in it would not reach the parent's
    // results.
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFd[0]);
        // Stays in place if the rights cannot be dropped. It lacks the expected message, so the
        // test then fails and does not pass without having tried the read-only file.
        std::string report = "no capset";
        if (DropPermissionOverride()) {
            const int32_t rc = lib.Sign(CertFiles().pemWithKey, "", in, readOnly);
            report = std::to_string(rc) + " " + lib.LastError();
        }
        (void)!::write(pipeFd[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string report;
    char buf[1024];
    // Reads to the end of the pipe, which comes only when no write end is open; the parent
    // therefore closed its own first. Waiting for the child comes after, so the child cannot hang
    // on a full pipe.
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<size_t>(n));
    ::close(pipeFd[0]);
    ::waitpid(child, nullptr, 0);
    // The report is the return code, a blank and the error text, so one that starts with "0 "
    // would mean that the file was signed.
    EXPECT_EQ(report.rfind("0 ", 0), std::string::npos) << report;
    EXPECT_NE(report.find("Cannot create file \"" + readOnly + "\". Permission denied"), std::string::npos) << report;
    EXPECT_EQ(ReadText(readOnly), "kept");
    // Counts names that start with a dot, to show that no hidden helper file stays beside the
    // output. grep exits with 1 when it counts nothing, hence the "|| true".
    EXPECT_EQ(Shell("ls -A '" + dir + "' | grep -c '^\\.' || true"), "0\n");

    // Links, relative and absolute, to an existing and to a missing target, across folders.
    struct Link {
        const char* name;
        // The link's text is kept apart from the target's path because a relative text is resolved
        // from the link's folder and not from the working directory.
        std::string link, target, points;  // points: the link's text
        bool targetExists;
    };
    const std::vector<Link> links = {
        {"relative, existing", dir + "/rel.xml", dir + "/elsewhere/rel-target.xml", "elsewhere/rel-target.xml", true},
        {"absolute, existing", dir + "/abs.xml", dir + "/elsewhere/abs-target.xml", dir + "/elsewhere/abs-target.xml",
         true},
        {"relative, missing", dir + "/new.xml", dir + "/elsewhere/new-target.xml", "elsewhere/new-target.xml", false},
    };
    // With a missing target, writing through the link has to create the file in the other folder.
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        if (l.targetExists) {
            vxtest::WriteText(l.target, "old");
            ::chmod(l.target.c_str(), 0640);
        }
        ASSERT_EQ(::symlink(l.points.c_str(), l.link.c_str()), 0);
        ASSERT_EQ(lib.Sign(CertFiles().pemWithKey, "", in, l.link), 0) << lib.LastError();
        char text[4096];
        // readlink fails on a regular file, so a positive length proves that the link is still a
        // link. It adds no terminating null, so the text is built from the length.
        const ssize_t n = ::readlink(l.link.c_str(), text, sizeof text);
        ASSERT_GT(n, 0) << "the link was replaced by a file";
        EXPECT_EQ(std::string(text, static_cast<size_t>(n)), l.points);
        std::string log;
        EXPECT_TRUE(XmlsecVerifies(l.target, PKI().pub, &log)) << log;
        struct stat st {};
        ASSERT_EQ(::stat(l.target.c_str(), &st), 0);
        if (l.targetExists) {
            // The mode set above survives, as it does when a file is written in place; a new file
            // put under that name need not have it.
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
    }
    EXPECT_EQ(Shell("ls -A '" + dir + "' '" + dir + "/elsewhere' | grep -c '^\\.' || true"), "0\n");
}

namespace {

struct MemStream {
    std::string data;
    int64_t pos = 0;
};

// Wires m to the C callbacks. The lambdas capture nothing, as function pointers require, and reach
// m through context, so m must outlive the returned stream.
VxByteStream Callbacks(MemStream& m) {
    VxByteStream s{};
    s.context = &m;
    s.read = [](void* c, void* buf, int64_t n) -> int64_t {
        auto* m = static_cast<MemStream*>(c);
        // Gives at most what is left. At the end or past it this is zero or less, and the callback
        // returns 0 for end of stream.
        const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(m->data.size()) - m->pos);
        if (k <= 0) return 0;
        std::memcpy(buf, m->data.data() + m->pos, static_cast<size_t>(k));
        m->pos += k;
        return k;
    };
    s.write = [](void* c, const void* buf, int64_t n) -> int64_t {
        auto* m = static_cast<MemStream*>(c);
        // A gap left by a seek past the end is filled with zero bytes, since replace cannot start
        // beyond the string's end.
        if (m->pos > static_cast<int64_t>(m->data.size())) m->data.resize(static_cast<size_t>(m->pos));
        // Overwrites what is there and extends the rest: four bytes written at position 2 of
        // "KEEP" replace the last two and leave six.
        m->data.replace(static_cast<size_t>(m->pos), static_cast<size_t>(n), static_cast<const char*>(buf),
                        static_cast<size_t>(n));
        m->pos += n;
        return n;
    };
    s.seek = [](void* c, int64_t off, int32_t whence) -> int64_t {
        auto* m = static_cast<MemStream*>(c);
        // Whence 0 counts from the start, 1 from the current position, and any other value from
        // the end.
        m->pos = (whence == 0 ? 0 : whence == 1 ? m->pos : static_cast<int64_t>(m->data.size())) + off;
        return m->pos;
    };
    s.size = [](void* c) -> int64_t {
        return static_cast<int64_t>(static_cast<MemStream*>(c)->data.size());
    };
    return s;
}

}  // namespace

TEST(XAdESExport, StreamFormReadsAndWritesFromTheCurrentPositions) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    const std::string in = vxtest::Path("stream-in.xml");
    vxtest::WriteText(in, kRootOpen + kBody + "</fe:Facturae>");
    // The leading text is 37 characters long, so the position stands on the first byte of the PEM.
    // A library that went back to 0 would meet text that is no certificate.
    MemStream cert{"leading bytes that are no certificate" + ReadText(CertFiles().pemWithKey), 37};
    // The position stands behind the four bytes already there. They must survive, and the signed
    // document must begin right after them.
    MemStream out{"KEEP", 4};
    VxByteStream c = Callbacks(cert), o = Callbacks(out);
    const vr::String pass, file = U16(in);
    ASSERT_EQ(lib.stream_(&c, pass.c_str(), file.c_str(), &o), 0) << lib.LastError();
    EXPECT_EQ(out.data.substr(0, 4), "KEEP");
    const std::string signedFile = vxtest::Path("stream-out.xml");
    // Verified without the four leading bytes, which would not be well-formed XML in front of the
    // document.
    vxtest::WriteText(signedFile, out.data.substr(4));
    std::string log;
    EXPECT_TRUE(PythonVerifies(signedFile, &log)) << log;
}
