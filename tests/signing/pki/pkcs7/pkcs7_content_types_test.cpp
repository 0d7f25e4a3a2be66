// The PKCS#7 content types beyond SignedData, read from what openssl and a python3 DER writer make and
// written for openssl to read; and every reader fed damaged input.
#include <gtest/gtest.h>

#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"
#include "support/peer_files.h"

namespace {

using namespace vr;

ByteArray Bytes(const std::string& path) {
    const vxtest::Bytes b = vxtest::ReadFile(path);
    return ByteArray(b.begin(), b.end());
}

void Write(const std::string& path, const ByteArray& b) { vxtest::WriteFile(path, vxtest::Bytes(b.begin(), b.end())); }

std::string P(const std::string& name) { return vxtest::Path(name); }

// Commands run inside the scratch directory, so they can use bare file names. The result is the
// command's exit status, 0 for success, or that of cd if it fails.
int Sh(const std::string& cmd, std::string* out = nullptr) {
    return vxtest::RunCmd("cd " + vxtest::ScratchDir() + " && " + cmd, out);
}

// Fixtures made once per test program: a CA with two certificates and a CRL, an openssl signature,
// encryption and digest, the python3-made structures.
const std::string& Fixtures() {
    // The lambda runs on the first call only, since it initializes a function-local static. Later
    // calls just return the directory, so tests can run in any order or alone.
    static const std::string dir = [] {
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/pki/pkcs7/make_pkcs7_fixtures.py";
        std::string out;
        // The steps are joined by &&, so the first failure stops the chain and gives a nonzero rc.
        // Their order matters: the CRL needs the CA key, ca.cnf and an empty index.txt, and the
        // cms commands need data.bin and the ee pair. The -stream option makes the signature come
        // out as BER with indefinite lengths. data.bin is 3000 random bytes, the length that the
        // digest checks below use.
        const int rc =
            Sh("openssl req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 30 -subj /CN=CA7 "
               "2>/dev/null && "
               "openssl req -x509 -newkey rsa:2048 -noenc -keyout ee.key -out ee.pem -days 30 -subj /CN=EE7 "
               "2>/dev/null && "
               "head -c 3000 /dev/urandom > data.bin && "
               "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\ndefault_md=sha256\\ndefault_crl_days=30\\n' > "
               "ca.cnf && "
               ": > index.txt && openssl ca -gencrl -config ca.cnf -keyfile ca.key -cert ca.pem -out crl.pem "
               "2>/dev/null && "
               "openssl crl -in crl.pem -outform DER -out crl.der && "
               "openssl cms -sign -binary -stream -nodetach -in data.bin -signer ee.pem -inkey ee.key -outform DER "
               "-out signed_ber.der && "
               "openssl cms -encrypt -binary -in data.bin -recip ee.pem -outform DER -out enveloped.der && "
               "openssl cms -digest_create -md sha1 -binary -in data.bin -outform DER -out digested.der && "
               "openssl cms -EncryptedData_encrypt -binary -in data.bin -aes128 -secretkey "
               "000102030405060708090a0b0c0d0e0f "
               "-outform DER -out encrypted.der && "
               "/usr/bin/python3 " +
                   script + " .",
               &out);
        // An ASSERT cannot be used in a lambda that returns a value, so after a failed step the
        // directory is still returned and the tests that need the files fail on their own.
        EXPECT_EQ(rc, 0) << out;
        return vxtest::ScratchDir();
    }();
    return dir;
}

// Going through Fixtures() makes the files before the first read. Tests that use P() or Sh() on
// them directly must call Fixtures() beforehand.
ByteArray Fixture(const std::string& name) { return Bytes(Fixtures() + "/" + name); }

// Returns the reader's code, 0 when the message was accepted.
int32_t Load(TVrPKCS7Message& m, const ByteArray& b) {
    return m.LoadFromBuffer(b.data(), static_cast<int32_t>(b.size()));
}

// The first call, without a buffer, only fetches the length, and its result is ignored. The second
// must return true and leaves the written length in size, to which the buffer is trimmed.
ByteArray Save(TVrPKCS7Message& m) {
    int32_t size = 0;
    m.SaveToBuffer(nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    EXPECT_TRUE(m.SaveToBuffer(out.data(), size));
    out.resize(static_cast<size_t>(size));
    return out;
}

// Builds one DER element from a tag byte, the encoded length and the content. The helpers below
// nest it, so the lengths of outer elements follow from the inner ones: Int(5) gives 02 01 05, and
// Seq({Int(5)}) gives 30 03 02 01 05.
ByteArray Tlv(uint8_t tag, const ByteArray& c) { return SgConcatArrays(tag, WriteSize(c.size()), c); }
ByteArray Cat(std::initializer_list<ByteArray> parts) {
    ByteArray r;
    for (const ByteArray& p : parts) {
        r.insert(r.end(), p.begin(), p.end());
    }
    return r;
}
ByteArray Seq(std::initializer_list<ByteArray> parts) { return Tlv(0x30, Cat(parts)); }
// A single content byte, so v must stay below 0x80: DER integers are signed, and a set top bit
// would make the value negative.
ByteArray Int(uint8_t v) { return Tlv(0x02, ByteArray{v}); }
ByteArray Oid(const ByteArray& content) { return Tlv(0x06, content); }
// The body sits whole, with its own tag, inside an explicit [0]. The body passed in decides what
// the reader for that type gets to see.
ByteArray ContentInfo(const ByteArray& type, const ByteArray& body) { return Seq({Oid(type), Tlv(0xA0, body)}); }

TEST(DigestedData, BothWaysWithOpenssl) {
    const ByteArray data = Fixture("data.bin");
    TVrPKCS7Message m;
    ASSERT_EQ(Load(m, Fixture("digested.der")), 0);
    ASSERT_EQ(m.ContentType(), ctDigestedData);
    EXPECT_EQ(m.DigestedData()->DigestAlgorithm, OID_SHA1);
    EXPECT_EQ(m.DigestedData()->Content, data);
    // 3000 is the length of data.bin. The digest covers the content bytes alone, without tag or
    // length.
    EXPECT_EQ(m.DigestedData()->Digest, TVrHashFunction::Hash(ALG_SHA1, data.data(), 3000));
    // Both length forms are written, and openssl has to accept each.
    for (bool undef : {false, true}) {
        TVrPKCS7Message w;
        w.UseUndefSize = undef;
        w.SetContentType(ctDigestedData);
        w.DigestedData()->DigestAlgorithm = OID_SHA256;
        w.DigestedData()->Content = data;
        // The digest is computed here and stored in the message by hand, as are the algorithm and
        // the content.
        w.DigestedData()->Digest = TVrHashFunction::Hash(ALG_SHA256, data.data(), 3000);
        Write(P("ours_digested.der"), Save(w));
        std::string out;
        // -digest_verify recomputes the digest, and cmp then shows that the content came through
        // unchanged.
        EXPECT_EQ(Sh("openssl cms -digest_verify -binary -inform DER -in ours_digested.der -out back.bin && "
                     "cmp back.bin data.bin",
                     &out),
                  0)
            << out;
        // One flipped bit in the stored digest must make openssl refuse the file. That shows the
        // success above came from a real comparison and not just from a readable structure.
        w.DigestedData()->Digest[0] ^= 1;
        Write(P("ours_digested.der"), Save(w));
        EXPECT_NE(Sh("openssl cms -digest_verify -binary -inform DER -in ours_digested.der -out /dev/null"), 0);
    }
}

TEST(CompressedData, ReadsThePythonMadeFixturesAndFragmentsWhatItWrites) {
    const ByteArray zlibBytes = Fixture("compressed.zlib");
    // Both files must give the same joined bytes, those of compressed.zlib. The content is handed
    // out still compressed.
    for (const char* name : {"compressed.der", "compressed3.der"}) {
        TVrPKCS7Message m;
        ASSERT_EQ(Load(m, Fixture(name)), 0) << name;
        ASSERT_EQ(m.ContentType(), ctCompressedData);
        EXPECT_EQ(m.CompressedData()->ContentType, OID_PKCS7_DATA);
        EXPECT_EQ(m.CompressedData()->CompressedContent(), zlibBytes) << name;
    }
    TVrPKCS7Message w;
    w.SetContentType(ctCompressedData);
    // These bytes are no valid zlib stream, which does not matter: the setter, writer and reader
    // carry them as they are. The length is chosen to need three pieces of at most 65536 bytes:
    // 150000 - 2 * 65536 = 18928 for the last.
    w.CompressedData()->SetCompressedContent(ByteArray(150000, 0x5A));
    TVrPKCS7Message back;
    ASSERT_EQ(Load(back, Save(w)), 0);
    ASSERT_EQ(back.CompressedData()->CompressedContentPartCount(), 3);
    EXPECT_EQ(back.CompressedData()->CompressedContentParts(0)->GetSize(), 65536);
    EXPECT_EQ(back.CompressedData()->CompressedContentParts(1)->GetSize(), 65536);
    EXPECT_EQ(back.CompressedData()->CompressedContentParts(2)->GetSize(), 18928);
    // An index equal to the count is out of range and gives a null pointer.
    EXPECT_EQ(back.CompressedData()->CompressedContentParts(3), nullptr);
}

TEST(TimestampedData, ReadsEveryFieldAndWritesTheSameElementsBack) {
    const ByteArray fixture = Fixture("timestamped.der");
    TVrPKCS7Message m;
    ASSERT_EQ(Load(m, fixture), 0);
    ASSERT_EQ(m.ContentType(), ctTimestampedData);
    TVrPKCS7TimestampedData* t = m.TimestampedData();
    // The text fields are held as raw bytes, so they are turned into strings to compare. The file
    // name is UTF-8, as the € in it shows.
    const std::string uri(t->DataURI.begin(), t->DataURI.end());
    EXPECT_EQ(uri, "https://example.es/f.pdf");
    EXPECT_TRUE(t->MetaDataAvailable);
    EXPECT_TRUE(t->HashProtected);
    EXPECT_EQ(std::string(t->FileName.begin(), t->FileName.end()), "factura-€.pdf");
    EXPECT_EQ(std::string(t->MediaType.begin(), t->MediaType.end()), "application/pdf");
    const ByteArray content = t->Content();
    EXPECT_EQ(std::string(content.begin(), content.end()), "%PDF-1.7 contenido");
    ASSERT_EQ(t->TimestampCount(), 2);
    // The second timestamp carries a CRL next to it, so this also checks that the optional part is
    // read.
    EXPECT_FALSE(t->Timestamps(1)->EncodedCRL.empty());
    EXPECT_EQ(t->Timestamps(2), nullptr);
    // The fixture can only come back byte for byte if the writer uses definite lengths, so the
    // flag is cleared before saving.
    m.UseUndefSize = false;
    EXPECT_EQ(Save(m), fixture);
    // With two timestamps the valid indexes are 0 and 1. Both calls must return false and remove
    // nothing; the count of 2 after the reload confirms it.
    EXPECT_FALSE(t->RemoveTimestamp(-1));
    EXPECT_FALSE(t->RemoveTimestamp(2));
    // Without content no content OCTET STRING is written.
    t->ClearContentParts();
    TVrPKCS7Message again;
    ASSERT_EQ(Load(again, Save(m)), 0);
    EXPECT_EQ(again.TimestampedData()->ContentPartCount(), 0);
    EXPECT_EQ(again.TimestampedData()->TimestampCount(), 2);
}

TEST(EnvelopedData, OpensslMessagesReadAndWriteBackTheSame) {
    struct Row {
        // The two types share the encrypted content part, but only the enveloped message has a
        // recipient, the ee certificate.
        const char* file;
        TSgPKCS7ContentType type;
    } rows[] = {{"enveloped.der", ctEnvelopedData}, {"encrypted.der", ctEncryptedData}};
    for (const Row& r : rows) {
        TVrPKCS7Message m;
        const ByteArray in = Fixture(r.file);
        ASSERT_EQ(Load(m, in), 0) << r.file;
        EXPECT_EQ(m.ContentType(), r.type);
        // Re-encoded DER carries the same structure: openssl prints the same fields.
        m.UseUndefSize = false;
        Write(P("again.der"), Save(m));
        std::string a, b;
        // Lines about indefinite lengths describe the encoding and not the fields. They are
        // dropped from the original's output only, because the message written back has definite
        // lengths.
        Sh(std::string("openssl cms -cmsout -print -inform DER -in ") + r.file + " | grep -v 'l=inf'", &a);
        Sh("openssl cms -cmsout -print -inform DER -in again.der", &b);
        EXPECT_EQ(a, b) << r.file;
    }
    // A streamed BER signature: the content joined from its pieces; written back as DER (digest
    // algorithms now with a NULL parameter) it still verifies.
    TVrPKCS7Message m;
    ASSERT_EQ(Load(m, Fixture("signed_ber.der")), 0);
    EXPECT_EQ(m.SignedData()->Content(), Fixture("data.bin"));
    // Fatal, since the verification below would say little about a message read without its
    // signer.
    ASSERT_EQ(m.SignedData()->SignerCount(), 1);
    m.UseUndefSize = false;
    Write(P("again.der"), Save(m));
    std::string out;
    // -noverify skips only the check of the signer's certificate, which is self-signed here. The
    // signature and the content digest are still verified, so a change to the signed attributes or
    // content in rewriting would fail.
    EXPECT_EQ(
        Sh("openssl cms -verify -binary -inform DER -in again.der -noverify -out again.bin && cmp again.bin data.bin",
           &out),
        0)
        << out;
}

TEST(CertificateSet, OpensslListsWhatWeWriteAndWeReadWhatItWrites) {
    // The loop reads the PEM files through P(), which does not make them, so the fixtures have to
    // exist by now.
    Fixtures();
    TVrMemoryCertStorage storage;
    for (const char* name : {"ca.pem", "ee.pem"}) {
        TVrX509Certificate c;
        const ByteArray pem = Bytes(P(name));
        ASSERT_EQ(c.LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), u""), 0);
        storage.Add(&c, false);
    }
    TVrMemoryCRLStorage crls;
    TVrCertificateRevocationList crl;
    const ByteArray crlDer = Bytes(P("crl.der"));
    crl.LoadFromBuffer(crlDer.data(), static_cast<int32_t>(crlDer.size()));
    crls.Add(&crl);
    for (bool undef : {false, true}) {
        const ByteArray set = SaveCertificateSet(&storage, &crls, undef);
        ASSERT_FALSE(set.empty());
        Write(P("set.p7b"), set);
        std::string out;
        ASSERT_EQ(Sh("openssl pkcs7 -inform DER -in set.p7b -print_certs -noout", &out), 0) << out;
        EXPECT_NE(out.find("subject=CN = CA7"), std::string::npos) << out;
        EXPECT_NE(out.find("subject=CN = EE7"), std::string::npos) << out;
        // grep -c exits with 1 when it counts no line, so the status check alone proves that
        // openssl saw a CRL in the set.
        ASSERT_EQ(Sh("openssl pkcs7 -inform DER -in set.p7b -print -noout | grep -c 'crl:'", &out), 0) << out;
        TVrPKCS7Message back;
        ASSERT_EQ(Load(back, set), 0);
        EXPECT_EQ(back.SignedData()->Certificates()->Count(), 2);
        EXPECT_EQ(back.SignedData()->CRLs()->Count(), 1);
        // The set is carried by a SignedData without signers, so the general message reader can
        // load it.
        EXPECT_EQ(back.SignedData()->SignerCount(), 0);
    }
    // The same certificates as originator information of an EnvelopedData (version 2) come back.
    TVrPKCS7Message env;
    env.SetContentType(ctEnvelopedData);
    // The version is set by the caller. The originator certificates are an optional part of the
    // structure, filled here from the same storage.
    env.EnvelopedData()->Version = 2;
    storage.ExportTo(env.EnvelopedData()->OriginatorCertificates());
    env.EnvelopedData()->EncryptedContent()->ContentType = OID_PKCS7_DATA;
    env.EnvelopedData()->EncryptedContent()->ContentEncryptionAlgorithm = OID_AES128_CBC;
    // Sixteen bytes are one AES block. Their value is arbitrary, as nothing here decrypts them;
    // they only have to come back unchanged.
    env.EnvelopedData()->EncryptedContent()->SetEncryptedContent(ByteArray(16, 3));
    TVrPKCS7Message envBack;
    ASSERT_EQ(Load(envBack, Save(env)), 0);
    EXPECT_EQ(envBack.EnvelopedData()->OriginatorCertificates()->Count(), 2);
    EXPECT_EQ(envBack.EnvelopedData()->EncryptedContent()->EncryptedContent(), ByteArray(16, 3));

    // A buffer of 10 bytes is too small: the call must return false and raise size to the length
    // it needs. The CRL storage may be null.
    int32_t size = 10;
    ByteArray small(10);
    EXPECT_FALSE(SaveCertificateSetToBuffer(&storage, nullptr, small.data(), size));
    EXPECT_GT(size, 10);
    std::string out;
    // The other direction: openssl packs one certificate and one CRL, and our reader must find
    // exactly those.
    ASSERT_EQ(Sh("openssl crl2pkcs7 -in crl.pem -certfile ee.pem -outform DER -out peer.p7b", &out), 0) << out;
    TVrPKCS7Message peer;
    ASSERT_EQ(Load(peer, Bytes(P("peer.p7b"))), 0);
    EXPECT_EQ(peer.SignedData()->Certificates()->Count(), 1);
    EXPECT_EQ(peer.SignedData()->CRLs()->Count(), 1);
}

// A producer that writes the certificates it holds as their encodings (no copies in the storage)
// writes the same bytes as one that copies them into the storage, in either length form; no list
// writes no set.
TEST(CertificateSet, WrittenEncodingsEqualTheStorageCopies) {
    Fixtures();
    // The list built below holds plain pointers to these certificates, so they are owned here,
    // where they outlive every message made in the loops.
    std::vector<std::unique_ptr<TVrX509Certificate>> certs;
    for (const char* name : {"ee.pem", "ca.pem"}) {
        certs.push_back(std::make_unique<TVrX509Certificate>());
        const ByteArray pem = Bytes(P(name));
        ASSERT_EQ(certs.back()->LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), u""), 0);
    }
    for (bool undef : {false, true}) {
        // A count of 0 covers the empty list: it must give the same bytes as a storage to which
        // nothing was added.
        for (size_t count : {size_t(0), size_t(1), size_t(2)}) {
            SCOPED_TRACE(count);
            // Builds the same message either way. Only the source of the certificates differs, so
            // any difference in the bytes comes from there. Saving happens inside the lambda,
            // while list still exists.
            auto make = [&](bool copies) {
                TVrPKCS7Message m;
                m.UseUndefSize = undef;
                m.SetContentType(ctSignedData);
                TVrPKCS7SignedData* sd = m.SignedData();
                sd->Version = 1;
                sd->SetContentType(OID_PKCS7_DATA);
                // One content part with no bytes in it, the same in both variants.
                sd->AddContentPart();
                std::vector<const TVrX509Certificate*> list;
                for (size_t i = 0; i < count; ++i) {
                    if (copies) {
                        sd->Certificates()->Add(certs[i].get(), false);
                    }
                    // Same order as the copies, ee before ca. The two outputs are compared byte
                    // for byte, so a different order would fail for a count of 2.
                    list.push_back(certs[i].get());
                }
                if (!copies) {
                    sd->SetWrittenCertificates(list);
                }
                return Save(m);
            };
            const ByteArray written = make(false);
            EXPECT_EQ(written, make(true));
            TVrPKCS7Message back;
            ASSERT_EQ(Load(back, written), 0);
            ASSERT_EQ(back.SignedData()->Certificates()->Count(), static_cast<int32_t>(count));
            if (count > 0) {
                // The first certificate put in is also the first one read back, so neither writing
                // nor reading reorders the set.
                EXPECT_TRUE(back.SignedData()->Certificates()->Certificates(0)->SameCertificate(certs[0].get()));
            }
        }
    }
}

// One named structure per failure: the reader's code.
TEST(Readers, MalformedStructuresGiveTheirCodes) {
    // The issuer and serial number that name a recipient's certificate: a name with the single
    // common name A, and serial number 5.
    const ByteArray issuer = Seq({Seq({Tlv(0x31, Seq({Oid(OID_AT_COMMON_NAME), Tlv(0x0C, ByteArray{'A'})}))}), Int(5)});
    const ByteArray rsa = Seq({Oid(OID_RSA_ENCRYPTION), Tlv(0x05, {})});
    // A well-formed version 0 recipient. The eight key bytes are filler, as the reader only takes
    // the structure apart and decrypts nothing.
    const ByteArray recipient = Seq({Int(0), issuer, rsa, Tlv(0x04, ByteArray(8, 1))});
    // Content type, cipher with a 16-byte IV, and the encrypted bytes under tag 0x80, an implicit
    // [0] in primitive form. The row for encrypted content without [0] puts an integer in that
    // place.
    const ByteArray eci = Seq(
        {Oid(OID_PKCS7_DATA), Seq({Oid(OID_AES128_CBC), Tlv(0x04, ByteArray(16, 0))}), Tlv(0x80, ByteArray(16, 2))});
    const ByteArray hmac = Seq({Oid(OID_HMAC_SHA1), Tlv(0x05, {})});
    const ByteArray encap = Seq({Oid(OID_PKCS7_DATA), Tlv(0xA0, Tlv(0x04, ByteArray{'x'}))});
    const ByteArray zlibAlg = Seq({Oid(OID_ALG_ZLIB_COMPRESS)});
    // Only the content bytes of the identifier; Oid() adds the tag and length when ContentInfo is
    // built.
    const ByteArray tsOid{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x1F};
    // Rows with code 0 show that the building blocks are accepted, so a failing neighbour fails
    // for the one thing changed in it. For example, the enveloped row with version 3 differs from
    // the good one only in Int(3) for Int(0) and gives 7687, while a SEQUENCE where the SET of
    // recipients belongs gives 7689. Where a type has separate codes for shape and version, both
    // are covered: five children in a digested message give 7702, version 1 gives 7703.
    struct Row {
        const char* name;
        ByteArray der;
        int32_t code;
    } rows[] = {
        {"enveloped ok", ContentInfo(OID_PKCS7_ENVELOPED_DATA, Seq({Int(0), Tlv(0x31, recipient), eci})), 0},
        {"enveloped version 3", ContentInfo(OID_PKCS7_ENVELOPED_DATA, Seq({Int(3), Tlv(0x31, recipient), eci})), 7687},
        {"recipients not a set", ContentInfo(OID_PKCS7_ENVELOPED_DATA, Seq({Int(0), Seq({recipient}), eci})), 7689},
        {"recipient version 2",
         ContentInfo(OID_PKCS7_ENVELOPED_DATA,
                     Seq({Int(0), Tlv(0x31, Seq({Int(2), issuer, rsa, Tlv(0x04, {1})})), eci})),
         7691},
        {"key in constructed octets",
         ContentInfo(OID_PKCS7_ENVELOPED_DATA,
                     Seq({Int(0), Tlv(0x31, Seq({Int(0), issuer, rsa, Tlv(0x24, Tlv(0x04, {1}))})), eci})),
         7692},
        {"encrypted content without [0]",
         ContentInfo(OID_PKCS7_ENVELOPED_DATA, Seq({Int(0), Tlv(0x31, recipient),
                                                    Seq({Oid(OID_PKCS7_DATA), Seq({Oid(OID_AES128_CBC)}), Int(1)})})),
         7688},
        {"encrypted data version 1", ContentInfo(OID_PKCS7_ENCRYPTED_DATA, Seq({Int(1), eci})), 7705},
        {"encrypted data, three children", ContentInfo(OID_PKCS7_ENCRYPTED_DATA, Seq({Int(0), eci, Int(0)})), 7704},
        {"authenticated ok",
         ContentInfo(OID_CT_AUTH_DATA, Seq({Int(0), Tlv(0x31, recipient), hmac, encap, Tlv(0x04, ByteArray(20, 0))})),
         0},
        {"authenticated version 1",
         ContentInfo(OID_CT_AUTH_DATA, Seq({Int(1), Tlv(0x31, recipient), hmac, encap, Tlv(0x04, {})})), 7709},
        {"authenticated not constructed", ContentInfo(OID_CT_AUTH_DATA, Tlv(0x04, ByteArray{1})), 7708},
        {"authenticated without mac", ContentInfo(OID_CT_AUTH_DATA, Seq({Int(0), Tlv(0x31, recipient), hmac, encap})),
         7708},
        {"signed and enveloped version 2",
         ContentInfo(OID_PKCS7_SIGNED_AND_ENVELOPED_DATA,
                     Seq({Int(2), Tlv(0x31, recipient), Tlv(0x31, {}), eci, Tlv(0x31, {})})),
         7707},
        {"signed and enveloped ok",
         ContentInfo(OID_PKCS7_SIGNED_AND_ENVELOPED_DATA,
                     Seq({Int(1), Tlv(0x31, recipient), Tlv(0x31, {}), eci, Tlv(0x31, {})})),
         0},
        {"digested version 1",
         ContentInfo(OID_PKCS7_DIGESTED_DATA, Seq({Int(1), Seq({Oid(OID_SHA1)}), encap, Tlv(0x04, {})})), 7703},
        {"digested, five children",
         ContentInfo(OID_PKCS7_DIGESTED_DATA, Seq({Int(0), Seq({Oid(OID_SHA1)}), encap, Tlv(0x04, {}), Int(0)})), 7702},
        {"compressed, other algorithm",
         ContentInfo(OID_CT_COMPRESSED_DATA,
                     Seq({Int(0), Seq({Oid(OID_SHA1)}), Seq({Oid(OID_PKCS7_DATA), Tlv(0xA0, Tlv(0x04, {1}))})})),
         7710},
        {"compressed, integer content",
         ContentInfo(OID_CT_COMPRESSED_DATA, Seq({Int(0), zlibAlg, Seq({Oid(OID_PKCS7_DATA), Tlv(0xA0, Int(1))})})),
         7711},
        {"timestamped, evidence [1]", ContentInfo(tsOid, Seq({Int(1), Tlv(0xA1, {})})), 7712},
        {"timestamped version 2", ContentInfo(tsOid, Seq({Int(2), Tlv(0xA0, {})})), 7713},
        {"timestamped, empty evidence", ContentInfo(tsOid, Seq({Int(1), Tlv(0xA0, {})})), 0},
    };
    for (const Row& r : rows) {
        TVrPKCS7Message m;
        // Not fatal, so one wrong code does not hide the rows after it; the name tells which row
        // failed.
        EXPECT_EQ(Load(m, r.der), r.code) << r.name;
    }
}

// Every prefix and many one-byte changes of real messages: a code or success, never a crash or an
// exception (the sanitizer build watches the memory).
TEST(Readers, DamagedMessagesNeverCrash) {
    for (const char* name :
         {"signed_ber.der", "enveloped.der", "digested.der", "encrypted.der", "compressed3.der", "timestamped.der"}) {
        const ByteArray good = Fixture(name);
        // The first 600 bytes bound the running time: at most 600 prefixes and 600 * 3 = 1800
        // changed copies for each file.
        const size_t n = std::min<size_t>(good.size(), 600);
        // Starts at 0, so empty input is tried too, and stops before n, so a file shorter than 600
        // bytes is never loaded whole here.
        for (size_t cut = 0; cut < n; ++cut) {
            TVrPKCS7Message m;
            EXPECT_NO_THROW(Load(m, ByteArray(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut))));
        }
        for (size_t i = 0; i < n; ++i) {
            // 0x01 changes a value or tag by its lowest bit, 0x80 turns a short length byte into a
            // long-form one or back, and 0xFF inverts the whole byte.
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                ByteArray bad = good;
                bad[i] ^= flip;
                TVrPKCS7Message m;
                int32_t r = 0;
                EXPECT_NO_THROW(r = Load(m, bad)) << name << " byte " << i;
                // Some changes leave a message that still loads, such as one inside the content.
                // Writing must then cope with the odd values that were read, so the sizing pass is
                // run on them; its result does not matter.
                if (r == 0) {
                    int32_t size = 0;
                    EXPECT_NO_THROW(m.SaveToBuffer(nullptr, size));
                }
            }
        }
    }
}

}  // namespace
