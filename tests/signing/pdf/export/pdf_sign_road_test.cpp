// The whole signing road on files from independent producers, checked with pdfsig, qpdf and openssl:
// open, invisible signature field, incremental update or full rewrite, /ByteRange, /Contents, save.
#include <gtest/gtest.h>

#include <map>

#include "../pdf_corpus.h"
#include "sign_fixtures.h"

using namespace pdftest;

namespace {

// A tool that is not installed makes a test skip instead of fail. The NSS tools are left out here
// because only two tests use them, and those ask for them separately.
bool PeersPresent() { return HaveTool("pdfsig") && HaveTool("qpdf") && HaveTool("openssl") && HaveTool("python3"); }

// The process id keeps runs at the same time apart, but within one process the name alone tells
// copies apart: a second copy under the same name overwrites the first.
std::string Copy(const std::string& from, const std::string& name) {
    std::string to = TempDir() + "/road-" + std::to_string(::getpid()) + "-" + name + ".pdf";
    pdftest::Run("cp '" + from + "' '" + to + "'");
    return to;
}

// Which road each producer's file takes: its own bytes kept as a prefix (append), or written whole
// first because the reader had to repair it (rewrite).
std::string ExpectedRoad(const std::string& name) {
    // Exact names are looked up before the prefix rules below, so a file that departs from its
    // family can be listed here.
    static const std::map<std::string, std::string> roads = {
        {"hand", "append"},          {"update", "rewrite"},         {"xrefstm", "append"},
        {"hybrid", "append"},        {"signed", "append"},          {"predictor", "rewrite"},
        {"ghostscript", "rewrite"},  {"cairo-gs", "rewrite"},       {"cairo", "rewrite"},
        {"poppler-unite", "append"}, {"pdftex-libtasn1", "append"}, {"pdftex-shared-mime-info-spec", "append"},
    };
    auto it = roads.find(name);
    if (it != roads.end()) return it->second;
    // qpdf keeps the cross-reference form of its input: the pdfTeX documents (bases 2 and 3) keep
    // their streams, which carry no repaired table.
    if (name.rfind("qpdf-objstm", 0) == 0 || name == "qpdf-lin2" || name == "qpdf-lin3") return "append";
    // This must come after the narrower test above, since "qpdf-objstm" and "qpdf-lin2" start with
    // "qpdf-" too. With 0 as the position, rfind matches only at the start of the name.
    if (name.rfind("qpdf-", 0) == 0) return "rewrite";
    // Equals neither "append" nor "rewrite", so a corpus file with no known road fails the
    // comparison until its road is recorded here.
    return "?";
}

}  // namespace

// Works in passes: check untouched copies, sign a second set of copies, check those, then compare
// the two verdicts file by file. Corpus, before, signedPaths and after are matched by index alone,
// so they must keep the same order and length.
TEST(PdfSignRoad, CorpusIsSignedValidlyOnTheRoadOfEachProducer) {
    if (!PeersPresent()) GTEST_SKIP() << "peers missing";
    const CertFiles& certs = Certs();
    const std::string certKinds[] = {certs.pem, certs.legacyP12, certs.defaultP12};
    const std::vector<CorpusFile>& corpus = FullCorpus();
    std::vector<std::string> originals, signedPaths;
    // The "-before" suffix gives these copies their own paths. Without it the signing loop would
    // copy over the same files.
    for (const CorpusFile& c : corpus)
        originals.push_back(Copy(c.path, c.name + "-before"));
    // Signatures each input already carries, from the same checks run on the originals.
    std::vector<PeerVerdict> before = CheckSigned(originals, certs.caPem);
    size_t k = 0;
    for (const CorpusFile& c : corpus) {
        SCOPED_TRACE(c.name);
        std::string path = Copy(c.path, c.name);
        // Certificates take turns over the corpus: files 0, 1 and 2 get the PEM, the legacy
        // PKCS#12 and the default PKCS#12, and file 3 gets the PEM again. The 3 has to match the
        // length of certKinds.
        std::string cert = certKinds[k++ % 3];
        // EXPECT and not ASSERT: after a failed signing the path is still pushed below, which
        // keeps the indexes in step and lets the other files be tried.
        EXPECT_EQ(SignFile(cert, path, Request()), "") << cert;
        signedPaths.push_back(path);
    }
    std::vector<PeerVerdict> after = CheckSigned(signedPaths, certs.caPem);
    for (size_t i = 0; i < corpus.size(); ++i) {
        const CorpusFile& c = corpus[i];
        SCOPED_TRACE(c.name);
        // Only copies are signed, so the corpus file itself still holds the bytes from before
        // signing.
        std::string original = ReadFile(c.path);
        std::string out = ReadFile(signedPaths[i]);
        // The output must be strictly longer: an unchanged file also starts with its own bytes and
        // would otherwise pass for an append.
        bool prefix = out.size() > original.size() && out.compare(0, original.size(), original) == 0;
        EXPECT_EQ(prefix ? "append" : "rewrite", ExpectedRoad(c.name));
        const auto& sigs = after[i].signatures;
        // One more signature than before means at least one, which back() below relies on. That is
        // why this is an ASSERT, though it ends the whole test and leaves the later files
        // unchecked.
        ASSERT_EQ(sigs.size(), before[i].signatures.size() + 1);
        EXPECT_TRUE(sigs.back().valid) << sigs.back().text;
        EXPECT_TRUE(sigs.back().total) << sigs.back().text;
        // Expected for the whole corpus, including inputs that are signed already. An input with a
        // field of its own called Signature1 would not fit, as the new one would then be numbered
        // on, as in the next test.
        EXPECT_EQ(sigs.back().field, "Signature1");
        // Earlier signatures stay valid on the append road (a rewrite moves their bytes).
        if (prefix) {
            // Stops before the last entry, the new signature. Writing j + 1 on the left avoids
            // subtracting from an unsigned size.
            for (size_t j = 0; j + 1 < sigs.size(); ++j)
                EXPECT_TRUE(sigs[j].valid) << sigs[j].text;
        }
        EXPECT_EQ(after[i].qpdfRc, 0) << after[i].qpdfOut;
        EXPECT_EQ(after[i].cmsRc, 0) << after[i].cmsOut;
        EXPECT_NE(after[i].cmsOut.find("Verification successful"), std::string::npos) << after[i].cmsOut;
    }
}

TEST(PdfSignRoad, SecondSignatureFollowsTheFirstAndBothStayValid) {
    if (!PeersPresent()) GTEST_SKIP() << "peers missing";
    std::string path = TempDir() + "/road-twice-" + std::to_string(::getpid()) + ".pdf";
    WriteFile(path, OnePage("Factura 0002").Build());
    // The two signings use different certificates and author names, so the second does not depend
    // on repeating the first.
    ASSERT_EQ(SignFile(Certs().legacyP12, path, Request()), "");
    std::string first = ReadFile(path);
    vr::TVrPdfSignRequest r = Request();
    r.AuthorName = u"Segunda Firma";
    ASSERT_EQ(SignFile(Certs().pem, path, r), "");
    // Zero means that the whole first revision, signature included, is still the start of the
    // file, which the validity of the first signature depends on.
    EXPECT_EQ(ReadFile(path).compare(0, first.size(), first), 0);
    auto sigs = Pdfsig(path);
    ASSERT_EQ(sigs.size(), 2u);
    EXPECT_EQ(sigs[0].field, "Signature1");
    EXPECT_EQ(sigs[1].field, "Signature2");
    EXPECT_TRUE(sigs[0].valid);
    // The second update lies behind the bytes the first signature covers, so the first stays valid
    // but no longer spans the whole file. Only the last signature does.
    EXPECT_FALSE(sigs[0].total);
    EXPECT_TRUE(sigs[1].valid);
    EXPECT_TRUE(sigs[1].total);
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'").rc, 0);
}

// Signs a fresh page for each case, has qpdf dump the objects as JSON, and lets a small script
// print the entries as key=value lines to search for.
TEST(PdfSignRoad, TextsOfTheSignatureDictionaryAreThoseGiven) {
    if (!PeersPresent()) GTEST_SKIP() << "peers missing";
    // Inputs are UTF-16 and expectations are the bytes the script prints. An empty expected reason
    // or location means that the entry must be absent, while an empty name or author has a default
    // text.
    struct Case {
        std::u16string name, reason, location, author;
        std::string expectName, expectReason, expectLocation, expectAuthor;
    } cases[] = {
        {u"", u"Factura emitida", u"Logroño", u"José Pérez Núñez", "Signature1", "Factura emitida", "Logroño",
         "José Pérez Núñez"},
        {u"FirmaTalvoran", u"", u"", u"", "FirmaTalvoran", "", "", "Not specified"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = TempDir() + "/road-texts-" + std::to_string(::getpid()) + "-" + std::to_string(i++) + ".pdf";
        WriteFile(path, OnePage().Build());
        vr::TVrPdfSignRequest r = Request();
        r.SignatureName = c.name;
        r.Reason = c.reason;
        r.Location = c.location;
        r.AuthorName = c.author;
        ASSERT_EQ(SignFile(Certs().pem, path, r), "");
        // The script finds the signature dictionary by /Type and the field by /FT. qpdf marks
        // strings with "u:" or "b:", which txt cuts off. A missing /Reason or /Location prints as
        // "-", which tells it apart from an empty string.
        std::string py =
            "import json,subprocess,sys\n"
            "j=json.loads(subprocess.run(['qpdf','--json=2','--json-key=qpdf',sys.argv[1]],capture_output=True).stdout)"
            "\n"
            "objs=j['qpdf'][1]\n"
            "def txt(v):\n"
            "  return v[2:] if isinstance(v,str) and v[:2] in ('u:','b:') else v\n"
            "for k,o in objs.items():\n"
            "  v=o.get('value')\n"
            "  if isinstance(v,dict) and v.get('/Type')=='/Sig':\n"
            "    "
            "print('M='+txt(v.get('/M','')));print('Name='+txt(v.get('/Name','')));print('Reason='+txt(v.get('/"
            "Reason','-')));print('Location='+txt(v.get('/Location','-')));print('Filter='+v.get('/"
            "Filter'));print('SubFilter='+v.get('/SubFilter'))\n"
            "  if isinstance(v,dict) and v.get('/FT')=='/Sig':\n"
            "    print('T='+txt(v.get('/T')));print('F='+str(v.get('/F')));print('Rect='+str(v.get('/Rect')))\n";
        // As a file the script needs no shell quoting; its own single quotes would end a quoted
        // argument.
        WriteFile(path + ".py", py);
        RunResult j = pdftest::Run("python3 '" + path + ".py' '" + path + "'");
        SCOPED_TRACE(j.out);
        // The newline closes the match, so a longer value such as Signature10 does not pass for
        // Signature1.
        EXPECT_NE(j.out.find("T=" + c.expectName + "\n"), std::string::npos);
        EXPECT_NE(j.out.find("Name=" + c.expectAuthor + "\n"), std::string::npos);
        // For an empty expectation this looks for "Reason=-", so a /Reason written as an empty
        // string fails.
        EXPECT_NE(j.out.find("Reason=" + (c.expectReason.empty() ? "-" : c.expectReason) + "\n"), std::string::npos);
        EXPECT_NE(j.out.find("Location=" + (c.expectLocation.empty() ? "-" : c.expectLocation) + "\n"),
                  std::string::npos);
        EXPECT_NE(j.out.find("Filter=/Adobe.PPKMS\n"), std::string::npos);
        EXPECT_NE(j.out.find("SubFilter=/adbe.pkcs7.detached\n"), std::string::npos);
        EXPECT_NE(j.out.find("F=132\n"), std::string::npos);
        // Printed from the same object as the field name, so field and widget are one dictionary.
        // The empty rectangle keeps the signature invisible on the page.
        EXPECT_NE(j.out.find("Rect=[0, 0, 0, 0]\n"), std::string::npos);
        // 1766000000 = 2025-12-17 19:33:20 UTC.
        EXPECT_NE(j.out.find("M=D:20251217193320Z\n"), std::string::npos);
    }
}

// A file an independent signer signed first: our update follows its revision, which stays an exact
// prefix and keeps its signature valid.
TEST(PdfSignRoad, FileSignedByAnIndependentSignerKeepsItsSignature) {
    if (!PeersPresent() || !HaveTool("certutil") || !HaveTool("pk12util")) GTEST_SKIP() << "NSS tools missing";
    std::string d = TempDir() + "/road-nss-" + std::to_string(::getpid());
    std::string p12 = Certs().legacyP12;
    // The plain file lies beside the folder d and not in it, because the command below starts by
    // deleting that folder.
    WriteFile(TempDir() + "/road-nss-plain-" + std::to_string(::getpid()) + ".pdf", OnePage("Firmado antes").Build());
    // Builds a new NSS database, imports the PKCS#12 file and signs with the key nicknamed
    // "firma". The steps are joined by &&, so the first failure stops the chain and shows in
    // mk.rc.
    RunResult mk =
        pdftest::Run("(rm -rf '" + d + "' && mkdir -p '" + d + "/db' && certutil -N -d sql:'" + d +
                     "/db' --empty-password && pk12util -i '" + p12 + "' -d sql:'" + d +
                     "/db' -W secreto && pdfsig -nssdir sql:'" + d +
                     "/db' -add-signature -nick firma "
                     "-new-signature-field-name FirmaPrevia '" +
                     TempDir() + "/road-nss-plain-" + std::to_string(::getpid()) + ".pdf' '" + d + "/doc.pdf')");
    // An empty or absent output counts as failure too. It is a skip because the other signer, not
    // the code under test, did not deliver.
    if (mk.rc != 0 || pdftest::Run("test -s '" + d + "/doc.pdf'").rc != 0)
        GTEST_SKIP() << "pdfsig could not sign: " << mk.out;
    std::string before = ReadFile(d + "/doc.pdf");
    ASSERT_EQ(SignFile(Certs().pem, d + "/doc.pdf", Request()), "");
    std::string after = ReadFile(d + "/doc.pdf");
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    auto sigs = Pdfsig(d + "/doc.pdf");
    ASSERT_EQ(sigs.size(), 2u);
    EXPECT_EQ(sigs[0].field, "FirmaPrevia");
    EXPECT_TRUE(sigs[0].valid) << sigs[0].text;
    EXPECT_FALSE(sigs[0].total);
    EXPECT_EQ(sigs[1].field, "Signature1");
    EXPECT_TRUE(sigs[1].valid) << sigs[1].text;
    EXPECT_TRUE(sigs[1].total);
    EXPECT_EQ(pdftest::Run("qpdf --check '" + d + "/doc.pdf'").rc, 0);
    EXPECT_EQ(OpensslVerifyLast(d + "/doc.pdf", Certs().caPem).rc, 0);
}

// A signed file whose last cross-reference pointer leads nowhere (a trailing "startxref 999999999")
// could only be signed by rewriting it whole, which breaks the earlier signature: it is refused, the
// file stays byte-identical and the earlier signature stays valid. Signed first by us and, where the
// NSS tools are there, by pdfsig.
TEST(PdfSignRoad, SignedFileWhoseTableNeedsARebuildIsRefusedUnchanged) {
    if (!PeersPresent()) GTEST_SKIP() << "peers missing";
    // Added behind the signed bytes, this becomes the last startxref of the file and points far
    // past its end. The bytes the signature covers do not change.
    const std::string damage = "startxref\r\n999999999\r\n%%EOF\r\n";
    std::string base = TempDir() + "/road-damaged-" + std::to_string(::getpid());
    pdftest::Run("rm -rf '" + base + "' && mkdir -p '" + base + "/db'");
    struct Case {
        const char* name;
        std::string pdf;  // signed once, then damaged
    };
    // A vector, since the second case is added only when the NSS tools are there and their signing
    // works.
    std::vector<Case> cases;
    {
        std::string ours = base + "/ours.pdf";
        WriteFile(ours, OnePage("Firmada y dañada").Build());
        ASSERT_EQ(SignFile(Certs().pem, ours, Request()), "");
        cases.push_back({"signed by this library", ours});
    }
    if (HaveTool("certutil") && HaveTool("pk12util")) {
        WriteFile(base + "/plain.pdf", OnePage("Firmada por otro").Build());
        RunResult mk =
            pdftest::Run("(certutil -N -d sql:'" + base + "/db' --empty-password && pk12util -i '" + Certs().legacyP12 +
                         "' -d sql:'" + base + "/db' -W secreto && pdfsig -nssdir sql:'" + base +
                         "/db' -add-signature -nick firma -new-signature-field-name FirmaPrevia '" + base +
                         "/plain.pdf' '" + base + "/nss.pdf')");
        if (mk.rc == 0) cases.push_back({"signed by pdfsig", base + "/nss.pdf"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ReadFile has returned the old content before WriteFile is entered, so reading and
        // writing the same path do not collide.
        WriteFile(c.pdf, ReadFile(c.pdf) + damage);
        // Taken after the damage, so "unchanged" below means damage included.
        const std::string before = ReadFile(c.pdf);
        std::string err = SignFile(Certs().pem, c.pdf, Request());
        EXPECT_NE(err.find("already signed"), std::string::npos) << err;
        // A plain comparison, so a failure prints the short message instead of two whole PDFs.
        EXPECT_TRUE(ReadFile(c.pdf) == before) << "the file changed";
        auto sigs = Pdfsig(c.pdf);
        // Exactly one: the refused attempt has neither added a signature nor lost the earlier one.
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_TRUE(sigs[0].valid) << sigs[0].text;
        // Looks for working files left beside the document. grep ends with 1 when it finds none,
        // which "|| true" turns into success; the empty output is what counts.
        EXPECT_EQ(pdftest::Run("cd '" + base + "' && ls -A | grep -e '\\.signing-' -e '\\.scratch-' || true").out, "");
    }
    // Unsigned, the same damage is still mended by a rewrite and signed.
    std::string plain = base + "/unsigned.pdf";
    // The counterpart of the loop above: with no earlier signature to break, the same damage must
    // not lead to a refusal.
    WriteFile(plain, OnePage("Sin firmar").Build() + damage);
    ASSERT_EQ(SignFile(Certs().pem, plain, Request()), "");
    auto sigs = Pdfsig(plain);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid) << sigs[0].text;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + plain + "'").rc, 0);
}
