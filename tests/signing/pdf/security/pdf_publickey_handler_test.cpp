// The public-key handler: what it writes into a new signature dictionary, its estimate, the digest of
// the fed bytes, the CMS it asks for (checked with openssl), and our own check of a signature against
// the signing certificate before anything is written.
#include <gtest/gtest.h>

#include "../export/sign_fixtures.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

using namespace vr;
using namespace pdftest;

namespace {

// A signer source that answers a fixed SignedData and certificate (both made by openssl).
class CannedSource : public TVrPDFSignerSource {
public:
    // With key set to false the source reports no signing certificate and hands out an empty one,
    // while Certificates() still returns cert.
    bool HasSigningCertificate() const override { return key; }
    ByteArray SigningCertificate() const override { return key ? cert : ByteArray(); }
    std::vector<ByteArray> Certificates() const override { return {cert}; }
    // A fixed figure, so that a test can tell what the handler adds to it.
    int64_t CalculateEstimatedSize(const TVrPDFSignRequest&) override { return 1000; }
    int32_t Sign(const TVrPDFSignRequest& r, ByteArray& out, String&) override {
        // Keeps a copy of the request, which lets a test look at what the handler asked for after
        // SignHash() has returned.
        last = r;
        out = signedData;
        return 0;
    }
    bool key = true;
    ByteArray cert, signedData;
    TVrPDFSignRequest last;
};

ByteArray FileBytes(const std::string& p) { return Bytes(ReadFile(p)); }

// Lower-case digits, two for each byte (0xA7 gives "a7"), to match the form openssl dgst prints.
std::string Hex(const ByteArray& b) {
    static const char* h = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += h[c >> 4];
        s += h[c & 15];
    }
    return s;
}

}  // namespace

TEST(PdfPublicKeyHandler, SubFilterAndCertOfEachType) {
    // There is no source stream; the dictionaries just need a file object to be built with.
    TVrPDFFile f(nullptr);
    CannedSource src;
    src.cert = Bytes("DER");
    struct Case {
        TSgPDFPublicKeySignatureType type;
        bool detached;
        const char* sub;
        // Whether /Cert is expected. The PKCS#7 forms carry their certificates inside the
        // signature, whereas adbe.x509.rsa_sha1 needs them in the dictionary.
        bool cert;
    } cases[] = {{TSgPDFPublicKeySignatureType::pstPKCS7SHA1, true, "adbe.pkcs7.detached", false},
                 {TSgPDFPublicKeySignatureType::pstPKCS7SHA1, false, "adbe.pkcs7.sha1", false},
                 {TSgPDFPublicKeySignatureType::pstX509RSASHA1, true, "adbe.x509.rsa_sha1", true}};
    // The first two rows differ in Detached alone, which is enough to change the /SubFilter. Both
    // save methods are called on the same dictionary, and the entries are then looked up in it
    // without regard to which method wrote them.
    for (const Case& c : cases) {
        TVrPDFPublicKeySecurityHandler h;
        h.SignatureType = c.type;
        h.Detached = c.detached;
        h.CertStorage = &src;
        auto* d = new TVrPDFDictionary(&f);
        h.SaveCustomSignatureProps(d);
        h.SaveBaseSignatureProps(d);
        String sub;
        GetNameObjectFromDictionary(d, u"SubFilter", u"", sub);
        EXPECT_EQ(NarrowOf(sub), c.sub);
        String filter;
        GetNameObjectFromDictionary(d, u"Filter", u"", filter);
        EXPECT_EQ(filter, u"Talvoran.PubSec");
        ByteArray cert;
        // The return value says whether the key was found, so the rows without a certificate also
        // prove that /Cert is absent.
        EXPECT_EQ(GetStringObjectFromDictionary(d, u"Cert", cert), c.cert);
        if (c.cert) {
            EXPECT_EQ(cert, Bytes("DER"));
        }
    }
    TVrPDFPublicKeySecurityHandler h;
    // A custom name replaces the handler's own /Filter, which the loop above saw as
    // Talvoran.PubSec.
    h.CustomName = u"Adobe.PPKMS";
    auto* d = new TVrPDFDictionary(&f);
    h.SaveBaseSignatureProps(d);
    String filter;
    GetNameObjectFromDictionary(d, u"Filter", u"", filter);
    EXPECT_EQ(filter, u"Adobe.PPKMS");
    // The type is moved away from the value Reset() must restore, so the check after it cannot
    // pass by accident.
    h.SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
    h.Detached = false;
    h.Reset();
    EXPECT_EQ(h.SignatureType, TSgPDFPublicKeySignatureType::pstX509RSASHA1);
    EXPECT_FALSE(h.Detached);
}

TEST(PdfPublicKeyHandler, NoSigningKeyAndUnsupportedDigestsFail) {
    CannedSource noKey;
    noKey.key = false;
    TVrPDFPublicKeySecurityHandler h;
    h.SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
    // Twenty bytes is the length of a SHA-1 digest; their content does not matter, since no call
    // in this test gets as far as a signature.
    ByteArray sig, digest(20, 1);
    // No source at all and a source without a key must fail alike. The casts give both list
    // elements one type, which the loop needs to deduce the list.
    for (TVrPDFSignerSource* s :
         {static_cast<TVrPDFSignerSource*>(nullptr), static_cast<TVrPDFSignerSource*>(&noKey)}) {
        h.CertStorage = s;
        // Caught by hand and not with EXPECT_THROW because the code and the message are checked as
        // well; ADD_FAILURE() covers the case where nothing is thrown.
        try {
            h.GetEstimatedSignatureSize(false);
            ADD_FAILURE();
        } catch (const EVrPDFPublicKeySecurityHandlerError& e) {
            EXPECT_EQ(e.ErrorCode(), 721201);
            EXPECT_EQ(e.Message(), u"No signing certificate found");
        }
        EXPECT_THROW(h.SignHash(digest.data(), 0, sig, 20), EVrPDFPublicKeySecurityHandlerError);
    }
    CannedSource ok;
    h.CertStorage = &ok;
    // 1000 comes from CannedSource and 256 is what the handler adds on top.
    EXPECT_EQ(h.GetEstimatedSignatureSize(false), 1000 + 256);  // nothing to embed: no revocation data
    h.HashAlgorithm = 0x7107;                                   // SHA-224
    try {
        h.SignHash(digest.data(), 0, sig, 20);
        ADD_FAILURE();
    } catch (const EVrPDFPublicKeySecurityHandlerError& e) {
        // This source has its key, and the code differs from the 721201 of a missing certificate,
        // so the refusal is about the digest algorithm.
        EXPECT_EQ(e.ErrorCode(), 721158);
    }
    EXPECT_TRUE(h.RevocationInfo().IsEmpty());
}

TEST(PdfPublicKeyHandler, FedBytesAreDigestedAndTheCmsVerifiesWithOpenssl) {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
    auto signer = LoadWithOpenSSL(FileBytes(Certs().legacyP12), u"secreto");
    ASSERT_NE(signer, nullptr);
    // The two algorithms are SHA-1 with 20 bytes and SHA-256 with 32; the sizes and the openssl
    // digest below are chosen by this value.
    for (int32_t alg : {0x7101, 0x7104}) {
        SCOPED_TRACE(alg);
        TVrPDFPublicKeySecurityHandler h;
        h.SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
        h.CertStorage = signer.get();
        h.HashAlgorithm = alg;
        std::string data(20000, 'x');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 31);
        // The calls follow the order of a real signing: initialize, begin, feed the blocks, end to
        // get the digest, then sign that digest.
        h.InitializeSigning(nullptr);
        h.BeginHashCalculation();
        // Feeds 20000 bytes as blocks of 8192, 8192 and 3616. HashBlock() is given the start of
        // the buffer together with an offset and a length, so the pointer must not be advanced as
        // well.
        for (size_t off = 0; off < data.size(); off += 8192) {
            size_t n = std::min<size_t>(8192, data.size() - off);
            h.HashBlock(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int64_t>(off),
                        static_cast<int64_t>(n));
        }
        ByteArray digest;
        h.EndHashCalculation(digest);
        EXPECT_EQ(digest.size(), alg == 0x7101 ? 20u : 32u);
        ByteArray cms;
        h.SignHash(digest.data(), 0, cms, static_cast<int64_t>(digest.size()));
        // The process number keeps test processes that run at the same time out of each other's
        // files.
        std::string dir = TempDir() + "/handler-" + std::to_string(::getpid());
        pdftest::Run("mkdir -p '" + dir + "'");
        WriteFile(dir + "/data.bin", data);
        WriteFile(dir + "/sig.der", Str(cms));
        // The certificate chain is checked here against the test CA, and the data is passed with
        // -content because the CMS does not contain it.
        RunResult v = pdftest::Run("openssl cms -verify -binary -inform DER -in '" + dir + "/sig.der' -content '" +
                                   dir + "/data.bin' -CAfile '" + Certs().caPem + "' -purpose any -out /dev/null");
        EXPECT_EQ(v.rc, 0) << v.out;
        // A second witness for the digest itself. With -r openssl prints the hex first and the
        // file name after it, so the first 40 or 64 characters are compared.
        RunResult dgst = pdftest::Run(std::string("openssl dgst -") + (alg == 0x7101 ? "sha1" : "sha256") + " -r '" +
                                      dir + "/data.bin'");
        EXPECT_EQ(dgst.out.substr(0, 2 * digest.size()), Hex(digest));
    }
}

// Signatures made by openssl itself with a key that is or is not the certificate's: our check before
// writing tells them apart.
TEST(PdfPublicKeyHandler, SignatureIsCheckedAgainstTheCertificateBeforeWriting) {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
    std::string dir = TempDir() + "/mismatch-" + std::to_string(::getpid());
    std::string c = Certs().dir;
    pdftest::Run("mkdir -p '" + dir + "' && printf 'contenido' > '" + dir + "/data.bin'");
    // Own key; and a second certificate for the other key, whose signature then names the wrong key.
    RunResult mk = pdftest::Run("(cd '" + dir +
                                "' && openssl dgst -sha1 -binary data.bin > digest.bin && "
                                "openssl req -x509 -key '" +
                                c +
                                "/other.pem' -out other-cert.pem -subj '/CN=Otra' -days 10 && "
                                "openssl cms -sign -binary -nodetach -md sha1 -signer '" +
                                c + "/cert.pem' -inkey '" + c +
                                "/key.pem' "
                                "-in data.bin -outform DER -out good.der && "
                                "openssl cms -sign -binary -nodetach -md sha1 -signer other-cert.pem -inkey '" +
                                c +
                                "/other.pem' "
                                "-in data.bin -outform DER -out bad.der)");
    // The commands are joined with &&, so a failure in any of them shows here and not later as a
    // puzzling verification result.
    ASSERT_EQ(mk.rc, 0) << mk.out;
    ByteArray cert = FileBytes(c + "/cert.der");
    ByteArray digest = FileBytes(dir + "/digest.bin");
    String why;
    EXPECT_TRUE(VerifyDetachedSignedData(FileBytes(dir + "/good.der"), cert, digest, 0x7101, why)) << NarrowOf(why);
    // This CMS is sound in itself, but another key made it and it names another certificate than
    // the one given.
    EXPECT_FALSE(VerifyDetachedSignedData(FileBytes(dir + "/bad.der"), cert, digest, 0x7101, why));
    // The right signature with a digest of other data: it must be refused although its own content
    // is intact, so the digest passed in is what counts.
    EXPECT_FALSE(VerifyDetachedSignedData(FileBytes(dir + "/good.der"), cert, ByteArray(20, 0), 0x7101, why));
    // Input that cannot be parsed has to come back as false and not as an exception.
    EXPECT_FALSE(VerifyDetachedSignedData(Bytes("not der"), cert, digest, 0x7101, why));
    // Through the handler: a source whose signature does not belong to its certificate is refused.
    CannedSource src;
    src.cert = cert;
    src.signedData = FileBytes(dir + "/bad.der");
    TVrPDFPublicKeySecurityHandler h;
    h.SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
    h.CertStorage = &src;
    h.InitializeSigning(nullptr);
    ByteArray sig;
    EXPECT_THROW(h.SignHash(digest.data(), 0, sig, 20), EVrPDFPublicKeySecurityHandlerError);
    // The same handler is used again after the refusal, now with a matching signature, which must
    // be returned byte for byte.
    src.signedData = FileBytes(dir + "/good.der");
    h.SignHash(digest.data(), 0, sig, 20);
    EXPECT_EQ(sig, src.signedData);
    ASSERT_EQ(src.last.Attributes.size(), 2u);  // messageDigest and contentType, nothing else
    // Read from the request that CannedSource stored during the successful call.
    EXPECT_TRUE(src.last.Detached);
    EXPECT_FALSE(src.last.UseUndefSize);
    EXPECT_EQ(src.last.ExtraSpace, 0x20000);
}

TEST(PdfPublicKeyHandler, LoadedSignaturesGiveTypeDigestAndCertificates) {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
    std::string dir = TempDir() + "/loaded-" + std::to_string(::getpid());
    std::string c = Certs().dir;
    // Without -nodetach openssl leaves the content out, which fits the detached /SubFilter used
    // below, and it includes the signer's certificate, the one counted later.
    pdftest::Run("mkdir -p '" + dir + "' && printf 'x' > '" + dir +
                 "/d' && openssl cms -sign -binary -md sha256 -signer '" + c + "/cert.pem' -inkey '" + c +
                 "/key.pem' -in '" + dir + "/d' -outform DER -out '" + dir + "/s.der'");
    ByteArray der = FileBytes(dir + "/s.der");
    der.resize(der.size() + 100, 0);  // the window's zero padding
    TVrPDFFile f(nullptr);
    struct Case {
        ByteArray contents;
        const char* sub;
        bool fails;
        int32_t hash;
        size_t certs;
    } cases[] = {{der, "adbe.pkcs7.detached", false, 0x7104, 1},
                 {Bytes("garbage"), "adbe.pkcs7.detached", true, 0x7101, 0}};
    for (const Case& k : cases) {
        auto* d = new TVrPDFDictionary(&f);
        AddNameObjectToDictionary(d, u"SubFilter", WidenOf(k.sub));
        AddStringObjectToDictionary(d, u"Contents", k.contents, TPDFStringEncoding::seHexadecimal);
        TVrPDFPublicKeySecurityHandler h;
        // The checks after this block apply to both rows. Even when the contents cannot be parsed,
        // the type and Detached must follow the /SubFilter, while the digest algorithm is expected
        // as 0x7101 and the certificate list as empty.
        if (k.fails) {
            EXPECT_THROW(h.LoadCustomSignatureProps(d, TSgPDFSignatureType::stDocument),
                         EVrPDFPublicKeySecurityHandlerError);
        } else {
            h.LoadCustomSignatureProps(d, TSgPDFSignatureType::stDocument);
        }
        EXPECT_EQ(h.SignatureType, TSgPDFPublicKeySignatureType::pstPKCS7SHA1);
        EXPECT_TRUE(h.Detached);
        // For the good row this is 0x7104, matching the -md sha256 the signature was made with.
        EXPECT_EQ(h.HashAlgorithm, k.hash);
        EXPECT_EQ(h.Certificates().size(), k.certs);
    }
}
