// The processor's steps that openssl can check from outside: key transport both ways (EnvelopedData
// from and for `openssl cms`), the MAC of AuthenticatedData re-derived with `openssl pkeyutl` and
// `openssl mac`, and the signature check that only accepts an exact DigestInfo.
#include <gtest/gtest.h>

#include "cms_fixture.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/pki/cms/message_signer.h"

namespace vxcms {
namespace {

using namespace vr;

// The protected steps, reachable from the tests.
class Processor : public TVrMessageProcessor {
public:
    using TVrMessageProcessor::AlignEncrypted;
    using TVrMessageProcessor::CalculateDigest;
    using TVrMessageProcessor::DecryptKey;
    using TVrMessageProcessor::DecryptRSAForSigner;
    using TVrMessageProcessor::EncryptKey;
    using TVrMessageProcessor::FillRecipient;
    using TVrMessageProcessor::SignRSA;
};

std::string Hex(const ByteArray& b) { return vxtest::Hex(vxtest::Bytes(b.begin(), b.end())); }

ByteArray FromHex(const std::string& h) {
    const vxtest::Bytes b = vxtest::FromHex(h);
    return ByteArray(b.begin(), b.end());
}

// openssl mac prints upper case digits while Hex gives lower case. The cast matters because
// tolower is undefined for a negative char.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// openssl cms -encrypt output: our reader takes it apart and the processor recovers the content key,
// which then opens the content with `openssl enc`.
TEST(KeyTransport, EnvelopedDataFromOpensslGivesBackTheContentKey) {
    const std::string plain = "Factura 2026/0001: 1.234,56 EUR";
    vxtest::WriteText(Scratch("plain.txt"), plain);
    // The rows cover the older RSA padding, OAEP with its default hash, and OAEP with SHA256 for
    // both the hash and the mask. The cipher must name the same algorithm as the options, since it
    // is what opens the content afterwards.
    struct Row {
        const char* name;
        const char* options;
        const char* cipher;
    } rows[] = {{"rsa", "-aes-256-cbc", "aes-256-cbc"},
                {"oaep", "-aes-128-cbc -keyopt rsa_padding_mode:oaep", "aes-128-cbc"},
                {"oaep256", "-des3 -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha256",
                 "des-ede3-cbc"}};
    auto cert = Signer("r2048");
    for (const Row& r : rows) {
        const std::string env = Scratch(std::string("env_") + r.name + ".der");
        std::string out;
        ASSERT_EQ(Sh("openssl cms -encrypt -binary -in " + Scratch("plain.txt") + " -outform DER -out " + env +
                         " -recip r2048.pem " + r.options,
                     &out),
                  0)
            << out;
        const ByteArray der = Bytes(env);
        TVrPKCS7Message m;
        ASSERT_EQ(m.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0) << r.name;
        ASSERT_EQ(m.ContentType(), ctEnvelopedData);
        TVrPKCS7EnvelopedData* e = m.EnvelopedData();
        ASSERT_EQ(e->RecipientCount(), 1);
        // The recipient entry names the certificate by its issuer and serial number, and this is
        // how a reader knows which key to use.
        EXPECT_TRUE(CertCorrespondsToIssuer(cert.get(), e->Recipients(0)->Issuer()));
        // The processor is told nothing about the padding. It has to find it in the recipient's
        // own algorithm fields, as the same default object serves all three rows.
        Processor p;
        ByteArray key;
        ASSERT_TRUE(p.DecryptKey(cert.get(), e->Recipients(0), key)) << r.name << " " << Utf8(p.ErrorInfo());
        // The IV is the OCTET STRING parameter of the content-encryption algorithm.
        const ByteArray params = e->EncryptedContent()->ContentEncryptionAlgorithmParams;
        // The two bytes dropped are the tag and length: 04 10 before the 16 bytes of an AES
        // vector, 04 08 before the 8 bytes of a triple DES one.
        ASSERT_GE(params.size(), 2u);
        const ByteArray iv(params.begin() + 2, params.end());
        Write(Scratch("ct.bin"), e->EncryptedContent()->EncryptedContent());
        // With -K and -iv openssl uses the recovered key directly and derives nothing from a
        // password, so a single wrong byte in the key spoils the text.
        ASSERT_EQ(Sh(std::string("openssl enc -d -") + r.cipher + " -K " + Hex(key) + " -iv " + Hex(iv) + " -in " +
                         Scratch("ct.bin"),
                     &out),
                  0)
            << r.name << out;
        EXPECT_EQ(out, plain) << r.name;
    }
}

// Our EnvelopedData (content encrypted by openssl enc with a known key, the key sent by FillRecipient)
// opens with `openssl cms -decrypt`.
TEST(KeyTransport, OurEnvelopedDataOpensWithOpensslDecrypt) {
    const std::string plain = "Pedido confidencial n.º 42";
    vxtest::WriteText(Scratch("plain2.txt"), plain);
    // Sixteen bytes, as AES-128 wants. The same key encrypts the content here and is then sent to
    // the recipient, and the two must agree for openssl to open the message.
    const ByteArray key = FromHex("00112233445566778899aabbccddeeff");
    const ByteArray iv = FromHex("0f0e0d0c0b0a09080706050403020100");
    std::string out;
    ASSERT_EQ(Sh("openssl enc -aes-128-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " -in " + Scratch("plain2.txt") +
                     " -out " + Scratch("ct2.bin"),
                 &out),
              0)
        << out;
    // Only the public key is needed to send a content key, so the certificate is loaded without
    // its private one. The private key is used by openssl alone, at the end.
    auto cert = Certificate("r2048");
    for (bool oaep : {false, true}) {
        TVrPKCS7Message m;
        m.UseUndefSize = !oaep;  // both length forms
        m.SetContentType(ctEnvelopedData);
        TVrPKCS7EnvelopedData* e = m.EnvelopedData();
        e->Version = 0;
        Processor p;
        p.UseOAEP = oaep;
        // AddRecipient returns the index of the new entry, which FillRecipient then fills with the
        // certificate's identity and the encrypted content key.
        ASSERT_TRUE(p.FillRecipient(e->Recipients(e->AddRecipient()), cert.get(), key));
        TVrPKCS7EncryptedContent* c = e->EncryptedContent();
        c->ContentType = OID_PKCS7_DATA;
        c->ContentEncryptionAlgorithm = OID_AES128_CBC;
        // The vector is stored as an OCTET STRING, tag 04 and length 16, the same wrapping that
        // the test above takes off.
        c->ContentEncryptionAlgorithmParams = SgConcatArrays(0x04, 0x10, iv);
        c->SetEncryptedContent(Bytes(Scratch("ct2.bin")));
        int32_t size = 0;
        // The message is saved twice: first without a buffer to learn its size, then into a buffer
        // of that size.
        m.SaveToBuffer(nullptr, size);
        ByteArray der(static_cast<size_t>(size));
        ASSERT_TRUE(m.SaveToBuffer(der.data(), size));
        Write(Scratch("ours_env.der"), der);
        ASSERT_EQ(Sh("openssl cms -decrypt -binary -inform DER -in " + Scratch("ours_env.der") +
                         " -recip r2048.pem -inkey r2048.key",
                     &out),
                  0)
            << "oaep=" << oaep << " " << out;
        EXPECT_EQ(out, plain);
    }
}

// MAC mode: openssl recovers the MAC key with the recipient's private key, and its HMAC over the
// content (no attributes) or over the authenticated attributes equals ours.
TEST(MessageSignerMAC, OpensslRederivesTheMac) {
    // The two recipients have keys of different sizes, and one MAC key must fit both. The order
    // matters below, where entry 0 is opened with the private key of r2048.
    TVrMemoryCertStorage recipients;
    recipients.Add(Certificate("r2048").get(), false);
    recipients.Add(Certificate("r1024").get(), false);
    const ByteArray content(5000, 'q');
    for (int form : {0, 1, 2}) {
        const bool attributes = form == 1;
        const bool stream = form == 2;  // the stream form, without attributes
        TVrMessageSigner s;
        s.SignatureType = mstMAC;
        s.SetRecipientCerts(&recipients);
        // With no option bits set the message carries no authenticated attributes, and the MAC is
        // then taken over the content itself.
        s.SigningOptions =
            attributes ? SigningOptionBit(soInsertMessageDigests) | SigningOptionBit(soInsertSigningTime) : 0;
        ByteArray der;
        int32_t size = 0;
        if (stream) {
            // The '#' stands before the starting position and must not be signed. If the signer
            // went back to the start, the content read from the message would have 5001 bytes and
            // differ.
            TMemoryStream in(SgConcatArrays(ByteArray{'#'}, content)), out;
            in.SetPosition(1);
            ASSERT_EQ(s.Sign(&in, &out, false, 0), 0) << Utf8(s.ErrorInfo());
            der = out.Bytes();
            size = static_cast<int32_t>(der.size());
        } else {
            // The first call has no room and reports the size needed. The result is cut afterwards
            // to the size the second call reports, so the first may be an upper bound.
            ASSERT_EQ(s.Sign(content.data(), 5000, nullptr, size, false), SB_MESSAGE_ERROR_BUFFER_TOO_SMALL);
            der.assign(static_cast<size_t>(size), 0);
            ASSERT_EQ(s.Sign(content.data(), 5000, der.data(), size, false), 0) << Utf8(s.ErrorInfo());
            der.resize(static_cast<size_t>(size));
        }
        TVrPKCS7Message m;
        ASSERT_EQ(m.LoadFromBuffer(der.data(), size), 0);
        ASSERT_EQ(m.ContentType(), ctAuthenticatedData);
        TVrPKCS7AuthenticatedData* ad = m.AuthenticatedData();
        ASSERT_EQ(ad->RecipientCount(), 2);
        EXPECT_EQ(ad->Content(), content);
        EXPECT_EQ(ad->MacAlgorithm, OID_HMAC_SHA1);
        Write(Scratch("ek.bin"), ad->Recipients(0)->EncryptedKey);
        std::string out;
        ASSERT_EQ(
            Sh("openssl pkeyutl -decrypt -inkey r2048.key -in " + Scratch("ek.bin") + " -out " + Scratch("mackey.bin"),
               &out),
            0)
            << out;
        // 64 bytes are the block size of HMAC-SHA1. The 1024-bit key encrypts at most 128 - 11 =
        // 117 bytes with the older padding, so that length fits even the smaller recipient.
        const ByteArray macKey = Bytes(Scratch("mackey.bin"));
        EXPECT_EQ(macKey.size(), 64u);  // both keys leave room for the longest MAC key
        if (attributes) {
            EXPECT_EQ(ad->DigestAlgorithm, OID_SHA1);
            ASSERT_EQ(ad->AuthenticatedAttributes()->Count(), 3);  // signing time, digest, content type
            // With attributes the MAC covers them and not the content. The content stays bound
            // through its digest, which is one of the three attributes.
            Write(Scratch("maced.bin"), ad->AuthenticatedAttributesPlain());
        } else {
            EXPECT_TRUE(ad->DigestAlgorithm.empty());
            Write(Scratch("maced.bin"), content);
        }
        ASSERT_EQ(
            Sh("openssl mac -digest SHA1 -macopt hexkey:" + Hex(macKey) + " -in " + Scratch("maced.bin") + " HMAC",
               &out),
            0)
            << out;
        EXPECT_EQ(Lower(Trim(out)), Hex(ad->Mac));
    }
}

TEST(MessageSignerMAC, ResultCodes) {
    TVrMessageSigner s;
    s.SignatureType = mstMAC;
    const ByteArray in(10, 1);
    int32_t size = 0;
    // The missing recipients are reported before the missing room, although the size is 0 here as
    // well.
    EXPECT_EQ(s.Sign(in.data(), 10, nullptr, size, true), SB_MESSAGE_ERROR_NO_CERTIFICATE);
    TVrMemoryCertStorage recipients;
    recipients.Add(Certificate("r2048").get(), false);
    s.SetRecipientCerts(&recipients);
    // This call also leaves the needed size in the variable, and the next one depends on that: the
    // same arguments then count as enough room.
    EXPECT_EQ(s.Sign(in.data(), 10, nullptr, size, true), SB_MESSAGE_ERROR_BUFFER_TOO_SMALL);
    // No buffer and no stream, but enough room said: nothing written, success.
    EXPECT_EQ(s.Sign(in.data(), 10, nullptr, size, true), 0);
}

// Only an exact DigestInfo of the signer's digest algorithm yields a digest.
TEST(SignatureCheck, DecryptRSAForSignerWantsTheSignersDigestInfo) {
    auto cert = Signer("r2048");
    const ByteArray digest(20, 0xAB);
    // The private key as raw bytes, taken out once because SgRSA::Sign works on key bytes and not
    // on a certificate. The final resize drops whatever the first size allowed beyond the real
    // key.
    const ByteArray blob = [&] {
        int32_t n = 0;
        cert->SaveKeyToBuffer(nullptr, n);
        ByteArray b(static_cast<size_t>(n));
        cert->SaveKeyToBuffer(b.data(), n);
        b.resize(static_cast<size_t>(n));
        return b;
    }();
    // Signs any block as it is, without building a DigestInfo around it. The bad rows therefore
    // carry a valid RSA signature, and only the check of the recovered block can turn them down.
    // 512 bytes leave ample room for the 256 of a 2048-bit key.
    auto signRaw = [&](const ByteArray& block) {
        int32_t n = 512;
        ByteArray sig(512);
        EXPECT_TRUE(SgRSA::Sign(block.data(), static_cast<int32_t>(block.size()), blob.data(),
                                static_cast<int32_t>(blob.size()), sig.data(), n));
        sig.resize(static_cast<size_t>(n));
        return sig;
    };
    // The short hash row is correct DER throughout: 11 bytes of algorithm and 2 + 17 of hash make
    // the 30 declared by 1E. Its only defect is a hash of 17 bytes where SHA1 has 20, so a check
    // of the structure alone would let it pass.
    struct Row {
        const char* name;
        ByteArray block;
        bool ok;
    } rows[] = {
        {"sha1 digest info", SgRSA::EncodeDigestInfo(ALG_SHA1, digest), true},
        {"sha256 digest info for a sha1 signer", SgRSA::EncodeDigestInfo(ALG_SHA256, ByteArray(32, 0xAB)), false},
        {"bare digest", digest, false},
        {"digest info, short hash",
         SgConcatArrays(
             ByteArray{0x30, 0x1E, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x11},
             ByteArray(17, 0xAB)),
         false},
        {"digest info with trailing byte", SgConcatArrays(SgRSA::EncodeDigestInfo(ALG_SHA1, digest), ByteArray{0}),
         false},
    };
    Processor p;
    for (const Row& r : rows) {
        TVrPKCS7Signer signer;
        signer.DigestAlgorithm = OID_SHA1;
        signer.EncryptedDigest = signRaw(r.block);
        ByteArray out;
        EXPECT_EQ(p.DecryptRSAForSigner(cert.get(), &signer, out), r.ok) << r.name;
        // A refused signature must leave the output empty, so a caller who overlooks the result
        // has no digest to compare with.
        EXPECT_EQ(out, r.ok ? digest : ByteArray{}) << r.name;
    }
    // And what SignRSA makes opens to the digest.
    TVrPKCS7Signer signer;
    signer.DigestAlgorithm = OID_SHA1;
    ASSERT_TRUE(p.SignRSA(cert.get(), digest.data(), 20, OID_SHA1, signer.EncryptedDigest));
    ByteArray out;
    EXPECT_TRUE(p.DecryptRSAForSigner(cert.get(), &signer, out));
    EXPECT_EQ(out, digest);
}

TEST(Digests, ProgressAndCancellation) {
    Processor p;
    std::vector<std::pair<int64_t, int64_t>> seen;
    p.OnProgress = [&](TObject*, int64_t total, int64_t current, bool&) {
        seen.emplace_back(total, current);
    };
    const ByteArray data(100, 3);
    ByteArray d;
    p.CalculateDigest(data.data(), 100, d, true, nullptr, nullptr, ALG_SHA1);
    EXPECT_EQ(d, TVrHashFunction::Hash(ALG_SHA1, data.data(), 100));
    // Progress is told once before the data and once after it, even when everything fits in a
    // single step.
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{100, 0}, {100, 100}}));
    // A data source of 70000 bytes is read in 32 KB steps.
    seen.clear();
    TVrASN1DataSource src;
    const ByteArray big(70000, 9);
    src.Init(big);
    p.CalculateDigest(nullptr, 0, d, true, &src, nullptr, ALG_SHA1);
    EXPECT_EQ(d, TVrHashFunction::Hash(ALG_SHA1, big.data(), 70000));
    // The two full steps end at 32768 and 65536, and the last one reads the remaining 4464 bytes.
    // The total is the same in each report.
    EXPECT_EQ(seen,
              (std::vector<std::pair<int64_t, int64_t>>{{70000, 0}, {70000, 32768}, {70000, 65536}, {70000, 70000}}));
    // Cancelling works through the reference argument. The calculation then stops with an
    // exception that has its own error code, so it cannot be mistaken for a failed digest.
    p.OnProgress = [](TObject*, int64_t, int64_t, bool& cancel) {
        cancel = true;
    };
    try {
        p.CalculateDigest(data.data(), 100, d, true, nullptr, nullptr, ALG_SHA1);
        FAIL() << "no cancellation";
    } catch (const EVrMessageUserCancelledError& e) {
        EXPECT_EQ(e.ErrorCode(), SB_MESSAGE_ERROR_CANCELLED_BY_USER);
        EXPECT_EQ(Utf8(e.Message()), "Cancelled by user");
    }
    // The callback above would cancel this call too, so it is removed first. An unknown algorithm
    // does not throw here: it leaves an empty digest and a text in ErrorInfo.
    p.OnProgress = nullptr;
    p.CalculateDigest(data.data(), 100, d, false, nullptr, nullptr, 0x7777);
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(p.ErrorInfo().empty());
}

TEST(KeyTransport, AlignAndUnsupportedKeys) {
    auto cert = Certificate("r2048");
    Processor p;
    // One byte shorter than the 256 of a 2048-bit modulus, as happens when a leading zero byte is
    // lost from an encrypted key.
    const ByteArray k255(255, 1);
    ByteArray out;
    p.AlignEncrypted(k255, cert.get(), out);
    EXPECT_EQ(out, k255);
    // With the flag off the bytes pass through unchanged. With it on, the zero goes in front,
    // which keeps the big-endian number the same while giving it the full length of the modulus.
    p.AlignEncryptedKey = true;
    p.AlignEncrypted(k255, cert.get(), out);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ByteArray(out.begin() + 1, out.end()), k255);
    TVrPKCS7Recipient r;
    r.KeyEncryptionAlgorithm = OID_DSA;
    // A recipient that names DSA for its key encryption gets a plain false, not an exception.
    EXPECT_FALSE(p.DecryptKey(cert.get(), &r, out));
}

}  // namespace
}  // namespace vxcms
