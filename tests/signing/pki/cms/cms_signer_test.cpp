// The CMS signer against openssl: what it writes must verify with `openssl cms -verify`, fail after one
// changed byte, be strict DER where asked, and never need more room than the estimate said.
#include <gtest/gtest.h>

#include "cms_fixture.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/pki/cms/message_signer.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/x509_chain.h"

namespace vxcms {
namespace {

using namespace vr;

ByteArray Sha1(const ByteArray& b) { return TVrHashFunction::Hash(ALG_SHA1, b.data(), static_cast<int32_t>(b.size())); }

// Builds one DER element: tag, length, content. For a 20-byte digest under tag 0x04 the result is
// 04 14 followed by the digest, 22 bytes in all.
ByteArray Element(uint8_t tag, const ByteArray& c) { return SgConcatArrays(tag, WriteSize(c.size()), c); }

// Appends one attribute with a single value. The old count is the index of the new slot, so the
// list has to grow before the type and value are set. The value must already be a complete DER
// element, which is why callers wrap it with Element.
void AddAttribute(TVrPKCS7Attributes* a, const ByteArray& type, const ByteArray& value) {
    const int32_t i = a->Count();
    a->SetCount(i + 1);
    a->SetAttributes(i, type);
    a->Values(i)->Add(value);
}

// Query, allocate, sign, trim: what the PDF handler does.
int32_t SignBuffer(TVrMessageSigner& s, const ByteArray& in, bool detached, ByteArray& out) {
    int32_t size = 0;
    // A null output with size 0 makes this call a pure size query: the signer answers "buffer too
    // small" and leaves the room it wants in size.
    int32_t r = s.Sign(in.data(), static_cast<int32_t>(in.size()), nullptr, size, detached);
    // For a query, "too small" is the good answer. Any other code is a real refusal, such as no
    // usable certificate, and goes back to the caller with out left as it was.
    if (r != SB_MESSAGE_ERROR_BUFFER_TOO_SMALL) {
        return r;
    }
    out.assign(static_cast<size_t>(size), 0);
    r = s.Sign(in.data(), static_cast<int32_t>(in.size()), out.data(), size, detached);
    // On success the second call has lowered size to the bytes really written, so the spare room
    // is cut off. On failure out ends up empty, which the time-stamp test relies on.
    out.resize(r == 0 ? static_cast<size_t>(size) : 0);
    return r;
}

// The signer as the PDF signature handler sets it up, over the SHA-1 digest D of the signed bytes.
struct PdfSetup {
    // The signer keeps a pointer to the storage. Members are destroyed in reverse order, so
    // declaring the storage first lets it outlive the signer.
    TVrMemoryCertStorage storage;
    TVrMessageSigner signer;
    explicit PdfSetup(const std::string& name, const ByteArray& digest) {
        storage.Add(Signer(name).get(), true);
        signer.SetCertStorage(&storage);
        signer.UseUndefSize = false;
        signer.IncludeCertificates = true;
        signer.HashAlgorithm = ALG_SHA1;
        // No option is set because the message digest attribute is supplied by hand below. The
        // signer is handed only the digest of the document, so it could not work out the attribute
        // from the document itself.
        signer.SigningOptions = 0;
        signer.ExtraSpace = 0x20000;
        // The digest goes in first on purpose, as the encoder has to reorder. DER sorts a SET OF
        // by encoded bytes: the content type attribute starts 30 18 (24 bytes of content) and the
        // digest attribute 30 23 (35 bytes), so content type must come out first.
        AddAttribute(signer.AuthenticatedAttributes(), OID_MESSAGE_DIGEST, Element(0x04, digest));
        AddAttribute(signer.AuthenticatedAttributes(), OID_CONTENT_TYPE, Element(0x06, OID_PKCS7_DATA));
    }
};

// Runs openssl on a DER message and returns "ok", or the exit code with openssl's output so that a
// failed expectation shows the reason. An empty content means the message carries its own. With
// chain set, the signer must also lead to ca.pem; otherwise only the signature is checked.
std::string Verify(const std::string& sig, const std::string& content, bool chain = true) {
    std::string out;
    // The -binary switch keeps openssl from converting line ends in the content, which would
    // change its digest.
    const std::string cmd = "openssl cms -verify -binary -inform DER -in " + sig +
                            (content.empty() ? "" : " -content " + content) +
                            (chain ? " -CAfile ca.pem -purpose any" : " -noverify") + " -out /dev/null";
    const int rc = Sh(cmd, &out);
    return rc == 0 ? "ok" : "rc=" + std::to_string(rc) + " " + out;
}

TEST(MessageSigner, PdfHandlerSignatureVerifiesIsStrictDerAndBreaksOnOneChangedByte) {
    const ByteArray data = Bytes(F("data.bin"));
    PdfSetup p("r2048", Sha1(data));
    ByteArray der;
    // The input here is the digest of the data, not the data. That works because the message is
    // detached and the signature covers the attributes, which hold that same digest; openssl then
    // hashes data.bin and compares it with the attribute.
    ASSERT_EQ(SignBuffer(p.signer, Sha1(data), true, der), 0) << Utf8(p.signer.ErrorInfo());
    const std::string sig = Scratch("pdf.der");
    Write(sig, der);
    EXPECT_EQ(Verify(sig, "data.bin"), "ok");

    std::string out;
    // asn1parse prints l=inf for each indefinite length. When nothing matches, grep -c prints 0
    // but exits with 1, so the test looks at the output and not at the return code.
    Sh("openssl asn1parse -inform DER -in " + sig + " | grep -c 'l=inf'", &out);
    EXPECT_EQ(out.substr(0, 1), "0");
    // openssl parses the message and writes it again as DER; cmp then compares that with the
    // original file. The pipeline's status is that of cmp, so 0 means byte-for-byte equality.
    EXPECT_EQ(Sh("openssl cms -cmsout -inform DER -in " + sig + " -outform DER | cmp - " + sig), 0);

    ByteArray changed = data;
    // Flipping the lowest bit of the middle byte keeps the length the same, so only the content
    // digest can make verification fail.
    changed[data.size() / 2] ^= 0x01;
    Write(Scratch("changed.bin"), changed);
    EXPECT_NE(Verify(sig, Scratch("changed.bin")), "ok");

    // The shape: one certificate, one signer, contentType before messageDigest, no content.
    TVrPKCS7Message m;
    ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    ASSERT_EQ(m.ContentType(), ctSignedData);
    EXPECT_FALSE(m.UseUndefSize);
    // Version 1 is what CMS prescribes when the content type is plain data and the signers are
    // named by issuer and serial number.
    EXPECT_EQ(m.SignedData()->Version, 1);
    EXPECT_EQ(m.SignedData()->Certificates()->Count(), 1);
    // Asserted, not merely expected, because Signers(0) is used right after it.
    ASSERT_EQ(m.SignedData()->SignerCount(), 1);
    EXPECT_TRUE(m.SignedData()->Content().empty());
    TVrPKCS7Attributes* attrs = m.SignedData()->Signers(0)->AuthenticatedAttributes();
    ASSERT_EQ(attrs->Count(), 2);
    EXPECT_EQ(attrs->Attributes(0), OID_CONTENT_TYPE);
    EXPECT_EQ(attrs->Attributes(1), OID_MESSAGE_DIGEST);
    // The signature algorithm is named as plain RSA encryption, without the hash in the
    // identifier; the hash has its own field in the signer info.
    EXPECT_EQ(m.SignedData()->Signers(0)->DigestEncryptionAlgorithm, OID_RSA_ENCRYPTION);
}

TEST(MessageSigner, NegativeSerialSignerIsFoundByIssuerAndSerial) {
    const ByteArray data = Bytes(F("data.bin"));
    PdfSetup p("neg", Sha1(data));
    ByteArray der;
    ASSERT_EQ(SignBuffer(p.signer, Sha1(data), true, der), 0);
    Write(Scratch("neg.der"), der);
    EXPECT_EQ(Verify(Scratch("neg.der"), "data.bin"), "ok");
    TVrPKCS7Message m;
    ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    // As a signed INTEGER, 80 01 is -32767. The two bytes have to be kept exactly as they are: a
    // leading 00 would turn them into 32769, and the issuer and serial would no longer point at
    // this certificate.
    EXPECT_EQ(m.SignedData()->Signers(0)->Issuer()->SerialNumber(), (ByteArray{0x80, 0x01}));
    auto cert = Certificate("neg");
    EXPECT_TRUE(CertCorrespondsToIssuer(cert.get(), m.SignedData()->Signers(0)->Issuer()));
    auto other = Certificate("r2048");
    // The counter-check: a matcher that accepted every certificate would pass the line above but
    // fail here.
    EXPECT_FALSE(CertCorrespondsToIssuer(other.get(), m.SignedData()->Signers(0)->Issuer()));
}

struct Variant {
    // Used both for the scratch file and as the suffix of the test's name, so it must be unique
    // and hold only letters, digits and underscores, as gtest demands.
    const char* name;
    bool stream;
    bool detached;
    TSgSigningOptions options;
    bool pss;
    int32_t hash;
    // One or two. The test body adds a second certificate only for exactly 2, so a larger number
    // would fail the signer count check.
    int signers;
};

class SignerVariants : public ::testing::TestWithParam<Variant> {};

// Each form the signer offers gives a message openssl verifies, over the content it carries or is given.
TEST_P(SignerVariants, OpensslVerifies) {
    const Variant v = GetParam();
    const ByteArray data = Bytes(F("data.bin"));
    TVrMemoryCertStorage storage;
    storage.Add(Signer("r2048").get(), true);
    if (v.signers == 2) {
        storage.Add(Signer("second").get(), true);
    }
    TVrMessageSigner s;
    s.SetCertStorage(&storage);
    s.SigningOptions = v.options;
    s.UsePSS = v.pss;
    s.HashAlgorithm = v.hash;
    AddAttribute(s.AuthenticatedAttributes(), OID_CONTENT_TYPE, Element(0x06, OID_PKCS7_DATA));
    ByteArray der;
    // The stream overload writes straight to its output and needs no size query; the buffer
    // overload goes through SignBuffer's two calls. Both have to give a message that passes the
    // same checks below.
    if (v.stream) {
        TMemoryStream in(data), out;
        ASSERT_EQ(s.Sign(&in, &out, v.detached, 0), 0) << Utf8(s.ErrorInfo());
        der = out.Bytes();
    } else {
        ASSERT_EQ(SignBuffer(s, data, v.detached, der), 0) << Utf8(s.ErrorInfo());
    }
    const std::string sig = Scratch(std::string(v.name) + ".der");
    Write(sig, der);
    // A detached message needs the content named on the command line. For an attached one the
    // empty string makes openssl use the embedded bytes.
    EXPECT_EQ(Verify(sig, v.detached ? "data.bin" : ""), "ok");
    TVrPKCS7Message m;
    ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    ASSERT_EQ(m.SignedData()->SignerCount(), v.signers);
    for (int i = 0; i < v.signers; ++i) {
        const bool hasTime =
            m.SignedData()->Signers(i)->AuthenticatedAttributes()->FindAttribute(OID_SIGNING_TIME) >= 0;
        // Compared in both directions: the signing time must be present when its option is set and
        // absent when it is not.
        EXPECT_EQ(hasTime, (v.options & SigningOptionBit(soInsertSigningTime)) != 0);
    }
    // DataHash is the digest of the content under the chosen algorithm, even though the signature
    // itself is made over the attributes.
    EXPECT_EQ(s.DataHash(), TVrHashFunction::Hash(v.hash, data.data(), static_cast<int32_t>(data.size())));
}

// Each set contains the one before it: kTime also inserts the digests, and kGenTime adds the time
// format on top of the bit that inserts the time.
const TSgSigningOptions kDigests = SigningOptionBit(soInsertMessageDigests);
const TSgSigningOptions kTime = kDigests | SigningOptionBit(soInsertSigningTime);
const TSgSigningOptions kGenTime = kTime | SigningOptionBit(soUseGeneralizedTimeFormat);

// The values follow the field order of Variant: name, stream, detached, options, pss, hash,
// signers. The lambda at the end turns the name into the test's suffix, so one case can be run
// alone as Forms/SignerVariants.OpensslVerifies/pss_sha1.
INSTANTIATE_TEST_SUITE_P(Forms, SignerVariants,
                         ::testing::Values(Variant{"attached", false, false, kDigests, false, ALG_SHA1, 1},
                                           Variant{"stream_detached", true, true, kDigests, false, ALG_SHA1, 1},
                                           Variant{"stream_attached", true, false, kDigests, false, ALG_SHA256, 1},
                                           Variant{"signing_time", false, true, kTime, false, ALG_SHA1, 1},
                                           Variant{"generalized_time", false, true, kGenTime, false, ALG_SHA256, 1},
                                           Variant{"pss_sha1", false, true, kDigests, true, ALG_SHA1, 1},
                                           Variant{"pss_sha256", false, false, kTime, true, ALG_SHA256, 1},
                                           Variant{"two_signers", false, true, kDigests, false, ALG_SHA256, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The room asked for is never less than what signing then writes, with no extra space given.
TEST(MessageSigner, EstimateNeverBelowRealSize) {
    // At 3000 bytes the length field takes the long form, 82 0B B8, so the attached rows also test
    // the room counted for longer headers.
    const ByteArray data(3000, 'x');
    struct Row {
        std::vector<std::string> certs;
        TSgSigningOptions options;
        bool attrs;
        bool undef;
        bool detached;
        bool pss;
    };
    // The columns are certs, options, attrs, undef, detached, pss. The third row, for example,
    // signs with r3072, inserts digests, supplies attributes, uses indefinite lengths and embeds
    // the content.
    const Row rows[] = {
        {{"r1024"}, 0, false, false, true, false},
        {{"r2048"}, 0, true, false, true, false},
        {{"r3072"}, kDigests, true, true, false, false},
        {{"r1024", "r2048"}, kTime, false, false, true, false},
        {{"r2048", "second", "r3072"}, kGenTime, true, false, false, false},
        {{"r3072"}, kTime, true, false, true, true},
        {{"r2048"}, kDigests, false, true, false, true},
    };
    for (const Row& row : rows) {
        TVrMemoryCertStorage storage;
        for (const auto& c : row.certs) {
            storage.Add(Signer(c).get(), true);
        }
        storage.Add(Certificate("neg").get(), false);  // a certificate without key adds to the set only
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.SigningOptions = row.options;
        s.UseUndefSize = row.undef;
        s.UsePSS = row.pss;
        if (row.attrs) {
            AddAttribute(s.AuthenticatedAttributes(), OID_CONTENT_TYPE, Element(0x06, OID_PKCS7_DATA));
            // Twenty zero bytes do for a SHA-1 sized value because these messages are only
            // measured, not verified.
            AddAttribute(s.AuthenticatedAttributes(), OID_MESSAGE_DIGEST, Element(0x04, ByteArray(20, 0)));
        }
        const int32_t estimate = s.CalculateEstimatedSize(static_cast<int32_t>(data.size()), row.detached);
        ByteArray der;
        ASSERT_EQ(SignBuffer(s, data, row.detached, der), 0);
        // SignBuffer works with the query's answer, which by default is 128 bytes above the
        // estimate. Signing could therefore succeed with an estimate that is slightly short; only
        // this comparison shows it.
        EXPECT_GE(estimate, static_cast<int32_t>(der.size())) << row.certs.size() << " certificates";
    }
}

TEST(MessageSigner, SizeQueryComesFirstAndTouchesNothing) {
    TVrMemoryCertStorage storage;
    storage.Add(Signer("r2048").get(), true);
    TVrMessageSigner s;
    s.SetCertStorage(&storage);
    s.SigningOptions = kTime;
    AddAttribute(s.AuthenticatedAttributes(), OID_CONTENT_TYPE, Element(0x06, OID_PKCS7_DATA));
    const ByteArray in(10, 1);
    int32_t size = 0;
    EXPECT_EQ(s.Sign(in.data(), 10, nullptr, size, true), SB_MESSAGE_ERROR_BUFFER_TOO_SMALL);
    // The query reports the estimate plus 128 bytes of reserve.
    EXPECT_EQ(size, s.CalculateEstimatedSize(10, true) + 128);
    EXPECT_TRUE(s.DataHash().empty());
    // kTime asks for a digest and a time attribute, yet only the caller's one is there. If the
    // query inserted them, the real call that follows would find them already in the list.
    EXPECT_EQ(s.AuthenticatedAttributes()->Count(), 1);
}

TEST(MessageSigner, ResultCodes) {
    const ByteArray in(20, 7);
    ByteArray out;
    {
        TVrMessageSigner s;  // no storage
        EXPECT_EQ(SignBuffer(s, in, true, out), SB_MESSAGE_ERROR_NO_CERTIFICATE);
        // Declared after the signer, so it is destroyed first. This depends on the signer dropping
        // its pointer to a dying storage, which DestroyedStorageIsForgotten checks.
        TVrMemoryCertStorage keyless;
        keyless.Add(Certificate("r2048").get(), false);
        s.SetCertStorage(&keyless);
        // A certificate without its private key cannot sign, so this storage counts the same as
        // having none.
        EXPECT_EQ(SignBuffer(s, in, true, out), SB_MESSAGE_ERROR_NO_CERTIFICATE);
    }
    TVrMemoryCertStorage storage;
    storage.Add(Signer("r2048").get(), true);
    {
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.InputIsHash = true;
        // With only a hash as input there is no content to embed, so an attached message is
        // refused while the detached one below succeeds.
        EXPECT_EQ(SignBuffer(s, in, false, out), SB_MESSAGE_ERROR_INPUT_IS_HASH_ATTACHED);
        EXPECT_EQ(SignBuffer(s, in, true, out), 0);
        // The input is taken as the digest itself and not hashed a second time.
        EXPECT_EQ(s.DataHash(), in);
    }
    {
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.HashAlgorithm = 0x7777;
        EXPECT_EQ(SignBuffer(s, in, true, out), SB_MESSAGE_ERROR_DIGEST_CALCULATION_FAILED);
        // The algorithm is reported in decimal: 0x7777 appears as 30583.
        EXPECT_EQ(Utf8(s.ErrorInfo()), "Unsupported algorithm: " + std::to_string(0x7777));
    }
    {
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.SignatureType = static_cast<TSgMessageSignatureType>(5);
        EXPECT_EQ(SignBuffer(s, in, true, out), SB_MESSAGE_ERROR_UNSUPPORTED_SIGNATURE_TYPE);
        int32_t size = 100;
        ByteArray buf(100);
        EXPECT_NE(s.Countersign(in.data(), 20, buf.data(), size), 0);
        // The buffer started as zeros, so this shows that the refused countersignature wrote
        // nothing into it.
        EXPECT_EQ(buf, ByteArray(100, 0));
        TMemoryStream o;
        // The signature type is still the unsupported one, so this code also shows that missing
        // streams are reported ahead of a bad type.
        EXPECT_EQ(s.Sign(nullptr, nullptr, true, 0), SB_MESSAGE_ERROR_BUFFER_TOO_SMALL);
    }
    {
        // A too small buffer after the size query: nothing written, the room needed told.
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        int32_t size = 0;
        // The return code is dropped because only the size is wanted here.
        s.Sign(in.data(), 20, nullptr, size, true);
        const int32_t needed = size;
        size = needed - 1;
        // The real buffer has the full room although size claims one byte less, so a signer that
        // ignored the limit would still stay inside the allocation.
        ByteArray buf(static_cast<size_t>(needed), 0);
        EXPECT_EQ(s.Sign(in.data(), 20, buf.data(), size, true), SB_MESSAGE_ERROR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, needed);
    }
}

TEST(MessageSigner, WithoutAttributesSignsTheContentDigestDirectly) {
    TVrMemoryCertStorage storage;
    storage.Add(Signer("r2048").get(), true);
    TVrMessageSigner s;
    s.SetCertStorage(&storage);
    s.SigningOptions = 0;
    // CMS allows a signer without signed attributes only when the content type is plain data, so
    // the type is set explicitly.
    s.SetContentType(OID_PKCS7_DATA);
    const ByteArray data = Bytes(F("data.bin"));
    ByteArray der;
    ASSERT_EQ(SignBuffer(s, data, true, der), 0);
    Write(Scratch("noattrs.der"), der);
    EXPECT_EQ(Verify(Scratch("noattrs.der"), "data.bin"), "ok");
    TVrPKCS7Message m;
    ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    // With no options and no attributes added, none may appear by themselves; one signed attribute
    // would change what the signature covers.
    EXPECT_EQ(m.SignedData()->Signers(0)->AuthenticatedAttributes()->Count(), 0);
}

TEST(MessageSigner, NoOuterContentInfoWritesTheBareSignedData) {
    TVrMemoryCertStorage storage;
    storage.Add(Signer("r2048").get(), true);
    TVrMessageSigner s;
    s.SetCertStorage(&storage);
    s.UseUndefSize = false;
    s.SigningOptions = kDigests | SigningOptionBit(soNoOuterContentInfo);
    const ByteArray data(100, 'a');
    ByteArray der;
    ASSERT_EQ(SignBuffer(s, data, false, der), 0);
    TVrPKCS7Message m;
    // A bare SignedData carries no identifier saying what it is, so the reader must be told the
    // form and the type before it loads the bytes.
    m.NoOuterContentInfo = true;
    m.SetContentType(ctSignedData);
    ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    EXPECT_EQ(m.SignedData()->Content(), data);
    // The same bytes wrapped in a ContentInfo verify.
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    // Rebuilds the outer layer by hand: a SEQUENCE holding the signedData identifier and the bare
    // message under the explicit tag [0], A0.
    ByteArray wrapped = Element(0x30, SgConcatArrays(Element(0x06, OID_PKCS7_SIGNED_DATA), Element(0xA0, der)));
    Write(Scratch("bare.der"), wrapped);
    EXPECT_EQ(Verify(Scratch("bare.der"), ""), "ok");
}

// IncludeChain adds the chain of a single signing certificate, and nothing when the storage holds two.
TEST(MessageSigner, IncludeChainAddsTheChainOfASingleCertificate) {
    auto ca = Certificate("ca");
    auto signer = Signer("r2048");
    TVrX509CertificateChain chain;
    chain.DoAdd(signer.get());
    chain.DoAdd(ca.get());
    signer->SetChain(&chain);
    const ByteArray data(50, 'z');
    for (int certs : {1, 2}) {
        TVrMemoryCertStorage storage;
        storage.Add(signer.get(), true);
        if (certs == 2) {
            storage.Add(Signer("second").get(), true);
        }
        // The chain is attached to the certificate object that the storage hands out, since the
        // storage is all the signer is given.
        storage.Certificates(0)->SetChain(&chain);
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.IncludeChain = true;
        ByteArray der;
        ASSERT_EQ(SignBuffer(s, data, false, der), 0);
        TVrPKCS7Message m;
        ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
        // Both rounds give 2 for different reasons. With one certificate it is the signer plus ca
        // from the chain; with two it is r2048 and second, and the chain is left out.
        EXPECT_EQ(m.SignedData()->Certificates()->Count(), 2) << certs << " certificates in the storage";
        EXPECT_EQ(m.SignedData()->SignerCount(), certs);
        // The estimate has to count the certificates that come from the chain as well, not just
        // those in the storage.
        const int32_t estimate = s.CalculateEstimatedSize(50, false);
        EXPECT_GE(estimate, static_cast<int32_t>(der.size()));
    }
}

// A time-stamping client stand-in: a fixed token, or a failure code.
class FixedTSPClient : public TVrCustomTSPClient {
public:
    // Returned as it is from Timestamp; 0 means success and any other value a failure.
    int32_t Result = 0;
    ByteArray SeenDigest;
    int32_t Timestamp(const ByteArray& Digest, ByteArray& Token) override {
        SeenDigest = Digest;
        // The token, 30 03 02 01 07, is filled in even when Result reports a failure. The signer
        // must therefore go by the code and not by whether a token came back.
        Token = DerElement(0x30, DerElement(0x02, ByteArray{7}));
        return Result;
    }
};

TEST(MessageSigner, TimestampTokenGoesToTheUnsignedAttributes) {
    TVrMemoryCertStorage storage;
    storage.Add(Signer("r2048").get(), true);
    const ByteArray data(64, 'd');
    // Columns: the client's code, the options, the code expected from Sign, and whether a token is
    // expected. Failure 77 comes through unchanged in the second row; in the third the ignore
    // option turns it into a success without a token.
    struct Row {
        int32_t client;
        TSgSigningOptions options;
        int32_t result;
        bool token;
    } rows[] = {{0, kDigests, 0, true},
                {77, kDigests, 77, false},
                {77, kDigests | SigningOptionBit(soIgnoreTimestampFailure), 0, false}};
    for (const Row& r : rows) {
        FixedTSPClient tsp;
        tsp.Result = r.client;
        TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.SetTSPClient(&tsp);
        s.SigningOptions = r.options;
        ByteArray der;
        ASSERT_EQ(SignBuffer(s, data, true, der), r.result);
        if (r.result != 0) {
            EXPECT_TRUE(der.empty());
            continue;
        }
        TVrPKCS7Message m;
        ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
        TVrPKCS7Signer* signer = m.SignedData()->Signers(0);
        EXPECT_EQ(signer->UnauthenticatedAttributes()->FindAttribute(OID_AA_TIMESTAMP_TOKEN) >= 0, r.token);
        // What gets time-stamped is the SHA-1 of the signature value, not of the content. The
        // client sees it even in the row where its failure is ignored.
        EXPECT_EQ(tsp.SeenDigest, Sha1(signer->EncryptedDigest));
        Write(Scratch("tsp.der"), der);
        Write(Scratch("tsp.bin"), data);
        // Unsigned attributes lie outside what the signature covers, so adding the token must not
        // disturb verification.
        EXPECT_EQ(Verify(Scratch("tsp.der"), Scratch("tsp.bin")), "ok");
    }
}

TEST(MessageSigner, DestroyedStorageIsForgotten) {
    TVrMessageSigner s;
    {
        // The inner scope ends the storage's life while the signer lives on; the signer then has
        // to hold null and not a dangling pointer.
        TVrMemoryCertStorage storage;
        s.SetCertStorage(&storage);
        EXPECT_EQ(s.CertStorage(), &storage);
    }
    EXPECT_EQ(s.CertStorage(), nullptr);
    // Without a storage there is nothing to sign with, and the estimate is 0 instead of an error.
    EXPECT_EQ(s.CalculateEstimatedSize(10, true), 0);
}

}  // namespace
}  // namespace vxcms
